// kivo-read against kivo-sim's quote server, both real programs: the server
// logs in only the user it serves with that user's password, a refused
// login is named with what it means, and neither side has a password of its
// own: without WYV_KIVO_PASSWORD both say they need it.
#include "tests/support/TestEnv.h"
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace wyv::test {
namespace {

struct CRead {
    int status = -1;
    std::string out, err;
};

class KivoTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sim = std::make_unique<CChildProcess>(
            std::vector<std::string>{std::getenv("KIVO_SIM"), "quote", "--user", "alice", "--rate", "100"},
            std::vector<std::string>{"WYV_KIVO_PASSWORD=alices-pw"});
        std::string line;
        ASSERT_TRUE(m_sim->readUntil("quote server on ", line)) << line;
        m_port = line.substr(line.rfind(' ') + 1);
    }
    void TearDown() override
    {
        if (m_sim)
            m_sim->stop();
    }
    // One record, or the reason there is none.
    CRead read(const std::string& user, const std::optional<std::string>& password)
    {
        std::vector<std::string> env;
        if (password)
            env.push_back("WYV_KIVO_PASSWORD=" + *password);
        CChildProcess reader({std::getenv("KIVO_READ"), "--count", "1", "--quote", user + "@127.0.0.1:" + m_port}, env,
                             true);
        reader.closeInput();
        CRead r;
        for (std::string line; reader.readLine(line, 60000);)
            r.out += line + "\n";
        r.status = reader.wait(60000);
        // Its standard error is copied by a thread of its own, which may
        // still be at it: a refusal is said on the first line.
        if (r.status != 0)
            waitUntil([&] { return reader.errors().find('\n') != std::string::npos; }, std::chrono::seconds(10));
        r.err = reader.errors();
        return r;
    }
    std::unique_ptr<CChildProcess> m_sim;
    std::string m_port;
};

TEST_F(KivoTools, TheQuoteServerLogsInOnlyItsUserWithThatUsersPassword)
{
    const std::string refused =
        "kivo-read: Login Error: 20: the quote server refused the login (result 20): "
        "check the user name and the password in WYV_KIVO_PASSWORD\n";
    struct Case {
        const char* user = nullptr;
        std::optional<std::string> password;
        bool loggedIn = false;
    } cases[] = {
        {"alice", "alices-pw", true},
        {"alice", "not-alices-pw", false},
        {"bob", "alices-pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.password.value_or("(no password)"));
        const CRead r = read(c.user, c.password);
        if (c.loggedIn) {
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ(0u, r.out.find('<')) << r.out;
        } else {
            EXPECT_EQ(1, r.status) << r.out;
            EXPECT_EQ("", r.out);
            EXPECT_EQ(0u, r.err.find(refused)) << r.err;
        }
    }
}

// The same variable on both sides, and no built-in password on either: a
// run without it is a usage error that names it, before anything connects.
TEST_F(KivoTools, BothSidesNeedThePasswordAndSayWhere)
{
    for (const std::optional<std::string>& password : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(password ? "empty" : "unset");
        const CRead r = read("alice", password);
        EXPECT_EQ(2, r.status) << r.out;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(0u, r.err.find("kivo-read: --quote: set the quote server's password in WYV_KIVO_PASSWORD")) << r.err;
    }
    CChildProcess sim({std::getenv("KIVO_SIM"), "quote"}, {"WYV_KIVO_PASSWORD="}, true);
    EXPECT_EQ(2, sim.wait(60000));
    waitUntil([&] { return sim.errors().find('\n') != std::string::npos; }, std::chrono::seconds(10));
    EXPECT_EQ(0u, sim.errors().find("kivo-sim: quote: set the password clients must prove in WYV_KIVO_PASSWORD"))
        << sim.errors();
}

} // namespace
} // namespace wyv::test
