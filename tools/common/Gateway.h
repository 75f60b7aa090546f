#pragma once
// What a tool can find out about the gateway it talks to, to point a person
// at the right place when something fails.

#include <cstdint>
#include <string>

namespace wyv::tools {

// The gateway's log file as this user's gateway names it: the log folder
// from WYV_LOG_DIR, else the settings store's "LogDirectory" value, else
// ".../Tessaron/Wendrix/Logs/" of the common data folder; then
// "WyvClientWin.log". Nothing is created.
std::string gatewayLogPath();

// The gateway's local port as the gateway reads it: WYV_PORT (a number
// 1..65535), else the DWORD "LocalPort" of the user's settings key, else
// 5110. A setting the gateway would not take, or 0 (the gateway then picks
// a free port, which only its log names), is passed over.
uint16_t gatewayPort();
// "127.0.0.1:<gatewayPort()>".
std::string gatewayDestination();

// True when HOST of "HOST:PORT" is this machine (a loopback address or
// "localhost"): then its gateway's log is the one above.
bool isLocalDestination(const std::string& destination);

// Why "HOST:PORT" cannot be dialled now: "" when a connection opens, else
// the reason ("connection refused", "does not resolve: ..."); refused is set
// when nothing listens there. Takes at most a few seconds.
std::string dialProblem(const std::string& destination, bool& refused);

} // namespace wyv::tools
