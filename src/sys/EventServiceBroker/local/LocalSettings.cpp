/*
 * Reads the numeric settings that decide where local clients connect. localClientPort and
 * listenOnAllAddresses ask numericSetting, which tries the environment variable, then the registry
 * value, and passes texts through parse. When no number comes back, the callers fall back to the
 * default port or to false.
 */
#include "sys/EventServiceBroker/local/LocalSettings.h"

#include "platform/registry/Registry.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"

#include <cstdlib>

namespace wyv {

namespace {

std::optional<uint32_t> parse(const std::string& text, const char* name)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Trailing characters, as in "5110x", are refused; an overflowing number comes back as the
    // largest value and fails the range test.
    if (text.empty() || end == text.c_str() || *end != '\0' || value > 0xFFFFFFFFull) {
        traceStream().setArea(0).setLevel(LOG_WARN)
            << "Setting " << name << " is not a number, ignored: " << text << CTraceStream::endLine;
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

std::optional<uint32_t> numericSetting(const char* environmentName, const char* registryName)
{
    // A non-empty variable decides alone: when its text is malformed, the registry is not
    // consulted.
    if (const char* value = std::getenv(environmentName); value && *value)
        return parse(value, environmentName);
    platform::CRegistryKey key;
    if (ConfigUtil::registryPath().empty() ||
        platform::CRegistryKey::open(ConfigUtil::registryRoot(), ConfigUtil::registryPath(), key) !=
            platform::RegistryStatus::Ok)
        return std::nullopt;
    platform::RegistryValue value;
    if (key.read(registryName, value) != platform::RegistryStatus::Ok)
        return std::nullopt;
    uint32_t number = 0;
    if (value.type == platform::RegistryType::Dword && value.asDword(number))
        return number;
    std::string text;
    if (value.asText(text))
        return parse(text, registryName);
    return std::nullopt;
}

uint16_t localClientPort()
{
    const std::optional<uint32_t> port = numericSetting("WYV_LOCAL_PORT", "LocalPort");
    // 70000 parses but exceeds 65535, so the default port is used.
    if (port && *port <= 0xFFFF)
        return static_cast<uint16_t>(*port);
    return DEFAULT_LOCAL_PORT;
}

bool listenOnAllAddresses()
{
    const std::optional<uint32_t> all = numericSetting("WYV_LISTEN_ALL", "ListenAllAddresses");
    return all && *all == 1;
}

} // namespace wyv
