// The transport against the simulated front end behind nginx (with and
// without TLS): calls per second and p50/p99 latency through the nine
// kept-alive workers of the communicator, against nine threads of a plain
// libcurl loop (one kept-alive handle each) posting the same bodies to the
// same server, verifying the same (status byte read, whole body kept);
// the latency of a trading call while 100 list calls wait; and the quote
// stream read by the notifier against a plain blocking reader of the same
// records.
#include "bench/support/RunFolders.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "broker/Kolapi/http/ClientCommunicator.h"
#include "broker/Kolapi/channels/Notifier.h"
#include "broker/Kolapi/rif/RifRequests.h"
#include "broker/Kolapi/rif/RifStream.h"
#include "tests/broker/Kolapi/support/KolSim.h"

using namespace kolapi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr winmsg::UINT Done = 0x8300;
constexpr int Batch = 900;

kolapi::test::TKolSim& Sim()
{
    static std::unique_ptr<kolapi::test::TKolSim> sim = [] {
        ::setenv("WYV_BINARY_DIR", WYV_BINARY_DIR_DEFAULT, 0);
        return std::make_unique<kolapi::test::TKolSim>(wyv::bench::makeRunFolder("kolbench"));
    }();
    return *sim;
}

std::string Url(bool tls) { return tls ? Sim().HttpsUrl() : Sim().PlainUrl(); }

// Trading calls (queue 2) and list calls (queue 1) in turn, so all nine work.
TRifRequest* MakeRequest(int i)
{
    if (i % 2) {
        auto* r = new TRifClosePositionAtMarketRequest();
        r->SetParams(1, i, 3);
        return r;
    }
    auto* r = new TRifListAllTicketsRequest();
    r->SetParams(i);
    return r;
}

std::string Body(int i)
{
    std::unique_ptr<TRifRequest> r(MakeRequest(i));
    TRifMemoryStream s;
    r->Serialize(s);
    return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size());
}

void Percentiles(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_Communicator(benchmark::State& state)
{
    const bool tls = state.range(0) != 0;
    Sim().Script("reset");
    TClientCommunicator comm;
    THttpTransportSettings s;
    s.CaFile = Sim().CaFile();
    comm.SetTransportSettings(s);
    comm.SetUrl(Url(tls));
    comm.StartThreads();
    std::vector<Clock::time_point> posted(Batch + 1);
    std::vector<double> latencies;
    int answered = 0, failed = 0;
    int base = 0;
    const winmsg::HWND w = winmsg::CreateWindow([&](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM st, winmsg::LPARAM l) {
        if (m == Done) {
            auto* method = reinterpret_cast<TRifMethod*>(l);
            latencies.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - posted[method->Id - base]).count());
            ++answered;
            failed += st != TRifMethod::stAnswered;
        }
        return winmsg::LRESULT(0);
    });
    auto batch = [&] {
        answered = 0;
        for (int i = 0; i < Batch; ++i) {
            const auto now = Clock::now();
            const std::int32_t id = comm.PostRequest(MakeRequest(i), w, Done);
            if (i == 0)
                base = id;
            posted[id - base] = now;
        }
        while (answered < Batch)
            winmsg::PumpMessages(std::chrono::milliseconds(1));
    };
    batch(); // warm: connections and TLS sessions up
    latencies.clear();
    for (auto _ : state)
        batch();
    winmsg::DestroyWindow(w);
    state.SetItemsProcessed(state.iterations() * Batch);
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations() * Batch), benchmark::Counter::kIsRate);
    Percentiles(state, latencies);
    if (failed)
        state.SkipWithError("calls failed");
}

std::size_t Collect(char* d, std::size_t n, std::size_t m, void* user)
{
    static_cast<std::string*>(user)->append(d, n * m);
    return n * m;
}

void BM_PlainCurl(benchmark::State& state)
{
    const bool tls = state.range(0) != 0;
    Sim().Script("reset");
    std::vector<std::string> bodies;
    for (int i = 0; i < Batch; ++i)
        bodies.push_back(Body(i));
    const std::string url = Url(tls), ca = Sim().CaFile();
    struct Worker {
        CURL* C;
        std::string Answer;
        curl_slist* H;
    };
    std::vector<Worker> workers(9);
    for (auto& wk : workers) {
        wk.C = curl_easy_init();
        wk.H = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
        wk.H = curl_slist_append(wk.H, "Expect:");
        curl_easy_setopt(wk.C, CURLOPT_URL, url.c_str());
        curl_easy_setopt(wk.C, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(wk.C, CURLOPT_HTTPHEADER, wk.H);
        curl_easy_setopt(wk.C, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(wk.C, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(wk.C, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(wk.C, CURLOPT_WRITEDATA, &wk.Answer);
    }
    std::vector<double> latencies(Batch);
    std::atomic<int> errors{0};
    auto batch = [&] {
        std::atomic<int> next{0};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (auto& wk : workers)
            threads.emplace_back([&, c = &wk] {
                for (int i; (i = next.fetch_add(1)) < Batch;) {
                    c->Answer.clear();
                    curl_easy_setopt(c->C, CURLOPT_POSTFIELDS, bodies[i].data());
                    curl_easy_setopt(c->C, CURLOPT_POSTFIELDSIZE, long(bodies[i].size()));
                    if (curl_easy_perform(c->C) != CURLE_OK || c->Answer.size() < 5)
                        errors.fetch_add(1);
                    // Every call was queued at the start, as the communicator's are.
                    latencies[i] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                }
            });
        for (auto& t : threads)
            t.join();
    };
    batch();
    std::vector<double> all;
    for (auto _ : state) {
        batch();
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    for (auto& wk : workers) {
        curl_easy_cleanup(wk.C);
        curl_slist_free_all(wk.H);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations() * Batch), benchmark::Counter::kIsRate);
    Percentiles(state, all);
    if (errors)
        state.SkipWithError("calls failed");
}

// One trading call behind 100 list calls (each takes the server 5 ms).
void BM_TradingCallBehindListCalls(benchmark::State& state)
{
    Sim().Script("reset");
    TClientCommunicator comm;
    THttpTransportSettings s;
    s.CaFile = Sim().CaFile();
    comm.SetTransportSettings(s);
    comm.SetUrl(Sim().HttpsUrl());
    comm.StartThreads();
    std::int32_t tradeId = -1;
    int answered = 0;
    Clock::time_point tradeDone, lastList;
    const winmsg::HWND w = winmsg::CreateWindow([&](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
        if (m == Done) {
            ++answered;
            if (reinterpret_cast<TRifMethod*>(l)->Id == tradeId)
                tradeDone = Clock::now();
            else
                lastList = Clock::now();
        }
        return winmsg::LRESULT(0);
    });
    std::vector<double> trade, lists;
    for (auto _ : state) {
        state.PauseTiming();
        Sim().Script("fail 152 100 delay 5");
        state.ResumeTiming();
        answered = 0;
        const auto start = Clock::now();
        for (int i = 0; i < 100; ++i)
            comm.Call<TRifListAllTicketsRequest>(w, Done, i);
        tradeId = comm.Call<TRifClosePositionAtMarketRequest>(w, Done, 1, 2, 3);
        while (answered < 101)
            winmsg::PumpMessages(std::chrono::milliseconds(1));
        trade.push_back(std::chrono::duration<double, std::micro>(tradeDone - start).count());
        lists.push_back(std::chrono::duration<double, std::micro>(lastList - start).count());
    }
    winmsg::DestroyWindow(w);
    std::sort(trade.begin(), trade.end());
    std::sort(lists.begin(), lists.end());
    state.counters["trade_p50_us"] = trade[trade.size() / 2];
    state.counters["all_lists_p50_us"] = lists[lists.size() / 2];
}

double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

constexpr long Quotes = 100000;

void BM_NotifierQuotes(benchmark::State& state)
{
    long received = 0;
    bool ordered = true;
    float lastBid = 0;
    TNotifier n([](TNotifier&, int) {},
                [&](TNotifier&, const TNotifyRecord& r) {
                    float bid;
                    std::memcpy(&bid, &r.Words[1], 4);
                    ordered = ordered && bid == lastBid + 1;
                    lastBid = bid;
                    ++received;
                });
    TNotifierParams p;
    p.Host = "127.0.0.1";
    p.Port = Sim().NotifyPort();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Sim().Notify("close");
        n.Start(p);
        while (n.GetSentBytes() == 0)
            winmsg::PumpMessages(std::chrono::milliseconds(1));
        Sim().WaitNotifyClients(1);
        received = 0;
        lastBid = 0;
        state.ResumeTiming();
        const double c0 = CpuSeconds();
        std::thread push([] { Sim().Notify("quotes " + std::to_string(Quotes) + " 1"); });
        while (received < Quotes)
            winmsg::PumpMessages(std::chrono::milliseconds(1));
        cpu += CpuSeconds() - c0;
        push.join();
    }
    state.counters["quotes_per_s"] =
        benchmark::Counter(double(state.iterations() * Quotes), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_10k"] = cpu * 1000 / (double(state.iterations() * Quotes) / 10000);
    if (!ordered)
        state.SkipWithError("quotes lost or out of order");
}

void BM_PlainBlockingReader(benchmark::State& state)
{
    double cpu = 0;
    bool ordered = true;
    for (auto _ : state) {
        state.PauseTiming();
        Sim().Notify("close");
        Sim().WaitNotifyClients(0);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(Sim().NotifyPort()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const char login[8] = {};
        ::send(fd, login, 8, 0);
        Sim().WaitNotifyClients(1);
        state.ResumeTiming();
        const double c0 = CpuSeconds();
        std::thread push([] { Sim().Notify("quotes " + std::to_string(Quotes) + " 1"); });
        std::uint8_t rec[32];
        float last = 0;
        for (long i = 0; i < Quotes; ++i) {
            std::size_t got = 0;
            while (got < 32) {
                const ssize_t r = ::recv(fd, rec + got, 32 - got, 0);
                if (r <= 0)
                    break;
                got += static_cast<std::size_t>(r);
            }
            std::uint32_t w;
            std::memcpy(&w, rec + 4, 4);
            w = ntohl(w);
            float bid;
            std::memcpy(&bid, &w, 4);
            ordered = ordered && bid == last + 1;
            last = bid;
        }
        cpu += CpuSeconds() - c0;
        push.join();
        ::close(fd);
    }
    state.counters["quotes_per_s"] =
        benchmark::Counter(double(state.iterations() * Quotes), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_10k"] = cpu * 1000 / (double(state.iterations() * Quotes) / 10000);
    if (!ordered)
        state.SkipWithError("quotes lost or out of order");
}

} // namespace

BENCHMARK(BM_Communicator)->Arg(1)->Arg(0)->ArgName("tls")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCurl)->Arg(1)->Arg(0)->ArgName("tls")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradingCallBehindListCalls)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NotifierQuotes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainBlockingReader)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
