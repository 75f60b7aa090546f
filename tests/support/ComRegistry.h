#pragma once
// Reading what COM registration wrote into this test's registry store (the
// classes root under HKCU).

#include <string>

#include "platform/com/RegScript.h"
#include "platform/registry/Registry.h"

namespace wyv::test {

inline bool classesKeyExists(const std::string& subkey)
{
    platform::CRegistryKey key;
    return platform::CRegistryKey::open(platform::RegistryHive::CurrentUser, com::ClassesRootPath(subkey), key) ==
           platform::RegistryStatus::Ok;
}

// The value's text, "<missing>" when the key or the value is not there.
inline std::string classesValue(const std::string& subkey, const char* name)
{
    platform::CRegistryKey key;
    platform::RegistryValue v;
    std::string text = "<missing>";
    if (platform::CRegistryKey::open(platform::RegistryHive::CurrentUser, com::ClassesRootPath(subkey), key) ==
            platform::RegistryStatus::Ok &&
        key.read(name, v) == platform::RegistryStatus::Ok)
        v.asText(text);
    return text;
}

} // namespace wyv::test
