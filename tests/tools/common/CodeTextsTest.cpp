// How a refused login reads in the tools: "login: refused CODE [NAME]: why",
// with the code in every case, a code the table does not hold among them,
// and the refusal said once ("refused the login was refused" said it twice).
#include "tools/common/CodeTexts.h"

#include <gtest/gtest.h>

#include <regex>

namespace wyv::test {
namespace {

using tools::describeCode;
using tools::ECodeSeen;

TEST(CodeTexts, EveryLoginAnswerShowsItsCodeAndSaysRefusedOnce)
{
    const struct {
        uint32_t code;
        const char* said; // after "login: refused "
    } cases[] = {
        {0x80860008, "0x80860008 DENIED: wrong user name or password"},
        {0x80950004,
         "0x80950004 DISC_IO_FAILURE: no server of the address list could be reached; the gateway's "
         "log /l/WyvClientWin.log says why"},
        {0x80860002,
         "0x80860002 TIMEOUT: the gateway had no answer to the login in time: its server took the "
         "connection but did not answer; the gateway's log /l/WyvClientWin.log says why"},
        // The service's own refusal: its words, with nothing more in the gateway's log.
        {0x80860005, "0x80860005 NOCACHE: the service would not take the login"},
        // A gateway that gave no code, a bus code without a sentence of its
        // own, and a code no table holds.
        {0, "0x00000000: no reason given; the gateway's log /l/WyvClientWin.log says why"},
        {0x80860009,
         "0x80860009 ALREADYEXISTS: no further reason given; the gateway's log /l/WyvClientWin.log says why"},
        {0x12345678, "0x12345678: no further reason given; the gateway's log /l/WyvClientWin.log says why"},
    };
    for (const auto& c : cases) {
        const std::string line =
            "login: refused " + describeCode(ECodeSeen::LoginAnswer, c.code, "127.0.0.1:5110", "/l/WyvClientWin.log");
        EXPECT_EQ("login: refused " + std::string(c.said), line);
        EXPECT_TRUE(std::regex_search(line, std::regex("^login: refused 0x[0-9a-f]{8}[ :]"))) << line;
        EXPECT_EQ(line.find("refused"), line.rfind("refused")) << line;
    }
}

} // namespace
} // namespace wyv::test
