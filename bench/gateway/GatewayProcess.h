#pragma once
// WyvClient as a child process of a benchmark: on a port it picks itself
// (named in its log) against one service, in scratch folders of its own that go with it. The program is
// WYV_GATEWAY, else WyvClient in the build's program folder (WYV_BIN_DIR).

#include "bench/gateway/FanoutPeers.h"
#include "bench/support/SkipRun.h"

#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace wyv::bench {

inline std::string scratch(const std::string& label)
{
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base ? base : "/tmp") + "/wyv-fanout-" + label + "-XXXXXX";
    if (!::mkdtemp(dir.data()))
        throw std::runtime_error("mkdtemp failed");
    return dir;
}

// Resident memory of a process (0: this one), MB.
inline double rssMb(pid_t pid)
{
    std::ifstream in("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Polls `done` every 5 ms for up to `ms`; its last answer.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (done())
            return true;
        ::usleep(5000);
    }
    return done();
}

inline std::string gatewayPath()
{
    if (const char* p = std::getenv("WYV_GATEWAY"))
        return p;
    return WYV_BIN_DIR "/WyvClient";
}

class CGateway {
public:
    CGateway(int serverPort)
    {
        m_dir = scratch("gateway");
        for (const char* sub : {"data", "log", "runtime"})
            std::filesystem::create_directories(m_dir + "/" + sub);
        std::ofstream(m_dir + "/data/IPList.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" "
                                                     "?><route>\n<entry ipaddr=\"127.0.0.1\" port=\""
                                                  << serverPort << "\"/>\n</route>\n";
        // The child's own settings replace any the caller's environment has
        // (a process that ran a gateway before may have set WYV_PORT).
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!ownSetting(*e))
                env.emplace_back(*e);
        env.push_back("WYV_PORT=0");
        env.push_back("WYV_DATA_DIR=" + m_dir + "/data");
        env.push_back("WYV_LOG_DIR=" + m_dir + "/log");
        env.push_back("XDG_RUNTIME_DIR=" + m_dir + "/runtime");
        // The rows measure the routing as fast as the service sends, past the
        // ceiling where the gateway would cut the heaviest clients off.
        env.push_back("WYV_LOAD_CUTS=0");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string path = gatewayPath();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("cannot start " + path);
        // Its port from its log: a port picked here and let go could be
        // another program's by the time the gateway binds it.
        const std::string marker = "Local clients are served on port: ";
        for (int i = 0; i < 200; ++i) {
            std::stringstream log;
            log << std::ifstream(m_dir + "/log/WyvClientWin.log").rdbuf();
            const std::string text = log.str();
            if (const size_t at = text.find(marker); at != std::string::npos) {
                port = std::atoi(text.c_str() + at + marker.size());
                return;
            }
            ::usleep(50000);
        }
        throw std::runtime_error("WyvClient does not listen on a port");
    }
    ~CGateway()
    {
        ::kill(m_pid, SIGTERM);
        int status;
        ::waitpid(m_pid, &status, 0);
        std::filesystem::remove_all(m_dir);
    }
    // The process's CPU time as the scheduler counts it (all its threads,
    // to the nanosecond, as the relay's thread clock is read): the tick
    // counts of /proc/<pid>/stat were 10 ms steps, 5 us a message at 1x1k.
    int64_t cpuNs() const
    {
        clockid_t clock;
        timespec t{};
        if (::clock_getcpuclockid(m_pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0)
            return 0;
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    pid_t pid() const { return m_pid; }
    int port = 0;

private:
    static bool ownSetting(const std::string& entry)
    {
        for (const char* name : {"WYV_PORT=", "WYV_DATA_DIR=", "WYV_LOG_DIR=", "XDG_RUNTIME_DIR=", "WYV_LOAD_CUTS="})
            if (entry.rfind(name, 0) == 0)
                return true;
        return false;
    }

    std::string m_dir;
    pid_t m_pid = -1;
};

// True, the run skipped with why, when there is no gateway program to run:
// asked before the run's peers start.
inline bool gatewayMissing(benchmark::State& state)
{
    if (::access(gatewayPath().c_str(), X_OK) == 0)
        return false;
    skipRun(state, "gateway side skipped: " + gatewayPath() + " is not built");
    return true;
}

// The gateway against the service on serverPort; none, the run skipped with
// why, when it does not start.
inline std::unique_ptr<CGateway> startGateway(benchmark::State& state, int serverPort)
{
    try {
        return std::make_unique<CGateway>(serverPort);
    } catch (const std::exception& e) {
        skipRun(state, e.what());
        return nullptr;
    }
}

} // namespace wyv::bench
