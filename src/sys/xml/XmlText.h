#pragma once
// Conversions between Xerces' UTF-16 texts and the narrow UTF-8 texts the
// rest of the system uses, and the Xerces platform's process-wide start-up.

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

namespace wyv {

class CTraceStream;

// Holds one reference to the Xerces platform: the first one initialises it,
// the last one terminates it. Every Xerces user keeps one for as long as it
// holds Xerces objects. Thread-safe.
class CXmlPlatform {
public:
    CXmlPlatform();
    ~CXmlPlatform();
    CXmlPlatform(const CXmlPlatform&) = delete;
    CXmlPlatform& operator=(const CXmlPlatform&) = delete;
};

// UTF-8 text of a Xerces text; null gives an empty text.
std::string narrowText(const XMLCh* text);

// A Xerces text made from a UTF-8 text, released with the object.
class CXmlString {
public:
    explicit CXmlString(std::string_view text);
    ~CXmlString();
    CXmlString(const CXmlString&) = delete;
    CXmlString& operator=(const CXmlString&) = delete;
    const XMLCh* get() const { return m_text; }
    operator const XMLCh*() const { return m_text; } // NOLINT: used where Xerces wants XMLCh*

private:
    XMLCh* m_text = nullptr;
};

// Writes a Xerces text on the stream, transcoded.
CTraceStream& putXMLText(CTraceStream& stream, const XMLCh* text);

} // namespace wyv
