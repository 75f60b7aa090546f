#pragma once
// Debian's squid as a test's HTTP proxy: on an ephemeral loopback port, its
// logs and pid file in the test's folder, caching nothing. The test gives the
// access rules (and any authenticator) as squid.conf lines.

#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace wyv::test {

class CSquidProxy {
public:
    static constexpr const char* SQUID = "/usr/sbin/squid";

    // Why squid cannot run here; empty when it can.
    static std::string skipReason()
    {
        if (::access(SQUID, X_OK) != 0)
            return "squid is not installed (scripts/install-deps installs it)";
        struct stat st {};
        // Squid keeps its tables in POSIX shared memory, made by the user it drops to.
        if (::geteuid() == 0 && (::stat("/dev/shm", &st) != 0 || !(st.st_mode & S_IWOTH)))
            return "squid cannot run here: /dev/shm is not writable by the user it drops to";
        return {};
    }

    // A folder squid can use: the given one, or (run by root, which squid
    // drops to its own user for) a scratch folder when others cannot reach it.
    explicit CSquidProxy(std::string dir) : m_dir(std::move(dir))
    {
        if (::geteuid() == 0 && !othersCanReach(m_dir)) {
            // The test's own folder is private, so this one lies outside it,
            // in the world-reachable /tmp; mkdtemp makes it unique per run.
            char scratch[] = "/tmp/wyv-squid-XXXXXX";
            if (::mkdtemp(scratch))
                m_dir = m_scratch = scratch;
        }
        ::chmod(m_dir.c_str(), 0777);
    }
    ~CSquidProxy()
    {
        stop();
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch);
    }
    CSquidProxy(const CSquidProxy&) = delete;
    CSquidProxy& operator=(const CSquidProxy&) = delete;

    const std::string& dir() const { return m_dir; }

    // Starts squid with these access lines; false when it never listened.
    // The port is chosen here and may be taken in between: one retry.
    bool start(const std::string& accessLines)
    {
        for (int attempt = 0; attempt < 2 && !m_port; ++attempt) {
            const int port = freeLoopbackPort();
            std::ofstream(m_dir + "/squid.conf")
                << "http_port 127.0.0.1:" << port << "\npid_filename " << m_dir << "/squid.pid\ncache_log " << m_dir
                << "/cache.log\naccess_log " << m_dir << "/access.log\ncoredump_dir " << m_dir
                << "\ncache deny all\nnetdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n"
                << accessLines;
            const std::string conf = m_dir + "/squid.conf";
            char* argv[] = {const_cast<char*>(SQUID), const_cast<char*>("-N"), const_cast<char*>("-f"),
                            const_cast<char*>(conf.c_str()), nullptr};
            if (posix_spawn(&m_pid, SQUID, nullptr, nullptr, argv, environ) != 0)
                m_pid = -1;
            for (int i = 0; i < 300 && m_pid > 0; ++i) {
                if (loopbackAccepts(port)) {
                    m_port = port;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!m_port)
                stop();
        }
        return m_port != 0;
    }
    int port() const { return m_port; }
    // Stops squid; its access log is complete afterwards.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    std::string cacheLog() const { return readFile(m_dir + "/cache.log"); }
    std::string accessLog() const { return readFile(m_dir + "/access.log"); }

private:
    static bool othersCanReach(std::filesystem::path p)
    {
        for (p = std::filesystem::absolute(p).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
                return false;
        }
        return true;
    }

    std::string m_dir;
    std::string m_scratch;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace wyv::test
