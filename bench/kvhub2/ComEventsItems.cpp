// The engine side of the COM events benchmark: messages into a security item
// and a plain values-change delegate (apart from the COM objects, whose
// conversion tables name the engine's enumerations as well).
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvbench {

namespace {
struct TCounter {
    long Calls = 0;
    void Changed(ulmar::TSecurity*, const ulmar::TSecurityFieldIdSet&) { ++Calls; }
};
TCounter g_counter;
} // namespace

void DeliverLastPrice(ulmar::TSecurity* item, double price)
{
    ulmar::TDataMessage_Security m(0);
    m.Assign(ulmar::siLast, price);
    item->ProcessDataMessage(m, 0);
}

ulmar::TSecurity* SubscribeItem(ulmar::TUlmarConnection& engine, const std::string& symbol)
{
    return dynamic_cast<ulmar::TSecurity*>(
        engine.SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_Security>(symbol, 1), false));
}

void HookCounter(ulmar::TSecurity* item)
{
    item->SubscribeValuesChangeEvent(ulmar::MethodDelegate<&TCounter::Changed>(&g_counter));
}

long CounterCalls() { return g_counter.Calls; }

} // namespace kvbench
