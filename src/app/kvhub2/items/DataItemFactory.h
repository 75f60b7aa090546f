// The item classes by data channel (the data manager's virtual constructor).
#pragma once

#include <memory>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {

// Null for a channel without an item class in this engine.
std::unique_ptr<TInterfacedDataItem> CreateStandardDataItem(TServices& services, double time,
                                                            TDataDefinitionPtr definition, bool isPrivate);

} // namespace ulmar
