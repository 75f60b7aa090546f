// A course of sales taking a snapshot of 10,000 trades in 20 parts, each
// inserted in front of the one before, and then 10,000 single trades
// appended, against the same records pushed into a plain std::deque (front
// for the snapshot, back for the appends). Both copy every record once per
// message and keep them in order.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

#include "app/kvhub2/items/market/CourseOfSales.h"

using namespace ulmar;

namespace {

constexpr int SnapshotTrades = 10000;
constexpr int Parts = 20;
constexpr int Appends = 10000;

TTradeRec Trade(std::uint32_t seq)
{
    TTradeRec t;
    t.TradeSequenceNumber = seq;
    t.TradeRecordType = trNew;
    t.Volume = 100;
    t.Price = 1.5;
    return t;
}

// The snapshot parts (newest first) and the single-trade messages.
struct TMessages {
    std::vector<std::unique_ptr<TDataMessage_Trades>> Snapshot;
    std::vector<std::unique_ptr<TDataMessage_Trades>> Updates;
    TMessages()
    {
        std::uint32_t seq = SnapshotTrades;
        for (int p = 0; p < Parts; ++p) {
            auto m = std::make_unique<TDataMessage_Trades>(46000.0);
            for (int i = 0; i < SnapshotTrades / Parts; ++i)
                m->Trades.push_back(Trade(seq--));
            m->ReplacementSnapshot = true;
            m->ReplacementIncrement = p > 0;
            m->Preliminary = p < Parts - 1;
            Snapshot.push_back(std::move(m));
        }
        for (int i = 0; i < Appends; ++i) {
            auto m = std::make_unique<TDataMessage_Trades>(46000.0);
            m->Trades.push_back(Trade(SnapshotTrades + 1 + i));
            Updates.push_back(std::move(m));
        }
    }
};

const TMessages& Messages()
{
    static const TMessages m;
    return m;
}

void BM_CourseOfSales_SnapshotAndAppends(benchmark::State& state)
{
    const TMessages& m = Messages();
    TServices services;
    for (auto _ : state) {
        TCourseOfSales item(services, 46000.0, std::make_unique<TDataDefinition_Sales>("BHP", 3, 0, -1), true);
        for (const auto& part : m.Snapshot)
            item.ProcessDataMessage(*part, 46000.0);
        for (const auto& update : m.Updates)
            item.ProcessDataMessage(*update, 46000.0);
        benchmark::DoNotOptimize(item.Count());
    }
    state.SetItemsProcessed(state.iterations() * (SnapshotTrades + Appends));
}
BENCHMARK(BM_CourseOfSales_SnapshotAndAppends)->Unit(benchmark::kMillisecond);

void BM_PlainDeque_SnapshotAndAppends(benchmark::State& state)
{
    const TMessages& m = Messages();
    for (auto _ : state) {
        std::deque<TTradeRec> trades;
        for (const auto& part : m.Snapshot)
            for (const auto& t : part->Trades)
                trades.push_front(t);
        for (const auto& update : m.Updates)
            for (const auto& t : update->Trades)
                trades.push_back(t);
        benchmark::DoNotOptimize(trades.size());
    }
    state.SetItemsProcessed(state.iterations() * (SnapshotTrades + Appends));
}
BENCHMARK(BM_PlainDeque_SnapshotAndAppends)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
