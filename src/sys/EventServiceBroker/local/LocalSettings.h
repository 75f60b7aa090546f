#pragma once
// Where local clients reach the gateway. Each setting comes from the
// environment first, then the gateway's settings key (ConfigUtil), then its
// default:
//
//   port           WYV_LOCAL_PORT   "LocalPort"           5110
//   all addresses  WYV_LISTEN_ALL   "ListenAllAddresses"  0: 127.0.0.1 only
//
// Values are decimal texts (the registry value may also be a DWORD). A value
// that is no number in range is ignored with a warning, so a typo never opens
// the port to the network.

#include <cstdint>
#include <optional>
#include <string>

namespace wyv {

constexpr uint16_t DEFAULT_LOCAL_PORT = 5110;

uint16_t localClientPort();
// False: the listening ports bind 127.0.0.1 only.
bool listenOnAllAddresses();

// One setting's value from the environment variable, else the registry value
// of the gateway's key; none when neither is set.
std::optional<uint32_t> numericSetting(const char* environmentName, const char* registryName);

} // namespace wyv
