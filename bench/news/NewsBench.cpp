// The news list cache, side by side with what it saves, one run each:
//
// - A query of a 2,000-item news list through WyvClient answered from the
//   cache, against the same query for an equal address that nothing caches,
//   which the gateway relays to the simulated service. Reported: p50/p99 and
//   gateway CPU per answer, and the cached side's p50 as a share of the
//   relayed one's (target 0.5 or less). Skipped when WyvClient is not built.
// - 10,000 updates merged into a 10,000-item list (half of them known
//   items, half new), against the same messages read into records and put
//   into a plain hash map under their keys (target: within 5 times). The
//   gateway's lists (cache mode) find items by key; a feed-mode list, which
//   recognises items by reference and headline, is measured beside them.
#include "bench/caches/CacheQueryBench.h"

#include "bus/broker/MessageBroker.h"
#include "da/message/CNewsListQryReq.h"
#include "da/message/CNewsListQryResp.h"
#include "da/message/CNewsListUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/news/NewsList.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "tools/wyvsim/SimServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>

using namespace wyv;
using namespace wyv::bench;

namespace {

constexpr int NEWS_ROUNDS = 100;
constexpr uint16_t NEWS_QRY_REQ = CNewsListQryReq::TYPE_ID;
constexpr uint16_t NEWS_QRY_RESP = CNewsListQryResp::TYPE_ID;
constexpr uint32_t LIST_ITEMS = 10000;
constexpr uint32_t UPDATES = 10000;

void BM_NewsQueryCachedVsRelayed(benchmark::State& state)
{
    CQueryRig rig;
    if (!rig.start(state, {"news 2000 40"}))
        return;
    const int fd = rig.fd;
    const uint64_t session = rig.session;
    // The cache: a subscription holds it for the whole run. Until the news
    // status is known the namespace caches nothing; ask again until it does.
    bool cached = false;
    for (int attempt = 0; attempt < 50 && !cached; ++attempt) {
        cached = framesOfAnswer(fd, NEWS_QRY_RESP, NEWS_QRY_REQ, "LST.NWS.AUS", session, true) > 0;
        if (!cached)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!cached) {
        skipRun(state, "the news list was never cached");
        return;
    }
    for (auto _ : state) {
        const CRoundTrips fromCache =
            measure(fd, *rig.gateway, NEWS_QRY_REQ, NEWS_QRY_RESP, "LST.NWS.AUS", session, NEWS_ROUNDS);
        const CRoundTrips relayed =
            measure(fd, *rig.gateway, NEWS_QRY_REQ, NEWS_QRY_RESP, "REL.NWS.AUS", session, NEWS_ROUNDS);
        report(state, fromCache, relayed);
        state.counters["cached_parts"] = fromCache.parts;
        state.counters["relayed_parts"] = relayed.parts;
    }
}

// ---- merging updates ----

struct CQuiet {
    CQuiet()
    {
        mainMessageSetInstance();
        CTraceLog::instance()->setLevel(LOG_OFF);
    }
};

std::string briefOf(uint32_t k) { return "Announcement " + std::to_string(k) + " of the day"; }

template <typename Target>
void fillItem(Target& t, uint32_t k, bool keyed)
{
    if (keyed)
        t.setNewsKey(k);
    t.setNewsRef(("R" + std::to_string(k)).c_str());
    t.setNewsCode("ANN");
    t.setNewsReleaseTime(TTime(static_cast<int32_t>(1700000000 + k)));
    t.setNewsBrief(briefOf(k).c_str());
    t.setNewsPages(1);
}

// The list's load: items 1..n in answers of 200.
std::vector<LMessagePtr<CWyvMessage>> loadOf(const char* at, uint32_t n, bool keyed)
{
    std::vector<LMessagePtr<CWyvMessage>> parts;
    for (uint32_t from = 1; from <= n; from += 200) {
        LMessagePtr<CNewsListQryResp> r(CNewsListQryResp::createFromAddressText(0, at, 1, 0));
        auto list = r->addNewsListQryData();
        for (uint32_t k = from; k < from + 200 && k <= n; ++k) {
            auto e = list->addEntry();
            fillItem(*e, k, keyed);
            e->closeGroup();
        }
        list->closeGroup();
        r->setPartialResponse(from + 200 > n ? 2 : from == 1 ? 0 : 1, false);
        r->seal();
        parts.push_back(r);
    }
    return parts;
}

// Updates of items n/2+1 .. n/2+count: half known, half new.
std::vector<LMessagePtr<CWyvMessage>> updatesOf(const char* at, uint32_t count, bool keyed)
{
    std::vector<LMessagePtr<CWyvMessage>> out;
    for (uint32_t i = 0; i < count; ++i) {
        LMessagePtr<CNewsListUpd> u(CNewsListUpd::createFromAddressText(at, 1));
        fillItem(*u, LIST_ITEMS / 2 + 1 + i, keyed);
        u->setNewsURI("http://news/item"); // a field the stored item lacks
        u->seal();
        out.push_back(u);
    }
    return out;
}

LSmartPointer<CNewsList> loadedList(bool cacheMode, const std::vector<LMessagePtr<CWyvMessage>>& load)
{
    static CMessageBroker* broker = new CMessageBroker; // never started: the queues are drained here
    LSmartPointer<CNewsList> list(cacheMode ? new CNewsList
                                            : new CNewsList(LSmartPointer<CAddress>(new CAddress("OWN.NWS.AUS"))));
    list->setBroker(*broker);
    if (cacheMode) {
        list->markChanged();
        list->setName("LST.NWS.AUS");
    } else {
        list->registerFeed(LSmartPointer<CAddress>(new CAddress("A.NWS.AUS")),
                           LSmartPointer<CAddress>(new CAddress("A.NWSST.AUS")), -1, 0);
    }
    for (const auto& part : load)
        list->receiveNewsListQryResp(part);
    broker->firstTask().drainQueue();
    broker->secondTask().drainQueue();
    return list;
}

void mergeBench(benchmark::State& state, bool cacheMode, uint32_t items, uint32_t updates)
{
    static CQuiet quiet;
    const char* at = cacheMode ? "LST.NWS.AUS" : "A.NWS.AUS";
    const auto load = loadOf(at, items, cacheMode);
    const auto changes = updatesOf(at, updates, cacheMode);
    for (auto _ : state) {
        state.PauseTiming();
        LSmartPointer<CNewsList> list = loadedList(cacheMode, load);
        state.ResumeTiming();
        for (const auto& u : changes)
            list->receiveNewsListUpd(u);
        state.PauseTiming();
        if (list->size() != items + updates / 2)
            state.SkipWithError("the merge lost items");
        list->unregisterBroker();
        list = LSmartPointer<CNewsList>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * updates);
}

void BM_MergeUpdatesCacheMode(benchmark::State& state) { mergeBench(state, true, LIST_ITEMS, UPDATES); }
void BM_MergeUpdatesFeedMode(benchmark::State& state) { mergeBench(state, false, LIST_ITEMS, UPDATES); }

// The baseline: the same fields read from the same messages into a record,
// put into a hash map under the message's key (filling what a known record
// lacks), over a map that holds the same 10,000 records.
struct CPlainRecord {
    std::string ref, code, brief, uri;
    int32_t time = 0;
    uint16_t pages = 0;
};

void BM_MergeUpdatesPlainHashMap(benchmark::State& state)
{
    static CQuiet quiet;
    const auto changes = updatesOf("LST.NWS.AUS", UPDATES, true);
    std::unordered_map<uint32_t, CPlainRecord> loaded;
    for (uint32_t k = 1; k <= LIST_ITEMS; ++k)
        loaded[k] =
            CPlainRecord{"R" + std::to_string(k), "ANN", briefOf(k), "", static_cast<int32_t>(1700000000 + k), 1};
    for (auto _ : state) {
        state.PauseTiming();
        auto map = loaded;
        state.ResumeTiming();
        for (const auto& message : changes) {
            const auto& u = static_cast<const CNewsListUpd&>(*message);
            CPlainRecord fresh{
                u.getNewsRef(),  u.getNewsCode(), u.getNewsBrief(), u.getNewsURI(), u.getNewsReleaseTime().getCount(),
                u.getNewsPages()};
            auto [it, added] = map.try_emplace(u.getNewsKey(), std::move(fresh));
            if (!added && it->second.uri.empty())
                it->second.uri = u.getNewsURI();
        }
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        if (map.size() != LIST_ITEMS + UPDATES / 2)
            state.SkipWithError("the map lost items");
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * UPDATES);
}

} // namespace

BENCHMARK(BM_NewsQueryCachedVsRelayed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeUpdatesCacheMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeUpdatesPlainHashMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeUpdatesFeedMode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
