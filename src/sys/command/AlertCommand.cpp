/*
 * Collects an address and a hash through setters that normalise them, then has execute turn them
 * into the alerter program's arguments and standard input before CBatchCommand runs it.
 */
#include "sys/command/AlertCommand.h"

#include <algorithm>

namespace wyv {

CAlertCommand::CAlertCommand() { setFile("alerter"); }

CAlertCommand::CAlertCommand(std::string directory) : CBatchCommand(std::move(directory)) { setFile("alerter"); }

void CAlertCommand::setServerAddress(std::string_view address)
{
    std::string clean(address);
    std::replace(clean.begin(), clean.end(), '"', '\'');
    if (clean.size() >= 2 && clean.compare(clean.size() - 2, 2, "\r\n") == 0)
        clean.resize(clean.size() - 2);
    m_serverAddress = std::move(clean);
}

void CAlertCommand::setMD5Hash(const MD5Hash& hash)
{
    static const char digits[] = "0123456789abcdef";
    // Clearing first lets a second call replace the hash. The high half of a byte comes first, so
    // 0x3A gives "3a".
    m_md5Text.clear();
    for (uint8_t b : hash) {
        m_md5Text += digits[b >> 4];
        m_md5Text += digits[b & 0xF];
    }
}

std::string CAlertCommand::describe() const
{
    return "adminsvr[" + m_serverAddress + "], md5[" + (hasMD5Hash() ? kHashMask : "") + "]";
}

bool CAlertCommand::execute()
{
    setArguments({"-s", m_serverAddress, "-md5", "-", "-alert", "time=now", "svr=" + m_serverName,
                  "svc=" + m_serviceName, "loglevel=" + std::to_string(m_alertLevel), "text=" + m_alertText});
    // Without a hash the program is given just an empty line.
    setStandardInput(m_md5Text + "\n");
    return CBatchCommand::execute();
}

} // namespace wyv
