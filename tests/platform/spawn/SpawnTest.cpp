#include "platform/spawn/Spawn.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wyv::platform;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ExitStatus runToEnd(const SpawnRequest& request)
{
    CChildProcess child;
    std::string error;
    EXPECT_TRUE(child.start(request, error)) << error;
    ExitStatus status;
    EXPECT_TRUE(child.wait(10s, status));
    return status;
}

} // namespace

TEST(SpawnTest, ArgumentsReachTheProgramUntouched)
{
    const std::string dir = wyv::test::freshFolder("spawn");
    // Names a shell would split, expand or run.
    const std::string names[] = {
        "two words", "semi;colon && touch pwned", "$(touch pwned)", "`id`", "quote'\"\\", "*", "-dash", "line\nbreak"};
    const std::string folder = dir + "/";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string source = folder + name;
        std::ofstream(source) << name;
        ExitStatus status = runToEnd({"/bin/cp", {"--", source, source + ".copy"}, "", std::nullopt, false});
        EXPECT_FALSE(status.signalled);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(slurp(source + ".copy"), name);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(SpawnTest, WorkingFolderEnvironmentAndPathSearch)
{
    const std::string dir = wyv::test::freshFolder("spawn");
    EXPECT_EQ(runToEnd({"/usr/bin/touch", {"made here"}, dir, std::nullopt, false}).code, 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/made here"));

    struct Case {
        std::optional<std::vector<std::string>> env;
        int code = 0;
    } cases[] = {{std::vector<std::string>{"WYV_SPAWN_PROBE=1"}, 0}, {std::vector<std::string>{}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(runToEnd({"/usr/bin/printenv", {"WYV_SPAWN_PROBE"}, "", c.env, false}).code, c.code);

    EXPECT_EQ(runToEnd({"false", {}, "", std::nullopt, true}).code, 1);
    EXPECT_EQ(runToEnd({"true", {}, "", std::nullopt, true}).code, 0);
}

TEST(SpawnTest, FailuresToStartAreReported)
{
    const std::string dir = wyv::test::freshFolder("spawn");
    const std::string plain = dir + "/not-a-program";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    ::chmod(plain.c_str(), 0600);
    struct Case {
        SpawnRequest request;
        int errorCode = 0;
    } cases[] = {
        {{dir + "/missing", {}, "", std::nullopt, false}, ENOENT},
        {{plain, {}, "", std::nullopt, false}, EACCES},
        {{"true", {}, "", std::nullopt, false}, ENOENT}, // a bare name is not looked up unless asked
        {{"/bin/true", {}, dir + "/no-folder", std::nullopt, false}, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.program);
        CChildProcess child;
        std::string error;
        int code = 0;
        EXPECT_FALSE(child.start(c.request, error, &code));
        EXPECT_EQ(code, c.errorCode);
        EXPECT_EQ(error.rfind("cannot start " + c.request.program + ": ", 0), 0u) << error;
        EXPECT_EQ(child.pid(), -1);
        ExitStatus status;
        EXPECT_FALSE(child.wait(0ms, status));
    }
}

TEST(SpawnTest, WaitingWithTimeoutsAndSignals)
{
    // A descriptor the parent forgot to mark close-on-exec stays out of the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    CChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start({"/bin/sleep", {"30"}, "", std::nullopt, false}, error)) << error;
    ::close(leaked);
    ASSERT_GT(child.pid(), 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(leaked)));

    ExitStatus status;
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(child.wait(0ms, status));
    EXPECT_FALSE(child.wait(50ms, status));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    ASSERT_TRUE(child.wait(10s, status));
    EXPECT_TRUE(status.signalled);
    EXPECT_EQ(status.code, SIGTERM);
    ExitStatus again;
    ASSERT_TRUE(child.wait(0ms, again)); // the same answer once reaped
    EXPECT_TRUE(again.signalled);

    ASSERT_TRUE(child.start({"/bin/sleep", {"0.05"}, "", std::nullopt, false}, error)) << error;
    ASSERT_TRUE(child.wait(-1ms, status));
    EXPECT_FALSE(status.signalled);
    EXPECT_EQ(status.code, 0);
}

// A child its owner lets go of while it runs is reaped as soon as it ends,
// whichever way the owner let go; a child started by other code is left for
// that code to wait for.
TEST(SpawnTest, AChildLetGoOfIsReapedWhenItEnds)
{
    pid_t other = -1;
    char falseProgram[] = "/bin/false";
    char* otherArgs[] = {falseProgram, nullptr};
    ASSERT_EQ(::posix_spawn(&other, falseProgram, nullptr, nullptr, otherArgs, nullptr), 0);

    const SpawnRequest brief{"/bin/sleep", {"0.1"}, "", std::nullopt, false};
    struct Case {
        const char* how;
        std::function<void(CChildProcess&)> letGo;
    } cases[] = {
        {"destroyed", [](CChildProcess& c) { CChildProcess gone(std::move(c)); }},
        {"assigned over", [](CChildProcess& c) { c = CChildProcess(); }},
        {"started again",
         [&](CChildProcess& c) {
             std::string error;
             EXPECT_TRUE(c.start(brief, error)) << error;
         }},
        {"handed over", [](CChildProcess& c) { EXPECT_TRUE(c.reapWhenEnded()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        pid_t pid = -1;
        {
            CChildProcess child;
            std::string error;
            ASSERT_TRUE(child.start(brief, error)) << error;
            pid = child.pid();
            c.letGo(child);
        }
        EXPECT_TRUE(wyv::test::waitUntil([&] { return !wyv::test::isListedChild(pid); }, 10s))
            << "child " << pid << " left a zombie";
    }

    // The end's status reaches whoever asked for it, also for a child that
    // was waited for before it was handed over.
    for (bool waitedFirst : {false, true}) {
        SCOPED_TRACE(waitedFirst);
        CChildProcess child;
        std::string error;
        ASSERT_TRUE(child.start({"/bin/false", {}, "", std::nullopt, false}, error)) << error;
        ExitStatus seen;
        if (waitedFirst) {
            ASSERT_TRUE(child.wait(10s, seen));
        }
        std::promise<ExitStatus> ended;
        EXPECT_TRUE(child.reapWhenEnded([&](const ExitStatus& s) { ended.set_value(s); }));
        auto result = ended.get_future();
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        const ExitStatus status = result.get();
        EXPECT_FALSE(status.signalled);
        EXPECT_EQ(status.code, 1);
        EXPECT_EQ(child.pid(), -1);
        EXPECT_FALSE(child.reapWhenEnded());
    }

    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other) << "another's child was reaped";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A detached child has a session of its own, so that a Ctrl-C at the
// starter's terminal (its foreground process group) does not reach it, and
// its standard streams on /dev/null, so that it writes nothing there.
TEST(SpawnTest, ADetachedChildHasASessionOfItsOwnAndNoTerminal)
{
    const std::string out = wyv::test::freshFolder("spawn") + "/detached.out";
    SpawnRequest request{"/bin/sh",
                         {"-c",
                          "s=$(ps -o sid= -p $$); i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); "
                          "e=$(readlink /proc/$$/fd/2); echo $s $i $o $e > " +
                              out + "; echo to-the-terminal; echo to-errors >&2"},
                         "",
                         std::nullopt,
                         false};
    request.detached = true;
    CChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start(request, error)) << error;
    const pid_t pid = child.pid();
    ExitStatus status;
    ASSERT_TRUE(child.wait(10s, status));
    EXPECT_EQ(status.code, 0);
    std::istringstream lines(slurp(out));
    pid_t session = 0;
    lines >> session;
    EXPECT_EQ(session, pid) << "the child leads a session of its own";
    EXPECT_NE(session, ::getsid(0));
    for (int fd = 0; fd < 3; ++fd) {
        std::string target;
        lines >> target;
        EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
    }
}
