#pragma once
// A program run by a test with its standard input and output on pipes: lines
// written to it, lines read from it with a deadline, stopped with SIGTERM
// (or killed). Its standard error is the test's, or with captureErrors a
// pipe that a thread copies to the test's and keeps for errors(): a pipe,
// not a file, so the program can write it whatever limits its files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wyv::test {

class CChildProcess {
public:
    // env entries "NAME=value" are added to the test's environment.
    CChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  bool captureErrors = false)
    {
        int in[2], out[2], err[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            (captureErrors && ::pipe2(err, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (captureErrors)
            posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
            m_commandLine += a + '\0';
        }
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            envText.emplace_back(*e);
        envText.insert(envText.end(), env.begin(), env.end());
        std::vector<char*> envp;
        envp.reserve(envText.size() + 1);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (captureErrors)
            ::close(err[1]);
        if (rc != 0) {
            if (captureErrors)
                ::close(err[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        if (captureErrors) {
            // Ends when the program and whatever inherited its standard error have closed it.
            m_errorCopier = std::thread([this, fd = err[0]] {
                char chunk[4096];
                for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                    (void)!::write(2, chunk, static_cast<size_t>(n));
                    std::lock_guard<std::mutex> guard(m_errorLock);
                    m_errors.append(chunk, static_cast<size_t>(n));
                }
                ::close(fd);
                m_errorsClosed = true;
            });
        }
    }
    ~CChildProcess()
    {
        stop();
        if (m_errorCopier.joinable())
            m_errorCopier.join();
        if (m_in >= 0)
            ::close(m_in);
        ::close(m_out);
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    void writeLine(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("child input closed");
    }
    // While it runs (until wait or stop has seen it end): for /proc; -1 once
    // it has been waited for.
    pid_t pid() const { return m_pid; }
    void closeInput()
    {
        ::close(m_in);
        m_in = -1;
    }
    // The next line, or false when the time ran out or output ended.
    bool readLine(std::string& line, int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Lines up to the first that starts with prefix (that one included).
    bool readUntil(const std::string& prefix, std::string& line, int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0 || !readLine(line, static_cast<int>(left)))
                return false;
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
    }
    // What it wrote to its standard error so far (with captureErrors). Once
    // it has ended (wait), all of it: its last lines may still be in the
    // pipe when its end is seen, so the copier is given a while to read them.
    std::string errors()
    {
        if (m_pid <= 0 && m_errorCopier.joinable()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!m_errorsClosed && std::chrono::steady_clock::now() < until)
                ::usleep(2000);
        }
        std::lock_guard<std::mutex> guard(m_errorLock);
        return m_errors;
    }
    // The exit status; -1 when it did not end in time or ended by a signal.
    int wait(int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            ::usleep(5000);
        }
        return m_status;
    }
    // Whether it takes the signal itself by now: it runs its program (not
    // the test's copy still on its way to it, whose masks and handlers are
    // not the program's) with a handler of its own, or with the signal
    // blocked for a sigwait (its main thread's masks). A signal sent before
    // that would meet the handling it was started with.
    bool takes(int signal) const
    {
        if (m_pid <= 0)
            return false;
        std::ifstream cmdline("/proc/" + std::to_string(m_pid) + "/cmdline", std::ios::binary);
        const std::string ran((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (ran != m_commandLine)
            return false;
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        const unsigned long long bit = 1ULL << (signal - 1);
        bool found = false;
        for (std::string line; std::getline(status, line);) {
            const bool caught = line.rfind("SigCgt:", 0) == 0, blocked = line.rfind("SigBlk:", 0) == 0;
            if (!caught && !blocked)
                continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // A thread's start blocks every signal for a moment: that is no sigwait's set.
            found = found || ((mask & bit) != 0 && (caught || __builtin_popcountll(mask) < 32));
        }
        return found;
    }
    // Sends the signal once it takes it (false when it did not within ms).
    bool signalOnceTaken(int signal, int ms = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!takes(signal)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ::usleep(1000);
        }
        return ::kill(m_pid, signal) == 0;
    }
    // Ends it at once, as a crash would.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait(5000);
        }
    }
    int stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (wait(5000) < 0 && m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                wait(5000);
            }
        }
        return m_status;
    }

private:
    std::string m_commandLine; // its arguments, each ending in a zero byte, as /proc shows them
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_buffer;
    std::mutex m_errorLock;
    std::string m_errors;
    std::atomic<bool> m_errorsClosed{false};
    std::thread m_errorCopier;
};

} // namespace wyv::test
