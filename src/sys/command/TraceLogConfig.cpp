#include "sys/command/TraceLogConfig.h"

#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "sys/xml/XmlText.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace wyv {

namespace {

std::string hexText(uint32_t value)
{
    std::ostringstream s;
    s << std::hex << value;
    return s.str();
}

bool isTag(const xercesc::DOMElement* element, const XMLCh* tag)
{
    return xercesc::XMLString::equals(element->getTagName(), tag);
}

// A decimal number as the XML library reads it (blanks around it allowed).
std::optional<int32_t> decimalValue(const XMLCh* text)
{
    try {
        return xercesc::XMLString::parseInt(text);
    } catch (const xercesc::XMLException&) {
        return std::nullopt;
    }
}

// An unsigned 32-bit number with the base its prefix gives ("0x" hex, "0" octal).
std::optional<uint32_t> maskValue(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, 0);
    if (end == begin || errno == ERANGE || v > 0xFFFFFFFFull || text.find('-') != std::string::npos)
        return std::nullopt;
    while (*end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

} // namespace

struct CTraceLogConfig::Tags {
    CXmlPlatform platform; // first in, last out
    CXmlString channel{"channel"}, alert{"alert"}, loglevel{"loglevel"}, logmask{"logmask"}, filesize{"filesize"};
};

CTraceLogConfig::CTraceLogConfig() : CTraceLogConfig(*CTraceLog::instance()) {}
CTraceLogConfig::CTraceLogConfig(CTraceLog& log) : m_log(log) {}
CTraceLogConfig::~CTraceLogConfig() = default;

void CTraceLogConfig::dump()
{
    m_log.dump();
    LockGuard g(m_alertLock);
    m_alert.dump(traceStream());
}

int CTraceLogConfig::createTagNames()
{
    m_log.setMaxFileSize(5000000);
    if (!m_tags)
        m_tags = std::make_unique<Tags>();
    return 0;
}

int CTraceLogConfig::releaseTagNames()
{
    m_tags.reset();
    return 0;
}

bool CTraceLogConfig::readElement(xercesc::DOMElement* element, void*)
{
    const Tags* t = m_tags.get();
    if (!element || !t)
        return false;
    xercesc::DOMNode* first = element->getFirstChild();
    if (!first) {
        if (!isTag(element, t->alert))
            return false;
        LockGuard g(m_alertLock);
        return m_alert.readAlertElement(*element);
    }
    const XMLCh* text = first->getNodeValue();
    CTraceLog::CConfiguredSettings settings;
    if (isTag(element, t->channel)) {
        return true;
    } else if (isTag(element, t->loglevel)) {
        settings.level = decimalValue(text);
        if (!settings.level || *settings.level < LOG_DEBUG || *settings.level > LOG_OFF)
            return false;
    } else if (isTag(element, t->logmask)) {
        settings.areaMask = maskValue(narrowText(text));
        if (!settings.areaMask)
            return false;
    } else if (isTag(element, t->filesize)) {
        // As the library reads it: a negative size wraps to "no limit".
        if (auto size = decimalValue(text))
            settings.maxFileSize = static_cast<uint32_t>(*size);
        else
            return false;
    } else {
        return false;
    }
    m_log.applyConfiguredSettings(settings);
    return true;
}

bool CTraceLogConfig::writeElement(xercesc::DOMElement* element, void*)
{
    const Tags* t = m_tags.get();
    if (!element || !t)
        return false;
    if (isTag(element, t->alert))
        return true; // its settings hold credentials: never written back
    xercesc::DOMNode* first = element->getFirstChild();
    if (!first)
        return false;
    std::string text;
    if (isTag(element, t->logmask))
        text = "0x" + hexText(m_log.getAreaMask());
    else if (isTag(element, t->loglevel))
        text = std::to_string(m_log.getLevel());
    else if (isTag(element, t->filesize))
        text = std::to_string(m_log.getMaxFileSize());
    else
        return false;
    first->setNodeValue(CXmlString(text));
    return true;
}

} // namespace wyv
