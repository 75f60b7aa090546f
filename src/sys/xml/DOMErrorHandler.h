#pragma once
// Error handler of every DOM parse: warnings and errors go to the trace log
// (area 0x1000) as "Line: <line as 8 hex digits>: <parser message>", and
// " (in <file>)" after it for a parse of a file.
// It throws nothing; what the parser does after a fatal error is its own rule.

#include <xercesc/sax/ErrorHandler.hpp>

#include <string>

namespace wyv {

class CDOMErrorHandler : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException& e) override;    // level 5
    void error(const xercesc::SAXParseException& e) override;      // level 7
    void fatalError(const xercesc::SAXParseException& e) override; // level 7
    void resetErrors() override {}
    // The file the next parse reads; empty for a text held in memory.
    void setSource(std::string path) { m_source = std::move(path); }

private:
    void report(int32_t level, const xercesc::SAXParseException& e) const;

    std::string m_source;
};

} // namespace wyv
