#pragma once
// The command that would report a problem to the administration server
// through the "alerter" program. The MD5 hash is a credential: it is handed to
// the program on its standard input (the argument "-md5 -"), and appears in no
// description, trace line or command line.

#include "sys/command/Command.h"

#include <array>
#include <cstdint>

namespace wyv {

using MD5Hash = std::array<uint8_t, 16>;

class CAlertCommand : public CBatchCommand {
public:
    // Shown wherever the hash would be.
    static constexpr const char* kHashMask = "********";

    // The program "alerter", run in the data directory (see CBatchCommand) or
    // in the given one.
    CAlertCommand();
    explicit CAlertCommand(std::string directory);

    // Double quotes become apostrophes and a trailing CR LF is removed.
    void setServerAddress(std::string_view address);
    // Kept as 32 lower-case hexadecimal digits.
    void setMD5Hash(const MD5Hash& hash);

    const std::string& serverAddress() const { return m_serverAddress; }
    bool hasMD5Hash() const { return !m_md5Text.empty(); }

    // "adminsvr[<address>], md5[<mask when a hash is set>]"
    std::string describe() const override;
    bool execute() override;

private:
    std::string m_serverAddress;
    std::string m_md5Text;
    // Never set by anything yet; the program receives them empty.
    std::string m_serverName;
    std::string m_serviceName;
    std::string m_alertText;
    int32_t m_alertLevel = 0;
};

} // namespace wyv
