/*
 * Checks how the trace log's configuration is read from XML elements, dumped to the trace and
 * written back to a document. Each test gives the configuration a log of its own and looks at that
 * log's level, area mask and size limit, while the dumps go to the process's trace stream, where a
 * capture collects them. Making the tag names resets the size limit to 5000000, so a test that
 * wants another limit must set it after the elements have been read.
 */
#include "sys/command/TraceLogConfig.h"
#include "sys/trace/TraceLog.h"
#include "sys/xml/XmlFileParser.h"
#include "sys/xml/XmlText.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <fstream>
#include <sys/stat.h>

using namespace wyv;
using wyv::test::CTraceCapture;
using wyv::test::freshFolder;

namespace {

const char* const kHash = "0123456789abcdef0f1e2d3c4b5a6978";

// A log of its own, so that its notices stay out of the process's log.
struct COwnLog {
    COwnLog() { log.open(freshFolder("tracelog-config") + "/own.log"); }
    CTraceLog log;
    // Holds on to the log above it. Members are initialised in the order of their declaration, so
    // the log must stay declared first.
    CTraceLogConfig config{log};
};

xercesc::DOMElement* rootOf(CXmlFileParser& parser, const std::string& xml)
{
    EXPECT_EQ(parser.parseText(xml), CXmlFileParser::Result::Parsed) << xml;
    return parser.document()->getDocumentElement();
}

// Flattens the direct children into one string for comparison, such as "loglevel=3;". Only the
// first node inside a child is read, and an empty element gives "loglevel=;".
std::string childTexts(xercesc::DOMElement* root)
{
    std::string out;
    for (xercesc::DOMNode* c = root->getFirstChild(); c; c = c->getNextSibling()) {
        out += narrowText(c->getNodeName()) + "=";
        if (c->getFirstChild())
            out += narrowText(c->getFirstChild()->getNodeValue());
        out += ";";
    }
    return out;
}

} // namespace

TEST(TraceLogConfiguration, ElementsSetTheLogAndBadValuesChangeNothing)
{
    constexpr uint32_t kDefaultSize = 5000000; // set by making the tag names
    // A level or mask of 0 in a row is the fresh log's own value, so it shows that nothing was
    // changed. Masks follow the C prefixes: 0x1f is hexadecimal, and 010 is octal and gives 8.
    // 4294967296 is one more than 32 bits hold and is refused. A mask of -1 is refused too, but a
    // file size of -1 is taken as 0xFFFFFFFF. The channel element counts as taken although it
    // changes none of the three values.
    struct Case {
        const char* element;
        bool taken;
        int32_t level;
        uint32_t mask;
        uint32_t size;
    } const cases[] = {
        {"<loglevel>3</loglevel>", true, 3, 0, kDefaultSize},
        {"<loglevel> 7 </loglevel>", true, 7, 0, kDefaultSize},
        {"<loglevel>12</loglevel>", false, 0, 0, kDefaultSize},
        {"<loglevel>abc</loglevel>", false, 0, 0, kDefaultSize},
        {"<loglevel/>", false, 0, 0, kDefaultSize},
        {"<logmask>0x1f</logmask>", true, 0, 0x1f, kDefaultSize},
        {"<logmask>0xDFFFF7FF</logmask>", true, 0, 0xdffff7ff, kDefaultSize},
        {"<logmask>010</logmask>", true, 0, 8, kDefaultSize},
        {"<logmask>255</logmask>", true, 0, 255, kDefaultSize},
        {"<logmask>4294967296</logmask>", false, 0, 0, kDefaultSize},
        {"<logmask>-1</logmask>", false, 0, 0, kDefaultSize},
        {"<logmask>1x</logmask>", false, 0, 0, kDefaultSize},
        {"<filesize>777</filesize>", true, 0, 0, 777},
        {"<filesize>-1</filesize>", true, 0, 0, 0xFFFFFFFFu},
        {"<filesize>1e6</filesize>", false, 0, 0, kDefaultSize},
        {"<channel>any</channel>", true, 0, 0, kDefaultSize},
        {"<alert>text</alert>", false, 0, 0, kDefaultSize},
        {"<other>1</other>", false, 0, 0, kDefaultSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        COwnLog own;
        CXmlFileParser parser;
        // The element is wrapped in a parent because readChildren looks at the children of the
        // node it is given, not at the node itself.
        EXPECT_EQ(own.config.readChildren(rootOf(parser, std::string("<c>") + c.element + "</c>"), nullptr), c.taken);
        EXPECT_EQ(own.log.getLevel(), c.level);
        EXPECT_EQ(own.log.getAreaMask(), c.mask);
        EXPECT_EQ(own.log.getMaxFileSize(), c.size);
        // The count of tag name users must be back at zero after every walk, also when the value
        // was refused.
        EXPECT_EQ(own.config.tagNameUsers(), 0);
    }
}

TEST(TraceLogConfiguration, DumpEndsWithTheAlertingLine)
{
    CTraceCapture capture("tracelog-config-dump");
    COwnLog own;
    // An unusual number that serves as a marker for the size line of each dump.
    own.log.setMaxFileSize(777);
    traceStream().setLevel(LOG_INFO);
    own.config.dump();
    CXmlFileParser parser;
    EXPECT_TRUE(own.config.readChildren(rootOf(parser, "<c><alert serveraddress=\"10.0.0.1\"/></c>"), nullptr));
    // Needed a second time: reading the element made the tag names, which set the limit back to
    // 5000000, and the search for the second size line would fail.
    own.log.setMaxFileSize(777);
    traceStream().setLevel(LOG_INFO);
    own.config.dump();
    // Each dump: the log's settings, then the alerting line.
    std::string log = capture.settle();
    // Each search starts at the hit before it, and a search that starts at npos finds nothing. A
    // missing or misplaced line therefore carries through to the last result, and one check on it
    // covers all four lines and their order.
    size_t first = log.find("INFO: max log size : 777\r\n");
    size_t none = log.find("WARN: e-mail: none, alerts will be ignored\r\n", first);
    size_t second = log.find("INFO: max log size : 777\r\n", none);
    // The element has no hash attribute, yet the mask is shown, because reading an element sets
    // the hash bytes in any case.
    size_t alert = log.find("INFO: alerting: adminsvr[10.0.0.1], md5[********]\r\n", second);
    EXPECT_NE(alert, std::string::npos) << log;
    EXPECT_LT(none, second) << log;
}

TEST(TraceLogConfiguration, AlertCredentialsComeOnlyFromAFileOfThisUserAlone)
{
    std::string path = freshFolder("tracelog-alert") + "/WyvClient.xml";
    std::ofstream(path) << "<configuration><loglevel>5</loglevel><filesize>1000000</filesize>"
                        << "<alert serveraddress=\"adm.example:80\" MD5Hash=\"" << kHash << "\"/></configuration>";
    // The hash bytes are always set (zeros when refused), so the dump masks
    // them either way; a refused hash shows as the warning.
    struct Case {
        mode_t mode;
        bool refused;
    } const cases[] = {{0600, false}, {0644, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ::chmod(path.c_str(), c.mode);
        CTraceCapture capture("tracelog-alert-dump");
        COwnLog own;
        CXmlFileParser parser;
        ASSERT_EQ(parser.parseFile(path), CXmlFileParser::Result::Parsed);
        // True in both cases: a refused credential does not make the read fail, since the other
        // elements are still taken.
        EXPECT_TRUE(own.config.readChildren(parser.document()->getDocumentElement(), nullptr));
        EXPECT_EQ(own.log.getLevel(), LOG_WARN);
        // The file's own size wins over the default, because the tag names are made before the
        // elements are applied.
        EXPECT_EQ(own.log.getMaxFileSize(), 1000000u);
        traceStream().setLevel(LOG_INFO);
        own.config.dump();
        std::string log = capture.settle();
        EXPECT_EQ(log.find("WARN: Credentials ignored") != std::string::npos, c.refused) << log;
        size_t size = log.find("INFO: max log size : 1000000\r\n");
        size_t alert = log.find("INFO: alerting: adminsvr[adm.example:80], md5[********]\r\n");
        EXPECT_NE(alert, std::string::npos) << log;
        // If the size line were missing, its position would be npos, the largest value, and this
        // check would fail as well.
        EXPECT_LT(size, alert); // the alerting line follows the size line
        EXPECT_EQ(log.find(kHash), std::string::npos);
    }
}

TEST(TraceLogConfiguration, WritesItsValuesBackButNeverTheAlert)
{
    COwnLog own;
    // Written back as the number 3, while the mask set below is written in hexadecimal with its 0x
    // prefix.
    own.log.setLevel(LOG_INFO_ADM);
    own.log.setAreaMask(0x1f);
    CXmlFileParser parser;
    // The "?" texts are there to be replaced. The last loglevel has no text inside and must stay
    // empty, and the text of the alert element must survive untouched.
    xercesc::DOMElement* root = rootOf(parser,
                                       "<c><logmask>?</logmask><loglevel>?</loglevel><filesize>?</filesize>"
                                       "<alert serveraddress=\"a\">keep</alert><channel>x</channel><loglevel/></c>");
    EXPECT_FALSE(own.config.writeChildren(root, nullptr)); // "channel" and the empty element are not written
    // Making the tag names for the walk sets the size limit as well.
    EXPECT_EQ(childTexts(root), "logmask=0x1f;loglevel=3;filesize=5000000;alert=keep;channel=x;loglevel=;");
}
