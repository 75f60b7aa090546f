// rtdclient against a sample server library registered with comreg:
// a counter topic that changes, an unknown topic's error value; a server
// not registered named as the other hosts name theirs; a stop said as such.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "tests/support/TestEnv.h"
#include "tests/sys/connection/RunTool.h"
#include "tests/tools/wyvsim/ChildProcess.h"

namespace {

class RtdClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        out_ = std::string(std::getenv("WYV_TEST_TMP") ? std::getenv("WYV_TEST_TMP") : "/tmp") + "/rtdclient.out";
        ASSERT_EQ(wyv::test::runTool({COMREG_PATH, "register", SAMPLE_RTD_PATH}), 0);
        registered_ = true;
    }
    void TearDown() override
    {
        if (registered_) {
            EXPECT_EQ(wyv::test::runTool({COMREG_PATH, "unregister", SAMPLE_RTD_PATH}), 0);
        }
    }

    std::vector<std::string> lines()
    {
        std::istringstream in(wyv::test::readText(out_));
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }

    bool registered_ = false;
    std::string out_;
};

TEST_F(RtdClient, CounterChangesAndUnknownTopicIsAnError)
{
    ASSERT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "--updates", "3", "--timeout-ms", "20000", "--heartbeat-ms", "40",
                                  "ComTest.SampleRtd", "Counter", "Nothing,at,all"},
                                 out_),
              0);
    std::vector<std::string> got = lines();
    ASSERT_GE(got.size(), 6u) << wyv::test::readText(out_);
    EXPECT_EQ(got[0], "connect 1 0");
    EXPECT_EQ(got[1], "connect 2 error 1");
    std::vector<std::string> updates;
    for (const std::string& line : got)
        if (line.rfind("update ", 0) == 0)
            updates.push_back(line);
    ASSERT_EQ(updates.size(), 3u);
    // One refresh may carry several ticks: the values rise.
    int last = 0;
    for (const std::string& line : updates) {
        ASSERT_EQ(line.rfind("update 1 ", 0), 0u) << line;
        int value = std::stoi(line.substr(9));
        EXPECT_GT(value, last);
        last = value;
    }
    EXPECT_EQ(got.back(), "heartbeat 1");
}

TEST_F(RtdClient, UnknownServerAndBadCommandLines)
{
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "ComTest.NoSuchServer", "Counter"}, out_), 1);
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "ComTest.SampleRtd"}, out_), 2);
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "--updates", "x", "ComTest.SampleRtd", "Counter"}, out_), 2);
    // The ready event is a DISPID and a value, and belongs to a login object.
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "--login", "ComTest.Login", "--login-events",
                                  "{3D892774-5FE7-4BCD-9038-9D9AB419797D}", "--login-request", "204", "--login-ready",
                                  "201", "ComTest.SampleRtd", "Counter"},
                                 out_),
              2);
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "--login-ready", "201:5", "ComTest.SampleRtd", "Counter"}, out_), 2);
}

// A run in which no topic ever has a value fails, saying so; "timeout" alone
// would read as a run that went well.
TEST_F(RtdClient, ARunWithoutAnyValueFails)
{
    EXPECT_EQ(wyv::test::runTool({RTDCLIENT_PATH, "--timeout-ms", "200", "ComTest.SampleRtd", "Nothing,at,all"}, out_),
              1);
    EXPECT_EQ(lines().front(), "connect 1 error 1");
}

// A server whose library is not registered is named with its code and the
// command that registers it, as the other hosts name theirs: the bare code
// told a person nothing.
TEST_F(RtdClient, AnUnregisteredServerIsNamedWithTheCommandThatRegistersIt)
{
    wyv::test::CChildProcess client({RTDCLIENT_PATH, "kvhub2.Rtd", "Security,EQ100001,Last"}, {}, true);
    client.closeInput();
    for (std::string line; client.readLine(line, 20000);) {}
    EXPECT_EQ(client.wait(20000), 1);
    const std::string library =
        (std::filesystem::path(RTDCLIENT_PATH).parent_path().parent_path() / "lib" / "libkvhub2.so").string();
    const std::string said =
        "rtdclient: cannot create kvhub2.Rtd: 0x800401f3 CO_E_CLASSSTRING: not registered: "
        "run comreg register " +
        library + "\n";
    EXPECT_TRUE(
        wyv::test::waitUntil([&] { return client.errors().find(said) != std::string::npos; }, std::chrono::seconds(10)))
        << client.errors();
}

// A stop ends the run as its time-out does and says so, at the start
// (before any topic has a value) and once values flow, and it makes no
// complaint that no value came: that reason would be false.
TEST_F(RtdClient, AStopIsNamedAndGivesNoFalseReason)
{
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}}) {
        for (const bool flowing : {false, true}) {
            SCOPED_TRACE(std::string(name) + (flowing ? " once values flow" : " at the start"));
            // "Nothing,at,all" never has a value; the counter has one at once.
            wyv::test::CChildProcess client({RTDCLIENT_PATH, "--updates", "100000", "--timeout-ms", "600000",
                                             "ComTest.SampleRtd", flowing ? "Counter" : "Nothing,at,all"},
                                            {}, true);
            client.closeInput();
            std::string line, all;
            if (flowing) {
                ASSERT_TRUE(client.readUntil("update 1 ", line, 20000)) << line;
            }
            ASSERT_TRUE(client.signalOnceTaken(signal));
            while (client.readLine(line, 20000))
                all += line + "\n";
            EXPECT_EQ(client.wait(20000), 0) << all << client.errors();
            EXPECT_NE(all.find(std::string("stopped by ") + name + "\n"), std::string::npos) << all;
            EXPECT_EQ(client.errors().find("no value came"), std::string::npos) << client.errors();
        }
    }
}

} // namespace
