// The registry store's values file from anywhere: the input is the file of one
// key in a machine hive of the fuzzer's temporary folder. Reads of any name
// answer without crashing; a value written and read back is what was written.
// Byte 0 chooses the names tried; the rest is the file.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace wyv::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string hive = wyv::fuzz::tempFolder() + "/hive";
    static const bool ready = [] {
        setMachineHiveFolder(hive);
        CRegistryKey key;
        return CRegistryKey::create(RegistryHive::LocalMachine, "Fuzz\\Key", key) == RegistryStatus::Ok;
    }();
    if (!ready)
        std::abort();
    CRegistryKey key;
    if (CRegistryKey::open(RegistryHive::LocalMachine, "Fuzz\\Key", key) != RegistryStatus::Ok)
        std::abort();
    wyv::fuzz::writeFile(key.folder() + "/values", data + 1, size - 1);

    const std::string names[] = {"", "Name", "name", std::string(1, char(data[0])), "Path%20"};
    for (const std::string& name : names) {
        RegistryValue value;
        if (key.read(name, value) == RegistryStatus::Ok) {
            std::string text;
            uint32_t number = 0;
            (void)value.asText(text);
            (void)value.asDword(number);
        }
    }
    // Writes are costly (each one syncs the file): only for some inputs.
    if (data[0] & 0x80) {
        const RegistryValue written = RegistryValue::text(std::string(1, char(data[0] & 0x7F)) + "\t\n%");
        if (key.write("Written", written) == RegistryStatus::Ok) {
            RegistryValue back;
            if (key.read("written", back) != RegistryStatus::Ok || back.type != written.type ||
                back.data != written.data)
                std::abort();
        }
        (void)key.remove("Name");
    }
    return 0;
}
