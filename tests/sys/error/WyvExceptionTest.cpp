/*
 * Checks how fullText() strings causes together, which handlers catch which exception type, and
 * what the failed checks throw and log. wyvAssert and wyvPrecondition build their message from the
 * arguments they are given, so the tests pass fixed places and lines and compare the whole string.
 */
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace wyv;

TEST(WyvException, FullTextFollowsTheCauseChain)
{
    CWyvException root("root");
    CWyvRuntimeError middle("middle", &root);
    CWyvMessageError top("top", &middle);
    EXPECT_EQ(root.fullText(), "root");
    EXPECT_EQ(middle.fullText(), "middle\r\nCaused by:\r\n\troot");
    // Each cause goes on its own line behind a single tab, so the indent does not grow with depth.
    EXPECT_EQ(top.fullText(), "top\r\nCaused by:\r\n\tmiddle\r\nCaused by:\r\n\troot");
    EXPECT_EQ(top.value(), 0);
}

TEST(WyvException, HierarchyCatchesAsDocumented)
{
    // Handlers are tried in order, so the domain one stands first; a type that matches neither
    // would escape the lambda and fail the test.
    auto caughtAsDomain = [](auto&& ex) {
        try {
            throw ex;
        } catch (const CWyvDomainError&) {
            return true;
        } catch (const CWyvException&) {
            return false;
        }
    };
    EXPECT_TRUE(caughtAsDomain(CWyvMessageError("a")));
    EXPECT_TRUE(caughtAsDomain(CMessageFieldException("a")));
    EXPECT_TRUE(caughtAsDomain(CWyvBadObjectStateException("a")));
    EXPECT_TRUE(caughtAsDomain(CWyvRemoteBrokerProxyError("a")));
    EXPECT_FALSE(caughtAsDomain(CWyvRuntimeError("a")));
    EXPECT_FALSE(caughtAsDomain(CWyvMessageHardLimitError("a")));
    try {
        throw CWyvMessageHardLimitError("hard");
    } catch (const CWyvMessageLimitError& e) {
        EXPECT_EQ(e.text(), "hard");
    }
}

TEST(WyvException, FailedAssertionAndPreconditionRaiseLogicErrors)
{
    EXPECT_NO_THROW(wyvAssert(true, "x", "f", 1));
    try {
        wyvAssert(false, "Field value must be supplied", "Message/WyvMessage", 314);
        // Reached only when nothing was thrown; FAIL() records the failure and returns from the
        // test.
        FAIL();
    } catch (const CWyvLogicError& e) {
        EXPECT_EQ(e.text(), "Assert Field value must be supplied failed on line: 314 file: Message/WyvMessage");
    }
    try {
        wyvPrecondition(false, "da/message/WyvMessage", 108);
        FAIL();
    } catch (const CWyvLogicError& e) {
        EXPECT_EQ(e.text(), "Precondition violated on line: 108 file: da/message/WyvMessage");
    }
}

TEST(WyvException, FailedAssertionIsLoggedWithItsTextAndTheStack)
{
    wyv::test::CTraceCapture capture("assert", LOG_INFO, 0xdffff7ffu);
    std::string text;
    try {
        wyvAssert(false, "m_count > 0", "sys/smartptr/RefCounter", 42);
    } catch (const CWyvLogicError& e) {
        text = e.text();
    }
    EXPECT_EQ(text, "Assert m_count > 0 failed on line: 42 file: sys/smartptr/RefCounter");
    std::string content = capture.settle();
    size_t line = content.find("ERROR: " + text + "\r\n");
    EXPECT_NE(line, std::string::npos) << content;
    // The search starts at the error line, so the trace has to come after it; if that line was not
    // found, npos makes this search fail too.
    EXPECT_NE(content.find("Stack Trace:", line), std::string::npos) << content; // written before the throw
}
