#pragma once
// A local client in the test's process that sends a burst of subscriptions
// to distinct addresses at once, as soon as its account is known, and counts
// what it hears back; and what of such a burst the service holds.

#include "E2eFixture.h"

#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimTypes.h"

#include "sys/message/MessageKinds.h"

#include <atomic>
#include <memory>

namespace wyv::test {

struct CFloodCounts {
    std::atomic<bool> loggedIn{false};
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0}; // a session ended by the gateway logs in again
    std::atomic<bool> closed{false};
    std::atomic<size_t> answers{0};
    std::atomic<size_t> refusedBusy{0}; // RETRY_OPERATION
};

// What a flood sends: count subscriptions (PriceQryReq) to
// "<prefix><n>.EQ.ASX", n from 100000, each `copies` times in a row, with
// the request time-out given (seconds; 0: none, the gateway's own).
struct CFloodSpec {
    std::string prefix;
    size_t count = 0;
    uint16_t timeOut = 0;
    int copies = 1;
};

// The message set must be registered.
inline LSmartPointer<cli::CCliSession> startFlood(int port, const CFloodSpec& spec,
                                                  const std::shared_ptr<CFloodCounts>& counts)
{
    cli::CCliOptions options;
    options.destination = "127.0.0.1:" + std::to_string(port);
    options.credentials = {"alice", "secret"};
    const auto price = uint16_t(sim::typeIdOf("PriceQryReq"));
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields;
    if (spec.timeOut != 0)
        fields.push_back({CRequestMessage::FIELD_TIME_OUT, {uint8_t(spec.timeOut), uint8_t(spec.timeOut >> 8)}});
    for (size_t i = 0; i < spec.count; ++i)
        for (int c = 0; c < spec.copies; ++c)
            options.subscriptions.push_back(
                {price, spec.prefix + std::to_string(100000 + i) + ".EQ.ASX", fields, false});
    cli::CCliEvents events;
    events.login = [counts](bool ok, uint32_t, uint64_t session, const std::string&, const std::string&) {
        counts->session.store(session);
        counts->logins += ok;
        counts->loggedIn.store(ok);
    };
    events.closed = [counts](int, bool) { counts->closed.store(true); };
    const auto failure = uint16_t(sim::typeIdOf("QryFailResponse"));
    events.message = [counts, failure](const CWyvMessage& m) {
        if (!m.hasField(CResponseMessage::FIELD_RESULT_CODE))
            return;
        ++counts->answers;
        if (m.getTypeId() == failure && static_cast<const CResponseMessage&>(m).getResultCode() == 15)
            ++counts->refusedBusy;
    };
    LSmartPointer<cli::CCliSession> session(new cli::CCliSession(options, events));
    session->start();
    return session;
}

inline LSmartPointer<cli::CCliSession> startFlood(int port, const std::string& prefix, size_t count,
                                                  const std::shared_ptr<CFloodCounts>& counts)
{
    return startFlood(port, CFloodSpec{prefix, count}, counts);
}

// The service's subscriptions to addresses that start with the prefix: made
// less let go, from its request log.
inline long upstreamSubscriptions(const CSim& sim, const std::string& prefix)
{
    std::istringstream in(readFile(sim.requestLog));
    long held = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("PriceQryReq\t" + prefix, 0) == 0)
            ++held;
        else if (l.rfind("UnSubscription\t" + prefix, 0) == 0)
            --held;
    }
    return held;
}

} // namespace wyv::test
