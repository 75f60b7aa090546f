// The symbol caches with 100,000 symbols.
//
// Resident: heap bytes a loaded cache holds per symbol (malloc's own count
// before and after the load), against the bytes of the symbol's SymbolItem
// entry on the wire; the counter "ratio" is the one to hold at most 3.
//
// Start: a new cache of the list until it serves, on one broker, in two
// ways that end in the same content:
//   download  the server's whole list: the server builds and packs each
//             part as a link does above 5,000 bytes, the gateway unpacks it
//   disk      the list from the disk cache's file (read, unpacked, stored)
//             and then the server's ten changes after the highest number
//             (built and packed the same way)
// The clock stops when the cache has served (its answer to the waiting
// client handed to the broker), which is when it asks the disk cache to
// write the file again. That re-save runs after the clock: its source query
// asks the list's own address, which in this rig (each load at an address
// of its own) reaches the server, so it would add a whole download to both
// sides. Compare the two times (at most 0.5x).
#include "bench/support/RunFolders.h"
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "bus/cache/CacheManager.h"
#include "da/message/CReadDiskCacheQryReq.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/MainMessageSet.h"
#include "dom/diskcache/DiskCache.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "dom/symbol/SymbolCache.h"
#include "sys/runtime/ConfigUtil.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace wyv;

namespace {

constexpr uint32_t SYMBOLS = 100000;
constexpr uint32_t ROWS = 400;
constexpr uint32_t CHANGES = 10;

void fillItem(CSymbolItem& item, uint32_t i, uint32_t seq)
{
    const std::string code = "EQ" + std::to_string(100000 + i);
    item.setSecurityCode(code.c_str());
    item.setMarketID("ASX");
    item.setSecurityName(("Symbol " + std::to_string(i)).c_str());
    item.setSecurityAddress((code + ".EQ.ASX").c_str());
    item.setSecurityType(1);
    item.setUpdSeqNo(seq);
}

// The server's answer after `after`: its parts, each built, sealed and
// packed above 5,000 bytes; `onWire` gets each as the gateway unpacks it.
std::vector<LMessagePtr<CWyvMessage>> serverAnswer(const CWyvMessage& request, uint32_t after)
{
    std::vector<std::pair<uint32_t, uint32_t>> rows; // (symbol, seq), descending seq
    if (after == 0) {
        for (uint32_t i = SYMBOLS; i >= 1; --i)
            rows.emplace_back(i, i);
    } else {
        for (uint32_t c = CHANGES; c >= 1; --c)
            rows.emplace_back(c * 7, SYMBOLS + c);
    }
    std::vector<LMessagePtr<CWyvMessage>> parts;
    const size_t count = (rows.size() + ROWS - 1) / ROWS;
    for (size_t p = 0; p < count; ++p) {
        LMessagePtr<CSymbolQryResp> r(
            CSymbolQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
        if (after == 0 && p == 0)
            r->setFullSnapshot(true);
        auto list = r->addSymbols();
        for (size_t i = p * ROWS; i < std::min(rows.size(), (p + 1) * ROWS); ++i) {
            auto item = list->addEntry();
            fillItem(*item, rows[i].first, rows[i].second);
            item->closeGroup();
        }
        list->closeGroup();
        if (count > 1) {
            r->setPartialResponse(static_cast<uint8_t>(p == 0 ? 0 : p + 1 == count ? 2 : 1), false);
            if (p > 0)
                r->setIncrement(true, false);
        }
        r->seal();
        LMessagePtr<CWyvMessage> sent(r);
        if (sent->getLength() > 5000) {
            LMessagePtr<CWyvMessage> packed(sent->compress());
            sent = LMessagePtr<CWyvMessage>(packed->decompress());
        }
        parts.push_back(sent);
    }
    return parts;
}

// The server behind the links.
class CServerLink : public IBrokerLinkManager, public IBrokerLink {
public:
    explicit CServerLink(CMessageBroker& broker) : m_broker(broker) {}
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        return LSmartPointer<IBrokerLink>(this);
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        if (message->getTypeId() != CSymbolQryReq::TYPE_ID)
            return; // status queries: never answered, never waited for
        uint32_t after = 0;
        static_cast<const CSymbolQryReq&>(*message).tryGetUpdSeqNo(after);
        for (const auto& part : serverAnswer(*message, after))
            m_broker.sendQueryResponse(part);
    }

private:
    CMessageBroker& m_broker;
};

class CAllowAll : public ICacheStrategy {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    uint32_t getExpiryTime(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return 900; }
    void setCacheManager(CCacheManager*) override {}
    bool isCachingAllowed(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return true; }
};

class CClient : public IServiceRequestor {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    void onResponse(const LMessagePtr<CWyvMessage>&) {}
    void onEvent(const LMessagePtr<CWyvMessage>&) {}
};

// The cache, noting when it has served: it asks for the re-save right after.
class CTimedCache : public CSymbolCacheFullSnapshotSender {
public:
    using CSymbolCacheFullSnapshotSender::CSymbolCacheFullSnapshotSender;
    std::chrono::steady_clock::time_point servedAt;

protected:
    LMessagePtr<CWyvMessage> makeDiskWriteRequest() override
    {
        servedAt = std::chrono::steady_clock::now();
        return CSymbolCacheFullSnapshotSender::makeDiskWriteRequest();
    }
};

class CCreator : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    explicit CCreator(CMessageBroker& broker) : m_broker(broker) {}
    LSmartPointer<ICacheable> create() const override
    {
        last = LSmartPointer<CTimedCache>(new CTimedCache(&m_broker));
        return LSmartPointer<ICacheable>(last.raw());
    }
    mutable LSmartPointer<CTimedCache> last;

private:
    CMessageBroker& m_broker;
};

struct CBench {
    CBench()
    {
        mainMessageSetInstance();
        // The disk cache's thread writes into it until the process ends.
        dir = wyv::bench::makeRunFolder("bench-symbols") + "/";
        ::setenv(ConfigUtil::DATA_DIR_VARIABLE, dir.c_str(), 1);
        ConfigUtil::init(false, "SOFTWARE\\TESSARON\\WENDRIX");
        setMarketStatusPrefix("WYVCLI");
        disk->registerBroker();
        cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(new CAllowAll));
        cache->registerCreator("EQSM", creator);
        broker.setCacheManager(cache);
        broker.setLinkManager(link.raw());
    }
    void pump()
    {
        while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
            broker.firstTask().drainQueue();
            broker.secondTask().drainQueue();
        }
    }
    template <typename Condition>
    void pumpUntil(Condition condition)
    {
        while (pump(), !condition())
            std::this_thread::yield();
    }
    // A new cache of the list, until it serves; `took` gets the time from
    // the request until it had served.
    LSmartPointer<CSymbolCache> load(double* took = nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string at = "I" + std::to_string(++loads) + ".EQSM.ASX";
        broker.subscribe(LMessagePtr<CWyvMessage>(CSymbolQryReq::createFromAddressText(at.c_str(), 0)),
                         LSmartPointer<IFilter>(), client, static_cast<MessageHandler>(&CClient::onEvent),
                         static_cast<MessageHandler>(&CClient::onResponse), 0, EBrokerMode::SecondTask);
        pumpUntil([&] { return creator->last && creator->last->isServing(); });
        LSmartPointer<CTimedCache> made = creator->last;
        creator->last = LSmartPointer<CTimedCache>();
        if (took)
            *took = std::chrono::duration<double>(made->servedAt - start).count();
        return LSmartPointer<CSymbolCache>(made.raw());
    }
    void settle(const LSmartPointer<CSymbolCache>& made)
    {
        pumpUntil([&] { return disk->accessorCount() == 0; });
        made->unregisterBroker();
        pump();
    }

    std::unique_ptr<CMessageBroker> holder{std::make_unique<CMessageBroker>()};
    CMessageBroker& broker = *holder;
    LSmartPointer<CServerLink> link{new CServerLink(broker)};
    LSmartPointer<CDiskCache> disk{new CDiskCache(&broker)};
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CCreator> creator{new CCreator(broker)};
    LSmartPointer<CClient> client{new CClient};
    std::string dir;
    int loads = 0;
};

CBench& bench()
{
    static CBench* const b = new CBench;
    return *b;
}

void BM_ResidentBytesPerSymbol(benchmark::State& state)
{
    CBench& b = bench();
    double ratio = 0, resident = 0, wire = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(b.dir + "SymbolEQSM_ASX");
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        LSmartPointer<CSymbolCache> made = b.load();
        state.PauseTiming();
        b.pumpUntil([&] { return b.disk->accessorCount() == 0; });
        b.pump();
        const size_t after = mallinfo2().uordblks;
        size_t wireBytes = 0;
        for (const auto& [code, record] : made->symbols())
            wireBytes += symbolEntrySize(record, false);
        resident = double(after - before) / made->symbolCount();
        wire = double(wireBytes) / made->symbolCount();
        ratio = resident / wire;
        b.settle(made);
        state.ResumeTiming();
    }
    state.counters["resident_bytes"] = resident;
    state.counters["wire_bytes"] = wire;
    state.counters["ratio"] = ratio;
}

void BM_StartByDownload(benchmark::State& state)
{
    CBench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(b.dir + "SymbolEQSM_ASX");
        state.ResumeTiming();
        double took = 0;
        LSmartPointer<CSymbolCache> made = b.load(&took);
        state.PauseTiming();
        state.SetIterationTime(took);
        if (made->symbolCount() != SYMBOLS)
            state.SkipWithError("the download did not load every symbol");
        b.settle(made);
        state.ResumeTiming();
    }
}

void BM_StartFromDiskPlusChanges(benchmark::State& state)
{
    CBench& b = bench();
    {
        // The file of an earlier run.
        std::filesystem::remove(b.dir + "SymbolEQSM_ASX");
        LSmartPointer<CSymbolCache> made = b.load();
        b.settle(made);
    }
    const std::string stored = b.dir + "SymbolEQSM_ASX";
    const std::string copy = stored + ".earlier";
    std::filesystem::copy_file(stored, copy, std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(copy, stored, std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        double took = 0;
        LSmartPointer<CSymbolCache> made = b.load(&took);
        state.PauseTiming();
        state.SetIterationTime(took);
        if (made->symbolCount() != SYMBOLS || made->highestUpdSeqNo() != SYMBOLS + CHANGES)
            state.SkipWithError("the disk load did not end with the changes");
        b.settle(made);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ResidentBytesPerSymbol)->Unit(benchmark::kMillisecond)->Iterations(1);
// Real time: until the cache had served; CPU time: the whole load, the
// re-save's start included.
BENCHMARK(BM_StartByDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StartFromDiskPlusChanges)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
