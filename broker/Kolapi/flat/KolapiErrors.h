// Texts the host shows for failures reported in result headers, handed back
// as a result of code 18 whose Data is a text block; and the block makers.
#pragma once

#include <cstdint>
#include <string>

#include "broker/Kolapi/flat/FlatRecords.h"

namespace kolapi {

// The server's text for a business error code; "Error code: %d" otherwise.
std::string ServerErrorText(std::int32_t code);
// The description of a result kind and detail.
std::string ErrorDescription(std::int32_t kind, std::int32_t detail);
// A new result header of code 18 whose Data is the description's text block.
TKolapiResultHeader* BuildErrorDescription(std::int32_t kind, std::int32_t detail);

// A zero-filled result header.
TKolapiResultHeader* NewResultHeader();
// The text's UTF-16 units and one zero unit (2 x length + 2 bytes).
char16_t* NewTextBlock(const std::u16string& text);

} // namespace kolapi
