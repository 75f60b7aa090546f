#include "sys/runtime/Version.h"

#include "platform/folders/Folders.h"
#include "sys/error/WyvException.h"
#include "sys/trace/TraceStream.h"

#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace wyv {

namespace {

std::array<uint8_t, 8> firstAdapterAddress()
{
    std::array<uint8_t, 8> id{};
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return id;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        std::memcpy(id.data(), ll->sll_addr, std::min<size_t>(id.size(), sizeof ll->sll_addr));
        break;
    }
    ::freeifaddrs(list);
    return id;
}

} // namespace

CVersion* CVersion::instance()
{
    static CVersion* version = new CVersion(programVersionData());
    return version;
}

CVersion::CVersion(const CVersionData* data)
{
    try {
        std::string path = moduleFileName();
        if (!data)
            throw CWyvException("No version information available for: " + path);
        m_fileVersionMS = (uint32_t{data->major} << 16) | data->minor;
        m_fileVersionLS = (uint32_t{data->build} << 16) | data->revision;
        m_hasData = true;
        set("WyvVer", versionText());
        m_hardwareId = firstAdapterAddress();
    } catch (const CWyvException& e) {
        traceStream() << "Failed to load version information. Error: " << e.fullText() << CTraceStream::endLine;
    }
}

uint16_t CVersion::getMajor() const { return m_hasData ? static_cast<uint16_t>(m_fileVersionMS >> 16) : 0xFFFF; }
uint16_t CVersion::getMinor() const { return m_hasData ? static_cast<uint16_t>(m_fileVersionMS & 0xFFFF) : 0xFFFF; }
uint16_t CVersion::getBuild() const { return m_hasData ? static_cast<uint16_t>(m_fileVersionLS >> 16) : 0xFFFF; }
uint16_t CVersion::getRevision() const { return m_hasData ? static_cast<uint16_t>(m_fileVersionLS & 0xFFFF) : 0xFFFF; }

std::string CVersion::versionText() const
{
    return std::to_string(getMajor()) + "." + std::to_string(getMinor()) + "." + std::to_string(getBuild()) + "." +
           std::to_string(getRevision());
}

void CVersion::set(const std::string& key, const std::string& value)
{
    LockGuard g(m_lock);
    m_table[key] = value;
}

std::string CVersion::allText() const
{
    LockGuard g(m_lock);
    std::string out;
    for (const auto& [key, value] : m_table) {
        if (!out.empty())
            out += ';';
        out.append(key).append("=").append(value);
    }
    return out;
}

std::string CVersion::moduleFileName() { return platform::programPath(); }

} // namespace wyv
