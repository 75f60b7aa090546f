#include "sys/command/XMLConnection.h"

#include "platform/text/Hex.h"
#include "sys/trace/TraceStream.h"
#include "sys/xml/XmlFileParser.h"
#include "sys/xml/XmlText.h"

#include <algorithm>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

namespace wyv {

using namespace xercesc;

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the attribute's text into field when the element carries it.
bool readAttribute(const DOMElement& element, const char* name, std::string& field)
{
    const DOMAttr* attribute = element.getAttributeNode(CXmlString(name));
    if (!attribute)
        return false;
    field = narrowText(attribute->getValue());
    return true;
}
} // namespace

MD5Hash XMLConnection::parseMD5Hash(std::string_view text)
{
    MD5Hash hash{};
    size_t pos = 0;
    auto nextDigit = [&](int& value) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            return false;
        value = std::max(0, hexDigitValue(text[pos++])); // a stray character reads as 0
        return true;
    };
    for (uint8_t& byte : hash) {
        int high = 0, low = 0;
        if (!nextDigit(high))
            break;
        bool more = nextDigit(low);
        byte = static_cast<uint8_t>(high * 16 + low);
        if (!more)
            break;
    }
    return hash;
}

void XMLConnection::read(const DOMElement& element)
{
    const DOMNamedNodeMap* attributes = element.getAttributes();
    if (!attributes || attributes->getLength() == 0)
        return;
    readAttribute(element, "serveraddress", m_serverAddress);
    readAttribute(element, "loginID", m_loginId);

    std::string password, hashText;
    bool hasPassword = readAttribute(element, "password", password);
    bool hasHash = readAttribute(element, "MD5Hash", hashText);
    if ((hasPassword || hasHash) && isSharedDocument(&element)) {
        traceStream().setArea(0).setLevel(LOG_WARN)
            << "Credentials ignored: the configuration file is open to other users" << CTraceStream::endLine;
        return;
    }
    if (hasPassword)
        m_password = std::move(password);
    if (hasHash)
        m_md5Hash = parseMD5Hash(hashText);
}

} // namespace wyv
