/*
 * Thin functions that forward to the engine's security item, so that callers can work with a
 * pointer to a class they only see declared.
 */
#include "app/kvhub2/com/market/KvSecurityItem.h"

#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::secitem {

using namespace ulmar;

TSecurity* Subscribe(TUlmarConnection& engine, const std::string& symbol, std::uint8_t source, bool queryOnly)
{
    TInterfacedDataItem* item =
        engine.SubscribeDataItem(std::make_unique<TDataDefinition_Security>(symbol, source), queryOnly);
    auto* security = dynamic_cast<TSecurity*>(item);
    // An item of another class is given back at once, since the caller gets null and could not
    // release it. A null item needs no release.
    if (!security && item)
        engine.UnsubscribeDataItem(*item);
    return security;
}

TInterfacedDataItem* AsItem(TSecurity* item) { return item; }

// Both directions take the delegate by value of its target, so the caller passes an equal one to
// unhook.
void HookValues(TSecurity* item, const TValuesDelegate& d, bool on)
{
    if (on)
        item->SubscribeValuesChangeEvent(d);
    else
        item->UnsubscribeValuesChangeEvent(d);
}

// The id is cast without a range check; callers pass ids that come from the field conversion or
// the enum itself.
const TSecurityValue& Value(const TSecurity* item, int id) { return item->Value(static_cast<TSecurityFieldId>(id)); }
bool Assigned(const TSecurity* item, int id) { return item->IsFieldAssigned(id); }
std::string GicsText(const TSecurity* item, int id) { return item->GetGicsText(static_cast<TSecurityFieldId>(id)); }
void FieldAsVariant(const TSecurity* item, int id, com::VARIANT& out) { item->GetFieldAsVariant(id, out); }
std::uint8_t ServiceId(const TSecurity* item) { return item->GetServiceId(); }
std::uint8_t RootedSource(const TSecurity* item) { return item->RootedSymbolSourceId(); }
std::uint8_t LeafSource(const TSecurity* item) { return item->LeafSymbolSourceId(); }
double UtcToService(const TSecurity* item, double t) { return item->UtcToServiceTime(t); }
double UtcToMachine(double t) { return TDataItem_WendrixServiced::UtcToMachineTime(t); }
double AsDouble(const TSecurityValue& v) { return SecurityValueAsDouble(v); }

} // namespace kvcom::secitem
