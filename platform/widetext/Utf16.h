#pragma once
// Wide text as the platform's interfaces carry it (UTF-16 code units) to and
// from UTF-8. Neither direction fails: an unpaired surrogate or a malformed
// UTF-8 sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace widetext {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

} // namespace widetext
