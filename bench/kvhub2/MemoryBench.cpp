// Heap per subscribed security: 10,000 security subscriptions in the raw feed
// service's subscription tables (one logical and one physical subscription
// each), against 10,000 bare security data messages. Heap in use is read
// from the allocator before and after; one run each, reported as counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"
#include "app/kvhub2/model/DataMessages.h"

using namespace ulmar;

namespace {

constexpr int Count = 10000;

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_Memory_Subscriptions(benchmark::State& state)
{
    for (auto _ : state) {
        TServices services;
        const std::size_t before = HeapInUse();
        auto subs = std::make_unique<TFeedSvc_Wendrix_Subscriptions>(services);
        std::vector<int> offline;
        for (int i = 0; i < Count; ++i) {
            const std::string code = "S" + std::to_string(i);
            subs->AddLogical(i, TDataDefinition_Security(code, 16), 1, code + ".EQ.ASX", 16, false, i, -1, 46000.0,
                             offline);
        }
        state.counters["bytes_per_security"] = static_cast<double>(HeapInUse() - before) / Count;
        benchmark::DoNotOptimize(subs);
    }
}
BENCHMARK(BM_Memory_Subscriptions)->Iterations(1);

// A session that takes every request and keeps nothing.
class TDiscardingSession : public TWendrixSessionHost {
public:
    struct Sender : TRawMessageSender {
        void SendWyvMessage(const TBytes&) override {}
    };
    int GetLastError() override { return 0; }
    TRawMessageSenderPtr GetRawMessageInterface() override { return std::make_shared<Sender>(); }
    void NoteBadMessage() override {}
};

// The whole raw feed service, online, each security registered with the
// gateway: its tables, its state machine and what a registration leaves behind.
void BM_Memory_RawFeedService(benchmark::State& state)
{
    for (auto _ : state) {
        TServices services;
        TDiscardingSession session;
        auto feed = std::make_unique<TFeedSvc_WendrixRaw>(services);
        feed->BindApiFeedSvc(session);
        session.OnConnectionStatus(2, 1);
        feed->Exercise(46000.0);
        services.TakeLog();
        const std::size_t before = HeapInUse();
        for (int i = 0; i < Count; ++i) {
            const std::string code = "S" + std::to_string(i);
            feed->Subscribe(i, TDataDefinition_Security(code, 16), 2, code + ".EQ.ASX", 16, false, i);
        }
        feed->Exercise(46000.0);
        services.TakeLog();
        state.counters["bytes_per_security"] = static_cast<double>(HeapInUse() - before) / Count;
        benchmark::DoNotOptimize(feed);
    }
}
BENCHMARK(BM_Memory_RawFeedService)->Iterations(1);

void BM_Memory_BareSecurityMessages(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        std::vector<std::unique_ptr<TDataMessage_Security>> messages;
        messages.reserve(Count);
        for (int i = 0; i < Count; ++i)
            messages.push_back(std::make_unique<TDataMessage_Security>(46000.0));
        state.counters["bytes_per_security"] = static_cast<double>(HeapInUse() - before) / Count;
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_Memory_BareSecurityMessages)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
