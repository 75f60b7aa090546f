#include "platform/proxyconfig/ProxyConfig.h"

#include "platform/registry/Registry.h"
#include "platform/text/Hex.h"

#include <cstdlib>

namespace wyv::platform {

namespace {

std::string env(const char* lower, const char* upper)
{
    const char* v = std::getenv(lower);
    if (!v || !*v)
        v = std::getenv(upper);
    return v ? std::string(v) : std::string();
}

} // namespace

std::string proxyAddressOf(const std::string& url, std::string& user, std::string& password)
{
    user.clear();
    password.clear();
    std::string rest = url;
    if (auto scheme = rest.find("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    if (auto slash = rest.find('/'); slash != std::string::npos)
        rest = rest.substr(0, slash);
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        std::string info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        auto colon = info.find(':');
        user = wyv::percentDecoded(info.substr(0, colon));
        if (colon != std::string::npos)
            password = wyv::percentDecoded(info.substr(colon + 1));
    }
    return rest;
}

bool readUserProxyConfig(CUserProxyConfig& out, int& error)
{
    out = CUserProxyConfig();
    error = 0;
    const std::string http = env("http_proxy", "HTTP_PROXY");
    const std::string https = env("https_proxy", "HTTPS_PROXY");
    if (!http.empty() || !https.empty()) {
        std::string user, password;
        if (!http.empty()) {
            out.proxy = "http=" + proxyAddressOf(http, user, password);
            out.user = user;
            out.password = password;
        }
        if (!https.empty()) {
            if (!out.proxy.empty())
                out.proxy += ";";
            out.proxy += "https=" + proxyAddressOf(https, user, password);
            if (out.user.empty()) {
                out.user = user;
                out.password = password;
            }
        }
        out.bypass = env("no_proxy", "NO_PROXY");
        return true;
    }
    CRegistryKey key;
    RegistryStatus status = CRegistryKey::open(RegistryHive::CurrentUser, INTERNET_SETTINGS_KEY, key);
    if (status == RegistryStatus::MissingKey)
        return true;
    if (status != RegistryStatus::Ok) {
        error = int(status);
        return false;
    }
    RegistryValue value;
    uint32_t number = 0;
    if (key.read("AutoDetect", value) == RegistryStatus::Ok && value.asDword(number))
        out.autoDetect = number != 0;
    if (key.read("AutoConfigURL", value) == RegistryStatus::Ok)
        value.asText(out.autoConfigUrl);
    number = 0;
    if (key.read("ProxyEnable", value) == RegistryStatus::Ok && value.asDword(number) && number == 1) {
        if (key.read("ProxyServer", value) == RegistryStatus::Ok)
            value.asText(out.proxy);
        if (key.read("ProxyOverride", value) == RegistryStatus::Ok)
            value.asText(out.bypass);
    }
    return true;
}

ProxyAccess proxyForUrl(const std::string&, std::string& proxy)
{
    proxy.clear();
    return ProxyAccess::NoProxy;
}

} // namespace wyv::platform
