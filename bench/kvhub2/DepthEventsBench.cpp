// One order amend into an engine depth item, delivered to a host: through the
// depth object to a sink's before- and after-record calls by IDispatch.Invoke
// (with the begin- and end-changes calls that bracket them), against the same
// amend at two plain engine delegates. Both apply the same message to a depth
// of twenty orders; the COM side also reads the amended order's quantity
// through a record, as a host does in the after event.
#include <benchmark/benchmark.h>

#include <string>

#include "app/kvhub2/com/market/KvDepthUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "bench/kvhub2/ComObjects.h"

namespace kvbench {
ulmar::TDepth* SubscribeDepthItem(ulmar::TUlmarConnection& engine, const std::string& symbol);
ulmar::TInterfacedDataItem* DepthAsItem(ulmar::TDepth* item);
void DeliverDepthSnapshot(ulmar::TDepth* item);
void DeliverDepthAmend(ulmar::TDepth* item, std::int64_t quantity);
void HookDepthCounter(ulmar::TDepth* item);
long DepthCounterCalls();
long long DepthCounterQuantities();
} // namespace kvbench

namespace {

using namespace kvcom;

// A sink that counts and, in the after-record event, reads the order's quantity.
class TReadingSink : public kvhost::TEventSink {
public:
    TReadingSink() : TEventSink(kvtlb::DIID_IKvDepthEvents) {}
    kvtlb::IKvDepth* Depth = nullptr;
    long Calls = 0;
    long long Quantities = 0;
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        ++Calls;
        if (id == 0xCD) {
            kvtlb::IKvDepthOrderRec* rec = nullptr;
            Depth->get_BuyOrderRecs(p->rgvarg[0].lVal, &rec);
            com::LONG q = 0;
            rec->get_Quantity(&q);
            Quantities += q;
            rec->Release();
        }
        return com::S_OK;
    }
};

struct TSetUp {
    TSetUp() { Connection = kvbench::StartConnection(); }
    kvtlb::IKvMainConnection* Connection = nullptr;
};

TSetUp& setUp()
{
    static TSetUp s;
    return s;
}

// The engine side reads the same quantity, from the item.
void BM_DepthAmend_EngineDelegates(benchmark::State& state)
{
    setUp();
    auto* item = kvbench::SubscribeDepthItem(*MainConnection().Engine(), "DELEGATE");
    kvbench::DeliverDepthSnapshot(item);
    kvbench::HookDepthCounter(item);
    std::int64_t quantity = 100;
    for (auto _ : state)
        kvbench::DeliverDepthAmend(item, ++quantity);
    state.counters["calls"] = static_cast<double>(kvbench::DepthCounterCalls());
    benchmark::DoNotOptimize(kvbench::DepthCounterQuantities());
    MainConnection().Engine()->UnsubscribeDataItem(*kvbench::DepthAsItem(item));
}

void BM_DepthAmend_ComSinkInvoke(benchmark::State& state)
{
    com::IDispatch* object = nullptr;
    com::BSTR s = com::bstrFrom(u"SINK");
    setUp().Connection->SubscribeDepth(s, kvtlb::kvSymbolSourceId_Asx, com::VARIANT_FALSE, com::VARIANT_FALSE, &object);
    com::SysFreeString(s);
    kvtlb::IKvDepth* depth = nullptr;
    object->QueryInterface(kvtlb::IID_IKvDepth, reinterpret_cast<void**>(&depth));
    object->Release();
    auto* item = static_cast<TKvDepth*>(depth)->Item();
    kvbench::DeliverDepthSnapshot(item);
    TReadingSink sink;
    sink.Depth = depth;
    sink.Advise(depth);
    std::int64_t quantity = 100;
    for (auto _ : state)
        kvbench::DeliverDepthAmend(item, ++quantity);
    state.counters["invokes"] = static_cast<double>(sink.Calls);
    benchmark::DoNotOptimize(sink.Quantities);
    sink.Unadvise();
    depth->Release();
    KvRunPassEndCleanups();
}

BENCHMARK(BM_DepthAmend_EngineDelegates);
BENCHMARK(BM_DepthAmend_ComSinkInvoke);

} // namespace

BENCHMARK_MAIN();
