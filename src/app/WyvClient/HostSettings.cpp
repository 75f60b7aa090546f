#include "app/WyvClient/HostSettings.h"

#include "app/WyvClient/WyvClient.h"
#include "platform/registry/Registry.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <cstdlib>
#include <ios>

namespace wyv {

namespace {

using platform::CRegistryKey;
using platform::RegistryStatus;
using platform::RegistryValue;

// Numbers are read as 4 bytes whatever their type; texts up to 127 characters.
bool readNumber(const CRegistryKey& key, const char* name, uint32_t& out)
{
    RegistryValue value;
    return key.read(name, value) == RegistryStatus::Ok && value.asDword(out);
}

bool readText(const CRegistryKey& key, const char* name, std::string& out)
{
    RegistryValue value;
    if (key.read(name, value) != RegistryStatus::Ok)
        return false;
    std::string text = value.data;
    if (auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    if (text.size() > 127)
        text.resize(127);
    out = text;
    return true;
}

// A decimal number of at most `max`; false for anything else.
bool parseNumber(const char* text, uint32_t max, uint32_t& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*end != '\0' || errno != 0 || v > max || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    out = uint32_t(v);
    return true;
}

void readStore(CHostSettings& settings)
{
    CRegistryKey key;
    if (CRegistryKey::open(platform::RegistryHive::CurrentUser, HOST_REGISTRY_KEY, key) != RegistryStatus::Ok)
        return;
    std::string text;
    uint32_t number = 0;
    if (readText(key, "IPList", text)) {
        settings.ipListFile = text;
        WYV_TRACE(0, LOG_INFO) << "iplist = " << text << CTraceStream::endLine;
    }
    if (readNumber(key, "NoConnectionTimeout", number)) {
        settings.noConnectionTimeout = int32_t(number);
        WYV_TRACE(0, LOG_INFO) << "no conn timeout = " << int32_t(number) << CTraceStream::endLine;
    }
    if (readNumber(key, "ProxyEnable", number)) {
        WYV_TRACE(0, LOG_INFO) << "proxy enable = " << number << CTraceStream::endLine;
    }
    if (readText(key, "ProxyServer", text)) {
        WYV_TRACE(0, LOG_INFO) << "proxy server = " << text << CTraceStream::endLine;
    }
    // The level is set before its line, so the line follows the new filter.
    if (readNumber(key, "LogAreaMask", number)) {
        CTraceLog::startedInstance()->setAreaMask(number);
        WYV_TRACE(0, LOG_INFO) << "LogAreaMask = 0x" << std::hex << number << std::dec << CTraceStream::endLine;
    }
    if (readNumber(key, "LogLevel", number)) {
        CTraceLog::startedInstance()->setLevel(int32_t(number));
        WYV_TRACE(0, LOG_INFO) << "LogLevel = " << number << CTraceStream::endLine;
    }
    if (readNumber(key, "FileSize", number)) {
        CTraceLog::startedInstance()->setMaxFileSize(number);
        WYV_TRACE(0, LOG_INFO) << "FileSize = " << number << CTraceStream::endLine;
    }
    if (readNumber(key, "LocalPort", number)) {
        if (number <= 65535) {
            settings.localPort = uint16_t(number);
            settings.localPortSource = "registry value LocalPort";
        } else {
            WYV_TRACE(0, LOG_ERROR) << "LocalPort " << number << " is not a port; ignored." << CTraceStream::endLine;
        }
    }
    if (readNumber(key, "ListenAllAddresses", number))
        settings.listenAllAddresses = number != 0;
    if (readText(key, "DefaultServer", text))
        settings.defaultServer = text;
}

void readEnvironment(CHostSettings& settings)
{
    uint32_t number = 0;
    if (const char* port = std::getenv(PORT_VARIABLE); port && *port) {
        if (parseNumber(port, 65535, number)) {
            settings.localPort = uint16_t(number);
            settings.localPortSource = PORT_VARIABLE;
        } else {
            WYV_TRACE(0, LOG_ERROR) << PORT_VARIABLE << " \"" << port << "\" is not a port; ignored."
                                    << CTraceStream::endLine;
        }
    }
    if (const char* all = std::getenv(LISTEN_ALL_VARIABLE); all && *all)
        settings.listenAllAddresses = std::string(all) != "0";
}

} // namespace

void loadHostSettings(CHostSettings& settings)
{
    readStore(settings);
    readEnvironment(settings);
    WYV_TRACE(0x1000, LOG_INFO) << "Local port: " << uint32_t(settings.localPort) << " (from "
                                << settings.localPortSource << ")"
                                << (settings.listenAllAddresses ? ", on all addresses" : ", on 127.0.0.1")
                                << CTraceStream::endLine;
    WYV_TRACE(0x1000, LOG_INFO) << "Data folder: " << ConfigUtil::dataDirectory() << " (from "
                                << ConfigUtil::dataDirectorySource() << ")" << CTraceStream::endLine;
    WYV_TRACE(0x1000, LOG_INFO) << "Log folder: " << ConfigUtil::logDirectory() << " (from "
                                << ConfigUtil::logDirectorySource() << ")" << CTraceStream::endLine;
}

void CWyvClient::loadRegistrySettings() { loadHostSettings(m_settings); }

} // namespace wyv
