#pragma once
// Where the program lives: the settings key and the application, data and log
// folders, set up once at start-up from the settings store and read by
// everyone afterwards. Creating the instance also prepares the process once:
// the network library is initialised, the orderly shutdown is armed, the local
// zone is captured for the trace log's stamps and the C library's zone becomes
// UTC ("TZ=UTC0").
//
// Folders are kept ending in "/" (or empty); values read from the store may end
// in "/" or "\", and at most two of those are dropped before one "/" is added.

#include "platform/registry/Registry.h"

#include <string>

namespace wyv {

class ConfigUtil {
public:
    static ConfigUtil* instance();

    // Stores the root (true: the machine hive, false: the user's) and the key,
    // then reads "DataDirectory", "Directory" and "LogDirectory" (creating the
    // data and log folders); missing values fall back to their defaults.
    // $WYV_DATA_DIR and $WYV_LOG_DIR, when set, outrank the stored values (and
    // are created with their parents). A data folder made here is owner-only.
    static void init(bool machineRoot, const std::string& registryPath);
    // The same, creating nothing: the folders a start would use, for a text
    // that names them (the gateway's --help).
    static void locate(bool machineRoot, const std::string& registryPath);
    static platform::RegistryHive registryRoot();
    static std::string registryPath();

    // A text value (plain or expandable, returned unexpanded) of at most 299
    // characters; false otherwise, and `out` stays as it was.
    static bool readValue(const std::string& name, std::string& out);
    // Writes a text value into the existing key; false when it does not exist.
    static bool writeValue(const std::string& name, const std::string& text);

    // True when a data folder is set; otherwise makes the common data folder
    // ".../Tessaron/Wendrix/Data/" the data folder and records it in "DataDirectory".
    static bool ensureDataDirectory();
    // The name as given when such a file exists; else "ConfigFile" (when allowed)
    // or the application folder's "etc/" + name, when that file exists; else
    // the file in installedConfigFolder(), when it exists; else "".
    static std::string configFile(const std::string& fileName, bool useRegistry);
    // "etc/" beside the folder of the program or library this code runs in
    // (PREFIX/etc/ for PREFIX/bin/WyvClient and PREFIX/lib/libkvhub2.so);
    // "" when that module's path is not known.
    static std::string installedConfigFolder();
    // Writes the settings to the trace (area 0x1000, level 1).
    static void dump();

    static std::string applicationDirectory();
    static std::string dataDirectory();
    static std::string logDirectory();
    // Where the folder came from: the variable's name, "registry value <name>"
    // or "default".
    static std::string dataDirectorySource();
    static std::string logDirectorySource();
    static constexpr const char* DATA_DIR_VARIABLE = "WYV_DATA_DIR";
    static constexpr const char* LOG_DIR_VARIABLE = "WYV_LOG_DIR";

private:
    ConfigUtil();
};

std::string makeDataPath(const std::string& fileName);
std::string makeLogPath(const std::string& fileName);

// At most two trailing "/" or "\" removed from a text of two or more characters.
std::string stripTrailingSeparators(std::string path);
// The common data folder + "Tessaron/Wendrix/" + leaf + "/", each level
// created unless `create` is false.
bool commonAppDataPath(const std::string& leaf, std::string& out, bool create = true);

} // namespace wyv
