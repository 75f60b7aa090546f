#pragma once
// The security caches on a real broker: the main message family, a cache
// manager with a fixed strategy and the gateway's creators, an upstream link
// played by the test, and clients that subscribe and query through the
// broker. The test drains the broker's queues on its own thread.

#include "app/WyvClient/RoutesSecurity.h"
#include "bus/cache/CacheManager.h"
#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"
#include "dom/security/TopOfBookInstrument.h"
#include "dom/security/Warrant.h"

#include "da/message/MainMessageSet.h"
#include "tests/bus/cache/CacheDoubles.h"

#include <functional>
#include <map>

namespace wyv::test {

class CSecurityBus : public ::testing::Test {
protected:
    CSecurityBus() : capture("security", LOG_DEBUG)
    {
        mainMessageSetInstance();
        CMessageBroker::CSettings settings;
        settings.timerCapacity = 1024;
        brokerHolder = std::make_unique<CMessageBroker>(settings);
        setCacheBroker(brokerHolder.get());
        cache->setCacheStrategy(strategy);
        registerOptionCreators(*cache); // the gateway's own table
        registerSecurityCreators(*cache);
        registerInstrumentCreators(*cache);
        broker().setCacheManager(cache);
        links->answer = [this](const LMessagePtr<CWyvMessage>& message) {
            const auto it = upstream.find(message->getTypeId());
            if (it != upstream.end() && message->hasField(CWyvMessage::FIELD_TRANSACTION_ID))
                broker().sendQueryResponse(it->second(message));
        };
        broker().setLinkManager(links.raw());
        resetExceptionRate();
    }
    ~CSecurityBus() override
    {
        brokerHolder.reset();
        setCacheBroker(nullptr);
        capture.settle();
        resetExceptionRate();
    }

    CMessageBroker& broker() { return *brokerHolder; }
    void pump() { drainBroker(broker()); }

    // A client's subscription through the second thread, as a local session makes it.
    LSmartPointer<CRecorder> subscribe(const LMessagePtr<CWyvMessage>& request, const char* name = "client")
    {
        LSmartPointer<CRecorder> who(new CRecorder(name));
        broker().subscribe(request, LSmartPointer<IFilter>(), who, CRecorder::eventHandler(),
                           CRecorder::responseHandler(), 0, EBrokerMode::SecondTask);
        pump();
        return who;
    }
    // A one-off query; the answers land in the recorder.
    LSmartPointer<CRecorder> query(const LMessagePtr<CWyvMessage>& request, const char* name = "asker")
    {
        LSmartPointer<CRecorder> who(new CRecorder(name));
        broker().sendQueryRequest(request, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                  EBrokerMode::Ordinary);
        pump();
        return who;
    }
    void publish(const LMessagePtr<CWyvMessage>& event)
    {
        broker().publish(event);
        pump();
    }
    size_t sentUpstream(uint16_t type) const
    {
        size_t n = 0;
        for (const auto& m : links->sent)
            n += m->getTypeId() == type;
        return n;
    }

    CTraceCapture capture;
    std::unique_ptr<CMessageBroker> brokerHolder;
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CStrategyDouble> strategy{new CStrategyDouble};
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    // Upstream answers by request type.
    std::map<uint16_t, std::function<LMessagePtr<CWyvMessage>(const LMessagePtr<CWyvMessage>&)>> upstream;
};

} // namespace wyv::test
