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
#include "bench/gateway/FanoutPeers.h"
#include "bench/gateway/GatewayProcess.h"

#include "dom/Security/Kinds.h"
#include "tools/wyvsim/SimServer.h"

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

constexpr int ROUNDS = 300;
constexpr uint16_t PRICE_QRY_RESP = 310;
constexpr uint16_t FULL_QRY_RESP = 328;

std::unique_ptr<sim::CSimServer> startSim()
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse("user bench password=bench\n", error);
    o.rate = 0;
    o.pushNothing = true;
    auto s = std::make_unique<sim::CSimServer>(std::move(o));
    if (!s->start(error))
        throw std::runtime_error(error);
    s->control("depth 500");
    return s;
}

void sendRequest(int fd, uint16_t type, const std::string& at, uint64_t session, bool subscribe)
{
    const CMessageTypeDef& def = typeDefinition(type);
    LMessagePtr<CRequestMessage> request(
        buildMessage<CRequestMessage>(120, [&](CRequestMessage* m) { m->initText(def, at.c_str(), 0); }));
    request->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    if (subscribe) {
        const bool on = true;
        request->putField(CSubscription::FIELD_SUBSCRIBE, &on);
    }
    request->seal();
    if (!sendAll(fd, request->bytes(), request->getLength()))
        throw std::runtime_error("send failed");
}

uint16_t typeOf(const Bytes& frame) { return frame.size() >= 7 ? uint16_t(frame[5] | (frame[6] << 8)) : 0; }

// Reads frames until `count` of the type have come; false on a timeout.
bool readAnswers(int fd, uint16_t type, int count)
{
    while (count > 0) {
        const Bytes f = readFrame(fd, 10000);
        if (f.empty())
            return false;
        count -= typeOf(f) == type;
    }
    return true;
}

// The frames of one answer: counted once, after a quiet spell.
int framesOfAnswer(int fd, uint16_t type, uint16_t request, const std::string& at, uint64_t session)
{
    sendRequest(fd, request, at, session, false);
    int frames = 0;
    for (Bytes f = readFrame(fd, 5000); !f.empty(); f = readFrame(fd, 500))
        frames += typeOf(f) == type;
    return frames;
}

struct CRoundTrips {
    std::vector<int64_t> ns;
    int64_t cpuNs = 0;
};

CRoundTrips measure(int fd, const CGateway& gateway, uint16_t request, uint16_t answer, const std::string& at,
                    uint64_t session)
{
    const int frames = framesOfAnswer(fd, answer, request, at, session); // warm
    CRoundTrips r;
    const int64_t cpu0 = gateway.cpuNs();
    for (int i = 0; i < ROUNDS; ++i) {
        const int64_t t0 = nowNs();
        sendRequest(fd, request, at, session, false);
        if (!readAnswers(fd, answer, frames))
            throw std::runtime_error("no answer for " + at);
        r.ns.push_back(nowNs() - t0);
    }
    r.cpuNs = (gateway.cpuNs() - cpu0) / ROUNDS;
    std::sort(r.ns.begin(), r.ns.end());
    return r;
}

void report(benchmark::State& state, const CRoundTrips& cached, const CRoundTrips& relayed)
{
    auto pct = [](const CRoundTrips& r, size_t p) { return r.ns[r.ns.size() * p / 100] / 1e3; };
    state.counters["cached_p50_us"] = pct(cached, 50);
    state.counters["cached_p99_us"] = pct(cached, 99);
    state.counters["relayed_p50_us"] = pct(relayed, 50);
    state.counters["relayed_p99_us"] = pct(relayed, 99);
    state.counters["cached_cpu_us"] = cached.cpuNs / 1e3;
    state.counters["relayed_cpu_us"] = relayed.cpuNs / 1e3;
    state.counters["p50_share"] = pct(cached, 50) / pct(relayed, 50);
    state.counters["p99_share"] = pct(cached, 99) / pct(relayed, 99);
}

void queryBench(benchmark::State& state, uint16_t subscription, uint16_t request, uint16_t answer,
                const std::string& cachedAt, const std::string& relayedAt)
{
    if (!std::filesystem::exists(gatewayPath())) {
        state.SkipWithError("WyvClient is not built");
        return;
    }
    auto sim = startSim();
    CGateway gateway(sim->ports().at(0));
    const int fd = connectTo(gateway.port);
    const uint64_t session = loginAndSubscribe(fd, "bench", "bench", "WARM.EQ.ASX", true);
    if (!session) {
        state.SkipWithError("login through the gateway failed");
        return;
    }
    // The cache: a subscription holds it for the whole run.
    sendRequest(fd, subscription, cachedAt, session, true);
    for (Bytes f = readFrame(fd, 5000); !f.empty(); f = readFrame(fd, 500)) {}
    for (auto _ : state) {
        const CRoundTrips cached = measure(fd, gateway, request, answer, cachedAt, session);
        const CRoundTrips relayed = measure(fd, gateway, request, answer, relayedAt, session);
        report(state, cached, relayed);
    }
    ::close(fd);
}

void BM_PriceQueryCachedVsRelayed(benchmark::State& state)
{
    queryBench(state, CPriceQryReq::TYPE_ID, CPriceQryReq::TYPE_ID, PRICE_QRY_RESP, "BHP.EQ.ASX", "CBA.EQ.ASX");
}

void BM_FullBookQueryCachedVsRelayed(benchmark::State& state)
{
    queryBench(state, COrderBookFullQryReq::TYPE_ID, COrderBookFullQryReq::TYPE_ID, FULL_QRY_RESP, "BIG.IECO.ASX",
               "BIG2.IECO.ASX");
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
