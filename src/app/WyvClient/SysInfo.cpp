/*
 * Reads the kernel's identity once, at the first instance call, and formats it on request.
 */
#include "app/WyvClient/SysInfo.h"

#include <sys/utsname.h>

namespace wyv {

CSysInfo::CSysInfo()
{
    struct utsname u {};
    if (::uname(&u) == 0) {
        m_system = u.sysname;
        m_release = u.release;
        m_version = u.version;
        m_machine = u.machine;
    } else {
        // The other three stay empty, so osName still returns its fixed words around them.
        m_system = "Unknown";
    }
}

CSysInfo* CSysInfo::instance()
{
    static CSysInfo* info = new CSysInfo;
    return info;
}

std::string CSysInfo::osName() const
{
    return m_system + " " + m_release + " build: " + m_version + " patch: " + m_machine;
}

} // namespace wyv
