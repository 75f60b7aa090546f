// What a person sees of a failed login through wyvcli: every code with its
// name and what it means, the gateway's log named where it holds the reason,
// and exit status 3 only for a refusal of the credentials.
#include "tests/tools/wyvcli/CliFixture.h"

namespace wyv::test {
namespace {

class CliLoginMessages : public CliFixture {};

TEST_F(CliLoginMessages, WrongPasswordUnreachableServerAndNoGateway)
{
    CSim& sim = startSim();
    writeAddressList({sim.port});
    startKeptGateway();
    const CCliResult wrong = runCli(gateway(), {}, "wrong");
    EXPECT_EQ(3, wrong.status) << wrong.all();
    ASSERT_FALSE(wrong.lines.empty());
    EXPECT_EQ("login: refused 0x80860008 DENIED: wrong user name or password", wrong.lines[0]);

    // The gateway is reached and answers; its server is not.
    sim.process->stop();
    ASSERT_TRUE(waitUntil([&] { return !loopbackAccepts(sim.port); }));
    CCliResult unreachable;
    // The gateway tries its server again for each login: the first may still meet the old link going.
    ASSERT_TRUE(waitUntil([&] {
        unreachable = runCli(gateway(), {});
        return !unreachable.lines.empty() && unreachable.lines[0].rfind("login: refused 0x80950004", 0) == 0;
    })) << unreachable.all()
        << log();
    EXPECT_EQ(1, unreachable.status);
    EXPECT_EQ(
        "login: refused 0x80950004 DISC_IO_FAILURE: no server of the address list could be reached; the "
        "gateway's log " +
            logPath() + " says why",
        unreachable.lines[0]);

    // Nothing listens: no gateway at all.
    const int closed = closedLoopbackPort();
    const CCliResult none = runCli("127.0.0.1:" + std::to_string(closed), {});
    EXPECT_EQ(1, none.status) << none.all();
    ASSERT_FALSE(none.lines.empty());
    EXPECT_EQ("connect: 0x80950004 DISC_IO_FAILURE: the gateway is not running on 127.0.0.1:" + std::to_string(closed) +
                  " (connection refused)",
              none.lines[0]);

    const CCliResult unknown = runCli("no-such-host.invalid:5110", {});
    EXPECT_EQ(1, unknown.status) << unknown.all();
    ASSERT_FALSE(unknown.lines.empty());
    EXPECT_EQ(0u, unknown.lines[0].rfind("connect: 0x80950004 DISC_IO_FAILURE: no-such-host.invalid:5110 cannot be "
                                         "reached "
                                         "(no-such-host.invalid does not resolve: ",
                                         0))
        << unknown.lines[0];
}

} // namespace
} // namespace wyv::test
