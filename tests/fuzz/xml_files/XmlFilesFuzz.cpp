// The XML files the system reads, through the file parser each reader uses:
// byte 0 picks the reader, the rest is the file.
//   0 the time-zone database: every zone it names is loaded and converts
//   1 the trace log's settings (with its alert element): read, then written
//     back into the document and dumped
//   2 the alert settings of one element, then dumped
//   3 connection settings of one element
// Readers refuse what they cannot take; none may throw or crash.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "sys/command/AlertSettings.h"
#include "sys/command/TraceLogConfig.h"
#include "sys/command/XMLConnection.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "sys/tz/TZDB.h"
#include "sys/xml/XmlFileParser.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace wyv;

namespace {

// Every <tzid> text of the input, as the database will look them up.
std::vector<std::string> zoneNames(const std::string& text)
{
    std::vector<std::string> names = {"UTC", "Australia/Sydney"};
    for (size_t at = 0; (at = text.find("<tzid>", at)) != std::string::npos && names.size() < 16;) {
        at += 6;
        size_t end = text.find("</tzid>", at);
        if (end == std::string::npos)
            break;
        names.push_back(text.substr(at, end - at));
    }
    return names;
}

void timeZoneDatabase(const std::string& text)
{
    static const std::string folder = fuzz::tempFolder();
    fuzz::writeFile(folder + "/" + CTZDB::kFileName, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    CTZDB db(folder, [] { return int64_t(1700000000); });
    for (const std::string& name : zoneNames(text)) {
        LSmartPointer<CTimezone> zone = db.findTimezone(name);
        if (!zone)
            continue;
        for (int64_t t : {int64_t(0), int64_t(1700000000), int64_t(-2208988800), int64_t(4102444800)}) {
            (void)zone->toLocalTime(t);
            (void)zone->toUtcTime(t);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Held for the whole run: initialising Xerces costs more than a parse.
    static CXmlPlatform platform;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 4 == 0) {
        timeZoneDatabase(text);
        return 0;
    }
    CXmlFileParser parser;
    if (parser.parseText(text) != CXmlFileParser::Result::Parsed)
        return 0;
    xercesc::DOMElement* root = parser.document()->getDocumentElement();
    if (!root)
        return 0;
    switch (data[0] % 4) {
        case 1: {
            CTraceLog log;
            CTraceLogConfig config(log);
            config.readChildren(root, nullptr);
            config.writeChildren(root, nullptr);
            config.dump();
            break;
        }
        case 2: {
            CAlertSettings settings(fuzz::tempFolder());
            settings.readAlertElement(*root);
            settings.dump(traceStream().setArea(0).setLevel(LOG_INFO));
            break;
        }
        default: {
            LSmartPointer<XMLConnection> connection(new XMLConnection);
            connection->read(*root);
            (void)connection->getServerAddress();
            (void)XMLConnection::parseMD5Hash(connection->getLoginId());
            break;
        }
    }
    return 0;
}
