// The spreadsheet server with 1,000 security topics, driven as a spreadsheet
// does: one engine pass in which every topic's price changes, the one
// notification after it and the RefreshData that reads all 1,000 cells,
// against the same pass over items of their own and GetFieldAsVariant, the
// field read the server uses, called directly for each. Both sides apply the
// same messages to items of the same kind in the same kind of pass. Reported
// twice: the whole pass, and the read-out alone (from the end of the
// deliveries: the server's notify and RefreshData against the direct reads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/kvhub2/com/market/KvSecurityItem.h"
#include "app/kvhub2/com/rtd/RtdUnit.h"
#include "tests/app/kvhub2/com/rtd/RtdDriver.h"

namespace kvbench {
void DeliverLastPrice(ulmar::TSecurity* item, double price);
ulmar::TSecurity* SubscribeItem(ulmar::TUlmarConnection& engine, const std::string& symbol);
} // namespace kvbench

namespace {

using namespace kvcom;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 1000;
constexpr int kLastField = 8; // the security's Last

struct TSetUp {
    TSetUp()
    {
        InitInternalServices();
        InitMainConnection();
        MainConnection().SetInternalExerciseEnabled(false);
        MainConnection().SetRtdAutoConnect(false);
        // The pass's deliveries run before the server's end-of-pass handler, as the engine's data pass does.
        MainConnection().AddExercisedHandler(&Feed);
        TRtd::_CreatorCreateInstance(nullptr, kvtlb::IID_IRtdServer, reinterpret_cast<void**>(&Server));
        com::LONG started = 0;
        Server->ServerStart(&Callback, &started);
        auto& engine = *MainConnection().Engine();
        for (int i = 0; i < kTopics; ++i) {
            const std::string symbol = "RTD" + std::to_string(i);
            kvtest::Connect(Server, i + 1, {"Security", symbol, "Last"});
            Topics.push_back(kvbench::SubscribeItem(engine, symbol)); // the topic's own item
            Direct.push_back(kvbench::SubscribeItem(engine, "DIRECT" + std::to_string(i)));
        }
        // Synchronised, so that the cells read the field.
        for (auto* items : {&Topics, &Direct})
            for (auto* item : *items)
                secitem::AsItem(item)->SetStatus(ulmar::TDataItemStatus::Synchronised);
        kvtest::Refresh(Server);
    }
    // One pass delivering a new price to every item of the list.
    void Pass(std::vector<ulmar::TSecurity*>& items)
    {
        Delivering = &items;
        MainConnection().Exercise();
        Delivering = nullptr;
    }

    kvtest::TRtdCallback Callback;
    kvtlb::IRtdServer* Server = nullptr;
    std::vector<ulmar::TSecurity*> Topics, Direct;
    std::vector<ulmar::TSecurity*>* Delivering = nullptr;
    double Price = 1;
    Clock::time_point Delivered;
    std::function<void(TAdaptConnection&)> Feed = [this](TAdaptConnection&) {
        if (!Delivering)
            return;
        Price += 0.01;
        for (auto* item : *Delivering)
            kvbench::DeliverLastPrice(item, Price);
        Delivered = Clock::now();
    };
};

TSetUp& setUp()
{
    static TSetUp s;
    return s;
}

// The server's side: the pass, its one notification, and RefreshData of every changed topic.
void rtdPass(benchmark::State& state, bool readOutOnly)
{
    auto& s = setUp();
    long cells = 0;
    const int before = s.Callback.Notifies;
    for (auto _ : state) {
        const auto start = Clock::now();
        s.Pass(s.Topics);
        com::LONG count = 0;
        com::SAFEARRAY* array = nullptr;
        s.Server->RefreshData(&count, &array);
        com::SafeArrayDestroy(array);
        const auto end = Clock::now();
        cells += count;
        state.SetIterationTime(std::chrono::duration<double>(end - (readOutOnly ? s.Delivered : start)).count());
    }
    state.counters["cells_per_pass"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
    state.counters["notifies_per_pass"] =
        static_cast<double>(s.Callback.Notifies - before) / static_cast<double>(state.iterations());
}

// The plain side: the same pass over items of their own, then the field read for each.
void directPass(benchmark::State& state, bool readOutOnly)
{
    auto& s = setUp();
    std::vector<com::VARIANT> values(kTopics);
    for (auto& v : values)
        com::VariantInit(&v);
    long cells = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        s.Pass(s.Direct);
        for (int i = 0; i < kTopics; ++i) {
            com::VariantClear(&values[static_cast<std::size_t>(i)]);
            secitem::FieldAsVariant(s.Direct[static_cast<std::size_t>(i)], kLastField,
                                    values[static_cast<std::size_t>(i)]);
            cells += values[static_cast<std::size_t>(i)].vt == com::VT_R8;
        }
        benchmark::DoNotOptimize(values.data());
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - (readOutOnly ? s.Delivered : start)).count());
    }
    for (auto& v : values)
        com::VariantClear(&v);
    state.counters["cells_per_pass"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
}

void BM_Pass_RtdNotifyAndRefresh(benchmark::State& state) { rtdPass(state, false); }
void BM_Pass_DirectFieldReads(benchmark::State& state) { directPass(state, false); }
void BM_ReadOut_RtdNotifyAndRefresh(benchmark::State& state) { rtdPass(state, true); }
void BM_ReadOut_DirectFieldReads(benchmark::State& state) { directPass(state, true); }

BENCHMARK(BM_Pass_RtdNotifyAndRefresh)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_DirectFieldReads)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOut_RtdNotifyAndRefresh)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadOut_DirectFieldReads)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
