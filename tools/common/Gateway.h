#pragma once
// What a tool can find out about the gateway it talks to, to point a person
// at the right place when something fails.

#include <cstdint>
#include <string>
#include <vector>

namespace wyv::tools {

// The gateway's log file as this user's gateway names it: the log folder
// from WYV_LOG_DIR, else the settings store's "LogDirectory" value, else
// ".../Tessaron/Wendrix/Logs/" of the common data folder; then
// "WyvClientWin.log". Nothing is created.
std::string gatewayLogPath();

// The gateway's local port as the gateway reads it: WYV_PORT (a number
// 1..65535), else the DWORD "LocalPort" of the user's settings key, else
// 5110. A setting the gateway would not take, or 0 (the gateway then picks
// a free port, which only its log names), is passed over, and said in
// passedOver ("registry value LocalPort of ... is text (REG_SZ) "6123", not a
// number (REG_DWORD); ignored: port 5110 is used instead").
uint16_t gatewayPort(std::vector<std::string>* passedOver = nullptr);
// "127.0.0.1:<gatewayPort()>".
std::string gatewayDestination(std::vector<std::string>* passedOver = nullptr);

// True when HOST of "HOST:PORT" is this machine (a loopback address or
// "localhost"): then its gateway's log is the one above.
bool isLocalDestination(const std::string& destination);

// Why "HOST:PORT" cannot be dialled now: "" when a connection opens, else
// the reason ("connection refused", "does not resolve: ..."); refused is set
// when nothing listens there. Takes at most a few seconds.
std::string dialProblem(const std::string& destination, bool& refused);

} // namespace wyv::tools
