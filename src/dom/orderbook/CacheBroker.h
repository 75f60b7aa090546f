#pragma once
// The broker the security and depth caches talk to: the process's broker
// unless a test or benchmark installs its own before any cache is made.

#include "bus/broker/MessageBroker.h"
#include "sys/message/Address.h"

namespace wyv {

CMessageBroker& cacheBroker();
// Null goes back to the process's broker.
void setCacheBroker(CMessageBroker* broker);

// Subscribes who to the stream of a Request at address (a query request of
// sequence 0), with the handlers of its updates and of its snapshot answer.
template <typename Request>
void cacheSubscribe(const CAddress& address, IServiceRequestor* who, MessageHandler update, MessageHandler response)
{
    LMessagePtr<Request> request(Request::createFromAddressText(address.c_str(), 0));
    cacheBroker().addSubscriber(request.template copyOut<CWyvMessage>(), who, update, response, 0,
                                EBrokerMode::Ordinary);
}
// Ends who's subscription to the updates of type at address.
void cacheUnsubscribe(const CAddress& address, const CMessageTypeDef& type, IServiceRequestor* who);

// The same for a subscription kept under a flag: subscribes only while the
// flag is clear and there is an address, ends only while it is set.
template <typename Request>
void cacheSubscribeOnce(bool& subscribed, const LSmartPointer<CAddress>& address, IServiceRequestor* who,
                        MessageHandler update, MessageHandler response)
{
    if (subscribed || !address)
        return;
    cacheSubscribe<Request>(*address, who, update, response);
    subscribed = true;
}
void cacheUnsubscribeOnce(bool& subscribed, const LSmartPointer<CAddress>& address, const CMessageTypeDef& type,
                          IServiceRequestor* who);

// True when the answer reports a failed request, then logged at ERROR as
// prefix, the result's name and the answer's dump.
bool requestFailed(const LMessagePtr<CWyvMessage>& response, const char* prefix);

} // namespace wyv
