#pragma once
// What the start-up reports about the machine: the kernel's name, release,
// version and machine (uname).

#include <string>

namespace wyv {

class CSysInfo {
public:
    static CSysInfo* instance();
    // "<system> <release> build: <version> patch: <machine>".
    std::string osName() const;

private:
    CSysInfo();
    std::string m_system, m_release, m_version, m_machine;
};

} // namespace wyv
