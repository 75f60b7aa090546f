#pragma once
// The real WyvClient program in a machine of its own: private runtime,
// settings, data and log folders and an ephemeral local port.

#include "platform/registry/Registry.h"
#include "platform/spawn/Spawn.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace wyv::test {

using namespace std::chrono;
using platform::CChildProcess;
using platform::ExitStatus;
using platform::SpawnRequest;

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One user's machine: its own runtime, settings, data and log folders.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = wyv::test::freshFolder("gateway");
        for (const char* d : {"rt", "config", "state", "data", "logs", "work", "wdata"})
            std::filesystem::create_directories(m_root + "/" + d);
        std::filesystem::permissions(m_root + "/rt", std::filesystem::perms::owner_all);
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("XDG_", 0) != 0 && entry.rfind("WYV_", 0) != 0 && entry.rfind("http", 0) != 0)
                env.push_back(entry);
        }
        for (const std::string& s : {"XDG_RUNTIME_DIR=" + m_root + "/rt", "XDG_CONFIG_HOME=" + m_root + "/config",
                                     "XDG_STATE_HOME=" + m_root + "/state", "XDG_DATA_HOME=" + m_root + "/data",
                                     "WYV_DATA_DIR=" + m_root + "/wdata", "WYV_LOG_DIR=" + m_root + "/logs",
                                     "WYV_COMMON_DATA=" + m_root + "/data", std::string("WYV_PORT=0")})
            env.push_back(s);
        // An extra entry replaces one of the same name: the first one counts.
        for (const std::string& entry : extra) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        return env;
    }

    // The program is the build's WyvClient unless another path is given. Its
    // standard output and error go to files of their own (see output()).
    CChildProcess start(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {},
                        const std::string& program = {})
    {
        SpawnRequest r;
        r.program = program.empty() ? std::getenv("WYV_CLIENT_PROGRAM") : program;
        r.args = args;
        r.workingFolder = m_root + "/work";
        r.env = environment(extra);
        const std::string capture = m_root + "/out-" + std::to_string(m_captures.size());
        // The child inherits descriptors 1 and 2: they point at the files
        // while it is started, and at the test's own again afterwards.
        std::fflush(nullptr);
        const int saved[2] = {::dup(1), ::dup(2)};
        for (int fd : {1, 2}) {
            const std::string path = capture + (fd == 1 ? ".stdout" : ".stderr");
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(file, fd);
            ::close(file);
        }
        CChildProcess child;
        std::string error;
        const bool started = child.start(r, error);
        for (int fd : {1, 2}) {
            ::dup2(saved[fd - 1], fd);
            ::close(saved[fd - 1]);
        }
        EXPECT_TRUE(started) << error;
        m_captures[child.pid()] = capture;
        return child;
    }

    // What the child wrote to its standard error or (standardOutput) output so far.
    std::string output(const CChildProcess& child, bool standardOutput = false) const
    {
        const auto it = m_captures.find(child.pid());
        return it == m_captures.end() ? std::string() : readFile(it->second + (standardOutput ? ".stdout" : ".stderr"));
    }

    // The lines WyvClient writes to standard error, each after "WyvClient: ";
    // the log's path follows the line pathAfter, the first that comes from the log.
    static constexpr size_t NO_PATH = SIZE_MAX;
    std::string said(const std::vector<std::string>& lines, size_t pathAfter = 0) const
    {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += "WyvClient: " + lines[i] + "\n";
            if (i == pathAfter)
                text += "WyvClient: the log is " + m_root + "/logs/WyvClientWin.log\n";
        }
        return text;
    }

    // A value of the gateway's settings key in this machine's store.
    void setSetting(const char* name, const platform::RegistryValue& value)
    {
        ScopedEnv config("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        platform::CRegistryKey key;
        ASSERT_EQ(
            platform::CRegistryKey::create(platform::RegistryHive::CurrentUser, "SOFTWARE\\TESSARON\\WENDRIX", key),
            platform::RegistryStatus::Ok);
        ASSERT_EQ(key.write(name, value), platform::RegistryStatus::Ok);
    }

    void removeSetting(const char* name)
    {
        ScopedEnv config("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        platform::CRegistryKey key;
        ASSERT_EQ(platform::CRegistryKey::open(platform::RegistryHive::CurrentUser, "SOFTWARE\\TESSARON\\WENDRIX", key),
                  platform::RegistryStatus::Ok);
        ASSERT_EQ(key.remove(name), platform::RegistryStatus::Ok);
    }

    // The address list in the data folder: loopback entries of these ports.
    void writeAddressList(const std::vector<int>& ports)
    {
        std::ofstream out(m_root + "/wdata/IPList.xml");
        out << "<?xml version=\"1.0\"?>\n<route>\n";
        for (int port : ports)
            out << "<entry ipaddr=\"127.0.0.1\" port=\"" << port << "\"/>\n";
        out << "</route>\n";
    }

    size_t count(const std::string& text) const { return occurrences(log(), text); }

    std::string log() const { return readFile(m_root + "/logs/WyvClientWin.log"); }

    // The local port of the running instance, from its log.
    int localPort()
    {
        std::smatch m;
        static const std::regex line("Local clients are served on port: ([0-9]+)");
        std::string text;
        if (!waitUntil([&] {
                text = log();
                return std::regex_search(text, m, line);
            }))
            return -1;
        return std::stoi(m[1]);
    }

    static ExitStatus waitFor(CChildProcess& child, milliseconds timeout)
    {
        ExitStatus status;
        EXPECT_TRUE(child.wait(timeout, status)) << "still running after " << timeout.count() << " ms";
        return status;
    }

    static void stopNow(CChildProcess& child)
    {
        ExitStatus status;
        if (!child.wait(milliseconds(0), status)) {
            ::kill(child.pid(), SIGKILL);
            child.wait(seconds(5), status);
        }
    }

    std::string m_root;
    std::map<pid_t, std::string> m_captures;
};

} // namespace wyv::test
