// The refresh of a 10,000-row order view sorted by price-time priority, after
// a burst of 1,000 order updates and after a reload, against a plain
// std::sort of the same rows by the same key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "broker/Zd/library/ZdApi.h"
#include "bench/broker/ZdBenchMain.h"
#include "broker/Zd/views/ViewManager.h"
#include "broker/Zd/views/ViewRecords.h"
#include "broker/Zd/library/Library.h"

using namespace zd;

namespace {

constexpr int kRows = 10000;
constexpr int kUpdates = 1000;
std::int32_t NoLog(const char*) { return 0; }

ZdIOrder MakeOrder(std::uint32_t id, std::int32_t version)
{
    ZdIOrder o{};
    o.OrderId = id;
    o.AccountId = 100;
    o.InstrumentId = 10;
    o.OrderType = 3;
    o.Status = 2;
    o.Side = 1;
    o.LotsQty = 1 + id % 7;
    o.LotSize = 1000;
    o.Price = 1.0f + static_cast<float>((id * 7919u) % 1000) / 1000.0f;
    std::int64_t issued = 1000000 + (id * 104729u) % 50000;
    std::memcpy(o.IssueTime, &issued, 8);
    o.Version = version;
    return o;
}

struct TWorld {
    winmsg::HWND Host = 0;
    std::int32_t View = 0;
    std::int32_t Version = 1;

    TWorld()
    {
        if (Library().Initialized)
            ZdAPI_Finalize();
        Host = winmsg::CreateWindow([](winmsg::HWND, winmsg::UINT, winmsg::WPARAM, winmsg::LPARAM) { return 0; });
        TZdInitParams params{};
        params.Properties.ApplicationCurrencyId = 30001;
        params.NotifyWindow = ~HWND{0};
        params.LogProc = NoLog;
        params.RefreshDelay = 1000000; // batches are applied by hand below
        ZdAPI_Initialize(&params);
        const ZdIInstrument instrument = BenchInstrument(10, false);
        ZdAPI_PD_FillInstruments(&instrument, 1);
        std::vector<ZdIOrder> orders;
        for (int i = 1; i <= kRows; ++i)
            orders.push_back(MakeOrder(static_cast<std::uint32_t>(i), 1));
        ZdAPI_PD_FillOrders(orders.data(), kRows);
        TOrderFRRules rules{};
        rules.OrderId = rules.UserId = rules.InstrumentId = -1;
        std::memset(rules.Types, 1, sizeof rules.Types);
        rules.IncludeBuy = rules.IncludeOthers = 1;
        const TNotifyParams target{Host, 0, winmsg::WM_USER};
        View = ZdAPI_FR_ORDERFR_Create(&target, &rules);
        ZdAPI_FR_ORDERFR_Sort(View, 12, 0);
        winmsg::PumpMessages();
    }
    ~TWorld()
    {
        ZdAPI_Finalize();
        winmsg::DestroyWindow(Host);
        winmsg::PumpMessages();
    }
    // What the view's refresh timer does.
    void ApplyBatch()
    {
        TBaseFR* view = Library().FRManager->FindFR(View, frkAny);
        winmsg::SendMessage(view->Window(), winmsg::WM_TIMER, TBaseFR::kRefreshTimerId, 0);
        winmsg::PumpMessages(); // the host's notification
    }
};

void BM_ViewRefreshAfterUpdates(benchmark::State& state)
{
    TWorld world;
    std::uint32_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++world.Version;
        for (int i = 0; i < kUpdates; ++i) {
            // Limit orders going from working to pending and back: status notices,
            // which each view applies one by one.
            ZdIOrder o = MakeOrder(1 + (next++ * 7u) % kRows, world.Version);
            o.Status = world.Version % 2 == 0 ? 1 : 2;
            ZdAPI_PD_UpdateOrder(&o);
        }
        state.ResumeTiming();
        world.ApplyBatch();
    }
    benchmark::DoNotOptimize(ZdAPI_FR_COMMON_GetFRCount(world.View));
}
BENCHMARK(BM_ViewRefreshAfterUpdates)->Unit(benchmark::kMicrosecond);

void BM_ViewRefreshAfterReload(benchmark::State& state)
{
    TWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        TBaseFR* view = Library().FRManager->FindFR(world.View, frkAny);
        winmsg::SendMessage(view->Window(), NotifyMessage(nlOrders), 0, ckReloaded);
        state.ResumeTiming();
        world.ApplyBatch(); // rebuild and re-sort
    }
}
BENCHMARK(BM_ViewRefreshAfterReload)->Unit(benchmark::kMicrosecond);

// The same rows sorted by the same key with std::sort, from the order the
// view's rebuild hands to its sort: the storage's (the orders were filled by
// rising id).
void BM_PlainSortOfTheRows(benchmark::State& state)
{
    TWorld world;
    std::vector<const ZdEOrderRecord*> stored;
    for (std::int32_t id = 1; id <= kRows; ++id)
        stored.push_back(ZdAPI_PD_GetOrder(id));
    std::vector<const ZdEOrderRecord*> rows;
    auto key = [](const ZdEOrderRecord* o) {
        std::int64_t issued;
        std::memcpy(&issued, o->IssueTime, 8);
        return std::make_tuple(-static_cast<double>(o->Price), issued, static_cast<std::int32_t>(o->OrderId));
    };
    for (auto _ : state) {
        state.PauseTiming();
        rows = stored;
        state.ResumeTiming();
        std::sort(rows.begin(), rows.end(),
                  [&](const ZdEOrderRecord* a, const ZdEOrderRecord* b) { return key(a) < key(b); });
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PlainSortOfTheRows)->Unit(benchmark::kMicrosecond);

} // namespace
int main(int argc, char** argv) { return RunZdBenchmarks(argc, argv); }
