#pragma once
// Starts the scripted proxy of tools/proxy for one test and stops it again.

#include "tests/support/TestEnv.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wyv::test {

class CScriptedProxy {
public:
    CScriptedProxy(const std::string& folder, const std::vector<std::string>& replies)
        : m_portFile(folder + "/proxy.port"), m_log(folder + "/proxy.log")
    {
        // The Debian interpreter holds python3-ntlm-auth; its MD4 needs the
        // legacy provider of OpenSSL 3.
        const char* python = std::getenv("WYV_PROXY_PYTHON");
        const std::string conf = folder + "/openssl.cnf";
        std::ofstream(conf) << "openssl_conf = init\n[init]\nproviders = providers\n[providers]\n"
                               "default = on\nlegacy = on\n[on]\nactivate = 1\n";
        std::vector<std::string> env = {"OPENSSL_CONF=" + conf};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "OPENSSL_CONF=", 13) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string script = std::string(std::getenv("WYV_SOURCE_DIR")) + "/tools/proxy/scripted_proxy.py";
        std::vector<std::string> args = {python ? python : "python3", script, m_portFile, m_log};
        args.insert(args.end(), replies.begin(), replies.end());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        for (int i = 0; i < 500 && m_pid > 0; ++i) {
            std::ifstream in(m_portFile);
            if (in >> m_port)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CScriptedProxy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }
    // The request headers it read, one per line with CR LF written as \r\n.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string m_portFile, m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace wyv::test
