// The credentials file every tool reads: both spellings of the user line, a
// bare password, and the owner-only rule with the one message for it.
#include "tools/common/Credentials.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace wyv::test {
namespace {

using tools::CCredentials;

TEST(CredentialFile, BothSpellingsABarePasswordAndTheOwnerOnlyRule)
{
    struct Case {
        const char* text;
        mode_t mode;
        bool ok;
        const char* user;
        const char* password;
    };
    // The third row splits at the first equals sign only, so "password=p=q" gives "p=q". The
    // fourth has no equals sign, so its first line is the password and the second is ignored. 0400
    // passes as well as 0600, while a single read bit for the group (0640) or for others (0604)
    // refuses the file.
    const Case cases[] = {
        {"user=alice\npassword=secret\n", 0600, true, "alice", "secret"},
        {"username=alice\r\npassword=secret\r\n", 0600, true, "alice", "secret"},
        {"password=p=q\n", 0400, true, "", "p=q"},
        {"secret\nsecond line\n", 0600, true, "", "secret"},
        {"user=alice\npassword=secret\n", 0640, false, "", ""},
        {"user=alice\npassword=secret\n", 0604, false, "", ""},
    };
    const std::string folder = freshFolder("credentials");
    int n = 0;
    for (const Case& c : cases) {
        // A new name per row: the 0400 file could not be opened for writing again by an ordinary
        // user.
        const std::string path = folder + "/file" + std::to_string(n++);
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the file is read.
        std::ofstream(path) << c.text;
        ::chmod(path.c_str(), c.mode);
        CCredentials got;
        std::string error;
        SCOPED_TRACE(c.text);
        ASSERT_EQ(c.ok, tools::readCredentialFile(path, got, error)) << error;
        if (!c.ok) {
            EXPECT_EQ(std::string(path)
                          .append(" must be yours and readable by you alone (chmod 600 ")
                          .append(path)
                          .append(")"),
                      error);
            // A refused row has only its message checked, not what is left in got.
            continue;
        }
        EXPECT_EQ(c.user, got.user);
        EXPECT_EQ(c.password, got.password);
    }
    CCredentials got;
    std::string error;
    EXPECT_FALSE(tools::readCredentialFile(folder + "/missing", got, error));
    EXPECT_EQ("cannot read " + folder + "/missing: No such file or directory", error);
}

// The file gives what it has, the variables the rest, and a user name from
// the command line wins over both.
TEST(CredentialSources, FileThenVariablesThenTheCommandLinesUser)
{
    const std::string path = freshFolder("sources") + "/credentials";
    std::ofstream(path) << "password=fromfile\n";
    ::chmod(path.c_str(), 0600);
    // Both variables are set although the file has a password, so "fromfile" below shows the file
    // winning over "envpassword".
    ScopedEnv user("TEST_TOOL_USER", "envuser");
    ScopedEnv password("TEST_TOOL_PASSWORD", "envpassword");
    CCredentials got;
    std::string error;
    ASSERT_TRUE(tools::readCredentials({path, "TEST_TOOL_USER", "TEST_TOOL_PASSWORD", {}, true}, got, error));
    EXPECT_EQ("envuser", got.user);
    EXPECT_EQ("fromfile", got.password);
    // got still holds "envuser" from the first read, so "cli" also shows that a filled user name
    // is replaced.
    ASSERT_TRUE(tools::readCredentials({path, "TEST_TOOL_USER", "TEST_TOOL_PASSWORD", "cli", true}, got, error));
    EXPECT_EQ("cli", got.user);
}

} // namespace
} // namespace wyv::test
