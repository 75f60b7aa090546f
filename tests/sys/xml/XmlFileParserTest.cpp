#include "sys/xml/XmlFileParser.h"

#include "tests/support/TraceCapture.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace wyv;
namespace fs = std::filesystem;

namespace {

fs::path freshFolder(const std::string& name)
{
    fs::path dir = fs::path(std::getenv("WYV_TEST_TMP")) / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& path, const std::string& text, mode_t mode = 0600)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string rootText(const CXmlFileParser& parser)
{
    return narrowText(parser.document()->getDocumentElement()->getTextContent());
}

} // namespace

TEST(XmlFileParser, ExternalEntitiesAndDtdsAreNeverRead)
{
    fs::path dir = freshFolder("xml-external");
    writeFile(dir / "secret.txt", "TOP-SECRET");
    writeFile(dir / "defs.dtd", "<!ENTITY fromdtd \"DTD-WAS-READ\">");
    const std::string secretUrl = "file://" + (dir / "secret.txt").string();
    writeFile(dir / "entity.xml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl + "\">]>\n<r>[&x;]</r>");
    writeFile(dir / "dtd.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"defs.dtd\">\n<r>[&fromdtd;]</r>");

    CXmlFileParser parser;
    ASSERT_EQ(parser.parseFile((dir / "entity.xml").string()), CXmlFileParser::Result::Parsed);
    EXPECT_EQ(rootText(parser), "[]");
    // Without its DTD the entity is unknown; whatever the parser answers, the DTD's text never shows.
    if (parser.parseFile((dir / "dtd.xml").string()) == CXmlFileParser::Result::Parsed) {
        EXPECT_EQ(rootText(parser).find("DTD-WAS-READ"), std::string::npos);
    }
}

TEST(XmlFileParser, EntityExpansionIsBounded)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        doc += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += "&a" + std::to_string(i - 1) + ";";
            return ten;
        }() + "\">\n";
    doc += "]>\n<r>&a9;</r>";
    test::CTraceCapture capture("xmlparser", LOG_DEBUG, 0xffffffffu);
    CXmlFileParser parser;
    EXPECT_EQ(parser.parseText(doc), CXmlFileParser::Result::Failed);
}

TEST(XmlFileParser, MissingBrokenAndParsedFiles)
{
    fs::path dir = freshFolder("xml-results");
    writeFile(dir / "good.xml", "<r/>");
    writeFile(dir / "bad.xml", "<r>");
    test::CTraceCapture capture("xmlparser", LOG_DEBUG, 0xffffffffu);
    CXmlFileParser parser;
    EXPECT_EQ(parser.parseFile((dir / "none.xml").string()), CXmlFileParser::Result::Missing);
    EXPECT_EQ(parser.parseFile((dir / "bad.xml").string()), CXmlFileParser::Result::Failed);
    EXPECT_EQ(parser.parseFile((dir / "good.xml").string()), CXmlFileParser::Result::Parsed);
}

TEST(XmlFileParser, ParseErrorIsLoggedWithItsLineInHex)
{
    std::string doc = "<r>\n";
    for (int i = 2; i < 12; ++i)
        doc += "<ok/>\n";
    doc += "<broken></r>\n"; // line 12
    test::CTraceCapture capture("xmlparser", LOG_DEBUG, 0xffffffffu);
    CXmlFileParser parser;
    EXPECT_EQ(parser.parseText(doc), CXmlFileParser::Result::Failed);
    std::string log = capture.text();
    EXPECT_NE(log.find("ERROR: Line: 0000000c: "), std::string::npos) << log;
}

TEST(XmlFileParser, DocumentsFromFilesOthersCanOpenAreMarkedShared)
{
    fs::path dir = freshFolder("xml-shared");
    struct Case {
        const char* name;
        mode_t mode;
        bool shared;
    } cases[] = {{"private.xml", 0600, false}, {"readable.xml", 0644, true}, {"groupwrite.xml", 0620, true}};
    CXmlFileParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, "<r><child/></r>", c.mode);
        EXPECT_EQ(isOwnerOnlyFile((dir / c.name).string()), !c.shared);
        ASSERT_EQ(parser.parseFile((dir / c.name).string()), CXmlFileParser::Result::Parsed);
        EXPECT_EQ(isSharedDocument(parser.document()->getDocumentElement()->getFirstChild()), c.shared);
    }
    ASSERT_EQ(parser.parseText("<r/>"), CXmlFileParser::Result::Parsed);
    EXPECT_FALSE(isSharedDocument(parser.document()));
}
