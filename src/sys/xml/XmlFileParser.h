#pragma once
// DOM parse of one configuration or data file, with the settings every
// outside file gets: no validation, no external DTD, no external entity of
// any kind, and a bound on entity expansion. Parse messages go to the trace
// log through CDOMErrorHandler.
//
// A file that other users may read or write, or that another user owns, is
// marked on its document (isSharedDocument), so that readers of credentials
// can refuse them.

#include "sys/xml/DOMErrorHandler.h"
#include "sys/xml/XmlText.h"

#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace wyv {

class CXmlFileParser {
public:
    enum class Result { Parsed, Missing, Failed };

    CXmlFileParser();
    ~CXmlFileParser();
    CXmlFileParser(const CXmlFileParser&) = delete;
    CXmlFileParser& operator=(const CXmlFileParser&) = delete;

    // Parses the file; the document belongs to the parser and lives until the
    // next parse or the parser's end. Failed also covers a parse that
    // reported errors.
    Result parseFile(const std::string& path);
    // Parses a text held in memory (a document that no file shares).
    Result parseText(const std::string& text);
    xercesc::DOMDocument* document() const;

private:
    Result run(const std::string& path, const std::string* text);

    CXmlPlatform m_platform;
    CDOMErrorHandler m_errors;
    std::unique_ptr<xercesc::XercesDOMParser> m_parser;
};

// True when the node's document came from a file that is not private to this
// user (see above). Documents made in memory are private.
bool isSharedDocument(const xercesc::DOMNode* node);

// True when the file is owned by this user and gives no rights to others.
bool isOwnerOnlyFile(const std::string& path);

} // namespace wyv
