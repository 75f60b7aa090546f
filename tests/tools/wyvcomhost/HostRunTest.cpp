// The harness as a person runs it by hand: with the session library not
// registered it says how to register it, and a wait that runs out names the
// gateway's log.
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Feeds the harness one script line and returns its standard output, each line ended by a newline;
// the error text and exit status come back through the reference arguments.
std::string run(const std::vector<std::string>& args, const std::string& script, std::string& errors, int& status)
{
    // Absolute, so that the path the harness prints can be compared with one built from the same
    // working directory.
    const std::string logs = (std::filesystem::current_path() / "logs").string();
    wyv::test::CChildProcess host(args, {"WYV_LOG_DIR=" + logs}, true);
    host.writeLine(script);
    host.closeInput();
    std::string all, line;
    // Output is drained before the wait, so a harness with much to print cannot block on a full
    // pipe.
    while (host.readLine(line, 30000))
        all += line + "\n";
    status = host.wait(30000);
    errors = host.errors();
    return all;
}

TEST(HostRun, AnUnregisteredLibraryIsNamedWithTheCommandThatRegistersIt)
{
    std::string errors;
    int status = -1;
    // The returned output is dropped: this message is expected among the errors.
    run({std::getenv("WYV_COMHOST")}, "props", errors, status);
    EXPECT_EQ(status, 1);
    const std::string library = std::filesystem::path(std::getenv("WYV_COM_LIBRARY")).string();
    EXPECT_NE(errors.find("wyvcomhost: cannot create WyvComApi.WyvCom: 0x800401f3 CO_E_CLASSSTRING: not registered: "
                          "run comreg register " +
                          library + "\n"),
              std::string::npos)
        << errors;
}

TEST(HostRun, AWaitThatRunsOutNamesTheGatewaysLog)
{
    // Registration has to finish before the harness starts, or creating the object would fail as
    // in the test above.
    wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("WYV_COM_LIBRARY")});
    ASSERT_EQ(reg.wait(20000), 0);
    std::string errors;
    int status = -1;
    // The 2 is the status the message below spells as Online.
    const std::string out = run({std::getenv("WYV_COMHOST")}, "wait 2 200", errors, status);
    EXPECT_EQ(status, 1) << out << errors;
    const std::string log = (std::filesystem::current_path() / "logs" / "WyvClientWin.log").string();
    EXPECT_NE(out.find("timeout waiting for OnConnectionStatus ConnectionStatus=Online; the gateway's log is " + log),
              std::string::npos)
        << out << errors;
}

} // namespace
