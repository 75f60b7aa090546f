#include "platform/spawn/Spawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace wyv::platform {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& items)
{
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const std::string& s : items)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

ExitStatus decode(int status)
{
    ExitStatus out;
    if (WIFSIGNALED(status)) {
        out.signalled = true;
        out.code = WTERMSIG(status);
    } else {
        out.code = WEXITSTATUS(status);
    }
    return out;
}

} // namespace

CChildProcess::CChildProcess(CChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_ended(std::exchange(other.m_ended, false)), m_status(other.m_status)
{
}

CChildProcess& CChildProcess::operator=(CChildProcess&& other) noexcept
{
    if (this != &other) {
        reset();
        m_pid = std::exchange(other.m_pid, -1);
        m_ended = std::exchange(other.m_ended, false);
        m_status = other.m_status;
    }
    return *this;
}

CChildProcess::~CChildProcess() { reset(); }

void CChildProcess::reset()
{
    if (m_pid > 0 && !m_ended) {
        int status = 0;
        ::waitpid(m_pid, &status, WNOHANG);
    }
    m_pid = -1;
    m_ended = false;
    m_status = {};
}

bool CChildProcess::start(const SpawnRequest& request, std::string& error, int* errorCode)
{
    reset();
    std::vector<std::string> argv;
    argv.reserve(request.args.size() + 1);
    argv.push_back(request.program);
    argv.insert(argv.end(), request.args.begin(), request.args.end());
    std::vector<char*> argvp = pointers(argv);
    std::vector<char*> envp;
    if (request.env)
        envp = pointers(*request.env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int rc = 0;
    if (!request.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty mask,
    // whatever the caller's threads have blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (rc == 0) {
        char** env = request.env ? envp.data() : environ;
        rc = request.searchPath ? ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argvp.data(), env)
                                : ::posix_spawn(&pid, request.program.c_str(), &actions, &attr, argvp.data(), env);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + request.program + ": " + std::strerror(rc);
        if (errorCode)
            *errorCode = rc;
        return false;
    }
    m_pid = pid;
    return true;
}

bool CChildProcess::wait(std::chrono::milliseconds timeout, ExitStatus& out)
{
    if (m_pid <= 0)
        return false;
    if (m_ended) {
        out = m_status;
        return true;
    }
    auto reap = [&](int flags) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, flags);
        } while (r < 0 && errno == EINTR);
        if (r == m_pid) {
            m_ended = true;
            m_status = decode(status);
            out = m_status;
            return true;
        }
        return false;
    };
    if (timeout.count() < 0)
        return reap(0);
    if (reap(WNOHANG) || timeout.count() == 0)
        return m_ended;
    // A process descriptor turns readable when the child ends; without one,
    // look again every few milliseconds.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
        if (reap(WNOHANG))
            break;
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return m_ended || reap(WNOHANG);
}

} // namespace wyv::platform
