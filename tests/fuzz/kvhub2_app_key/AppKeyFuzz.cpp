// Any text as an application key: it either decodes to a printable name,
// which is kept with the key, or counts as no key ("User", key empty).
#include <cstdint>
#include <string>

#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "tests/fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kvcom::TInternalServices services;
    services.SetKeyPassPhrase("Test pass phrase of 28 chars");
    std::string key(reinterpret_cast<const char*>(data), size);
    services.SetKey(key);
    const std::string& name = services.KeyApplicationName;
    if (name.empty())
        wyv::fuzz::fail("empty name");
    if (services.Key.empty()) {
        if (name != "User")
            wyv::fuzz::fail("a name without its key");
    } else if (services.Key != key) {
        wyv::fuzz::fail("another key kept");
    }
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            wyv::fuzz::fail("control character in the name");
    if (!services.Key.empty() && kvcom::DecodeApplicationKey(key, "Test pass phrase of 28 chars") != name)
        wyv::fuzz::fail("decoding differs between calls");
    return 0;
}
