#pragma once
// The decisions of proxy detection, apart from where the settings come from.

#include "platform/proxyconfig/ProxyConfig.h"

#include <cstdint>
#include <string>

namespace wyv {

struct CProxyChoice {
    std::string proxy; // "host:port", empty: none
    bool bypassed = false;
};

// The proxy for the server at host:port under the user's configuration, with
// the lines that say why. defaultServer is the host the bypass list is
// checked for (the server in use when empty).
CProxyChoice chooseProxy(const platform::CUserProxyConfig& config, const std::string& host, uint16_t port,
                         const std::string& defaultServer);

// True when an entry of the list (";", "," or blank separated) names the
// host: the name itself, "*", or a domain suffix ".example.com" / "*.example.com".
bool bypassListNames(const std::string& bypass, const std::string& host);

} // namespace wyv
