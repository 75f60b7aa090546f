#pragma once
// Shared by the tests of the local side: the main family, a broker whose two
// queues the test pumps, a local client's link that records what it would
// write to the client, a provider that answers every request, and builders
// of client requests that carry a SessionId.

#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "bus/local/SessionFilter.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CSuccessResponse.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"
#include "sys/runtime/ExceptionRate.h"
#include "tests/da/MainSupport.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <mutex>
#include <string>
#include <vector>

namespace wyv::test {

namespace types {
constexpr uint16_t ORDER_BOOK_SHORT_QRY = 324;     // a subscription, update 323
constexpr uint16_t OPTION_TRADE_SUMMARY_QRY = 281; // a subscription, update 280
constexpr uint16_t OPTION_TRADE_SUMMARY_UPD = 280;
constexpr uint16_t BROKER_ACTIVITY_QRY = 272; // a query
constexpr uint16_t START_TRADING_ACT = 292;   // an action
constexpr uint16_t USER_ACC_QRY = 110;
} // namespace types

inline LSmartPointer<CAddress> at(const char* text) { return LSmartPointer<CAddress>(new CAddress(text)); }

// A client request of any kind; SessionId only when given, Subscribe set on
// subscription types.
inline LMessagePtr<CWyvMessage> clientRequest(uint16_t type, const char* address, std::optional<uint64_t> session)
{
    return LMessagePtr<CWyvMessage>(buildMessage<CRequestMessage>(300, [&](CRequestMessage* m) {
        m->initText(typeDefinition(type), address, 0);
        if (session)
            m->putField(79, &*session);
        if (typeDefinition(type).isA(CSubscription::getType())) {
            const uint8_t on = 1;
            m->putField(CSubscription::FIELD_SUBSCRIBE, &on);
        }
    }));
}

inline uint8_t resultCodeOf(const LMessagePtr<CWyvMessage>& response)
{
    return static_cast<const CResponseMessage&>(*response).getResultCode();
}

// A local client's link: records everything it would write to its client.
class CLinkRecorder : public ISubscriber, public ISessionLink {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}

    ISubscriber* sessionRequestor() override { return this; }
    MessageHandler forwardUnchangedHandler() override { return handler(&CLinkRecorder::onEvent); }
    MessageHandler forwardResponseHandler() override { return handler(&CLinkRecorder::forwardResponse); }
    MessageHandler updateSessionHandler() override { return handler(&CLinkRecorder::onSnapshot); }
    MessageHandler sessionClosedHandler() override { return handler(&CLinkRecorder::onAccountUpdate); }
    void forwardResponse(const LMessagePtr<CWyvMessage>& response) override { keep(responses, response); }
    sockaddr_in getRemoteAddress() override
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F000001);
        a.sin_port = htons(40001);
        return a;
    }

    // Only an identity: the double stands where a link proxy would.
    const CRemoteBrokerProxy* sessionOwner() override { return reinterpret_cast<const CRemoteBrokerProxy*>(this); }
    size_t requestsInFlight() override { return inFlight; }
    size_t inFlight = 0;

    void onEvent(const LMessagePtr<CWyvMessage>& event) { keep(events, event); }
    void onSnapshot(const LMessagePtr<CWyvMessage>& response) { keep(snapshots, response); }
    void onAccountUpdate(const LMessagePtr<CWyvMessage>& update) { keep(updates, update); }

    std::vector<LMessagePtr<CWyvMessage>> events, responses, snapshots, updates;

private:
    template <typename F>
    static MessageHandler handler(F f)
    {
        return static_cast<MessageHandler>(f);
    }
    void keep(std::vector<LMessagePtr<CWyvMessage>>& where, const LMessagePtr<CWyvMessage>& message)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        where.push_back(message);
    }
    std::mutex m_lock;
};

// Provides every request at an address pattern and answers queries with
// success; records what reached it. The broker calls a provider's handler
// on its requestor part.
class CServiceRecorder : public ICacheable {
public:
    explicit CServiceRecorder(CMessageBroker& broker) : m_broker(broker) {}
    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return "service"; }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void markChanged() override {}

    void onRequest(const LMessagePtr<CWyvMessage>& request)
    {
        requests.push_back(request);
        if (request->getMessageType().isA(CQueryRequest::getType()))
            m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
        else
            m_broker.sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request, 0)));
    }
    static MessageHandler requestHandler() { return static_cast<MessageHandler>(&CServiceRecorder::onRequest); }

    std::vector<LMessagePtr<CWyvMessage>> requests;

private:
    CMessageBroker& m_broker;
};

// The server side of the bus: one link that takes every request and event
// subscription and answers nothing. Counted: keep it in an LSmartPointer.
class CServerLinkDouble : public IBrokerLinkManager, public IBrokerLink {
public:
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        return LSmartPointer<IBrokerLink>(this);
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sent.push_back(message);
    }
    std::vector<LMessagePtr<CWyvMessage>> sent;

private:
    std::mutex m_lock;
};

class CLocalSideTest : public ::testing::Test {
protected:
    static CMessageBroker::CSettings smallBroker()
    {
        CMessageBroker::CSettings settings;
        settings.timerCapacity = 1024;
        return settings;
    }

    CLocalSideTest()
        : capture("local", LOG_DEBUG, 0xFFFFFFFFu),
          brokerHolder(std::make_unique<CMessageBroker>((registerMainFamily(), smallBroker()))), broker(*brokerHolder)
    {
        resetExceptionRate();
    }
    ~CLocalSideTest() override
    {
        brokerHolder.reset();
        capture.settle();
        resetExceptionRate();
    }

    void pump()
    {
        while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
            broker.firstTask().drainQueue();
            broker.secondTask().drainQueue();
        }
    }

    CTraceCapture capture;
    std::unique_ptr<CMessageBroker> brokerHolder;
    CMessageBroker& broker;
};

} // namespace wyv::test
