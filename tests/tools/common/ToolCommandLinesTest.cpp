// Every tool's command line, as a person meets it: --help names every option
// on standard output and exits 0, an unknown option is named on standard
// error with the usage and exits 2, --version prints the product version,
// and none of them does anything else (no file is written).
#include "sys/runtime/Version.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace wyv::test {
namespace {

struct CRun {
    int status = -1;
    std::string out, err;
};

// Runs the program with its standard output and error in files of the folder.
CRun run(const std::string& folder, std::vector<std::string> args)
{
    const std::string out = folder + "/.out", err = folder + "/.err";
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CRun r;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

struct CTool {
    const char* name;
    std::vector<std::string> options; // besides --help and --version
};

const CTool TOOLS[] = {
    {"wyvsim",
     {"--users", "--port", "--bind", "--log", "--rate", "--parts", "--rows", "--symbols", "--broker-books",
      "--host-name", "--push", "--port-file", "--scenario"}},
    {"wyvcli",
     {"--connect", "--user", "--credentials", "--secure", "--subscribe", "--query", "--no-account", "--count",
      "--seconds", "--frames", "--quiet"}},
    {"kvhost",
     {"--credentials", "--seconds", "--sales", "--depth", "--accounts", "--aggregations", "--holdings", "--orders",
      "--history", "--order"}},
    {"wyvcomhost", {"--vtable", "--apartment-thread", "--password-file"}},
    {"rtdclient",
     {"--updates", "--timeout-ms", "--heartbeat-ms", "--login", "--login-events", "--login-request", "--credentials"}},
    {"comreg", {"--machine"}},
    {"kivo-read", {"--xml", "--count", "--trace", "--dump", "--feed", "--rpc", "--quote"}},
    {"kivo-sim", {"--port", "--rpc", "--rate", "--hosts", "--user", "--compress"}},
    {"kivo-dumpgen", {"--loop", "--bare", "--seed"}},
    {"kolsim", {"--ready-file"}},
    {"wyvreg", {"--machine"}},
    {"ostrhost", {"--credentials", "--seconds", "--library"}},
};

// A failing case names its tool.
void PrintTo(const CTool& tool, std::ostream* out) { *out << tool.name; }

std::string pathOf(const std::string& tool)
{
    std::string variable = "WYV_TOOL_" + tool;
    std::replace(variable.begin(), variable.end(), '-', '_');
    const char* path = std::getenv(variable.c_str());
    return path ? path : "";
}

size_t filesIn(const std::string& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string()[0] != '.';
    return n;
}

class ToolCommandLine : public ::testing::TestWithParam<CTool> {};

TEST_P(ToolCommandLine, HelpUnknownOptionAndVersion)
{
    const CTool& tool = GetParam();
    const std::string path = pathOf(tool.name), folder = freshFolder(tool.name);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(0, ::chdir(folder.c_str()));

    const CRun help = run(folder, {path, "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.err);
    EXPECT_EQ(0u, help.out.find(std::string("usage: ") + tool.name)) << help.out;
    std::vector<std::string> options = tool.options;
    options.insert(options.end(), {"--help", "--version"});
    for (const std::string& option : options) {
        // Each option has its own entry, with what it does after its name.
        const auto at = help.out.find("\n  " + option + " ");
        const auto alone = help.out.find("\n  " + option + ",");
        ASSERT_NE(std::string::npos, std::min(at, alone)) << option << "\n" << help.out;
        const auto start = std::min(at, alone) + 3;
        const std::string entry = help.out.substr(start, help.out.find("\n  -", start) - start);
        EXPECT_GT(entry.size(), option.size() + 12) << entry;
    }

    const CRun unknown = run(folder, {path, "--bogus"});
    EXPECT_EQ(2, unknown.status);
    EXPECT_EQ("", unknown.out);
    EXPECT_EQ(0u, unknown.err.find(std::string(tool.name) + ": unknown option --bogus\nusage: " + tool.name))
        << unknown.err;

    const CRun version = run(folder, {path, "--version"});
    const CVersionData& v = *programVersionData();
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(std::string(tool.name) + " (" + v.product + ") " + std::to_string(v.major) + "." +
                  std::to_string(v.minor) + "." + std::to_string(v.build) + "." + std::to_string(v.revision) + "\n",
              version.out);

    EXPECT_EQ(0u, filesIn(folder)) << "a tool wrote a file for --help, --version or a bad option";
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCommandLine, ::testing::ValuesIn(TOOLS), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// A value that is missing or not what the option takes is named with the
// option, on standard error, with exit status 2.
TEST(ToolCommandLineValues, BadAndMissingValuesNameTheOption)
{
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"wyvcli", {"--count", "x"}, "wyvcli: bad value for --count: not a whole number: x\n"},
        {"wyvcli", {"--connect"}, "wyvcli: option --connect needs a value (HOST:PORT)\n"},
        {"wyvcli", {"--password", "secret"}, "wyvcli: a password is never taken from the command line"},
        {"rtdclient", {"--updates", "-1", "P", "T"}, "rtdclient: bad value for --updates: -1 is out of range"},
        {"kivo-read", {"--dump", "a", "--feed"}, "kivo-read: one source only: --dump and --feed\n"},
        {"kivo-dumpgen", {"out.dat", "12", "13"}, "kivo-dumpgen: unexpected argument 13\n"},
        {"comreg", {"enrol", "lib.so"}, "comreg: register or unregister, not enrol\n"},
        {"wyvsim", {"--port", "70000"}, "wyvsim: bad value for --port: 70000 is out of range (0..65535)\n"},
    };
    const std::string folder = freshFolder("values");
    for (const Case& c : cases) {
        std::vector<std::string> args = {pathOf(c.tool)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CRun r = run(folder, args);
        EXPECT_EQ(2, r.status) << c.tool << " " << c.message;
        EXPECT_EQ(0u, r.err.find(c.message)) << r.err;
    }
}

} // namespace
} // namespace wyv::test
