// GUID text from anywhere: the input is the text itself. Narrow and wide
// parsing agree; a parsed GUID formats to the upper-cased input and parses
// back to itself.

#include <cctype>
#include <cstdint>
#include <string>

#include "platform/com/Guid.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace com;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string narrow(reinterpret_cast<const char*>(data), size);
    std::u16string wide;
    for (unsigned char c : narrow)
        wide += static_cast<char16_t>(c);
    auto a = parseGuid(std::string_view(narrow));
    auto b = parseGuid(std::u16string_view(wide));
    if (a.has_value() != b.has_value() || (a && !(*a == *b)))
        wyv::fuzz::fail("narrow and wide parsing disagree");
    if (!a)
        return 0;
    std::string text = formatGuid(*a);
    std::string upper = narrow;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text != upper)
        wyv::fuzz::fail("formatted text is not the upper-cased input");
    auto again = parseGuid(std::string_view(text));
    if (!again || !(*again == *a))
        wyv::fuzz::fail("formatted text does not parse back");
    return 0;
}
