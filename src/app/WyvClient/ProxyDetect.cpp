// Which HTTP proxy, if any, leads to the server in use.
#include "app/WyvClient/HostLinks.h"
#include "app/WyvClient/ProxyDetect.h"
#include "app/WyvClient/WyvClient.h"

#include "platform/proxyconfig/ProxyConfig.h"
#include "sys/connection/ConnectionManager.h"
#include "sys/trace/TraceStream.h"

#include <cctype>

namespace wyv {

namespace {

// The text after "key" up to the next ";" or the end; empty when absent.
std::string entryOf(const std::string& list, const std::string& key)
{
    auto at = list.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    return list.substr(at, list.find(';', at) - at);
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool bypassListNames(const std::string& bypass, const std::string& host)
{
    if (host.empty())
        return false;
    const std::string h = lower(host);
    std::string token;
    auto matches = [&](std::string t) {
        if (t.empty())
            return false;
        if (t == "*")
            return true;
        if (t.rfind("*.", 0) == 0)
            t = t.substr(1);
        if (t[0] == '.')
            return h.size() > t.size() && h.compare(h.size() - t.size(), t.size(), t) == 0;
        return h == t;
    };
    for (char c : bypass + ";") {
        if (c == ';' || c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (matches(lower(token)))
                return true;
            token.clear();
        } else {
            token += c;
        }
    }
    return false;
}

CProxyChoice chooseProxy(const platform::CUserProxyConfig& config, const std::string& host, uint16_t port,
                         const std::string& defaultServer)
{
    CProxyChoice choice;
    if (config.autoDetect || !config.autoConfigUrl.empty()) {
        const std::string url = std::string(port == 443 ? "https://" : "http://") + host;
        std::string proxy;
        if (platform::proxyForUrl(url, proxy) == platform::ProxyAccess::NamedProxy)
            choice.proxy = proxy;
        else {
            WYV_TRACE(0, LOG_INFO) << "No proxy server defined. Direct connection will be used."
                                   << CTraceStream::endLine;
        }
        return choice;
    }
    if (bypassListNames(config.bypass, defaultServer.empty() ? host : defaultServer)) {
        WYV_TRACE(0, LOG_INFO) << "Bypassing proxy server. Direct connection will be attempted..."
                               << CTraceStream::endLine;
        choice.bypassed = true;
        return choice;
    }
    const std::string& list = config.proxy;
    if (list.empty())
        return choice;
    if (port == 443 && list.find("https=") != std::string::npos) {
        choice.proxy = entryOf(list, "https=");
        WYV_TRACE(0, LOG_INFO) << "Using https proxy server: " << choice.proxy << CTraceStream::endLine;
    }
    if (choice.proxy.empty() && list.find("http=") != std::string::npos) {
        choice.proxy = entryOf(list, "http=");
        WYV_TRACE(0, LOG_INFO) << "Using http proxy server: " << choice.proxy << CTraceStream::endLine;
    }
    if (choice.proxy.empty() && list.find('=') == std::string::npos) {
        choice.proxy = list;
        WYV_TRACE(0, LOG_INFO) << "Using global proxy server: " << choice.proxy << CTraceStream::endLine;
    }
    return choice;
}

void CWyvClient::detectProxy(const std::string& host, uint16_t port)
{
    platform::CUserProxyConfig config;
    int error = 0;
    if (!platform::readUserProxyConfig(config, error)) {
        WYV_TRACE(0, LOG_ERROR) << "WinHttpGetIEProxyConfigForCurrentUser Failed when getting proxy info. LastError="
                                << error << CTraceStream::endLine;
        return;
    }
    CProxyChoice choice = chooseProxy(config, host, port, m_settings.defaultServer);
    if (choice.bypassed)
        return;
    if (choice.proxy.empty()) {
        WYV_TRACE(0, LOG_INFO) << "No proxy server detected." << CTraceStream::endLine;
        return;
    }
    CConnectionManager& manager = m_links->connections();
    if (manager.findProxyFor("*.*.*.*"))
        return; // the configuration's proxy stays
    manager.addProxy("*.*.*.*", choice.proxy, config.user, config.password);
    if (manager.findProxyFor("*.*.*.*")) {
        WYV_TRACE(0, LOG_INFO) << "Proxy has been added " << choice.proxy << CTraceStream::endLine;
    }
}

} // namespace wyv
