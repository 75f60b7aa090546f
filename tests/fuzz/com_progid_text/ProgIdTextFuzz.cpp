// ProgID text from anywhere (a host names the class it wants): the input is
// the text, one character per byte, up to its first NUL. CLSIDFromProgID
// answers S_OK only for a braced GUID, which it returns as it is, or for one
// of the registered ProgIDs (any case, through CurVer); any other text,
// path separators and a CurVer loop among them, gives CO_E_CLASSSTRING.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/RegScript.h"
#include "platform/com/Servers.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/support/TestEnv.h"

using namespace com;

namespace {

const char* kClsid = "{0F0E0D0C-0B0A-0908-0706-050403020100}";

bool registered(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "fuzz.thing" || lower == "fuzz.thing.1";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        static const wyv::test::ScopedEnv configHome("XDG_CONFIG_HOME", wyv::fuzz::tempFolder().c_str());
        const RegScriptRow rows[] = {
            {"Fuzz.Thing.1\\CLSID", "", kClsid},     {"Fuzz.Thing\\CurVer", "", "Fuzz.Thing.1"},
            {"Fuzz.Loop\\CurVer", "", "Fuzz.Loop"},  {"Fuzz.Away\\CurVer", "", "..\\Fuzz.Thing.1"},
            {"Fuzz.Bad\\CLSID", "", "{not a guid}"},
        };
        return RegisterScript(rows, std::size(rows), {}) == S_OK;
    }();
    if (!ready)
        std::abort();

    std::string narrow;
    std::u16string text;
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        narrow += static_cast<char>(data[i]);
        text += static_cast<char16_t>(data[i]);
    }
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(text.c_str(), &clsid);
    if (hr != S_OK && hr != CO_E_CLASSSTRING)
        wyv::fuzz::fail("an answer other than S_OK or CO_E_CLASSSTRING");
    auto guid = parseGuid(std::string_view(narrow));
    if (guid) {
        if (hr != S_OK || !(clsid == *guid))
            wyv::fuzz::fail("a braced GUID is not its own CLSID");
    } else if ((hr == S_OK) != registered(narrow)) {
        wyv::fuzz::fail("success for other than a registered ProgID");
    } else if (hr == S_OK && !(clsid == *parseGuid(std::string_view(kClsid)))) {
        wyv::fuzz::fail("a registered ProgID gives another CLSID");
    }
    return 0;
}
