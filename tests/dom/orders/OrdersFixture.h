#pragma once
// The order and holding caches on a broker of their own: the main message
// family, a cache manager whose strategy allows every address, the creators
// of the gateway's order caches made on this broker, and a server link double
// that answers what the caches send upstream through `serve`.

#include "da/message/MainMessageSet.h"
#include "dom/brokerage/BrokerSchedule.h"
#include "bus/cache/CacheManager.h"
#include "dom/orders/ExecutionReportCache.h"
#include "dom/orders/HoldingCache.h"
#include "dom/orders/OrderAuthorisationCache.h"
#include "tests/bus/broker/BusTestSupport.h"

#include <functional>

namespace wyv::test {

class CAllowAll : public ICacheStrategy {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    uint32_t getExpiryTime(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return 900; }
    void setCacheManager(CCacheManager*) override {}
    bool isCachingAllowed(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return true; }
};

// Makes T on the test's broker and keeps what it made.
template <typename T>
class CBrokerCreator : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    explicit CBrokerCreator(CMessageBroker* broker) : m_broker(broker) {}
    LSmartPointer<ICacheable> create() const override
    {
        LSmartPointer<T> made(new T(m_broker));
        created.push_back(made);
        return LSmartPointer<ICacheable>(made.raw());
    }
    mutable std::vector<LSmartPointer<T>> created;

private:
    CMessageBroker* m_broker;
};

class COrdersBus : public ::testing::Test {
protected:
    COrdersBus() : capture("orders", LOG_DEBUG), broker((mainMessageSetInstance(), CMessageBroker::CSettings{}))
    {
        resetExceptionRate();
        cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(new CAllowAll));
        cache->registerCreator("HLD", holdings);
        cache->registerCreator("ORD", orders);
        cache->registerCreator("OAU", authorisations);
        cache->registerCreator("BSC", schedules);
        broker.setCacheManager(cache);
        links->answer = [this](const LMessagePtr<CWyvMessage>& upstream) {
            ++upstreamCount;
            if (serve)
                for (auto& answer : serve(upstream))
                    broker.sendQueryResponse(answer);
        };
        broker.setLinkManager(links.raw());
    }
    ~COrdersBus() override
    {
        broker.setLinkManager(nullptr);
        capture.settle();
        resetExceptionRate();
    }

    void pump() { drainBroker(broker); }
    // A client's subscription (as a local session makes it), pumped through.
    LSmartPointer<CRecorder> subscribe(const LMessagePtr<CWyvMessage>& request, const char* name = "client")
    {
        LSmartPointer<CRecorder> who(new CRecorder(name));
        broker.subscribe(request, LSmartPointer<IFilter>(), who, CRecorder::eventHandler(),
                         CRecorder::responseHandler(), 0, EBrokerMode::SecondTask);
        pump();
        return who;
    }
    void publish(const LMessagePtr<CWyvMessage>& event)
    {
        event->seal();
        broker.publish(event);
        pump();
    }

    CTraceCapture capture;
    CMessageBroker broker;
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CBrokerCreator<CHoldingCache>> holdings{new CBrokerCreator<CHoldingCache>(&broker)};
    LSmartPointer<CBrokerCreator<CExecutionReportCache>> orders{new CBrokerCreator<CExecutionReportCache>(&broker)};
    LSmartPointer<CBrokerCreator<COrderAuthorisationCache>> authorisations{
        new CBrokerCreator<COrderAuthorisationCache>(&broker)};
    LSmartPointer<CBrokerCreator<CBrokerSchedule>> schedules{new CBrokerCreator<CBrokerSchedule>(&broker)};
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    // The server's answers to one upstream request (sealed by the caller).
    std::function<std::vector<LMessagePtr<CWyvMessage>>(const LMessagePtr<CWyvMessage>&)> serve;
    int upstreamCount = 0;
};

} // namespace wyv::test
