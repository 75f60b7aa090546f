// The gateway's fan-out beside a plain relay, one run side by side: the
// simulated service publishes quotes at R a second to N local clients,
// through WyvClient (when it is built; that side is skipped otherwise) and
// through the relay in this program (one socket in, N out, batched writes,
// checksums checked as the gateway checks them). Reported: delivered
// messages a second, latency p50/p99 from the service's send to the client's
// receipt, CPU time per delivered message of the relaying process (or
// thread), its context switches per delivered message (the same process or
// thread), its resident memory, and the share of expected messages delivered.
// Also one login to the first quote and one request round trip, through the
// gateway and straight to the service (and the round trip through a plain
// relay of frames, one that sleeps between reads and one that never sleeps:
// the floor of any process in between).
#include "bench/gateway/FanoutPeers.h"
#include "bench/gateway/GatewayProcess.h"
#include "bench/support/SkipRun.h"

#include "tools/wyvsim/SimServer.h"

#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/MainMessageSet.h"
#include "sys/message/MessageKinds.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

using namespace wyv;
using namespace wyv::bench;

namespace {

// WYV_FANOUT_WINDOW (seconds) lengthens the window, for a profiler to attach.
double windowSeconds()
{
    const char* text = std::getenv("WYV_FANOUT_WINDOW");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 2.0;
}
constexpr uint16_t PRICE_UPD = 308;
constexpr uint16_t HISTORICAL_TRADE_RESP = 347;
const char ADDRESS[] = "BHP.EQ.ASX";

std::unique_ptr<sim::CSimServer> startSim(double rate, CSendTimes* times)
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse("user bench password=bench\n", error);
    o.rate = rate;
    o.parts = 1;
    o.rows = 1;
    o.pushNothing = true;
    auto s = std::make_unique<sim::CSimServer>(std::move(o));
    if (times)
        s->setPublishHook([times](const std::string&, uint32_t, uint32_t seq) { times->stamp(seq); });
    if (!s->start(error))
        throw std::runtime_error(error);
    return s;
}

// WyvClient on a free port against the service, in folders of its own.

// Context switches, voluntary and not, as the scheduler counts them: of one
// thread of this process (the relay's), or of every thread of a process (the
// gateway's; a thread that ends within the window takes its own with it).
int64_t switchesIn(const std::string& statusPath)
{
    std::ifstream in(statusPath);
    int64_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            n += std::stoll(line.substr(line.find(':') + 1));
    return n;
}

int64_t threadSwitches(pid_t tid) { return switchesIn("/proc/self/task/" + std::to_string(tid) + "/status"); }

int64_t processSwitches(pid_t pid)
{
    int64_t n = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        n += switchesIn(task.path().string() + "/status");
    return n;
}

// The clients' sockets read by up to four threads, so the readers are not
// what limits a run.
class CReceivers {
public:
    CReceivers(const std::vector<int>& fds, const CSendTimes& times)
    {
        const size_t threads = std::min<size_t>(4, fds.size());
        std::vector<std::vector<int>> parts(threads);
        for (size_t i = 0; i < fds.size(); ++i)
            parts[i % threads].push_back(fds[i]);
        for (auto& p : parts)
            m_receivers.push_back(std::make_unique<CReceiver>(p, PRICE_UPD, times));
        for (auto& r : m_receivers)
            r->start();
    }
    ~CReceivers()
    {
        for (auto& r : m_receivers)
            r->stop();
    }
    void resetWindow()
    {
        for (auto& r : m_receivers)
            r->resetWindow();
    }
    uint64_t delivered() const
    {
        uint64_t n = 0;
        for (auto& r : m_receivers)
            n += r->delivered();
        return n;
    }
    size_t warmClients() const
    {
        size_t n = 0;
        for (auto& r : m_receivers)
            n += r->warmClients();
        return n;
    }
    std::vector<int64_t> takeLatencies()
    {
        std::vector<int64_t> all;
        for (auto& r : m_receivers) {
            auto part = r->takeLatencies();
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

private:
    std::vector<std::unique_ptr<CReceiver>> m_receivers;
};

// One measured window over warm clients; the CPU figure comes from cpu(),
// the context switches (wake-ups and preemptions) from switches().
// At 1,000 quotes a second every quote wakes a processor that was idle, and
// on a virtual machine the pass after the halt runs from cold caches: CPU per
// quote at 1 client was 39 us through the gateway and 23 us through the relay,
// against 17 and 13 us with the same cores kept out of idle by spinners of
// idle priority. So the ratio at that rate follows how much code and data a
// quote touches (the gateway: about 550 cache lines of code), not a hot spot.
void measure(benchmark::State& state, CReceivers& receiver, size_t clients, double rate,
             const std::function<int64_t()>& cpu, const std::function<int64_t()>& switches, pid_t rssOf)
{
    if (!waitFor([&] { return receiver.warmClients() == clients; }, 10000)) {
        const std::string text = std::to_string(receiver.warmClients()) + " of " + std::to_string(clients) +
                                 " clients received a quote within 10 s";
        skipRun(state, text);
        return;
    }
    for (auto _ : state) {
        receiver.resetWindow();
        ::usleep(10000);
        const int64_t switches0 = switches(), cpu0 = cpu(), t0 = nowNs();
        ::usleep(static_cast<useconds_t>(windowSeconds() * 1e6));
        const uint64_t delivered = receiver.delivered();
        const int64_t cpu1 = cpu(), t1 = nowNs(), switches1 = switches();
        std::vector<int64_t> lat = receiver.takeLatencies();
        const double seconds = static_cast<double>(t1 - t0) / 1e9;
        state.counters["msgs_per_s"] = static_cast<double>(delivered) / seconds;
        state.counters["delivered_share"] =
            static_cast<double>(delivered) / (rate * seconds * static_cast<double>(clients));
        state.counters["cpu_ns_per_msg"] = delivered ? static_cast<double>(cpu1 - cpu0) / delivered : 0;
        state.counters["switches_per_msg"] =
            delivered ? static_cast<double>(switches1 - switches0) / static_cast<double>(delivered) : 0;
        if (!lat.empty()) {
            std::sort(lat.begin(), lat.end());
            state.counters["p50_us"] = lat[lat.size() / 2] / 1e3;
            state.counters["p99_us"] = lat[lat.size() * 99 / 100] / 1e3;
        }
        state.counters["rss_mb"] = rssMb(rssOf);
    }
}

void BM_FanoutRelay(benchmark::State& state)
{
    const size_t clients = static_cast<size_t>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    CSendTimes times;
    auto sim = startSim(rate, &times);
    const int upstream = connectTo(sim->ports()[0]);
    if (upstream < 0 || !loginAndSubscribe(upstream, "bench", "bench", ADDRESS, false)) {
        skipRun(state, "the relay cannot log in to the service");
        return;
    }
    int port = 0;
    const int listener = listenLoopback(port);
    CPlainRelay relay(upstream, listener);
    relay.start(clients);
    std::vector<int> fds;
    for (size_t i = 0; i < clients; ++i)
        fds.push_back(connectTo(port));
    waitFor([&] { return relay.clients() == clients; }, 5000);
    {
        CReceivers receivers(fds, times);
        measure(
            state, receivers, clients, rate, [&] { return relay.cpuNs(); }, [&] { return threadSwitches(relay.tid()); },
            0);
    }
    relay.stop();
    for (int fd : fds)
        ::close(fd);
    ::close(listener);
    ::close(upstream);
    sim->stop();
}

void BM_FanoutGateway(benchmark::State& state)
{
    if (gatewayMissing(state))
        return;
    const size_t clients = static_cast<size_t>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    CSendTimes times;
    auto sim = startSim(rate, &times);
    const std::unique_ptr<CGateway> gateway = startGateway(state, sim->ports()[0]);
    if (!gateway)
        return;
    // Every client logs in first and subscribes once all are in: a client
    // that nobody reads yet would only fill its socket while the others log in.
    std::vector<int> fds;
    std::vector<uint64_t> sessions;
    for (size_t i = 0; i < clients; ++i) {
        const int fd = connectTo(gateway->port);
        const uint64_t session = fd < 0 ? 0 : loginAndSubscribe(fd, "bench", "bench", "", true);
        if (!session) {
            skipRun(state, "a client's login or account query through the gateway failed");
            if (fd >= 0)
                ::close(fd);
            for (int f : fds)
                ::close(f);
            return;
        }
        fds.push_back(fd);
        sessions.push_back(session);
    }
    {
        CReceivers receivers(fds, times);
        size_t subscribed = 0;
        while (subscribed < clients && subscribe(fds[subscribed], sessions[subscribed], ADDRESS))
            ++subscribed;
        if (subscribed < clients)
            skipRun(state, "a client's subscription through the gateway failed");
        else
            measure(
                state, receivers, clients, rate, [&] { return gateway->cpuNs(); },
                [&] { return processSwitches(gateway->pid()); }, gateway->pid());
    }
    for (int fd : fds)
        ::close(fd);
    sim->stop();
}

// Login, subscription and the first quote, on a fresh link each time.
void loginToFirstQuote(benchmark::State& state, int port)
{
    for (auto _ : state) {
        const int fd = connectTo(port);
        if (fd < 0 || !loginAndSubscribe(fd, "bench", "bench", ADDRESS, true)) {
            state.SkipWithError("the login or the account query failed");
            return;
        }
        while (true) {
            const Bytes f = readFrame(fd);
            if (f.size() < 7) {
                state.SkipWithError("no quote");
                ::close(fd);
                return;
            }
            if ((f[4] & 0x06) && wire::load16(f.data() + 5) == PRICE_UPD)
                break;
        }
        ::close(fd);
    }
}

// A query and its answer on one logged-in link; a new address each time, so
// no cache on the way can answer it.
void roundTrip(benchmark::State& state, int port)
{
    const int fd = connectTo(port);
    const uint64_t session = fd < 0 ? 0 : loginAndSubscribe(fd, "bench", "bench", "NONE.EQ.ASX", true);
    if (!session) {
        skipRun(state, "the login or the account query failed");
        return;
    }
    uint64_t i = 0;
    for (auto _ : state) {
        const std::string address = "Q" + std::to_string(++i) + ".EQ.ASX";
        LMessagePtr<CHistoricalTradeQryReq> q(CHistoricalTradeQryReq::createFromAddressText(address.c_str(), 0));
        q->putField(CResponseMessage::FIELD_SESSION_ID, &session);
        q->seal();
        sendAll(fd, q->bytes(), q->getLength());
        while (true) {
            const Bytes f = readFrame(fd);
            if (f.size() < 7) {
                state.SkipWithError("no answer");
                ::close(fd);
                return;
            }
            if ((f[4] & 0x06) && wire::load16(f.data() + 5) == HISTORICAL_TRADE_RESP)
                break;
        }
    }
    ::close(fd);
}

void BM_LoginToFirstQuoteDirect(benchmark::State& state)
{
    auto sim = startSim(1000, nullptr);
    loginToFirstQuote(state, sim->ports()[0]);
}

void BM_LoginToFirstQuoteGateway(benchmark::State& state)
{
    if (gatewayMissing(state))
        return;
    auto sim = startSim(1000, nullptr);
    CGateway gateway(sim->ports()[0]);
    // One client stays on, so the gateway does not end between logins.
    const int keep = connectTo(gateway.port);
    loginAndSubscribe(keep, "bench", "bench", "KEEP.EQ.ASX", true);
    loginToFirstQuote(state, gateway.port);
    ::close(keep);
}

void BM_RoundTripDirect(benchmark::State& state)
{
    auto sim = startSim(0, nullptr);
    roundTrip(state, sim->ports()[0]);
}

void BM_RoundTripGateway(benchmark::State& state)
{
    if (gatewayMissing(state))
        return;
    auto sim = startSim(0, nullptr);
    CGateway gateway(sim->ports()[0]);
    roundTrip(state, gateway.port);
}

// The same round trip through a plain relay of frames: the least that a
// process between the client and the service adds, its sockets' reads,
// writes and wake-ups; polling, the relay never sleeps, so what it adds is
// two sockets' reads and writes alone (the gateway polls a while after
// each event, IoSpin.h).
void roundTripThroughRelay(benchmark::State& state, bool polling)
{
    auto sim = startSim(0, nullptr);
    const int upstream = connectTo(sim->ports()[0]);
    int port = 0;
    const int listener = listenLoopback(port);
    if (upstream < 0 || listener < 0) {
        skipRun(state, "the plain relay cannot reach the service");
        if (upstream >= 0)
            ::close(upstream);
        if (listener >= 0)
            ::close(listener);
        return;
    }
    {
        CPlainRoundTripRelay relay(upstream, listener, polling);
        relay.start();
        roundTrip(state, port);
    }
    ::close(listener);
    ::close(upstream);
    sim->stop();
}

void BM_RoundTripPlainRelay(benchmark::State& state) { roundTripThroughRelay(state, false); }
void BM_RoundTripPollingRelay(benchmark::State& state) { roundTripThroughRelay(state, true); }

// Each row's relay and gateway run back to back, so that the two sides of a
// row meet the machine in the same state: with every relay row ahead of
// every gateway row, a ratio compared moments half a run apart.
bool registerFanoutRows()
{
    for (int rate : {1000, 10000})
        for (int clients : {1, 10, 100})
            for (auto [name, fn] :
                 {std::pair{"BM_FanoutRelay", &BM_FanoutRelay}, std::pair{"BM_FanoutGateway", &BM_FanoutGateway}})
                benchmark::RegisterBenchmark(name, fn)
                    ->Args({clients, rate})
                    ->ArgNames({"clients", "rate"})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    return true;
}

const bool g_fanoutRows = registerFanoutRows();

} // namespace

BENCHMARK(BM_LoginToFirstQuoteDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoginToFirstQuoteGateway)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripGateway)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripPlainRelay)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripPollingRelay)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
