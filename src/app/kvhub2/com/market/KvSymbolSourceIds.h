// The symbol sources named by a SourceIds value: one 32-bit integer, or a
// one-dimensional array of them read within the array's declared bounds.
// Any other value is refused with a KvException naming what was wrong.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/Variant.h"

namespace kvcom {

std::vector<std::uint8_t> KvSymbolSourceIdsOf(const com::VARIANT& given);

} // namespace kvcom
