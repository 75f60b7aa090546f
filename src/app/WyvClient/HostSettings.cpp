#include "app/WyvClient/HostSettings.h"

#include "app/WyvClient/WyvClient.h"
#include "platform/registry/Registry.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <cstdlib>
#include <ios>
#include <sstream>

namespace wyv {

namespace {

using platform::CRegistryKey;
using platform::RegistryStatus;
using platform::RegistryValue;

const char* typeName(platform::RegistryType type)
{
    switch (type) {
        case platform::RegistryType::String: return "text (REG_SZ)";
        case platform::RegistryType::ExpandString: return "expandable text (REG_EXPAND_SZ)";
        case platform::RegistryType::Binary: return "binary (REG_BINARY)";
        case platform::RegistryType::Dword: return "number (REG_DWORD)";
    }
    return "of an unknown type";
}

// What a value of the wrong type holds, as far as it helps to find it.
std::string shownContent(const RegistryValue& value)
{
    uint32_t number = 0;
    std::string text;
    if (value.type == platform::RegistryType::Dword && value.asDword(number))
        return std::to_string(number);
    if (value.asText(text) && text.size() <= 64) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20)
                return std::to_string(value.data.size()) + " bytes";
        return "\"" + text + "\"";
    }
    return std::to_string(value.data.size()) + " bytes";
}

// A value of another type than the setting takes is named, in words, and
// passed over: its bytes read as the other type would be nonsense.
void wrongType(const char* name, const RegistryValue& value, const char* expected, const std::string& instead)
{
    WYV_TRACE(0, LOG_ERROR) << "Registry value " << name << " of HKEY_CURRENT_USER\\" << HOST_REGISTRY_KEY << " is "
                            << typeName(value.type) << " " << shownContent(value) << ", not " << expected
                            << "; ignored: " << instead << "." << CTraceStream::endLine;
}

// A DWORD value; a value of another type is named and passed over.
bool readNumber(const CRegistryKey& key, const char* name, uint32_t& out, const std::string& instead)
{
    RegistryValue value;
    if (key.read(name, value) != RegistryStatus::Ok)
        return false;
    if (value.type != platform::RegistryType::Dword || !value.asDword(out)) {
        wrongType(name, value, "a number (REG_DWORD)", instead);
        return false;
    }
    return true;
}

// A text value (plain or expandable, unexpanded) of up to 127 characters.
bool readText(const CRegistryKey& key, const char* name, std::string& out, const std::string& instead)
{
    RegistryValue value;
    if (key.read(name, value) != RegistryStatus::Ok)
        return false;
    if (value.type != platform::RegistryType::String && value.type != platform::RegistryType::ExpandString) {
        wrongType(name, value, "text (REG_SZ)", instead);
        return false;
    }
    std::string text = value.data;
    if (auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    if (text.size() > 127)
        text.resize(127);
    out = text;
    return true;
}

std::string used(const std::string& value) { return value + " is used instead"; }
std::string used(uint32_t value, const char* unit = "") { return used(std::to_string(value) + unit); }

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
    CTraceLog* log = CTraceLog::startedInstance();
    if (readText(key, "IPList", text, used(settings.ipListFile))) {
        settings.ipListFile = text;
        WYV_TRACE(0, LOG_INFO) << "iplist = " << text << CTraceStream::endLine;
    }
    if (readNumber(key, "NoConnectionTimeout", number, used(uint32_t(settings.noConnectionTimeout), " s"))) {
        settings.noConnectionTimeout = int32_t(number);
        WYV_TRACE(0, LOG_INFO) << "no conn timeout = " << int32_t(number) << CTraceStream::endLine;
    }
    if (readNumber(key, "ProxyEnable", number, "it is only logged")) {
        WYV_TRACE(0, LOG_INFO) << "proxy enable = " << number << CTraceStream::endLine;
    }
    if (readText(key, "ProxyServer", text, "it is only logged")) {
        WYV_TRACE(0, LOG_INFO) << "proxy server = " << text << CTraceStream::endLine;
    }
    // The level is set before its line, so the line follows the new filter.
    std::ostringstream mask;
    mask << "0x" << std::hex << log->getAreaMask();
    if (readNumber(key, "LogAreaMask", number, used(mask.str()))) {
        log->setAreaMask(number);
        WYV_TRACE(0, LOG_INFO) << "LogAreaMask = 0x" << std::hex << number << std::dec << CTraceStream::endLine;
    }
    if (readNumber(key, "LogLevel", number, used(uint32_t(log->getLevel())))) {
        log->setLevel(int32_t(number));
        WYV_TRACE(0, LOG_INFO) << "LogLevel = " << number << CTraceStream::endLine;
    }
    if (readNumber(key, "FileSize", number, used(log->getMaxFileSize(), " bytes"))) {
        log->setMaxFileSize(number);
        WYV_TRACE(0, LOG_INFO) << "FileSize = " << number << CTraceStream::endLine;
    }
    // The variable outranks the value: a value passed over names the port the variable gives.
    uint32_t fromVariable = 0;
    const std::string portInstead = parseNumber(std::getenv(PORT_VARIABLE), 65535, fromVariable)
                                        ? used("port " + std::to_string(fromVariable) + " (from " + PORT_VARIABLE + ")")
                                        : used("port " + std::to_string(settings.localPort));
    if (readNumber(key, "LocalPort", number, portInstead)) {
        if (number <= 65535) {
            settings.localPort = uint16_t(number);
            settings.localPortSource = "registry value LocalPort";
        } else {
            WYV_TRACE(0, LOG_ERROR) << "LocalPort " << number << " is not a port; ignored: " << portInstead << "."
                                    << CTraceStream::endLine;
        }
    }
    if (readNumber(key, "ListenAllAddresses", number, used(settings.listenAllAddresses ? 1 : 0)))
        settings.listenAllAddresses = number != 0;
    if (readText(key, "DefaultServer", text, used("the server in use")))
        settings.defaultServer = text;
    // The folders were taken before the log started, a value of another
    // type passed over without a word then; it is named now.
    readText(
        key, "DataDirectory", text,
        used("the data folder " + ConfigUtil::dataDirectory() + " (from " + ConfigUtil::dataDirectorySource() + ")"));
    readText(key, "LogDirectory", text,
             used("the log folder " + ConfigUtil::logDirectory() + " (from " + ConfigUtil::logDirectorySource() + ")"));
}

void readEnvironment(CHostSettings& settings)
{
    uint32_t number = 0;
    if (const char* port = std::getenv(PORT_VARIABLE); port && *port) {
        if (parseNumber(port, 65535, number)) {
            settings.localPort = uint16_t(number);
            settings.localPortSource = PORT_VARIABLE;
        } else {
            WYV_TRACE(0, LOG_ERROR) << PORT_VARIABLE << " \"" << port << "\" is not a port; ignored: "
                                    << used("port " + std::to_string(settings.localPort) + " (from " +
                                            settings.localPortSource + ")")
                                    << "." << CTraceStream::endLine;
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
