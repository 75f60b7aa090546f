// The engine's items against plain baselines, in one run:
// - depth: 100,000 order increments applied to TDepth against a plain book
//   (orders by position, levels in an ordered map) reading the same messages;
// - memory: 10,000 subscribed security items in a data manager against
//   10,000 bare security data messages (heap in use from the allocator).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

using namespace ulmar;

namespace {

// Replays one generated stream of order messages through two book implementations, then measures
// the heap taken by subscribed items and by bare messages. The depth pair shares a lazily built
// stream, so both sides read the same messages, and the generator keeps its own copy of the book
// so that each position it sends is valid when the message is applied in order. The memory pair
// divides the growth in heap use by the number of objects while these are still alive. Its results
// are the counters, not the times.
constexpr int Increments = 100000;

// A valid stream: a snapshot of 100 orders, then new, amend and delete orders
// on ten price levels a side, each in one message as the feed sends them; a
// side holds 40 to 200 orders, as a live book does.
std::vector<std::unique_ptr<TDataMessage_Depth>> DepthStream()
{
    struct TOrder {
        std::int64_t Id, Price, Quantity;
    };
    // Index 0 is the buy side, highest price first, and index 1 the sell side, lowest first; a
    // vector index plus one is the position sent.
    std::vector<TOrder> sides[2];
    // The fixed seed gives the same stream in each run, so results can be compared between runs.
    std::mt19937 rnd(42);
    std::int64_t nextId = 1;
    std::vector<std::unique_ptr<TDataMessage_Depth>> out;
    // Walks past each order at an equal or better price, so a new order queues behind its equals:
    // buying at 100 into 101, 100, 99 gives index 2.
    const auto place = [&](int side, std::int64_t price) {
        auto& v = sides[side];
        std::size_t p = 0;
        while (p < v.size() && (side == 0 ? v[p].Price >= price : v[p].Price <= price))
            ++p;
        return p;
    };
    const auto add = [](TDataMessage_Depth& m, std::uint8_t kind, int side, int position, const TOrder& o) {
        const int i = m.AddOrder();
        m.SetChangeKind(i, kind);
        m.SetBuyOrSell(i, static_cast<std::uint8_t>(side));
        m.SetPosition(i, position);
        m.SetOrderId(i, o.Id);
        m.SetPrice(i, TCurrency{o.Price});
        m.SetQuantity(i, o.Quantity);
    };
    auto snap = std::make_unique<TDataMessage_Depth>(46000.0);
    snap->ReplacementSnapshot = true;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 50; ++i) {
            // Five orders to a level: buys run from 100000 down to 99100 and sells from 100100 up
            // to 101000. Later orders draw from the same ranges, so the two sides never cross.
            const TOrder o{nextId++, (side == 0 ? 100000 - (i / 5) * 100 : 100100 + (i / 5) * 100), 100};
            sides[side].push_back(o);
            add(*snap, orExisting, side, i + 1, o);
        }
    out.push_back(std::move(snap));
    for (int n = 0; n < Increments; ++n) {
        auto m = std::make_unique<TDataMessage_Depth>(46000.0);
        const int side = static_cast<int>(rnd() & 1);
        auto& v = sides[side];
        const unsigned r = rnd() % 10;
        // Below 40 orders a side must add, and at 200 a draw under 4 falls through to an amend. A
        // delete can leave 39, but the side's next message then adds, so the modulo by v.size()
        // below never meets an empty side.
        if (v.size() < 40 || (r < 4 && v.size() < 200)) {
            const std::int64_t price = side == 0 ? 100000 - (rnd() % 10) * 100 : 100100 + (rnd() % 10) * 100;
            const TOrder o{nextId++, price, 100 + static_cast<std::int64_t>(rnd() % 900)};
            const std::size_t p = place(side, price);
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(p), o);
            add(*m, orNew, side, static_cast<int>(p) + 1, o);
        } else if (r < 7) {
            const std::size_t p = rnd() % v.size();
            // Changed before the message is built, so that it carries the new quantity; the price
            // stays, and the order keeps its position and level.
            v[p].Quantity = 100 + rnd() % 900;
            add(*m, orAmend, side, static_cast<int>(p) + 1, v[p]);
        } else {
            const std::size_t p = rnd() % v.size();
            // Built before the erase, because the message copies its id, price and last quantity
            // out of the element about to go.
            add(*m, orDelete, side, static_cast<int>(p) + 1, v[p]);
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(p));
        }
        out.push_back(std::move(m));
    }
    return out;
}

const std::vector<std::unique_ptr<TDataMessage_Depth>>& Stream()
{
    // Built on the first call and kept until the process ends; both benchmarks make that call
    // ahead of their timed loops, so generation is not timed.
    static const auto stream = DepthStream();
    return stream;
}

void BM_Depth_TDepth(benchmark::State& state)
{
    TServices services;
    const auto& stream = Stream();
    for (auto _ : state) {
        // A new book for each pass, so the stream's opening snapshot and its positions start from
        // nothing; construction is part of the time.
        TDepth depth(services, 46000.0, std::make_unique<TDataDefinition_Depth>("BHP", 3), false);
        for (const auto& m : stream)
            depth.ProcessDataMessage(*m, 46000.0);
        benchmark::DoNotOptimize(depth.BuyPrices().Count());
        services.TakeLog();
    }
    // Counts the increments only; the snapshot message that opens the stream is replayed too but
    // not counted.
    state.SetItemsProcessed(state.iterations() * Increments);
}
BENCHMARK(BM_Depth_TDepth)->Unit(benchmark::kMillisecond);

// The plain book: orders by position in a vector, levels in an ordered map
// keyed by price (descending for the buy side through the key's sign).
void BM_Depth_OrderedMapBook(benchmark::State& state)
{
    struct TOrder {
        std::int64_t Id, Price, Quantity;
    };
    struct TLevel {
        int Orders = 0;
        std::int64_t Quantity = 0;
    };
    const auto& stream = Stream();
    for (auto _ : state) {
        std::vector<TOrder> orders[2];
        std::map<std::int64_t, TLevel> levels[2];
        for (const auto& mp : stream) {
            const TDataMessage_Depth& m = *mp;
            if (m.ReplacementSnapshot)
                for (int s = 0; s < 2; ++s)
                    orders[s].clear(), levels[s].clear();
            for (int i = 0; i < m.OrderCount(); ++i) {
                const auto& rec = m.Order(i);
                const int s = m.Extra(i).BuyOrSell;
                // Negating buy prices puts the best level first on both sides: -100000 sorts
                // before -99900, as 100100 does before 100200.
                const std::int64_t key = s == 0 ? -rec.Price.Scaled : rec.Price.Scaled;
                const auto at = static_cast<std::size_t>(rec.Position - 1);
                auto& side = orders[s];
                switch (m.Extra(i).ChangeKind) {
                    case orNew:
                    case orExisting: {
                        // Inserting at the position shifts later orders back by one, which the
                        // positions of the following messages rely on. Snapshot orders arrive in
                        // rising position, so each lands at the end.
                        side.insert(side.begin() + static_cast<std::ptrdiff_t>(at),
                                    {rec.OrderId, rec.Price.Scaled, rec.Quantity});
                        TLevel& l = levels[s][key];
                        ++l.Orders;
                        l.Quantity += rec.Quantity;
                        break;
                    }
                    case orAmend: {
                        TLevel& l = levels[s][key];
                        // Applies only the difference, so 300 amended to 500 adds 200 to the
                        // level. It must run before the next line overwrites the old quantity.
                        l.Quantity += rec.Quantity - side[at].Quantity;
                        side[at].Quantity = rec.Quantity;
                        break;
                    }
                    case orDelete: {
                        // The lookup is used unchecked: the stream deletes only orders that the
                        // book holds, so their level exists.
                        const auto it = levels[s].find(key);
                        // The last order takes its level with it, so no empty level stays in the
                        // map; otherwise the message's quantity, equal to the resting one, comes
                        // off the total.
                        if (--it->second.Orders == 0)
                            levels[s].erase(it);
                        else
                            it->second.Quantity -= rec.Quantity;
                        side.erase(side.begin() + static_cast<std::ptrdiff_t>(at));
                        break;
                    }
                    default: break;
                }
            }
        }
        benchmark::DoNotOptimize(levels[0].size());
    }
    state.SetItemsProcessed(state.iterations() * Increments);
}
BENCHMARK(BM_Depth_OrderedMapBook)->Unit(benchmark::kMillisecond);

// ---- memory per subscribed security ----

constexpr int Securities = 10000;

// Covers the whole process, not one object, so only differences between two readings mean
// anything. Blocks that glibc maps directly are counted in another field and do not show here.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

// The scripted feed keeping nothing for security subscriptions (a real feed's
// tables are measured by the memory bench of the feed).
class TLeanFeed : public test::TScriptedFeed {
public:
    using TScriptedFeed::TScriptedFeed;
    void Subscribe(std::int32_t nr, const TDataDefinition& d, std::uint8_t service, const std::string& address,
                   std::uint8_t source, bool queryOnly, std::int64_t itemId) override
    {
        // Security subscriptions stop here, which keeps the feed's own records of them out of the
        // bytes per item; other channels go on to the scripted feed.
        if (d.DataChannel != dcSecurity)
            TScriptedFeed::Subscribe(nr, d, service, address, source, queryOnly, itemId);
    }
};

// Brings a data manager to the point where the service status and the symbol list have been
// delivered, and only then takes the first heap reading, so that the difference covers the
// security subscriptions and the pass that follows them.
void BM_Memory_SubscribedSecurityItems(benchmark::State& state)
{
    for (auto _ : state) {
        TServices services;
        services.Permissions().AsxEquitiesData = true;
        TDataMgr mgr(services, CreateStandardDataItem);
        auto feed = std::make_unique<TLeanFeed>(services, 2);
        // Taken before the move hands ownership to the manager; used below to send the status and
        // the list.
        TLeanFeed* raw = feed.get();
        mgr.RegisterFeedSvc(std::move(feed));
        mgr.RegisterFeedSvc(std::make_unique<TLeanFeed>(services, 3));
        auto* status = mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(5), false);
        auto* list = mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(3), false);
        mgr.Exercise(NowDateTime());
        test::TEngineFixture zone; // the online state record of the default zone
        auto st = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        st->SetStateInfo(zone.OnlineState());
        raw->Send(status->Id(), std::move(st));
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (int i = 0; i < Securities; ++i) {
            // The same names, S0 to S9999, are subscribed below, so each security is in the list
            // with an address such as S0.EQ.ASX.
            const std::string s = "S" + std::to_string(i);
            const int at = m->Symbols->Append(s);
            m->Symbols->SetWendrixSecurityAddress(at, s + ".EQ.ASX");
        }
        m->ReplacementSnapshot = true;
        raw->Send(list->Id(), std::move(m));
        // Run ahead of the first reading, so that what this pass allocates is not charged to the
        // securities.
        mgr.Exercise(NowDateTime());
        services.TakeLog();
        const std::size_t before = HeapInUse();
        std::vector<TInterfacedDataItem*> items;
        // Reserved after the first reading, so the figure includes one pointer per item; the
        // baseline's vector is charged in the same way.
        items.reserve(Securities);
        for (int i = 0; i < Securities; ++i)
            items.push_back(
                mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Security>("S" + std::to_string(i), 3), false));
        mgr.Exercise(NowDateTime());
        services.TakeLog();
        const std::size_t after = HeapInUse();
        int offline = 0;
        // Each comparison adds 0 or 1; the count is reported beside the bytes to show what state
        // the measured items were in.
        for (auto* item : items)
            offline += item->Status() == TDataItemStatus::Offline;
        state.counters["bytes_per_security"] = static_cast<double>(after - before) / Securities;
        state.counters["offline"] = offline;
        // The size of the object alone, to set against the bytes per security, which also include
        // what each item allocates.
        state.counters["sizeof_item"] = sizeof(TSecurity);
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_Memory_SubscribedSecurityItems)->Iterations(1);

// The baseline for the items: default messages with no field set, read while the vector still owns
// them, since they are freed when the iteration ends.
void BM_Memory_BareSecurityMessagesForItems(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        std::vector<std::unique_ptr<TDataMessage_Security>> messages;
        messages.reserve(Securities);
        for (int i = 0; i < Securities; ++i)
            messages.push_back(std::make_unique<TDataMessage_Security>(46000.0));
        state.counters["bytes_per_security"] = static_cast<double>(HeapInUse() - before) / Securities;
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_Memory_BareSecurityMessagesForItems)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
