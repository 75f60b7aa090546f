// ostrhost as a person runs it by hand against a front end that is not
// there: the library's error notice names the failure as it is, with the
// class of the exception as the source names it.
#include "tests/support/LoopbackPorts.h"
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(OstrhostErrors, AFrontEndThatIsNotThereIsNamedPlainly)
{
    const std::string credentials = std::filesystem::current_path() / "credentials";
    std::ofstream(credentials) << "user=trader\npassword=pw\n";
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string url = "https://127.0.0.1:" + std::to_string(wyv::test::closedLoopbackPort()) + "/settings";
    wyv::test::CChildProcess host({std::getenv("OSTRHOST"), "--library", std::getenv("OSTRAPI_LIBRARY"),
                                   "--credentials", credentials, "--seconds", "1", url},
                                  {"WYV_LOG_DIR=" + (std::filesystem::current_path() / "log").string()});
    host.closeInput();
    std::string all, line;
    while (host.readLine(line, 60000)) {
        all += line + "\n";
        if (line == "done")
            break;
    }
    host.wait(20000);
    EXPECT_NE(all.find("notice error "), std::string::npos) << all;
    EXPECT_NE(all.find("Class: kolapi::EHttpTransportException;"), std::string::npos) << all;
    EXPECT_EQ(all.find("No error"), std::string::npos) << all;
}

} // namespace
