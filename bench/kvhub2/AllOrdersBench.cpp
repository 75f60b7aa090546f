// 10,000 execution-report rows (2,500 orders, each new, two fills and a
// cancel) into the all-orders item through its source, against a plain hash
// map keyed by OmsOrderId that merges the same rows. Both sides start each
// run empty and take the same prebuilt rows; the item's clear between runs
// is outside the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/app/kvhub2/support/OmsFixture.h"

using namespace ulmar;
using namespace ulmar::test;

namespace {

constexpr int Orders = 2500;

std::vector<std::unique_ptr<TDataMessage_OrderViewRow>> Rows()
{
    using R = TOrderViewData;
    std::vector<std::unique_ptr<TDataMessage_OrderViewRow>> out;
    for (int step = 0; step < 4; ++step)
        for (int i = 0; i < Orders; ++i) {
            auto m = std::make_unique<TDataMessage_OrderViewRow>(dmtOrderExecReport, 46000.5);
            m->Row = OrderRowOf("OMS" + std::to_string(100000 + i), "A" + std::to_string(i % 50), step * 2);
            m->Row.Set(R::fCumQuantity, std::int64_t{step * 100});
            m->Row.Set(R::fLeavesQuantity, std::int64_t{300 - step * 100});
            m->Row.Set(R::fSymbol, std::string("BHP"));
            out.push_back(std::move(m));
        }
    return out;
}

void BM_AllOrders_ExecReportRows(benchmark::State& state)
{
    TOmsFixture f;
    f.AnswerAggregations({{baatAdviser, "7", "Smith"}});
    auto* all =
        f.Subscribe<TInterfacedAllOrderExecReportDataItem>(TOmsFixture::ExecReportDefinition("", baatAll), false);
    auto* source = all->Sources().at(0);
    const auto rows = Rows();
    for (auto _ : state) {
        for (const auto& m : rows)
            source->ProcessDataMessage(*m, 46000.5);
        benchmark::DoNotOptimize(all->GetOrders().size());
        state.PauseTiming();
        if (all->GetOrders().size() != Orders)
            state.SkipWithError("orders lost");
        source->ClearData(46000.5);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_AllOrders_ExecReportRows)->Unit(benchmark::kMillisecond);

void BM_AllOrders_PlainHashMap(benchmark::State& state)
{
    const auto rows = Rows();
    for (auto _ : state) {
        std::unordered_map<std::string, TOrderViewData> map;
        for (const auto& m : rows) {
            auto [it, inserted] = map.try_emplace(RowText(m->Row, TOrderViewData::fOmsOrderId), m->Row);
            if (!inserted)
                it->second.MergeFrom(m->Row);
        }
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_AllOrders_PlainHashMap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
