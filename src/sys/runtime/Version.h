#pragma once
// What the running program reports about itself: its four-part file version
// (from the version data built into it) and a table of named version texts
// that others add to. allText() is the version information a link sends when
// it logs in: "IFVer=2.1;WyvVer=2.1.0.0".

#include "platform/sync/Lockable.h"
#include "sys/runtime/version/VersionData.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace wyv {

class CVersion {
public:
    static CVersion* instance();

    // Null data: no version information; the numbers then read 0xFFFF, the
    // failure is logged and "WyvVer" stays out of the table.
    explicit CVersion(const CVersionData* data);

    uint16_t getMajor() const;
    uint16_t getMinor() const;
    uint16_t getBuild() const;
    uint16_t getRevision() const;
    std::string versionText() const; // "2.1.0.0"

    void set(const std::string& key, const std::string& value);
    // key=value in byte order of the keys, joined by ";".
    std::string allText() const;

    // Full path of the running executable.
    static std::string moduleFileName();
    // The hardware address of the first network adapter that is not the
    // loopback, in 8 bytes (zero when there is none).
    const std::array<uint8_t, 8>& hardwareId() const { return m_hardwareId; }

private:
    bool m_hasData = false;
    uint32_t m_fileVersionMS = 0; // major << 16 | minor
    uint32_t m_fileVersionLS = 0; // build << 16 | revision
    std::array<uint8_t, 8> m_hardwareId{};
    mutable Mutex m_lock;
    std::map<std::string, std::string> m_table WYV_GUARDED_BY(m_lock);
};

} // namespace wyv
