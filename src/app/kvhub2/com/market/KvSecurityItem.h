// The engine security item as the COM layer reaches it. The item's headers
// and the COM conversion tables name the gateway services alike, so only
// this unit sees the item's class.
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/items/core/DataItem.h"
#include "platform/com/Variant.h"

namespace ulmar {
class TSecurity;
class TUlmarConnection;
} // namespace ulmar

namespace kvcom::secitem {

using TValuesDelegate = ulmar::TDelegate<ulmar::TSecurity*, const ulmar::TSecurityFieldIdSet&>;

// The item of the definition; null (and nothing held) when the engine gave another class.
ulmar::TSecurity* Subscribe(ulmar::TUlmarConnection& engine, const std::string& symbol, std::uint8_t source,
                            bool queryOnly);
ulmar::TInterfacedDataItem* AsItem(ulmar::TSecurity* item);
void HookValues(ulmar::TSecurity* item, const TValuesDelegate& d, bool on);
const ulmar::TSecurityValue& Value(const ulmar::TSecurity* item, int id);
bool Assigned(const ulmar::TSecurity* item, int id);
// The display text of a GICS field.
std::string GicsText(const ulmar::TSecurity* item, int id);
void FieldAsVariant(const ulmar::TSecurity* item, int id, com::VARIANT& out);
std::uint8_t ServiceId(const ulmar::TSecurity* item);
std::uint8_t RootedSource(const ulmar::TSecurity* item);
std::uint8_t LeafSource(const ulmar::TSecurity* item);
double UtcToService(const ulmar::TSecurity* item, double t);
double UtcToMachine(double t);
double AsDouble(const ulmar::TSecurityValue& v);

} // namespace kvcom::secitem
