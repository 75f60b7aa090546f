// The engine side of the depth events benchmark: amend messages into a depth
// item and plain record delegates (apart from the COM objects, whose
// conversion tables name the engine's enumerations as well).
#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/model/DataDefinitions.h"

namespace kvbench {

namespace {
// Counts, and reads the amended order's quantity in the after delegate as the host does.
struct TCounter {
    ulmar::TDepth* Item = nullptr;
    long Calls = 0;
    long long Quantities = 0;
    void Before(int) { ++Calls; }
    void After(int idx)
    {
        ++Calls;
        Quantities += static_cast<std::int32_t>(Item->Orders(0).GetItem(idx).Rec.Quantity);
    }
};
TCounter g_depthCounter;

void addOrder(ulmar::TDataMessage_Depth& m, std::uint8_t kind, int position, std::int64_t id, std::int64_t quantity)
{
    const int i = m.AddOrder();
    m.SetChangeKind(i, kind);
    m.SetBuyOrSell(i, 0);
    m.SetPosition(i, position);
    m.SetOrderId(i, id);
    m.SetPrice(i, ulmar::TCurrency{(1000 - position) * 100});
    m.SetQuantity(i, quantity);
}
} // namespace

ulmar::TDepth* SubscribeDepthItem(ulmar::TUlmarConnection& engine, const std::string& symbol)
{
    return dynamic_cast<ulmar::TDepth*>(
        engine.SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_Depth>(symbol, 1, false), false));
}

ulmar::TInterfacedDataItem* DepthAsItem(ulmar::TDepth* item) { return item; }

// Twenty buy orders, one a level.
void DeliverDepthSnapshot(ulmar::TDepth* item)
{
    ulmar::TDataMessage_Depth m(0);
    m.ReplacementSnapshot = true;
    for (int p = 1; p <= 20; ++p)
        addOrder(m, 0, p, p, 100);
    item->ProcessDataMessage(m, 0);
}

// An amend of the fifth order's quantity.
void DeliverDepthAmend(ulmar::TDepth* item, std::int64_t quantity)
{
    ulmar::TDataMessage_Depth m(0);
    addOrder(m, 1, 5, 5, quantity);
    item->ProcessDataMessage(m, 0);
}

void HookDepthCounter(ulmar::TDepth* item)
{
    g_depthCounter.Item = item;
    item->SubscribeBeforeBuyOrderRecChangeEvent(ulmar::MethodDelegate<&TCounter::Before>(&g_depthCounter));
    item->SubscribeAfterBuyOrderRecChangeEvent(ulmar::MethodDelegate<&TCounter::After>(&g_depthCounter));
}

long DepthCounterCalls() { return g_depthCounter.Calls; }
long long DepthCounterQuantities() { return g_depthCounter.Quantities; }

} // namespace kvbench
