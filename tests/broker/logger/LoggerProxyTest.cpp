// The binding of the logger library that Zd (and the other dealing
// libraries) log through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "broker/logger/LoggerProxy.h"
#include "tests/support/TestEnv.h"

namespace {

// WYV_BINARY_DIR must be set before these tests run: getenv returns null for an unset variable,
// and a std::string cannot be built from null.
std::string Folder(const char* sub) { return std::string(std::getenv("WYV_BINARY_DIR")) + sub; }

std::vector<std::string> gHostLines;
// Returns 7 so that a test can tell this result came back through Log. Nothing empties gHostLines,
// so the count of 1 checked below holds only while a single line is logged through here.
std::int32_t HostLog(const char* line)
{
    gHostLines.emplace_back(line);
    return 7;
}

} // namespace

TEST(LoggerProxy, AMissingLibraryLeavesTheProxyWithoutALog)
{
    std::string error = "old";
    TLoggerProxy proxy(error, nullptr, Folder("/no-such-folder"));
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // text after the path open.
    EXPECT_EQ(error.rfind("Unable to load " + Folder("/no-such-folder") + "/libLogger.so", 0), 0u) << error;
    EXPECT_FALSE(proxy.CanLog());
    EXPECT_EQ(proxy.Log("dropped"), -1);
    EXPECT_EQ(proxy.StartLogger("Zd_"), -1);
}

TEST(LoggerProxy, TheFirstMissingFunctionStopsTheBinding)
{
    std::string error;
    TLoggerProxy proxy(error, nullptr, Folder("/testlib/partial"));
    EXPECT_EQ(error, "Unable to load function GetTempLogFile from Logger.dll");
    EXPECT_TRUE(proxy.CanLog()) << "the functions bound before stay usable";
    // The partial library's own Log returns 1, so this value shows the call reached it although
    // the binding stopped at a later function.
    EXPECT_EQ(proxy.Log("x"), 1);
}

TEST(LoggerProxy, LinesCarryTheLocalTimeAndEndInCrLf)
{
    std::string folder = std::string(std::getenv("WYV_TEST_TMP")) + "/proxy-log";
    std::string error = "old";
    {
        // Locals go in reverse order, so the proxy is destroyed while the variable is still set,
        // and both are gone before the log is read.
        wyv::test::ScopedEnv logDir("WYV_LOGGER_DIR", folder.c_str());
        TLoggerProxy proxy(error, nullptr, Folder("/lib"));
        EXPECT_EQ(error, "");
        EXPECT_TRUE(proxy.OwnsLibrary());
        ASSERT_EQ(proxy.StartLogger("Proxy_"), 0);
        EXPECT_GT(proxy.Log("first line"), 0);
        const unsigned char bytes[2] = {0x0A, 0xFF};
        proxy.LogStream(bytes, 2);
    }
    std::string text;
    for (const auto& entry : std::vector<std::string>{})
        (void)entry;
    // The shell expands the pattern, because the part of the file name after the prefix is not
    // known here.
    std::string command = "cat " + folder + "/Proxy_*.log";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first line\r\n)"))) << text;
    EXPECT_NE(text.find(" Memory stream= $0A $FF \r\n"), std::string::npos) << text;
}

TEST(LoggerProxy, AHostProcedureTakesEveryLineAndNothingIsLoaded)
{
    // Loading empties the text, as the test above shows; with a host procedure it must stay
    // untouched.
    std::string error = "kept";
    TLoggerProxy proxy(error, HostLog);
    EXPECT_EQ(error, "kept");
    EXPECT_FALSE(proxy.OwnsLibrary());
    EXPECT_EQ(proxy.Log("hello"), 7);
    ASSERT_EQ(gHostLines.size(), 1u);
    // "hello" and CR LF make 7 characters; what stands before them is not checked.
    EXPECT_EQ(gHostLines[0].substr(gHostLines[0].size() - 7), "hello\r\n");
}
