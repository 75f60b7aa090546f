#pragma once
// The host's settings from the settings store (key "SOFTWARE\TESSARON\WENDRIX"
// of the user) and, for the ones a single run may need to move, from the
// environment, which outranks the store:
//
//   value                 variable         default
//   "IPList"                               "IPList.xml"
//   "NoConnectionTimeout"                  1 (seconds; 0: never stop)
//   "LocalPort"           WYV_PORT         5110 (0: any free port)
//   "ListenAllAddresses"  WYV_LISTEN_ALL   0 (local clients on 127.0.0.1 only)
//   "DefaultServer"                        the server in use (proxy bypass check)
//   "LogAreaMask", "LogLevel", "FileSize"  the trace log's (applied when read)
//   "ProxyEnable", "ProxyServer"           logged only
//
// The data and log folders come from ConfigUtil (WYV_DATA_DIR, WYV_LOG_DIR,
// "DataDirectory", "LogDirectory").

#include <cstdint>
#include <string>

namespace wyv {

struct CHostSettings {
    std::string ipListFile = "IPList.xml";
    int32_t noConnectionTimeout = 1;
    uint16_t localPort = 5110;
    std::string localPortSource = "default";
    bool listenAllAddresses = false;
    std::string defaultServer;
};

constexpr const char* HOST_REGISTRY_KEY = "SOFTWARE\\TESSARON\\WENDRIX";
constexpr const char* PORT_VARIABLE = "WYV_PORT";
constexpr const char* LISTEN_ALL_VARIABLE = "WYV_LISTEN_ALL";

// Reads the settings into `settings` (its values stay where nothing is set),
// applies the trace log's values and logs each value found and the folders
// and port in use.
void loadHostSettings(CHostSettings& settings);

} // namespace wyv
