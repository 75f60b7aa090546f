// An execution report from the service to a host's row event on kvhub2's
// orders object, through IDispatch.Invoke, plus one read of the new order's
// record, against the same report at a delegate of the engine's
// execution-report item (with the same read of the row) in the same run: an
// in-process wyvsim streams the reports of a STREAM account, each a new
// order carrying its number as its SecondaryOrderID, stamping the number as
// it goes out; the engine runs its passes on this thread between the
// thread's messages, as the other latency benchmarks do. The delegate is
// hooked before the object subscribes, so it runs first and the sink's time
// holds the object's whole path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "bench/gateway/FanoutPeers.h"
#include "bench/kvhub2/BenchConnection.h"
#include "bench/kvhub2/GatewayRig.h"
#include "bench/support/SkipRun.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/kvhost/EventSink.h"

namespace {

using namespace ulmar;
using namespace kvcom;
using namespace wyv::bench;

constexpr com::DISPID ON_LIST_CHANGE = 0xCC;
const char USERS[] = "user bench password=bench id=7 group=3 broker=4 features=0x188140E markets=ASX\n";
const char ACCOUNT[] = "STREAM1";

// The engine delegate: the insert, then the new order's number read from its row.
struct TDelegateSide : TLatencySide {
    IOrderExecReportDataItem* Item = nullptr;
    void Changed(IOrderExecReportDataItem*, std::uint8_t type, int idx, int)
    {
        if (type != blctAfterInsert)
            return;
        const TOrderViewData& row = *Item->GetOrders().at(idx)->Order;
        const std::uint32_t n = static_cast<std::uint32_t>(RowInt(row, TOrderViewData::fMarketOrderId));
        Take(nowNs(), n);
    }
};

// The host's sink: the list-change call through Invoke, then one record read of the new order.
class TComSink : public kvhost::TEventSink {
public:
    TComSink() : TEventSink(kvtlb::DIID_IKvOrdersEvents) {}
    TLatencySide Side;
    kvtlb::IKvOrders* Orders = nullptr;
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        // The arguments: the sender, the change type, the order's index, the count.
        if (id != ON_LIST_CHANGE || !Orders || p->cArgs != 4 || Arg(p, 1).lVal != kvtlb::kvListChangeType_AfterAdd)
            return com::S_OK;
        kvtlb::IKvOrderRec* rec = nullptr;
        if (Orders->get_Recs(Arg(p, 2).lVal, &rec) != com::S_OK || !rec)
            return com::S_OK;
        std::uint64_t n = 0;
        rec->get_MarketOrderId(&n);
        rec->Release();
        Side.Take(nowNs(), static_cast<std::uint32_t>(n));
        return com::S_OK;
    }
};

void BM_ExecReportComRowEventAndReadAgainstDelegate(benchmark::State& state)
{
    CSendTimes times;
    TGatewayRig rig(
        "kvhub2-orderslatency",
        {USERS, "", static_cast<double>(state.range(0)), 5, true, [&times](std::uint32_t n) { times.stamp(n); }},
        std::string(ACCOUNT) + ".");
    if (!RigStarted(state, rig))
        return;
    InitInternalServices();
    InitMainConnection();
    {
        // The sinks outlive the connection, whose close may still tell them.
        TDelegateSide item;
        item.Times = &times;
        TComSink sink;
        sink.Side.Times = &times;
        kvbench::TBenchConnection connection(u"bench", u"bench");
        TUlmarConnection& engine = connection.Engine();
        kvtlb::IKvOrders* orders = nullptr;
        IOrderExecReportDataItem* engineItem = nullptr;
        TInterfacedDataItem* held = nullptr;
        if (!connection.WaitConnected(std::chrono::seconds(60))) {
            skipRun(state, "the connection object did not connect");
        } else {
            auto definition = std::make_unique<TDataDefinition_OrderExecReport>();
            definition->Referencable = true;
            definition->AggregationId = ACCOUNT;
            held = engine.SubscribeDataItem(std::move(definition), false);
            engineItem = dynamic_cast<IOrderExecReportDataItem*>(held);
            if (engineItem) {
                item.Item = engineItem;
                engineItem->SubscribeOrderListChangeEvent(MethodDelegate<&TDelegateSide::Changed>(&item));
            }
            com::BSTR account = com::bstrFrom(u"STREAM1");
            com::IDispatch* made = nullptr;
            connection->SubscribeOrders(account, kvtlb::kvAccountAggregationType_Account, com::VARIANT_FALSE, &made);
            com::SysFreeString(account);
            if (made) {
                made->QueryInterface(kvtlb::IID_IKvOrders, reinterpret_cast<void**>(&orders));
                made->Release();
            }
        }
        if (orders && engineItem && static_cast<TKvOrders*>(orders)->OrderItem() == engineItem) {
            sink.Orders = orders;
            sink.Advise(orders);
            if (!PumpUntil(
                    engine, [&] { return sink.Side.Seen > 2 && item.Seen > 2; }, std::chrono::seconds(30),
                    std::chrono::milliseconds(1))) {
                skipRun(state, "no report reached both sides");
            } else {
                for (auto _ : state) {
                    item.Latencies.clear();
                    sink.Side.Latencies.clear();
                    item.Recording = sink.Side.Recording = true;
                    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WINDOW_SECONDS);
                    while (std::chrono::steady_clock::now() < end) {
                        winmsg::PumpMessages();
                        engine.Exercise();
                    }
                    item.Recording = sink.Side.Recording = false;
                    const auto d = sorted(item.Latencies), c = sorted(sink.Side.Latencies);
                    report(state, "delegate", d);
                    report(state, "com", c);
                    if (!c.empty() && !d.empty()) {
                        const auto p50 = [](const std::vector<std::int64_t>& v) {
                            return static_cast<double>(v[v.size() / 2]);
                        };
                        state.counters["com_to_delegate_p50"] = p50(c) / p50(d);
                        state.counters["added_by_com_p50_us"] = (p50(c) - p50(d)) / 1e3;
                    }
                }
            }
        } else if (engine.IsConnected()) {
            skipRun(state, "the orders object did not share the engine's item");
        }
        sink.Unadvise();
        if (orders)
            orders->Release();
        if (engineItem) {
            engineItem->UnsubscribeOrderListChangeEvent(MethodDelegate<&TDelegateSide::Changed>(&item));
            engine.UnsubscribeDataItem(*held);
        }
    }
    FreeMainConnection();
    FreeInternalServices();
    FinishRun(state, rig);
}
BENCHMARK(BM_ExecReportComRowEventAndReadAgainstDelegate)->Apply(LatencyRuns);

} // namespace

BENCHMARK_MAIN();
