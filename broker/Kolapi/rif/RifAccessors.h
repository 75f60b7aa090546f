// Null-safe reads of record fields for the conversions to flat records: an
// absent field (or one of another class) gives zero, false or the empty text.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Kolapi/rif/RifObjects.h"

namespace kolapi {

bool RifBooleanValue(const TRifTypeWrapper* v);
std::uint8_t RifByteValue(const TRifTypeWrapper* v);
std::int32_t RifIntegerValue(const TRifTypeWrapper* v);
std::int64_t RifLongValue(const TRifTypeWrapper* v);
double RifDoubleValue(const TRifTypeWrapper* v);
std::u16string RifStringValue(const TRifTypeWrapper* v);
// 1 for exactly "B", 2 for exactly "S", else 0.
std::int32_t RifSideValue(const TRifTypeWrapper* v);
// Fills units 0..lastIndex of dest: the text's units, then zeros; a text
// of lastIndex+1 units or more fills the buffer with no terminator.
void CopyWideStrToFixedBuffer(char16_t* dest, int lastIndex, const std::u16string& text);
// A fixed text array of n units as a string: the units before the first
// zero unit, or all n.
std::u16string RifFixedText(const char16_t* units, int n);

} // namespace kolapi
