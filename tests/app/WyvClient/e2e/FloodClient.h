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
    std::atomic<bool> closed{false};
    std::atomic<size_t> answers{0};
    std::atomic<size_t> refusedBusy{0}; // RETRY_OPERATION
};

// count subscriptions (PriceQryReq) to "<prefix><n>.EQ.ASX", n from 100000;
// the message set must be registered.
inline LSmartPointer<cli::CCliSession> startFlood(int port, const std::string& prefix, size_t count,
                                                  const std::shared_ptr<CFloodCounts>& counts)
{
    cli::CCliOptions options;
    options.destination = "127.0.0.1:" + std::to_string(port);
    options.credentials = {"alice", "secret"};
    const auto price = uint16_t(sim::typeIdOf("PriceQryReq"));
    for (size_t i = 0; i < count; ++i)
        options.subscriptions.push_back({price, prefix + std::to_string(100000 + i) + ".EQ.ASX", {}, false});
    cli::CCliEvents events;
    events.login = [counts](bool ok, uint32_t, uint64_t, const std::string&, const std::string&) {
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
