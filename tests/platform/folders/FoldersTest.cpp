/*
 * Checks where the program looks for and creates its folders, mostly by setting environment
 * variables and comparing the paths that result. ScopedEnv holds each variable for one block, so
 * the order and nesting of those blocks decide what a call sees. The folder-making tests work
 * below a fresh base folder and read permissions back with stat.
 */
#include "platform/folders/Folders.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace wyv::platform;
using wyv::test::ScopedEnv;

namespace {

// The function pointer lets one loop put all four getters through the same three situations.
struct XdgCase {
    const char* variable;
    std::string (*get)();
    const char* fallback;
};

} // namespace

TEST(Folders, XdgHomesTakeAbsoluteVariablesElseDefaults)
{
    // Fixes HOME so that the fallback paths in the table are known in full.
    ScopedEnv home("HOME", "/home/tester");
    const XdgCase cases[] = {
        {"XDG_CONFIG_HOME", xdgConfigHome, "/home/tester/.config"},
        {"XDG_DATA_HOME", xdgDataHome, "/home/tester/.local/share"},
        {"XDG_STATE_HOME", xdgStateHome, "/home/tester/.local/state"},
        {"XDG_CACHE_HOME", xdgCacheHome, "/home/tester/.cache"},
    };
    for (const XdgCase& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            // An absolute value is taken, but without its trailing slash.
            ScopedEnv v(c.variable, "/srv/x/");
            EXPECT_EQ(c.get(), "/srv/x");
        }
        {
            ScopedEnv v(c.variable, "relative/dir"); // not absolute: ignored
            EXPECT_EQ(c.get(), c.fallback);
        }
        ScopedEnv v(c.variable, nullptr);
        EXPECT_EQ(c.get(), c.fallback);
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    // Unlike the four homes above, the runtime folder has no fallback: the answer is an empty
    // string.
    EXPECT_EQ(xdgRuntimeDir(), "");
}

TEST(Folders, SearchListsDropRelativeEntries)
{
    {
        // "rel" and the empty entry after the last colon are dropped, and "/b/" loses its slash,
        // which leaves two of four entries.
        ScopedEnv v("XDG_DATA_DIRS", "/a:rel:/b/:");
        EXPECT_EQ(xdgDataDirs(), (std::vector<std::string>{"/a", "/b"}));
    }
    ScopedEnv v("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
    ScopedEnv c("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(xdgConfigDirs(), (std::vector<std::string>{"/etc/xdg"}));
}

TEST(Folders, ProgramAndModulePaths)
{
    std::string exe = programPath();
    ASSERT_FALSE(exe.empty());
    // Ties the test to the name of its executable; renaming the build target means changing this
    // string.
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "test_platform_folders");
    EXPECT_EQ(programFolder(), exe.substr(0, exe.find_last_of('/')));
    // The address lies in the test's own executable, so the module found is the program itself; an
    // address inside libc leads to the library's file instead.
    EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&programPath)), exe);
    std::string libc = modulePath(reinterpret_cast<const void*>(&::getppid));
    EXPECT_NE(libc.find("libc"), std::string::npos) << libc;
    EXPECT_EQ(modulePath(nullptr), "");
}

TEST(Folders, MakeFolderCreatesOneLevelMakeFoldersAll)
{
    std::string base = wyv::test::freshFolder("folders");
    EXPECT_FALSE(makeFolder(base + "/a/b")); // parent missing
    EXPECT_TRUE(makeFolder(base + "/a"));
    EXPECT_TRUE(makeFolder(base + "/a")); // already there
    EXPECT_TRUE(makeFolders(base + "/x/y/z/", 0700));
    struct stat st {};
    ASSERT_EQ(::stat((base + "/x/y/z").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::FILE* f = std::fopen((base + "/file").c_str(), "w");
    std::fclose(f);
    EXPECT_FALSE(makeFolder(base + "/file")); // a file is in the way
    EXPECT_FALSE(makeFolder(""));
}

TEST(Folders, CommonDataFolderIsCreatedOwnerOnly)
{
    std::string base = wyv::test::freshFolder("common");
    {
        ScopedEnv v("WYV_COMMON_DATA", (base + "/shared/data").c_str());
        // Asking for the path also creates it, including the "shared" level above.
        EXPECT_EQ(commonDataFolder(), base + "/shared/data");
        struct stat st {};
        ASSERT_EQ(::stat((base + "/shared/data").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    ScopedEnv none("WYV_COMMON_DATA", nullptr);
    // With the first variable out of the way, the data home itself is the answer, with nothing
    // appended.
    ScopedEnv data("XDG_DATA_HOME", (base + "/xdg").c_str());
    EXPECT_EQ(commonDataFolder(), base + "/xdg");
}
