#pragma once
// Connection settings read from the attributes of one configuration element:
// "serveraddress", "loginID", "password" and "MD5Hash". The password and the
// hash are credentials: nothing here writes them to a log, and they are taken
// only from a document that is private to this user (a configuration file
// that others can read gives them up, with a warning).

#include "sys/command/AlertCommand.h"
#include "sys/smartptr/RefCounter.h"

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace wyv {

class XMLConnection : public virtual CRefCounter {
public:
    // Takes the attributes the element carries; absent ones leave their field
    // as it was, and an element without attributes changes nothing.
    void read(const xercesc::DOMElement& element);

    std::string getServerAddress() const { return m_serverAddress; }
    std::string getLoginId() const { return m_loginId; }
    std::string getPassword() const { return m_password; }
    MD5Hash getMD5Hash() const { return m_md5Hash; }

    // 16 bytes from pairs of hexadecimal digits; blanks between digits are
    // skipped, other characters count as 0, bytes the text does not reach stay 0.
    static MD5Hash parseMD5Hash(std::string_view text);

private:
    std::string m_serverAddress;
    std::string m_loginId;
    std::string m_password;
    MD5Hash m_md5Hash{};
};

} // namespace wyv
