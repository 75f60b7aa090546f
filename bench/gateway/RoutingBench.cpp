// Routing through the gateway beside a plain router: N addresses spread over
// C clients, each address with one reader, the service sending its quotes at
// a fixed rate or as fast as the link takes them (rate 0). Through WyvClient
// (skipped when it is not built) and through the plain router of this
// program (RoutingPeers.h: the same service, frames and links, a hash map
// from address to client, 64 KB reads, one write per client a read).
//
// Reported per window: delivered quotes a second, offered (sent) a second
// and the share delivered, the CPU time per delivered quote of the router
// (every thread of the gateway's process; the plain router's thread), p50
// and p99 from the service's write to the client's read, resident memory
// (the gateway's process; for the plain router this program's, the service
// and the readers with it), and what the readers counted: quotes missed
// (their address's sequence skipped them), overtaken or misrouted.
#include "bench/gateway/GatewayProcess.h"
#include "bench/gateway/RoutingPeers.h"
#include "bench/support/SkipRun.h"

#include "tools/wyvsim/SimServer.h"

#include "da/message/CPriceQryResp.h"
#include "da/message/MainMessageSet.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>

using namespace wyv;
using namespace wyv::bench;

namespace {

// WYV_ROUTING_WINDOW (seconds) lengthens the window, for a profiler to attach.
double windowSeconds()
{
    const char* text = std::getenv("WYV_ROUTING_WINDOW");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 2.0;
}

// WYV_ROUTING_RATE replaces every row's rate (quotes a second, 0 as fast as
// the link takes), for a profile of the path below saturation.
double rateOf(const benchmark::State& state)
{
    const char* text = std::getenv("WYV_ROUTING_RATE");
    return text ? std::atof(text) : static_cast<double>(state.range(2));
}

std::unique_ptr<sim::CSimServer> startService()
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse("user bench password=bench\n", error);
    o.rate = 0; // the tap writes the stream
    o.parts = 1;
    o.rows = 1;
    o.pushNothing = true;
    auto s = std::make_unique<sim::CSimServer>(std::move(o));
    if (!s->start(error))
        throw std::runtime_error(error);
    return s;
}

// The clients' sockets read by up to four threads, so that the readers are
// not what limits a run.
class CReaders {
public:
    CReaders(const std::vector<int>& fds, const CQuoteFrames& quotes)
    {
        const size_t threads = std::min<size_t>(4, fds.size());
        std::vector<std::vector<int>> parts(threads);
        std::vector<std::vector<size_t>> indexes(threads);
        for (size_t i = 0; i < fds.size(); ++i) {
            parts[i % threads].push_back(fds[i]);
            indexes[i % threads].push_back(i);
        }
        for (size_t t = 0; t < threads; ++t)
            m_readers.push_back(std::make_unique<CRoutingReceiver>(parts[t], indexes[t], fds.size(), quotes));
        for (auto& r : m_readers)
            r->start();
    }
    ~CReaders()
    {
        for (auto& r : m_readers)
            r->stop();
    }
    uint64_t answers(size_t client) const
    {
        return m_readers[client % m_readers.size()]->answers(client / m_readers.size());
    }
    size_t warmAddresses() const
    {
        size_t n = 0;
        for (auto& r : m_readers)
            n += r->warmAddresses();
        return n;
    }
    void resetWindow()
    {
        for (auto& r : m_readers)
            r->resetWindow();
    }
    CRoutingCounts takeWindow()
    {
        CRoutingCounts all;
        for (auto& r : m_readers)
            all.add(r->takeWindow());
        return all;
    }

private:
    std::vector<std::unique_ptr<CRoutingReceiver>> m_readers;
};

// Every client's subscriptions, at most WINDOW of a client's waiting for
// their answers at a time (a gateway refuses a link's requests past 1,000).
bool subscribeAll(const std::vector<int>& fds, const std::vector<uint64_t>& sessions, size_t addresses,
                  const CReaders& readers)
{
    constexpr size_t WINDOW = 500;
    const size_t clients = fds.size();
    std::vector<std::vector<Bytes>> frames;
    for (size_t c = 0; c < clients; ++c)
        frames.push_back(subscriptionFrames(addresses, c, clients, sessions[c]));
    std::vector<size_t> sent(clients, 0);
    const int64_t deadline = nowNs() + int64_t{120} * 1000000000;
    for (size_t done = 0; done < clients && nowNs() < deadline;) {
        done = 0;
        bool moved = false;
        for (size_t c = 0; c < clients; ++c) {
            Bytes batch;
            while (sent[c] < frames[c].size() && sent[c] - readers.answers(c) < WINDOW) {
                batch.insert(batch.end(), frames[c][sent[c]].begin(), frames[c][sent[c]].end());
                ++sent[c];
            }
            if (!batch.empty()) {
                if (!sendAll(fds[c], batch.data(), batch.size()))
                    return false;
                moved = true;
            }
            done += sent[c] == frames[c].size();
        }
        if (!moved && done < clients)
            ::usleep(1000);
    }
    for (size_t c = 0; c < clients; ++c)
        if (sent[c] < frames[c].size())
            return false;
    return true;
}

// Once every address has its snapshot the stream starts; once every address
// has reached its reader, the window is measured.
void measure(benchmark::State& state, CServiceTap& tap, CReaders& readers, size_t addresses, double rate,
             const std::function<int64_t()>& cpu, pid_t rssOf)
{
    if (!waitFor([&] { return tap.snapshots() >= addresses || tap.failed(); }, 120000) || tap.failed()) {
        skipRun(state, std::to_string(tap.snapshots()) + " of " + std::to_string(addresses) +
                           " subscriptions were answered within 120 s");
        return;
    }
    tap.stream(rate);
    if (!waitFor([&] { return readers.warmAddresses() >= addresses; }, 60000)) {
        skipRun(state, std::to_string(readers.warmAddresses()) + " of " + std::to_string(addresses) +
                           " addresses reached their reader within 60 s");
        return;
    }
    // Past the first burst: a saturated router's queues fill first.
    ::usleep(500000);
    for (auto _ : state) {
        readers.resetWindow();
        const uint64_t sent0 = tap.sent();
        const int64_t cpu0 = cpu(), t0 = nowNs();
        ::usleep(static_cast<useconds_t>(windowSeconds() * 1e6));
        const int64_t cpu1 = cpu(), t1 = nowNs();
        const uint64_t sent1 = tap.sent();
        CRoutingCounts counts = readers.takeWindow();
        const double seconds = static_cast<double>(t1 - t0) / 1e9;
        const auto delivered = static_cast<double>(counts.delivered);
        state.counters["msgs_per_s"] = delivered / seconds;
        state.counters["offered_per_s"] = static_cast<double>(sent1 - sent0) / seconds;
        state.counters["delivered_share"] = sent1 > sent0 ? delivered / static_cast<double>(sent1 - sent0) : 0;
        state.counters["cpu_ns_per_msg"] = counts.delivered ? static_cast<double>(cpu1 - cpu0) / delivered : 0;
        state.counters["p50_us"] = counts.latency.percentileUs(0.50);
        state.counters["p99_us"] = counts.latency.percentileUs(0.99);
        state.counters["rss_mb"] = rssMb(rssOf);
        state.counters["missed"] = static_cast<double>(counts.missed);
        state.counters["overtaken"] = static_cast<double>(counts.reordered);
        state.counters["misrouted"] = static_cast<double>(counts.misrouted + counts.unstamped);
    }
}

void BM_RoutingRouter(benchmark::State& state)
{
    const auto addresses = static_cast<size_t>(state.range(0));
    const auto clients = static_cast<size_t>(state.range(1));
    const double rate = rateOf(state);
    auto service = startService();
    const CQuoteFrames quotes(addresses);
    CServiceTap tap(service->ports()[0], quotes, CPriceQryResp::TYPE_ID);
    tap.start();
    const int upstream = connectTo(tap.port());
    const uint64_t session = upstream < 0 ? 0 : loginAndSubscribe(upstream, "bench", "bench", "", false);
    int port = 0;
    const int listener = listenLoopback(port);
    if (!session || listener < 0) {
        skipRun(state, "the plain router cannot log in to the service");
    } else {
        CPlainRouter router(upstream, session, listener, clients, addresses);
        router.start();
        std::vector<int> fds;
        for (size_t i = 0; i < clients; ++i)
            fds.push_back(connectTo(port));
        {
            CReaders readers(fds, quotes);
            if (!subscribeAll(fds, std::vector<uint64_t>(clients, 0), addresses, readers))
                skipRun(state, "a client's subscriptions to the plain router failed");
            else
                measure(
                    state, tap, readers, addresses, rate, [&] { return router.cpuNs(); }, 0);
        }
        router.stop();
        for (int fd : fds)
            ::close(fd);
    }
    tap.stop();
    if (listener >= 0)
        ::close(listener);
    if (upstream >= 0)
        ::close(upstream);
    service->stop();
}

void BM_RoutingGateway(benchmark::State& state)
{
    if (gatewayMissing(state))
        return;
    const auto addresses = static_cast<size_t>(state.range(0));
    const auto clients = static_cast<size_t>(state.range(1));
    const double rate = rateOf(state);
    auto service = startService();
    const CQuoteFrames quotes(addresses);
    CServiceTap tap(service->ports()[0], quotes, CPriceQryResp::TYPE_ID);
    tap.start();
    std::unique_ptr<CGateway> gateway = startGateway(state, tap.port());
    if (!gateway) {
        tap.stop();
        service->stop();
        return;
    }
    // Every client logs in first and subscribes once all are in and read.
    std::vector<int> fds;
    std::vector<uint64_t> sessions;
    for (size_t i = 0; i < clients; ++i) {
        const int fd = connectTo(gateway->port);
        const uint64_t session = fd < 0 ? 0 : loginAndSubscribe(fd, "bench", "bench", "", true);
        if (fd >= 0)
            fds.push_back(fd);
        if (!session)
            break;
        sessions.push_back(session);
    }
    if (sessions.size() < clients) {
        skipRun(state, "a client's login or account query through the gateway failed");
    } else {
        CReaders readers(fds, quotes);
        if (!subscribeAll(fds, sessions, addresses, readers))
            skipRun(state, "a client's subscriptions through the gateway failed");
        else
            measure(
                state, tap, readers, addresses, rate, [&] { return gateway->cpuNs(); }, gateway->pid());
    }
    for (int fd : fds)
        ::close(fd);
    gateway.reset();
    tap.stop();
    service->stop();
}

// Rows: every spread as fast as the link takes (rate 0), and the fixed
// rates at the spreads that a desk's load and a market's open give. Each
// row's router and gateway run back to back.
bool registerRoutingRows()
{
    struct Row {
        int addresses, clients, rate;
    };
    const Row rows[] = {
        {1000, 1, 0},       {1000, 20, 0},       {1000, 100, 0},       {10000, 1, 0},        {10000, 20, 0},
        {10000, 100, 0},    {20000, 1, 0},       {20000, 20, 0},       {20000, 100, 0},      {1000, 20, 100000},
        {1000, 20, 400000}, {10000, 20, 100000}, {10000, 100, 400000}, {20000, 100, 100000}, {20000, 20, 400000},
    };
    for (const Row& r : rows)
        for (auto [name, fn] :
             {std::pair{"BM_RoutingRouter", &BM_RoutingRouter}, std::pair{"BM_RoutingGateway", &BM_RoutingGateway}})
            benchmark::RegisterBenchmark(name, fn)
                ->Args({r.addresses, r.clients, r.rate})
                ->ArgNames({"addresses", "clients", "rate"})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}

const bool g_routingRows = registerRoutingRows();

} // namespace
