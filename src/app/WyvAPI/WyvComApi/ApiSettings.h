#pragma once
// Settings and waits of the COM library.
//
// The gateway's local port is the one WyvClient itself reads: WYV_PORT, else
// the DWORD "LocalPort" under the user's SOFTWARE\TESSARON\WENDRIX, else
// 5110; the link always goes to 127.0.0.1.
//
// Every fixed wait of the library (the 3 s after Init, the 10 s relogin, the
// 3 s before a restart of the gateway, the 3000 ms release wait, the 10 s
// retries) goes through apiWait(), which divides it by WYV_COM_WAIT_DIVISOR
// (a whole number, default 1) so that tests run the same paths quickly.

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
