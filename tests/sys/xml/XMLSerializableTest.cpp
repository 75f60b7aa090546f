#include "sys/xml/XMLSerializable.h"
#include "sys/xml/XmlFileParser.h"

#include "tests/support/TraceCapture.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace wyv;

namespace {

// Takes "a" and "b" and records the order of the calls it sees.
class CRecorder : public XMLSerializable {
public:
    void dump() override {}
    int createTagNames() override
    {
        calls.push_back("create");
        return 0;
    }
    int releaseTagNames() override
    {
        calls.push_back("release");
        return 0;
    }
    bool readElement(xercesc::DOMElement* e, void*) override { return take("read", e); }
    bool writeElement(xercesc::DOMElement* e, void*) override { return take("write", e); }

    std::vector<std::string> calls;

private:
    bool take(const char* what, xercesc::DOMElement* e)
    {
        std::string name = narrowText(e->getTagName());
        calls.push_back(what + (" " + name));
        return name == "a" || name == "b";
    }
};

} // namespace

TEST(XMLSerializable, NestedUsersShareOneSetOfTagNames)
{
    LSmartPointer<CRecorder> r(new CRecorder);
    r->beginRead();
    r->beginWrite();
    EXPECT_EQ(r->endWrite(), 1); // one user left
    EXPECT_EQ(r->calls, (std::vector<std::string>{"create", "create"}));
    r->endRead();
    EXPECT_EQ(r->calls, (std::vector<std::string>{"create", "create", "release"}));
    EXPECT_EQ(r->tagNameUsers(), 0);
}

TEST(XMLSerializable, ChildWalkVisitsElementsOnlyAndReportsWhatItCouldNotTake)
{
    CXmlFileParser parser;
    ASSERT_EQ(parser.parseText("<cfg>text<a/><!-- note --><zz/><b>1</b></cfg>"), CXmlFileParser::Result::Parsed);
    xercesc::DOMElement* root = parser.document()->getDocumentElement();

    struct Case {
        bool reading;
        const char* verb;
        const char* line;
    } cases[] = {{true, "read", "Configuration tag \"zz\" not (fully) deserialized."},
                 {false, "write", "Configuration tag \"zz\" not (fully) serialized."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        test::CTraceCapture capture("xmlserial", LOG_DEBUG, 0xffffffffu);
        LSmartPointer<CRecorder> r(new CRecorder);
        EXPECT_FALSE(c.reading ? r->readChildren(root, nullptr) : r->writeChildren(root, nullptr));
        std::string v = c.verb;
        EXPECT_EQ(r->calls, (std::vector<std::string>{"create", v + " a", v + " zz", v + " b", "release"}));
        EXPECT_TRUE(capture.contains(c.line));
    }

    ASSERT_EQ(parser.parseText("<cfg><a/><b/></cfg>"), CXmlFileParser::Result::Parsed);
    LSmartPointer<CRecorder> r(new CRecorder);
    EXPECT_TRUE(r->readChildren(parser.document()->getDocumentElement(), nullptr));
}
