// One security update into an engine item, delivered to a host: through the
// security object to a sink's values-change call by IDispatch.Invoke (with
// the begin- and end-changes calls that bracket it), against the same update
// at a plain engine delegate. Both apply the same message to an item of the
// same kind. And the heap per subscribed security object (object and item)
// against the item alone, 1,000 of each, one run each, reported as counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "bench/kvhub2/ComObjects.h"

namespace kvbench {
void DeliverLastPrice(ulmar::TSecurity* item, double price);
ulmar::TSecurity* SubscribeItem(ulmar::TUlmarConnection& engine, const std::string& symbol);
void HookCounter(ulmar::TSecurity* item);
long CounterCalls();
} // namespace kvbench

namespace {

using namespace kvcom;

struct TSetUp {
    TSetUp() { Connection = kvbench::StartConnection(); }
    kvtlb::IKvSecurity* Subscribe(const std::u16string& symbol)
    {
        kvtlb::IKvSecurity* security = nullptr;
        com::BSTR s = com::bstrFrom(symbol);
        Connection->SubscribeSecurity(s, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security);
        com::SysFreeString(s);
        return security;
    }
    kvtlb::IKvMainConnection* Connection = nullptr;
};

TSetUp& setUp()
{
    static TSetUp s;
    return s;
}

void BM_Update_EngineDelegate(benchmark::State& state)
{
    setUp();
    auto* item = kvbench::SubscribeItem(*MainConnection().Engine(), "DELEGATE");
    kvbench::HookCounter(item);
    double price = 1;
    for (auto _ : state)
        kvbench::DeliverLastPrice(item, price += 0.01);
    state.counters["calls"] = static_cast<double>(kvbench::CounterCalls());
    MainConnection().Engine()->UnsubscribeDataItem(*secitem::AsItem(item));
}

void BM_Update_ComSinkInvoke(benchmark::State& state)
{
    auto* security = setUp().Subscribe(u"SINK");
    kvbench::TCountingSink sink(kvtlb::DIID_IKvSecurityEvents);
    sink.Advise(security);
    auto* item = static_cast<TKvSecurity*>(security)->Item();
    double price = 1;
    for (auto _ : state)
        kvbench::DeliverLastPrice(item, price += 0.01);
    state.counters["invokes"] = static_cast<double>(sink.Calls);
    sink.Unadvise();
    security->Release();
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_Memory_SecurityObjects(benchmark::State& state)
{
    std::vector<kvtlb::IKvSecurity*> all;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        for (int i = 0; i < 1000; ++i) {
            const std::string s = "OBJ" + std::to_string(i);
            all.push_back(setUp().Subscribe(std::u16string(s.begin(), s.end())));
        }
        state.counters["bytes_per_security"] = static_cast<double>(heapInUse() - before) / 1000;
    }
    for (auto* s : all)
        s->Release();
}

void BM_Memory_ItemsAlone(benchmark::State& state)
{
    setUp();
    std::vector<ulmar::TSecurity*> all;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        for (int i = 0; i < 1000; ++i)
            all.push_back(kvbench::SubscribeItem(*MainConnection().Engine(), "ITEM" + std::to_string(i)));
        state.counters["bytes_per_security"] = static_cast<double>(heapInUse() - before) / 1000;
    }
    for (auto* i : all)
        MainConnection().Engine()->UnsubscribeDataItem(*secitem::AsItem(i));
}

BENCHMARK(BM_Update_EngineDelegate);
BENCHMARK(BM_Update_ComSinkInvoke);
BENCHMARK(BM_Memory_SecurityObjects)->Iterations(1);
BENCHMARK(BM_Memory_ItemsAlone)->Iterations(1);

} // namespace
BENCHMARK_MAIN();
