// ostrhost as a person runs it by hand against a front end that is not
// there: the library's error notice names the failure as it is, with the
// class of the exception as the source names it, and the cause of a
// connection that failed; against one that takes the connection and never
// answers, it says at once what it waits for and how long; a stop at any
// moment of its start says so and blames nothing.
#include "tests/support/LoopbackPorts.h"
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

std::string credentials()
{
    std::string file = std::filesystem::current_path() / "credentials";
    std::ofstream(file) << "user=trader\npassword=pw\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return file;
}

std::unique_ptr<wyv::test::CChildProcess> startHost(const std::string& url)
{
    auto host = std::make_unique<wyv::test::CChildProcess>(
        std::vector<std::string>{std::getenv("OSTRHOST"), "--library", std::getenv("OSTRAPI_LIBRARY"), "--credentials",
                                 credentials(), "--seconds", "1", url},
        std::vector<std::string>{"WYV_LOG_DIR=" + (std::filesystem::current_path() / "log").string(),
                                 // Time enough for Finish under the sanitizers.
                                 "WYV_STOP_GRACE_MS=5000"},
        true);
    host->closeInput();
    return host;
}

// Every line to the end ("done", or the end of its output).
std::string rest(wyv::test::CChildProcess& host)
{
    std::string all, line;
    while (host.readLine(line, 60000)) {
        all += line + "\n";
        if (line == "done")
            break;
    }
    return all;
}

TEST(OstrhostErrors, AFrontEndThatIsNotThereIsNamedPlainly)
{
    const std::string url = "https://127.0.0.1:" + std::to_string(wyv::test::closedLoopbackPort()) + "/settings";
    auto host = startHost(url);
    const std::string all = rest(*host);
    host->wait(20000);
    EXPECT_NE(all.find("notice error "), std::string::npos) << all;
    EXPECT_NE(all.find("Class: kolapi::EHttpTransportException;"), std::string::npos) << all;
    EXPECT_EQ(all.find("No error"), std::string::npos) << all;
}

// The library's connectivity notice names why the connection failed, not
// "Connectivity error message: 0".
TEST(OstrhostErrors, AConnectionThatFailsIsNamedByItsCause)
{
    const struct {
        std::string url;
        const char* cause;
    } cases[] = {
        {"https://127.0.0.1:" + std::to_string(wyv::test::closedLoopbackPort()) + "/settings", "Connection refused"},
        {"https://no-such-host.invalid/settings", "Host name not resolved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto host = startHost(c.url);
        const std::string all = rest(*host);
        EXPECT_EQ(host->wait(20000), 1) << all;
        EXPECT_NE(all.find(std::string("Connectivity error message: ") + c.cause + ". Relogin is highly recommended\n"),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("Connectivity error message: 0."), std::string::npos) << all;
    }
}

// A front end that takes the connection and never answers held the start
// for 30 s without a word: what it waits for, and for how long, comes at
// once, long before the wait ends. A stop then ends it, saying so.
TEST(OstrhostErrors, AFrontEndThatNeverAnswersIsSaidAtOnceAndAStopEndsTheWait)
{
    int port = 0;
    const int silent = wyv::test::detail::boundLoopbackSocket(port);
    ASSERT_EQ(::listen(silent, 8), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/settings";
    const auto began = std::chrono::steady_clock::now();
    auto host = startHost(url);
    std::string line;
    ASSERT_TRUE(host->readLine(line, 60000));
    EXPECT_EQ(line, "start: 0");
    ASSERT_TRUE(host->readLine(line, 60000));
    EXPECT_EQ(line, "start: waiting for the front end at " + url +
                        ": its settings, then the login (each connection has 30 s to open, its TLS handshake "
                        "included); the run ends after 40 s without it");
    // Said while most of the wait was still ahead.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    ::kill(host->pid(), SIGINT);
    const std::string all = rest(*host);
    EXPECT_EQ(all.rfind("stopped by SIGINT\n", 0), 0u) << all;
    EXPECT_EQ(all.find("did not get ready"), std::string::npos) << all;
    host->wait(30000);
    ::close(silent);
}

// A stop the moment the host takes it, while its start waits, is named as
// the signal it was, and no failure of the start is made of it.
TEST(OstrhostErrors, AStopAtTheStartIsNamedAndBlamesNothing)
{
    int port = 0;
    const int silent = wyv::test::detail::boundLoopbackSocket(port);
    ASSERT_EQ(::listen(silent, 8), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/settings";
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}}) {
        SCOPED_TRACE(name);
        auto host = startHost(url);
        ASSERT_TRUE(host->signalOnceTaken(signal));
        const std::string all = rest(*host);
        EXPECT_NE(all.find(std::string("\nstopped by ") + name + "\n"), std::string::npos) << all;
        EXPECT_EQ(all.find("did not get ready"), std::string::npos) << all;
        EXPECT_NE(host->wait(30000), -1) << all;
    }
    ::close(silent);
}

} // namespace
