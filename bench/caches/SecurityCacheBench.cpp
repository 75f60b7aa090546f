// The security caches, side by side with what they save, one run each:
//
// - Query round trips through WyvClient: PriceQryReq and OrderBookFullQryReq
//   (a book of 500 orders a side) answered from the cache, against the same
//   query for an equal address that nothing caches, which the gateway relays
//   to the simulated service. Reported: p50/p99 and gateway CPU per answer,
//   and the cached side's p50 as a share of the relayed one's (target 0.5 or
//   less). Skipped when WyvClient is not built.
// - One full-book update of a derivative with 500 orders a side against
//   rebuilding both books from the equal snapshot (target: 20 times cheaper).
#include "bench/caches/CacheQueryBench.h"

#include "dom/security/Kinds.h"

#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/MainMessageSet.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace wyv;
using namespace wyv::bench;

namespace {

constexpr uint16_t PRICE_QRY_RESP = 310;
constexpr uint16_t FULL_QRY_RESP = 328;

void BM_PriceQueryCachedVsRelayed(benchmark::State& state)
{
    queryBench(state, CPriceQryReq::TYPE_ID, CPriceQryReq::TYPE_ID, PRICE_QRY_RESP, "BHP.EQ.ASX", "CBA.EQ.ASX",
               {"depth 500"});
}

void BM_FullBookQueryCachedVsRelayed(benchmark::State& state)
{
    queryBench(state, COrderBookFullQryReq::TYPE_ID, COrderBookFullQryReq::TYPE_ID, FULL_QRY_RESP, "BIG.IECO.ASX",
               "BIG2.IECO.ASX", {"depth 500"});
}

// ---- one full-book update against the rebuild ----

// The snapshot of 2 x 500 orders does not fit one 8000-byte update; it is
// built as the full snapshot's own 32,000-byte response would carry it.
LMessagePtr<CWyvMessage> snapshotBook()
{
    LMessagePtr<CWyvMessage> m(buildMessage<CEventMessage>(
        32000, [](CEventMessage* e) { e->initText(COrderBookFullUpd::getType(), "BIG.IECO.ASX", 1); }));
    const uint8_t yes = 1;
    m->putField(66, &yes);
    auto list = field::addRecord<COrdersList>(*m, 351);
    for (bool buy : {true, false})
        for (uint32_t p = 1; p <= 500; ++p) {
            auto item = list->addEntry();
            item->setBuyOrSell(buy);
            item->setOrderState(3);
            item->setOrderPosition(p);
            item->setOrderPrice(static_cast<int32_t>(buy ? 10000 - p / 3 : 10001 + p / 3));
            item->setOrderVolume(100 + p);
            item->closeGroup();
        }
    list->closeGroup();
    m->seal();
    return m;
}

struct CQuiet {
    CQuiet()
    {
        mainMessageSetInstance();
        CTraceLog::instance()->setLevel(LOG_OFF);
    }
};

void BM_FullBookOneUpdate(benchmark::State& state)
{
    static CQuiet quiet;
    LSmartPointer<COptionSeries> option(new COptionSeries);
    option->setName("BIG.IECO.ASX");
    option->orderBookFullUpd(snapshotBook());
    // One order placed in the middle of the buy side, as an update carries it.
    LMessagePtr<COrderBookFullUpd> one(COrderBookFullUpd::createFromAddressText("BIG.IECO.ASX", 2));
    auto list = one->addOrderBookList();
    auto item = list->addEntry();
    item->setBuyOrSell(true);
    item->setOrderState(3);
    item->setOrderPosition(250);
    item->setOrderPrice(9917);
    item->setOrderVolume(7);
    item->closeGroup();
    list->closeGroup();
    one->seal();
    const LMessagePtr<CWyvMessage> update = one.copyOut<CWyvMessage>();
    const LMessagePtr<CWyvMessage> snapshot = snapshotBook();
    uint64_t n = 0;
    for (auto _ : state) {
        option->orderBookFullUpd(update);
        // Keep the book at its size: every 500 updates it is rebuilt, off the clock.
        if (++n % 500 == 0) {
            state.PauseTiming();
            option->orderBookFullUpd(snapshot);
            state.ResumeTiming();
        }
    }
}

void BM_FullBookRebuildFromSnapshot(benchmark::State& state)
{
    static CQuiet quiet;
    LSmartPointer<COptionSeries> option(new COptionSeries);
    option->setName("BIG.IECO.ASX");
    const LMessagePtr<CWyvMessage> snapshot = snapshotBook();
    for (auto _ : state)
        option->orderBookFullUpd(snapshot); // empties both books, places all 1,000 orders
}

} // namespace

BENCHMARK(BM_PriceQueryCachedVsRelayed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullBookQueryCachedVsRelayed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullBookOneUpdate)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FullBookRebuildFromSnapshot)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
