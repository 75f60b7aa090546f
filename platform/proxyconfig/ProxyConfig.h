#pragma once
// The current user's proxy configuration, as a browser keeps it:
//
//   proxy list   "host:port" for every scheme, or "http=h:p;https=h:p"
//   bypass list  host names that go direct, separated by ";", "," or blanks
//
// Sources, first that has any: the environment ($https_proxy, $http_proxy,
// $no_proxy, or their upper-case forms; credentials in a proxy URL are taken
// out of the list and returned apart, percent-decoded), else the settings
// store's key "Software\Microsoft\Windows\CurrentVersion\Internet Settings"
// of the user: "ProxyEnable" (DWORD, 1 uses "ProxyServer"), "ProxyServer",
// "ProxyOverride", "AutoDetect" (DWORD) and "AutoConfigURL".
//
// There is no automatic discovery here: proxyForUrl always answers that the
// destination goes direct.

#include <string>

namespace wyv::platform {

struct CUserProxyConfig {
    bool autoDetect = false;
    std::string autoConfigUrl;
    std::string proxy;
    std::string bypass;
    std::string user;     // from a proxy URL of the environment
    std::string password; // the same; never to be logged
};

constexpr const char* INTERNET_SETTINGS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// False (and error set) only when the settings store cannot be read.
bool readUserProxyConfig(CUserProxyConfig& out, int& error);

enum class ProxyAccess { NoProxy = 1, NamedProxy = 3 };
// What automatic discovery says for the URL; NoProxy here, always.
ProxyAccess proxyForUrl(const std::string& url, std::string& proxy);

// "host:port" out of "scheme://user:pw@host:port/path"; user and password
// decoded apart (empty when none).
std::string proxyAddressOf(const std::string& url, std::string& user, std::string& password);

} // namespace wyv::platform
