/*
 * Stands in for the market status service on a test's broker. The constructor registers a recorder
 * as the provider, and its hook builds each answer from the public fields as they are when the
 * query arrives, so a test changes them to steer later answers. Publishing is separate: it sends
 * the value it is given and leaves the state used for queries as it was.
 */
#pragma once
// A market online-status publisher for tests: answers the status query at
// its address with a chosen state (or a chosen failure) and publishes
// status updates on demand.

#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "tests/bus/broker/BusTestSupport.h"

namespace wyv::test {

class CStatusPublisher {
public:
    CStatusPublisher(CMessageBroker& broker, const char* at) : m_broker(broker), m_address(at)
    {
        m_provider->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
            ++queries;
            // The query is already counted, so a test can still see one that gets no answer.
            if (silent)
                return;
            LMessagePtr<CMarketOnlineStatusQryResp> r(
                CMarketOnlineStatusQryResp::createResponseTo(request, resultCode, 0));
            // Only result 1 carries a market state; any other result goes out without one.
            if (resultCode == 1)
                r->setMarketOnline(state);
            r->seal();
            m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(r));
        };
        m_broker.provideService(address(at), CMarketOnlineStatusQryReq::getType(), m_provider,
                                CRecorder::requestHandler());
    }
    void publish(uint8_t value)
    {
        LMessagePtr<CMarketOnlineStatusUpd> u(CMarketOnlineStatusUpd::createFromAddressText(m_address.c_str(), 0));
        u->setMarketOnline(value);
        u->seal();
        m_broker.publish(LMessagePtr<CWyvMessage>(u));
    }

    uint8_t state = 2;
    uint8_t resultCode = 1;
    bool silent = false;
    int queries = 0;

private:
    CMessageBroker& m_broker;
    std::string m_address;
    LSmartPointer<CRecorder> m_provider{new CRecorder("status")};
};

} // namespace wyv::test
