// Every tool's command line, as a person meets it: --help (and -h, the same
// in every tool) names every option on standard output and exits 0, an unknown option is named on standard
// error with the usage and exits 2, --version prints the product version,
// and none of them does anything else (no file is written). A bad value, and
// credentials that no source gives, are usage errors (exit 2) too.
#include "sys/runtime/Version.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace wyv::test {
namespace {

struct CRun {
    int status = -1;
    std::string out, err;
};

// The variables the tools take credentials from: never passed on.
const char* const CREDENTIAL_VARIABLES[] = {
    "WYV_USER=",           "WYV_PASSWORD=",    "KVHOST_USERNAME=", "KVHOST_PASSWORD=",  "RTDCLIENT_USERNAME=",
    "RTDCLIENT_PASSWORD=", "WYVCOM_PASSWORD=", "OSTRHOST_LOGIN=",  "OSTRHOST_PASSWORD="};

// Runs the program with its standard output and error in files of the folder,
// in a session of its own (no terminal to prompt on), with this process's
// environment but the credential variables, and `extra` besides.
CRun run(const std::string& folder, std::vector<std::string> args, std::vector<std::string> extra = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(CREDENTIAL_VARIABLES), std::end(CREDENTIAL_VARIABLES),
                         [&](const char* name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    CRun r;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
      "--seconds", "--frames", "--quiet", "--raw"}},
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
    // What the gateway starts it with.
    {"alerter", {"-s", "-md5", "-alert"}},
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
    EXPECT_NE(std::string::npos, help.out.find("\n  --help, -h ")) << help.out;
    const CRun shortHelp = run(folder, {path, "-h"});
    EXPECT_EQ(0, shortHelp.status) << shortHelp.err;
    EXPECT_EQ(help.out, shortHelp.out);
    EXPECT_EQ("", shortHelp.err);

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
        // Refused as usage before any dial: no socket is opened for these.
        {"wyvcli", {"--connect", "nocolon"}, "wyvcli: bad value for --connect: not HOST:PORT: nocolon\n"},
        {"wyvcli", {"--connect", ":5110"}, "wyvcli: bad value for --connect: not HOST:PORT: :5110\n"},
        {"wyvcli", {"--connect", "127.0.0.1:"}, "wyvcli: bad value for --connect: not HOST:PORT: 127.0.0.1:\n"},
        {"wyvcli",
         {"--connect", "127.0.0.1:99999"},
         "wyvcli: bad value for --connect: port 99999 is not 1..65535: 127.0.0.1:99999\n"},
        {"wyvcli",
         {"--connect", "127.0.0.1:0"},
         "wyvcli: bad value for --connect: port 0 is not 1..65535: 127.0.0.1:0\n"},
        // A file that cannot be read is named with the reason.
        {"wyvsim", {"--users", "/nonexistent"}, "wyvsim: cannot read /nonexistent: No such file or directory\n"},
        {"wyvsim",
         {"--scenario", "/nonexistent"},
         "wyvsim: bad value for --scenario: cannot read the scenario /nonexistent: No such file or directory\n"},
        {"alerter", {"-md5", "digest.txt"}, "alerter: bad value for -md5: only - (standard input) is taken"},
        {"alerter", {"-x"}, "alerter: unknown option -x\nusage: alerter"},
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

// A source or a target that does not open: the tool names itself, what did
// not open, where, and why (exit status 1); a link that keeps trying says at
// once what it met, instead of 10 s of silence.
TEST(ToolCommandLineValues, WhatDoesNotOpenIsNamedWithWhy)
{
    const std::string closed = std::to_string(closedLoopbackPort());
    const struct {
        const char* tool;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said; // standard error, whole
    } cases[] = {
        {"kivo-dumpgen",
         {"/nonexistent/x", "4"},
         {},
         "kivo-dumpgen: cannot write /nonexistent/x: No such file or directory\n"},
        {"kivo-read",
         {"--feed"},
         {"WYV_KIVO_FEED_HOST=127.0.0.1", "WYV_KIVO_FEED_PORT=" + closed},
         "kivo-read: Network error 111 (Connection refused, the feed server 127.0.0.1:" + closed +
             "); trying again for up to 10 s\nkivo-read: the feed server did not answer; --trace shows why\n"},
        {"kivo-read",
         {"--quote", "bob@127.0.0.1:" + closed},
         {"WYV_KIVO_PASSWORD=x"},
         "kivo-read: Network error 111 (Connection refused, the quote server 127.0.0.1)\nkivo-read: No quote server "
         "accepted the login\nkivo-read: the quote servers of bob@127.0.0.1:" +
             closed + " did not log in; --trace shows why\n"},
    };
    const std::string folder = freshFolder("unopened");
    for (const auto& c : cases) {
        std::vector<std::string> args = {pathOf(c.tool)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CRun r = run(folder, args, c.env);
        EXPECT_EQ(1, r.status) << c.tool;
        EXPECT_EQ(c.said, r.err);
    }
}

// Credentials that no source gives, or a credentials file others may read,
// are a usage error in every tool that logs in: named, exit status 2, before
// anything is started.
TEST(ToolCommandLineValues, MissingOrRefusedCredentialsAreAUsageError)
{
    const std::string folder = freshFolder("credentials");
    const std::string open = folder + "/open-credentials";
    std::ofstream(open) << "user=demo\npassword=secret\n";
    std::filesystem::permissions(open, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // wyvcomhost asks for the password at its script's login, on a session
    // of the COM library registered in this test's own registry.
    const std::string script = folder + "/login.script";
    std::ofstream(script) << "login demo\n";
    const CRun registered = run(folder, {pathOf("comreg"), "register", std::getenv("WYV_COM_LIBRARY")});
    ASSERT_EQ(0, registered.status) << registered.err;
    const std::vector<std::string> comEnv = {"WYV_PORT=" + std::to_string(freeLoopbackPort()),
                                             "WYV_LOG_DIR=" + folder + "/logs"};
    struct Case {
        const char* tool;
        std::vector<std::string> args; // followed by the credentials option and the open file
        const char* option;
        const char* missing;
    };
    const std::vector<std::string> rtd = {
        "--login", "x.Login", "--login-events", "{00000000-0000-0000-0000-000000000000}", "--login-request", "5",
        "P",       "T"};
    const Case cases[] = {
        {"wyvcli",
         {},
         "--credentials",
         "wyvcli: no user name and password: give a credentials file, or WYV_USER and "
         "WYV_PASSWORD, or run on a terminal to be asked\n"},
        {"kvhost",
         {"BHP"},
         "--credentials",
         "kvhost: no user name and password: give a credentials file, or "
         "KVHOST_USERNAME and KVHOST_PASSWORD, or run on a terminal"},
        {"rtdclient", rtd, "--credentials",
         "rtdclient: no user name and password: give a credentials file, or "
         "RTDCLIENT_USERNAME and RTDCLIENT_PASSWORD"},
        {"ostrhost",
         {"http://127.0.0.1:1/settings"},
         "--credentials",
         "ostrhost: no user name and password: give a credentials file, or OSTRHOST_LOGIN and OSTRHOST_PASSWORD"},
        {"wyvcomhost",
         {script},
         "--password-file",
         "wyvcomhost: no password: give a credentials file, or WYVCOM_PASSWORD, or run on a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        std::vector<std::string> args = {pathOf(c.tool)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CRun missing = run(folder, args, comEnv);
        EXPECT_EQ(2, missing.status) << missing.out << missing.err;
        EXPECT_EQ(0u, missing.err.find(c.missing)) << missing.err;

        args.insert(args.begin() + 1, {c.option, open});
        const CRun refused = run(folder, args, comEnv);
        EXPECT_EQ(2, refused.status) << refused.out << refused.err;
        EXPECT_NE(std::string::npos, refused.err.find(open + " must be yours and readable by you alone"))
            << refused.err;
    }
}

// What a tool writes for its user is the user's alone, as every log: the
// alert program's report holds the digest it read, wyvcli's frames what the
// session received; a file that was there before, open to others, is made
// the user's too. The creation mask lets others read what a tool does not
// close itself.
TEST(ToolFiles, WhatAToolWritesIsTheUsersAlone)
{
    const std::string folder = freshFolder("files");
    const mode_t mask = ::umask(022);
    struct Case {
        const char* tool;
        std::string file;
        bool existing;
    };
    const std::string nowhere = "127.0.0.1:" + std::to_string(closedLoopbackPort());
    const Case cases[] = {
        {"alerter", folder + "/report", false},
        {"alerter", folder + "/old-report", true},
        {"wyvcli", folder + "/frames", false},
        {"wyvcli", folder + "/old-frames", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.existing) {
            std::ofstream(c.file) << "before\n";
            std::filesystem::permissions(c.file, std::filesystem::perms(0644));
        }
        const bool alerter = c.tool == std::string("alerter");
        // wyvcli opens its frames file before it dials, and nothing answers there.
        const std::vector<std::string> args =
            alerter ? std::vector<std::string>{pathOf(c.tool), "-md5", "-", "-alert", "text=x"}
                    : std::vector<std::string>{pathOf(c.tool), "--connect", nowhere, "--frames", c.file};
        run(folder, args, {"WYV_ALERTER_REPORT=" + c.file, "WYV_USER=demo", "WYV_PASSWORD=secret"});
        ASSERT_TRUE(std::filesystem::exists(c.file));
        EXPECT_EQ(0600, static_cast<int>(std::filesystem::status(c.file).permissions() & std::filesystem::perms::mask));
    }
    ::umask(mask);
}

} // namespace
} // namespace wyv::test
