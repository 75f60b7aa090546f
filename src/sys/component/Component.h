#pragma once
// The component family: every long-lived participant of the message bus
// (host, links, caches, directory and disk-cache services, status objects)
// registers with the broker, may be configured, is started and stopped, and is
// held through LSmartPointer.
//
// CRefCounter is a virtual base of every interface, so an object that
// implements several of them has one count and is deleted once, whichever
// interface pointer releases it last. The interfaces hold no data.
//
// The interfaces below do not lock; the thread that calls them is the one the
// broker or the owner uses for that component.

#include "sys/smartptr/RefCounter.h"

#include <string>

namespace wyv {

class CAddress;
class CMessageTypeDef;
class CWyvMessage;
template <class T>
class LMessagePtr;

class IComponent : public virtual CRefCounter {
public:
    ~IComponent() override;

    // Makes (or revokes) the component's subscriptions, publisher and service
    // registrations with the message broker.
    virtual void registerBroker() = 0;
    virtual void unregisterBroker() = 0;
    // Only the market-data caches take a configuration message (a symbol
    // update, ClearMarketData, AgeDataConfig); the rest ignore it.
    virtual void configure(const LMessagePtr<CWyvMessage>& configuration);
    // Begin and end the component's own activity (its timers and the like).
    virtual void start();
    virtual void stop();
};

// Marks a component that sends requests.
class IServiceRequestor : public IComponent {
public:
    ~IServiceRequestor() override;
};

class ISubscriber : public IServiceRequestor {
public:
    ~ISubscriber() override;
    // Called by the owner when its subscriptions need to be made again.
    virtual void subscriberHook();
};

class INamedComponent : public IComponent {
public:
    ~INamedComponent() override;
    virtual std::string getName() const = 0;
    virtual void setName(const std::string& name) = 0;
};

// Marks a component that answers requests.
class IServiceProvider : public INamedComponent {
public:
    ~IServiceProvider() override;
};

class IPublisher : public IServiceProvider {
public:
    ~IPublisher() override;
    // Told by the broker when the first subscriber of the type at the address
    // arrives, and when the last one leaves. No publisher reads the address.
    virtual void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
    virtual void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) = 0;
};

// A handler for one delivered message: a member function of the requesting
// component, invoked as (requestor->*handler)(message). Null means "none".
using MessageHandler = void (IServiceRequestor::*)(const LMessagePtr<CWyvMessage>& message);

// The handler for a member function of a requesting component.
template <class T>
MessageHandler handlerOf(void (T::*member)(const LMessagePtr<CWyvMessage>&))
{
    return static_cast<MessageHandler>(member);
}

// The member's handler where the delivered type is the one it handles, else none.
template <class T>
MessageHandler handlerWhen(bool handlesType, void (T::*member)(const LMessagePtr<CWyvMessage>&))
{
    return handlesType ? handlerOf(member) : nullptr;
}

// The base of every cache object. The subscriber part comes first, the
// publisher part second; both reach the one shared count.
class ICacheable : public ISubscriber, public IPublisher {
public:
    ~ICacheable() override;

    // The handlers for events, and for the snapshot response, of the type at
    // the address; null when the cache has none for it.
    virtual MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type);
    virtual MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type);
    // Marks a freshly created object as a cached one.
    virtual void markChanged() = 0;
    // True when the cache takes the request over itself (the broker then
    // neither answers it nor subscribes upstream for it).
    virtual bool consumeMessage(const LMessagePtr<CWyvMessage>& request);
};

} // namespace wyv
