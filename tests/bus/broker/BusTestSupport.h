#pragma once
// Shared by the bus tests: the message families, message builders, a
// recording component (subscriber, publisher, provider and cache object in
// one), a stand-in for the remote links, and a broker whose queues the test
// pumps on its own thread, with the broker clock moved instead of sleeping.

#include "bus/broker/BrokerClock.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CUnSubscription.h"
#include "da/message/SystemMessageSet.h"
#include "sys/error/WyvException.h"
#include "sys/message/TypedMessage.h"
#include "sys/runtime/ExceptionRate.h"
#include "tests/da/Support.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wyv::test {

// Types of the system family used as fixtures.
namespace types {
constexpr uint16_t EVENT = 2;
constexpr uint16_t SECURITY_UPD = 96;          // parents 87, then 86
constexpr uint16_t SECURITY_BASE1_UPD = 87;    // parent 2
constexpr uint16_t SECURITY_BASE2_UPD = 86;    // parent 2
constexpr uint16_t SECURITY_QRY = 97;          // Subscription -> 96
constexpr uint16_t SECURITY_EVENT_QRY = 100;   // TestSecurityQryReq -> 2
constexpr uint16_t SECURITY_BASE1_QRY = 80;    // TestSecurityQryReq -> 87
constexpr uint16_t STORED_QUERY = 104;         // QueryRequest
constexpr uint16_t TICK_BY_SYMBOL_QUERY = 105; // DAStoredQueryReq
constexpr uint16_t INSERT_ACTION = 101;        // ActionRequest
constexpr uint16_t INSERT_TICK_ACTION = 103;   // DAInsertActionReq
constexpr uint16_t TIMER_ACTION = 160;
constexpr uint16_t HISTORICAL_PRICE_QRY = 369; // test family
} // namespace types

inline LSmartPointer<CAddress> address(const char* text) { return LSmartPointer<CAddress>(new CAddress(text)); }

inline LMessagePtr<CWyvMessage> makeEvent(uint16_t type, const char* at, uint32_t sequence = 0,
                                          const std::vector<std::string>& moreAddresses = {})
{
    LMessagePtr<CWyvMessage> event(buildMessage<CEventMessage>(400, [&](CEventMessage* m) {
        m->initText(typeDefinition(type), at, sequence);
        if (!moreAddresses.empty()) {
            CListHelper list(m, 537);
            for (const std::string& more : moreAddresses) {
                CGroupHelper entry(m, CGroupHelper::LIST_ENTRY_ID);
                entry.putField(CWyvMessage::FIELD_ADDRESS, more.c_str());
                entry.closeGroup();
            }
            list.closeGroup();
        }
    }));
    return event;
}

// A request of any kind; TimeOut only when given.
inline LMessagePtr<CWyvMessage> makeRequest(uint16_t type, const char* at, std::optional<uint16_t> timeout = {})
{
    return LMessagePtr<CWyvMessage>(buildMessage<CRequestMessage>(200, [&](CRequestMessage* m) {
        m->initText(typeDefinition(type), at, 0);
        if (timeout)
            m->putField(CRequestMessage::FIELD_TIME_OUT, &*timeout);
    }));
}

// A successful query answer (part: PartialResponse when 0..2).
inline LMessagePtr<CWyvMessage> querySuccess(const LMessagePtr<CWyvMessage>& request, uint32_t sequence = 0,
                                             int part = -1)
{
    LMessagePtr<CQueryResponse> answer(CQrySuccessResponse::createResponseTo(request, sequence));
    if (part >= 0)
        answer->setPartialResponse(static_cast<uint8_t>(part), false);
    return answer;
}

inline uint8_t resultOf(const LMessagePtr<CWyvMessage>& response)
{
    return static_cast<const CResponseMessage&>(*response).getResultCode();
}

// Subscriber, publisher, provider and cache object: records what reaches it.
class CRecorder : public ICacheable {
public:
    explicit CRecorder(std::string name = "recorder") : m_name(std::move(name)) {}

    static MessageHandler eventHandler() { return static_cast<MessageHandler>(&CRecorder::onEvent); }
    static MessageHandler otherEventHandler() { return static_cast<MessageHandler>(&CRecorder::onOtherEvent); }
    static MessageHandler responseHandler() { return static_cast<MessageHandler>(&CRecorder::onResponse); }
    static MessageHandler requestHandler() { return static_cast<MessageHandler>(&CRecorder::onRequest); }

    void registerBroker() override { ++registered; }
    void unregisterBroker() override { ++unregistered; }
    std::string getName() const override { return m_name; }
    void setName(const std::string& name) override { m_name = name; }
    void startPublishing(const LSmartPointer<CAddress>& at, const CMessageTypeDef& type) override
    {
        note("start " + at->text() + " " + type.getName());
    }
    void stopPublishing(const LSmartPointer<CAddress>& at, const CMessageTypeDef& type) override
    {
        note("stop " + at->text() + " " + type.getName());
    }
    void markChanged() override { marked = true; }
    bool consumeMessage(const LMessagePtr<CWyvMessage>&) override { return consumes; }
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override
    {
        return withCacheHandlers ? eventHandler() : nullptr;
    }
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override
    {
        return withCacheHandlers ? responseHandler() : nullptr;
    }

    void onEvent(const LMessagePtr<CWyvMessage>& event)
    {
        keep(m_events, event, "event " + std::string(event->getAddress()));
        if (onEventHook)
            onEventHook(event);
    }
    void onOtherEvent(const LMessagePtr<CWyvMessage>& event)
    {
        keep(m_events, event, "other " + std::string(event->getAddress()));
    }
    void onResponse(const LMessagePtr<CWyvMessage>& response)
    {
        keep(m_responses, response, "response " + std::to_string(resultOf(response)));
        if (onResponseHook)
            onResponseHook(response);
        if (throwOnResponse)
            throw CWyvRuntimeError("response handler fails");
    }
    // As a provider: records, then answers through answerVia when set.
    void onRequest(const LMessagePtr<CWyvMessage>& request)
    {
        keep(m_requests, request, "request " + request->getMessageType().getName());
        if (onRequestHook)
            onRequestHook(request);
    }

    std::vector<LMessagePtr<CWyvMessage>> events() const { return copy(m_events); }
    std::vector<LMessagePtr<CWyvMessage>> responses() const { return copy(m_responses); }
    std::vector<LMessagePtr<CWyvMessage>> requests() const { return copy(m_requests); }
    std::vector<std::string> notes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notes;
    }
    bool waitFor(const std::vector<LMessagePtr<CWyvMessage>>& which, size_t n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return which.size() >= n; });
    }
    bool waitForEvents(size_t n) const { return waitFor(m_events, n); }
    bool waitForResponses(size_t n) const { return waitFor(m_responses, n); }

    std::function<void(const LMessagePtr<CWyvMessage>&)> onEventHook;
    std::function<void(const LMessagePtr<CWyvMessage>&)> onRequestHook;
    std::function<void(const LMessagePtr<CWyvMessage>&)> onResponseHook;
    // Shared by several recorders to see the order among them.
    std::vector<std::string>* journal = nullptr;
    int registered = 0;
    int unregistered = 0;
    bool marked = false;
    bool consumes = false;
    bool withCacheHandlers = true;
    bool throwOnResponse = false;

private:
    void keep(std::vector<LMessagePtr<CWyvMessage>>& where, const LMessagePtr<CWyvMessage>& message,
              const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        where.push_back(message);
        m_notes.push_back(text);
        if (journal)
            journal->push_back(m_name + " " + text);
        m_changed.notify_all();
    }
    void note(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.push_back(text);
    }
    std::vector<LMessagePtr<CWyvMessage>> copy(const std::vector<LMessagePtr<CWyvMessage>>& from) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return from;
    }

    std::string m_name;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<LMessagePtr<CWyvMessage>> m_events, m_responses, m_requests;
    std::vector<std::string> m_notes;
};

// The remote links: one link that records what it is given to send.
class CLinkDouble : public IBrokerLinkManager, public IBrokerLink {
public:
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>& at, bool create, bool alternate,
                                             uint8_t priority, const LMessagePtr<CWyvMessage>&) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        asked.push_back(at->text() + (create ? " create" : "") + (alternate ? " alternate" : "") + " " +
                        std::to_string(priority));
        return available ? LSmartPointer<IBrokerLink>(this) : LSmartPointer<IBrokerLink>();
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            sent.push_back(message);
        }
        if (answer)
            answer(message);
    }

    bool available = true;
    std::function<void(const LMessagePtr<CWyvMessage>&)> answer;
    std::vector<std::string> asked;
    std::vector<LMessagePtr<CWyvMessage>> sent;

private:
    std::mutex m_lock;
};

// A broker whose two queues the test drains on its own thread.
// Processes both of the broker's queues until both are empty.
inline void drainBroker(CMessageBroker& broker)
{
    while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
        broker.firstTask().drainQueue();
        broker.secondTask().drainQueue();
    }
}

// Moves the broker clock on and lets the timer threads see it; then drains
// the broker until the condition holds (timers answer on their own threads),
// for 5 s at the most.
template <typename Condition>
bool advanceBrokerUntil(CMessageBroker& broker, int seconds, Condition condition)
{
    advanceBrokerClock(ACE_Time_Value(seconds));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        broker.firstTask().engine().pokeTimers();
        broker.secondTask().engine().pokeTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        drainBroker(broker);
        if (condition())
            return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

class CBusTest : public ::testing::Test {
protected:
    static CMessageBroker::CSettings smallBroker()
    {
        CMessageBroker::CSettings settings;
        settings.timerCapacity = 1024;
        return settings;
    }

    CBusTest()
        : capture("bus", LOG_DEBUG),
          brokerHolder(std::make_unique<CMessageBroker>((registerFamilies(), smallBroker()))), broker(*brokerHolder)
    {
        resetExceptionRate(); // tests fail on purpose; the process guard must not count them up
    }
    ~CBusTest() override
    {
        brokerHolder.reset();
        capture.settle(); // the broker's last lines go to this test's log, not the next one's
        resetBrokerClock();
        resetExceptionRate();
    }

    CEventServiceBroker& first() { return broker.firstTask().engine(); }
    CEventServiceBroker& second() { return broker.secondTask().engine(); }

    // Processes both queues until both are empty.
    void pump() { drainBroker(broker); }
    // Moves the broker clock on, then pumps until the condition holds.
    template <typename Condition>
    bool advanceUntil(int seconds, Condition condition)
    {
        return advanceBrokerUntil(broker, seconds, condition);
    }
    // Gives the timer threads a moment to act on a moved clock, and pumps.
    void settleTimers()
    {
        for (int i = 0; i < 5; ++i) {
            first().pokeTimers();
            second().pokeTimers();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pump();
        }
    }

    LSmartPointer<CRecorder> recorder(const char* name = "recorder")
    {
        return LSmartPointer<CRecorder>(new CRecorder(name));
    }

    void subscribe(const LSmartPointer<CRecorder>& who, uint16_t type, const char* at,
                   EBrokerMode mode = EBrokerMode::Ordinary, int synch = 0,
                   MessageHandler handler = CRecorder::eventHandler(),
                   const LSmartPointer<IFilter>& filter = LSmartPointer<IFilter>())
    {
        broker.subscribe(makeRequest(type, at), filter, who, handler, CRecorder::responseHandler(), synch, mode);
    }
    // A provider of every request at the address (the root request type),
    // which answers queries with success at the given sequence number.
    LSmartPointer<CRecorder> snapshotServer(const char* at, uint32_t sequence = 0)
    {
        LSmartPointer<CRecorder> server = recorder("server");
        server->onRequestHook = [this, sequence](const LMessagePtr<CWyvMessage>& request) {
            if (request->getMessageType().isA(CQueryRequest::getType()))
                broker.sendQueryResponse(querySuccess(request, sequence));
        };
        broker.provideService(address(at), CRequestMessage::getType(), server, CRecorder::requestHandler());
        return server;
    }

    CTraceCapture capture;
    std::unique_ptr<CMessageBroker> brokerHolder;
    CMessageBroker& broker;
};

} // namespace wyv::test
