// Conflating two pending quotes of one address and type: ns per merge by the
// gateway's policy, and heap allocations per merge (operator new counted in
// the loop; the merged message itself comes from the message pool).
//
// Merge: a price update of the day's totals into one of other prices (the
// merged message is built), a whole price update over the one pending (the
// newer is taken as it is), and a top of book of both sides into one of one
// side. Offer: the same price pair through a conflation map of 1,000
// addresses, each offer conflating with its address's pending one.
#include "bus/broker/QuoteConflation.h"
#include "da/message/CPriceItem.h"
#include "da/message/CPriceUpd.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/message/ConflationMap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> gAllocs{0};
}

// The counting pair replaces the global one, malloc under both.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace wyv;

namespace {

LMessagePtr<CWyvMessage> prices(const char* at, uint32_t sequence, bool totals, bool whole)
{
    LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(at, sequence));
    auto p = m->addPriceGroup();
    if (whole || !totals) {
        p->setLastPrice(1500 + static_cast<int32_t>(sequence % 7));
        p->setHighPrice(1510);
        p->setVWAP(1502);
    }
    if (whole || totals) {
        p->setTotalTradedVolume(1000 + sequence);
        p->setNumberOfTrades(10 + sequence);
        p->setTurnover(150000 + sequence);
    }
    p->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

LMessagePtr<CWyvMessage> top(const char* at, uint32_t sequence, bool asks)
{
    LMessagePtr<COrderBookTopSummaryUpd> m(COrderBookTopSummaryUpd::createFromAddressText(at, sequence));
    auto t = m->addOrderBookTopSummaryGroup();
    t->setBestBidPrice(98);
    t->setBestBidVolume(10 + sequence);
    t->setBestBidsNumber(2);
    if (asks) {
        t->setBestAskPrice(101);
        t->setBestAskVolume(20 + sequence);
        t->setBestAsksNumber(3);
    }
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

void merges(benchmark::State& state, const LMessagePtr<CWyvMessage>& pending, const LMessagePtr<CWyvMessage>& newer)
{
    const CQuoteConflation& policy = CQuoteConflation::instance();
    long conflated = 0;
    const long before = gAllocs.load();
    for (auto _ : state) {
        LMessagePtr<CWyvMessage> merged = policy.merge(pending, newer);
        conflated += merged ? 1 : 0;
        benchmark::DoNotOptimize(merged);
    }
    const long allocs = gAllocs.load() - before;
    state.counters["allocs_per_merge"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.counters["conflated"] = static_cast<double>(conflated) / static_cast<double>(state.iterations());
}

void BM_Merge_PricesBuilt(benchmark::State& state)
{
    mainMessageSetInstance();
    merges(state, prices("BHP.EQ.ASX", 1, false, false), prices("BHP.EQ.ASX", 2, true, false));
}
BENCHMARK(BM_Merge_PricesBuilt);

void BM_Merge_PricesWhole(benchmark::State& state)
{
    mainMessageSetInstance();
    merges(state, prices("BHP.EQ.ASX", 1, false, true), prices("BHP.EQ.ASX", 2, false, true));
}
BENCHMARK(BM_Merge_PricesWhole);

void BM_Merge_TopOfBook(benchmark::State& state)
{
    mainMessageSetInstance();
    merges(state, top("BHP.EQ.ASX", 1, false), top("BHP.EQ.ASX", 2, true));
}
BENCHMARK(BM_Merge_TopOfBook);

void BM_Offer_ConflatingMap(benchmark::State& state)
{
    mainMessageSetInstance();
    constexpr size_t ADDRESSES = 1000;
    std::vector<LMessagePtr<CWyvMessage>> updates;
    for (size_t i = 0; i < ADDRESSES; ++i) {
        const std::string at = "S" + std::to_string(i) + ".EQ.ASX";
        updates.push_back(prices(at.c_str(), 2, true, false));
    }
    CConflationMap pending(CQuoteConflation::instance());
    for (size_t i = 0; i < ADDRESSES; ++i) {
        const std::string at = "S" + std::to_string(i) + ".EQ.ASX";
        pending.offer(prices(at.c_str(), 1, false, false));
    }
    size_t i = 0;
    const long before = gAllocs.load();
    for (auto _ : state) {
        pending.offer(updates[i]);
        i = (i + 1) % ADDRESSES;
    }
    const long allocs = gAllocs.load() - before;
    state.counters["allocs_per_offer"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    state.counters["pending"] = static_cast<double>(pending.size());
}
BENCHMARK(BM_Offer_ConflatingMap);

} // namespace

BENCHMARK_MAIN();
