#pragma once
// Settings and waits of the COM library.
//
// The gateway's local port is the one WyvClient itself reads: WYV_PORT, else
// the DWORD "LocalPort" under the user's SOFTWARE\TESSARON\WENDRIX, else
// 5110; the link always goes to 127.0.0.1.
//
// The fixed delays of the library (the 3 s after Init, the 10 s relogin, the
// 3 s before a restart of the gateway) go through apiWait(), which divides
// them by WYV_COM_WAIT_DIVISOR (a whole number, default 1) so that tests run
// the same paths quickly. The release wait, which ends as soon as its
// condition holds, is not shortened.

#include <chrono>
#include <cstdint>
#include <string>

namespace wyv::comapi {

uint16_t gatewayPort();
std::string gatewayAddress(); // "127.0.0.1:<port>"

std::chrono::milliseconds apiWait(std::chrono::milliseconds nominal);
// Sleeps for apiWait(nominal).
void apiSleep(std::chrono::milliseconds nominal);

} // namespace wyv::comapi
