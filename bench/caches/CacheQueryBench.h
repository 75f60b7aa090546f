#pragma once
// Query round trips through WyvClient, side by side: the answer from a cache
// that a subscription holds for the whole run, against the same query for an
// equal address that no cache holds, which the gateway relays to the
// simulated service. Reported: p50/p99 and gateway CPU per answer, and the
// cached side's share of the relayed one's. Skipped when WyvClient is not
// built.
#include "bench/gateway/FanoutPeers.h"
#include "bench/gateway/GatewayProcess.h"
#include "bench/support/SkipRun.h"

#include "tools/wyvsim/SimServer.h"

#include "da/message/MainMessageSet.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"
#include "sys/message/WyvMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace wyv::bench {

constexpr int ROUNDS = 300;

inline std::unique_ptr<sim::CSimServer> startSim(const std::vector<std::string>& commands)
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse("user bench password=bench\n", error);
    o.rate = 0;
    o.pushNothing = true;
    auto s = std::make_unique<sim::CSimServer>(std::move(o));
    if (!s->start(error))
        throw std::runtime_error(error);
    for (const std::string& c : commands)
        s->control(c);
    return s;
}

inline void sendRequest(int fd, uint16_t type, const std::string& at, uint64_t session, bool subscribe)
{
    const CMessageTypeDef& def = typeDefinition(type);
    LMessagePtr<CRequestMessage> request(
        buildMessage<CRequestMessage>(120, [&](CRequestMessage* m) { m->initText(def, at.c_str(), 0); }));
    request->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    if (subscribe) {
        const bool on = true;
        request->putField(CSubscription::FIELD_SUBSCRIBE, &on);
    }
    request->seal();
    if (!sendAll(fd, request->bytes(), request->getLength()))
        throw std::runtime_error("send failed");
}

inline uint16_t typeOf(const Bytes& frame) { return frame.size() >= 7 ? uint16_t(frame[5] | (frame[6] << 8)) : 0; }

// Reads frames until `count` of the type have come; false on a timeout.
inline bool readAnswers(int fd, uint16_t type, int count)
{
    while (count > 0) {
        const Bytes f = readFrame(fd, 10000);
        if (f.empty())
            return false;
        count -= typeOf(f) == type;
    }
    return true;
}

// The frames of one answer: counted once, after a quiet spell.
inline int framesOfAnswer(int fd, uint16_t type, uint16_t request, const std::string& at, uint64_t session,
                          bool subscribe = false)
{
    sendRequest(fd, request, at, session, subscribe);
    int frames = 0;
    for (Bytes f = readFrame(fd, 5000); !f.empty(); f = readFrame(fd, 500))
        frames += typeOf(f) == type;
    return frames;
}

struct CRoundTrips {
    std::vector<int64_t> ns;
    int64_t cpuNs = 0;
    int parts = 0; // frames of one answer
};

inline CRoundTrips measure(int fd, const CGateway& gateway, uint16_t request, uint16_t answer, const std::string& at,
                           uint64_t session, int rounds = ROUNDS)
{
    CRoundTrips r;
    r.parts = framesOfAnswer(fd, answer, request, at, session); // warm
    const int64_t cpu0 = gateway.cpuNs();
    for (int i = 0; i < rounds; ++i) {
        const int64_t t0 = nowNs();
        sendRequest(fd, request, at, session, false);
        if (!readAnswers(fd, answer, r.parts))
            throw std::runtime_error("no answer for " + at);
        r.ns.push_back(nowNs() - t0);
    }
    r.cpuNs = (gateway.cpuNs() - cpu0) / rounds;
    std::sort(r.ns.begin(), r.ns.end());
    return r;
}

// The round trip's p-th percentile in microseconds.
inline double percentileUs(const CRoundTrips& r, size_t p) { return r.ns[r.ns.size() * p / 100] / 1e3; }

// Both sides' p50, p99 and CPU, and the cached p50 as a share of the relayed.
inline void report(benchmark::State& state, const CRoundTrips& cached, const CRoundTrips& relayed)
{
    state.counters["cached_p50_us"] = percentileUs(cached, 50);
    state.counters["cached_p99_us"] = percentileUs(cached, 99);
    state.counters["relayed_p50_us"] = percentileUs(relayed, 50);
    state.counters["relayed_p99_us"] = percentileUs(relayed, 99);
    state.counters["cached_cpu_us"] = cached.cpuNs / 1e3;
    state.counters["relayed_cpu_us"] = relayed.cpuNs / 1e3;
    state.counters["p50_share"] = percentileUs(cached, 50) / percentileUs(relayed, 50);
}

// The simulator with its commands, the gateway in front of it and a client
// logged in through it, closed at the end.
struct CQueryRig {
    std::unique_ptr<sim::CSimServer> sim;
    std::unique_ptr<CGateway> gateway;
    int fd = -1;
    uint64_t session = 0;

    ~CQueryRig()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // False, and the run skipped, when WyvClient is not built or the login failed.
    bool start(benchmark::State& state, const std::vector<std::string>& simCommands)
    {
        if (!std::filesystem::exists(gatewayPath())) {
            skipRun(state, "WyvClient is not built");
            return false;
        }
        sim = startSim(simCommands);
        gateway = std::make_unique<CGateway>(sim->ports().at(0));
        fd = connectTo(gateway->port);
        session = loginAndSubscribe(fd, "bench", "bench", "WARM.EQ.ASX", true);
        if (!session)
            skipRun(state, "login through the gateway failed");
        return session != 0;
    }
};

inline void queryBench(benchmark::State& state, uint16_t subscription, uint16_t request, uint16_t answer,
                       const std::string& cachedAt, const std::string& relayedAt,
                       const std::vector<std::string>& simCommands = {})
{
    CQueryRig rig;
    if (!rig.start(state, simCommands))
        return;
    // The cache: a subscription holds it for the whole run.
    sendRequest(rig.fd, subscription, cachedAt, rig.session, true);
    for (Bytes f = readFrame(rig.fd, 5000); !f.empty(); f = readFrame(rig.fd, 500)) {}
    for (auto _ : state) {
        const CRoundTrips cached = measure(rig.fd, *rig.gateway, request, answer, cachedAt, rig.session);
        const CRoundTrips relayed = measure(rig.fd, *rig.gateway, request, answer, relayedAt, rig.session);
        report(state, cached, relayed);
        state.counters["p99_share"] = percentileUs(cached, 99) / percentileUs(relayed, 99);
    }
}

} // namespace wyv::bench
