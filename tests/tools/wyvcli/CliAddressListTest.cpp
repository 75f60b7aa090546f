// An address list the gateway cannot use (none, not XML, one others may
// change, or one whose only host does not resolve): the gateway says why on
// standard error and in its log, naming the file, and answers a login at
// once that no server of the list could be reached; wyvcli says what that
// means and where the gateway's log names the reason. A host that did not
// resolve was answered with no code, as a refused password is (exit 3).
#include "tests/tools/wyvcli/CliFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace wyv::test {
namespace {

class CliAddressList : public CliFixture {};

TEST_F(CliAddressList, AMissingOrUnusableListIsSaidAndALoginIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        const char* content; // null: a good list that is not the user's own
        mode_t mode;
        std::string said;  // on the gateway's standard error and in its log
        const char* never; // nor there
    };
    const Case cases[] = {
        {"missing", "", 0,
         "Failed to load IP list. Cannot connect. No address list: " + addressListPath() +
             " does not exist; write the servers to reach there, in a file only you may write (chmod 600): "
             "<route><entry ipaddr=\"HOST\" port=\"PORT\"/></route>",
         "during parsing"},
        // The file is named on the parser's line, and on no line of its own.
        {"not XML", "this is not an address list\n", 0600,
         "Line: 00000001: invalid document structure (in " + addressListPath() + ")", "\n "},
        {"writable by others", nullptr, 0666, "Refusing ip-list that other users may change: " + addressListPath(),
         nullptr},
        {"a host that does not resolve",
         "<?xml version=\"1.0\"?>\n<route><entry ipaddr=\"nosuchhost.invalid\" port=\"7000\"/></route>\n", 0600,
         "Cannot resolve address: nosuchhost.invalid:7000 (", nullptr},
    };
    CSim& sim = startSim();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(addressListPath());
        if (!c.content)
            writeAddressList({sim.port});
        else if (*c.content)
            std::ofstream(addressListPath()) << c.content;
        if (c.mode)
            ::chmod(addressListPath().c_str(), c.mode);
        startKeptGateway(true);
        const auto asked = std::chrono::steady_clock::now();
        const CCliResult run = runCli(gateway(), {});
        // Not the 20 s of a request that nobody answers.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
        EXPECT_EQ(1, run.status) << run.all();
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(
            "login: refused 0x80950004 DISC_IO_FAILURE: no server of the address list could be reached; the "
            "gateway's log " +
                logPath() + " says why",
            run.lines[0]);
        // Written by the log's and the error stream's own paths, maybe after
        // the answer.
        EXPECT_TRUE(waitUntil([&] { return log().find(c.said) != std::string::npos; })) << log();
        waitUntil([&] { return m_gateway->errors().find(c.said) != std::string::npos; });
        const std::string errors = m_gateway->errors();
        EXPECT_EQ(1u, occurrences(errors, c.said)) << errors;
        // Nor of a copy of a list beside the program, which there is not.
        EXPECT_EQ(std::string::npos, errors.find("Failed to copy")) << errors;
        if (c.never) {
            EXPECT_EQ(std::string::npos, errors.find(c.never)) << errors;
        }
        // A login that finds no server to dial says why, once (one reading
        // of the log, which its writer thread may still be filling).
        const std::string text = log();
        const size_t vague = occurrences(text, "failed to get current IP.");
        EXPECT_LE(vague, 1u) << text;
        EXPECT_EQ(vague, occurrences(text, "failed to get current IP. The address list ") +
                             occurrences(text, "failed to get current IP. No address list: "))
            << text;
        // And what to do about it.
        const size_t at = text.find("failed to get current IP.");
        if (at != std::string::npos) {
            const std::string said = text.substr(at, text.find('\n', at) - at);
            EXPECT_NE(said.find(" and log in again."), std::string::npos) << said;
        }
        stopGateway();
    }
}

} // namespace
} // namespace wyv::test
