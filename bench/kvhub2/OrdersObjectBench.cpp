// The orders object against its execution-report item. An update of one
// order's row delivered to a host sink's row events through the orders
// object plus one record read, against the same update at a plain delegate
// of the item plus the same read of the row; every field of 10,000 order
// rows through one order record's Values, against reading the same rows
// directly; and the heap of an orders object holding 10,000 orders against
// its item alone holding them. Rows go into the items in process.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "bench/kvhub2/ComObjects.h"

namespace {

using namespace kvcom;
using R = ulmar::TOrderViewData;

// Holds the one connection the benchmarks share. The permission is set in the constructor, so it
// is in place before anything subscribes. Each benchmark names an account of its own, such as
// DIRECT or RECORD, so the rows of one do not turn up in another's item.
struct TSetUp {
    TSetUp()
    {
        Connection = kvbench::StartConnection();
        MainConnection().Engine()->Services().Permissions().AsxTradingInfo = true;
    }
    // The BSTR is needed only for the call and is freed straight after it. The caller owns the
    // reference that comes back and ends it with Release.
    kvtlb::IKvOrders* Subscribe(const std::string& account)
    {
        com::BSTR id = KvBstr(account);
        com::IDispatch* d = nullptr;
        Connection->SubscribeOrders(id, kvtlb::kvAccountAggregationType_Account, com::VARIANT_TRUE, &d);
        com::SysFreeString(id);
        return static_cast<kvtlb::IKvOrders*>(d);
    }
    // The definition is filled in before it is moved into the engine, because d is empty
    // afterwards. Each caller pairs this with UnsubscribeDataItem once it has finished with the
    // item.
    ulmar::TDataItem* SubscribeItem(const std::string& account)
    {
        auto d = std::make_unique<ulmar::TDataDefinition_OrderExecReport>();
        d->Referencable = true;
        d->AggregationId = account;
        return MainConnection().Engine()->SubscribeDataItem(std::move(d), true);
    }
    kvtlb::IKvMainConnection* Connection = nullptr;
};

// Built on the first call and then kept, so the connection is started once for the whole process.
TSetUp& setUp()
{
    static TSetUp s;
    return s;
}

// The order id comes from i, so rows 0 to 9,999 are 10,000 different orders. Side alternates with
// i: row 0 gets 1, row 1 gets 2, row 2 gets 1 again. The cumulative quantity starts at 0, which
// SendFills counts up from.
R fullRow(int i)
{
    R r;
    r.SetText(R::fOmsOrderId, "O" + std::to_string(i));
    r.SetText(R::fAccountId, "A1");
    r.SetText(R::fSymbol, "BHP");
    r.Set(R::fSide, std::int64_t{1 + i % 2});
    r.Set(R::fQuantity, std::int64_t{1000});
    r.Set(R::fPrice, std::int64_t{455000});
    r.Set(R::fOrderStatus, std::int64_t{1});
    r.Set(R::fCumQuantity, std::int64_t{0});
    r.Set(R::fTransactTime, 45000.5);
    r.Set(R::fOrderType, std::int64_t{1});
    r.SetText(R::fText, "a note of the order");
    return r;
}

// Delivers the row within the call, with no thread or socket between. The row is copied into a new
// message each time, so the caller can change its own row and send it again. Both sides of a
// comparison pay for this copy and for the two clock reads.
void send(ulmar::TDataItem* item, const R& row)
{
    ulmar::TDataMessage_OrderViewRow m(ulmar::dmtOrderExecReport, ulmar::NowDateTime());
    m.Row = row;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

// The benchmarks' loop: each round order "O0" has one unit more filled,
// sent to the item, and read back through read().
template <class Read>
void SendFills(benchmark::State& state, ulmar::TDataItem* item, Read&& read)
{
    R update;
    // Only the id and the changing quantity are set. The callers have already sent fullRow(0), so
    // this updates an existing order.
    update.SetText(R::fOmsOrderId, "O0");
    std::int64_t cum = 0, total = 0;
    for (auto _ : state) {
        // Counts up before sending, so the first round sends 1 against the stored 0 and each later
        // round differs from the one before. An unchanged value might raise no event, and the
        // round would then measure nothing.
        update.Set(R::fCumQuantity, ++cum);
        send(item, update);
        total += read();
    }
    benchmark::DoNotOptimize(total);
}

struct TDelegateCounter {
    long Calls = 0;
    void After(ulmar::IOrderExecReportDataItem*, int) { ++Calls; }
};

// The counter is subscribed before the first row, so a call raised by that row is counted too,
// though it is not timed. The counter lives on this stack frame, so its delegate has to be removed
// before the function returns. An equal delegate, built from the same method and object,
// identifies it.
void BM_ExecReport_ItemDelegate(benchmark::State& state)
{
    ulmar::TDataItem* item = setUp().SubscribeItem("DELEGATE");
    auto* orders = dynamic_cast<ulmar::IOrderExecReportDataItem*>(item);
    TDelegateCounter counter;
    orders->SubscribeOrderAfterRecChangeEvent(ulmar::MethodDelegate<&TDelegateCounter::After>(&counter));
    send(item, fullRow(0));
    // Index 0 is order O0, the only order sent to this account's item. The order is looked up
    // afresh each round, and that look-up is part of the time.
    SendFills(state, item, [&] { return ulmar::RowInt(*orders->GetOrders()[0]->Order, R::fCumQuantity); });
    state.counters["calls"] = static_cast<double>(counter.Calls);
    orders->UnsubscribeOrderAfterRecChangeEvent(ulmar::MethodDelegate<&TDelegateCounter::After>(&counter));
    MainConnection().Engine()->UnsubscribeDataItem(*item);
}

void BM_ExecReport_OrdersSinkAndRecord(benchmark::State& state)
{
    kvtlb::IKvOrders* orders = setUp().Subscribe("SINK");
    kvbench::TCountingSink sink(kvtlb::DIID_IKvOrdersEvents);
    sink.Advise(orders);
    // TableItem belongs to the implementing class and not to the interface, hence the cast.
    // Sending to this item puts the update through the orders object on its way to the sink.
    ulmar::TDataItem* item = static_cast<TKvOrders*>(orders)->TableItem();
    send(item, fullRow(0));
    kvtlb::IKvOrderRec* rec = nullptr;
    // Taken after the first row has been sent, so that there is an order at index 0. The same
    // record then serves every round, and creating it is not timed.
    orders->get_Recs(0, &rec);
    SendFills(state, item, [&] {
        com::LONG v = 0;
        rec->get_CumQuantity(&v);
        return v;
    });
    state.counters["invokes"] = static_cast<double>(sink.Calls);
    rec->Release();
    sink.Unadvise();
    orders->Release();
}

constexpr int kRows = 10000;

// The rows are loaded and the field numbers translated before the loop, so only the reads are
// timed. The fields counter is the number of values read in one round: ids times 10,000.
void BM_ReadAllFields_Direct(benchmark::State& state)
{
    ulmar::TDataItem* item = setUp().SubscribeItem("DIRECT");
    for (int i = 0; i < kRows; ++i)
        send(item, fullRow(i));
    auto* orders = dynamic_cast<ulmar::IOrderExecReportDataItem*>(item);
    std::vector<int> ids;
    for (std::int32_t field : OrderDataFields()) {
        ulmar::TOrderViewDataFieldId id{};
        TryKvFieldToOrderViewDataFieldId(field, id);
        ids.push_back(id);
    }
    std::size_t sum = 0;
    for (auto _ : state) {
        for (const ulmar::TOrderExecReportOrder* o : orders->GetOrders())
            for (int id : ids) {
                // The value out of the row, a text copied: what a reader takes away.
                const R::TValue v = o->Order->Value(id);
                // Adding the variant's index uses each value cheaply, whatever type it holds, so
                // the read cannot be dropped.
                sum += v.index();
            }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["fields"] = static_cast<double>(ids.size() * kRows);
    MainConnection().Engine()->UnsubscribeDataItem(*item);
}

// A single record walks over all the rows, so no record is created per order. The field list is
// the same as on the direct side, but here the record receives the kvField number itself on each
// read.
void BM_ReadAllFields_OrderRecord(benchmark::State& state)
{
    kvtlb::IKvOrders* orders = setUp().Subscribe("RECORD");
    ulmar::TDataItem* item = static_cast<TKvOrders*>(orders)->TableItem();
    for (int i = 0; i < kRows; ++i)
        send(item, fullRow(i));
    kvtlb::IKvOrderRec* rec = nullptr;
    orders->get_Recs(0, &rec);
    std::size_t sum = 0;
    for (auto _ : state) {
        // The previous round left the record at the end of the list, so each round has to set it
        // back to the first row.
        rec->put_Index(0);
        // Starts as true because row 0 is read before Next is first called. Next then says whether
        // there is another row to read.
        com::VARIANT_BOOL more = com::VARIANT_TRUE;
        while (more != com::VARIANT_FALSE) {
            for (std::int32_t field : OrderDataFields()) {
                com::VARIANT v;
                com::VariantInit(&v);
                rec->get_Values(static_cast<kvtlb::kvField>(field), &v);
                sum += v.vt;
                // A text value owns its string, so each VARIANT is cleared before the next read.
                // Otherwise every text field of every row would leak.
                com::VariantClear(&v);
            }
            rec->Next(&more);
        }
    }
    benchmark::DoNotOptimize(sum);
    rec->Release();
    orders->Release();
}

// Bytes handed out by malloc and not yet freed. The difference between two readings is what the
// code between them still holds, without temporaries that are already gone.
std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_Memory_ItemAlone(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        ulmar::TDataItem* item = setUp().SubscribeItem("MEMITEM");
        for (int i = 0; i < kRows; ++i)
            send(item, fullRow(i));
        // Read while the item is still subscribed, since unsubscribing first could give back the
        // memory being measured.
        state.counters["bytes"] = static_cast<double>(heapInUse() - before);
        MainConnection().Engine()->UnsubscribeDataItem(*item);
    }
}

// Loads the same rows as the item-alone run and also takes one record, which is included in the
// bytes. The reading comes before both releases.
void BM_Memory_OrdersObject(benchmark::State& state)
{
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        kvtlb::IKvOrders* orders = setUp().Subscribe("MEMOBJ");
        ulmar::TDataItem* item = static_cast<TKvOrders*>(orders)->TableItem();
        for (int i = 0; i < kRows; ++i)
            send(item, fullRow(i));
        kvtlb::IKvOrderRec* rec = nullptr;
        orders->get_Recs(0, &rec);
        state.counters["bytes"] = static_cast<double>(heapInUse() - before);
        rec->Release();
        orders->Release();
    }
}

BENCHMARK(BM_ExecReport_ItemDelegate);
BENCHMARK(BM_ExecReport_OrdersSinkAndRecord);
BENCHMARK(BM_ReadAllFields_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllFields_OrderRecord)->Unit(benchmark::kMillisecond);
// One round is enough: the bytes counter is assigned and not summed, so further rounds would only
// overwrite it.
BENCHMARK(BM_Memory_ItemAlone)->Iterations(1);
BENCHMARK(BM_Memory_OrdersObject)->Iterations(1);

} // namespace
BENCHMARK_MAIN();
