#include "platform/spawn/Spawn.h"
#include "platform/sync/Lockable.h"

#include "platform/text/ErrnoText.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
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

int openProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The children handed over for reaping, watched by one thread: a child's
// process descriptor turns readable when it ends, an eventfd wakes the thread
// for a new child. Never destroyed: the thread runs until the process ends.
class CReaper {
public:
    static CReaper& instance()
    {
        static CReaper* reaper = new CReaper;
        return *reaper;
    }

    void add(pid_t pid, std::function<void(const ExitStatus&)> onEnd) WYV_EXCLUDES(m_lock)
    {
        wyv::UniqueLock guard(m_lock);
        if (m_owner != ::getpid() && !startThread()) {
            // No thread to wait with: collect the child only if it has ended.
            guard.unlock();
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid && onEnd)
                onEnd(decode(status));
            return;
        }
        m_children.push_back({pid, openProcessDescriptor(pid), std::move(onEnd)});
        const uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof one);
    }

private:
    struct Child {
        pid_t pid;
        int pidfd; // -1 where the system has none: looked at every few milliseconds
        std::function<void(const ExitStatus&)> onEnd;
    };

    // A forked process inherits the list but not the thread: the children
    // listed are its parent's, and it starts a thread of its own.
    bool startThread() WYV_REQUIRES(m_lock)
    {
        for (const Child& c : m_children)
            if (c.pidfd >= 0)
                ::close(c.pidfd);
        m_children.clear();
        if (m_wake >= 0)
            ::close(m_wake);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            return false;
        // The thread takes no signal meant for the process's other threads.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        bool started = true;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (started)
            m_owner = ::getpid();
        return started;
    }

    void run() WYV_EXCLUDES(m_lock)
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<std::function<void(const ExitStatus&)>, ExitStatus>> ended;
        for (;;) {
            fds.assign(1, pollfd{m_wake, POLLIN, 0});
            bool unwatched = false;
            {
                wyv::LockGuard guard(m_lock);
                for (const Child& c : m_children) {
                    if (c.pidfd >= 0)
                        fds.push_back({c.pidfd, POLLIN, 0});
                    else
                        unwatched = true;
                }
            }
            ::poll(fds.data(), fds.size(), unwatched ? 20 : -1);
            uint64_t count = 0;
            (void)::read(m_wake, &count, sizeof count);
            {
                wyv::LockGuard guard(m_lock);
                for (auto it = m_children.begin(); it != m_children.end();) {
                    int status = 0;
                    pid_t r;
                    do {
                        r = ::waitpid(it->pid, &status, WNOHANG);
                    } while (r < 0 && errno == EINTR);
                    if (r == 0) {
                        ++it;
                        continue;
                    }
                    // ECHILD: the system reaped it (SIGCHLD ignored); its status is lost.
                    ended.emplace_back(std::move(it->onEnd), r == it->pid ? decode(status) : ExitStatus{false, -1});
                    if (it->pidfd >= 0)
                        ::close(it->pidfd);
                    it = m_children.erase(it);
                }
            }
            for (auto& [onEnd, status] : ended)
                if (onEnd)
                    onEnd(status);
            ended.clear();
        }
    }

    wyv::Mutex m_lock;
    std::vector<Child> m_children WYV_GUARDED_BY(m_lock);
    int m_wake = -1;                          // set under m_lock before the thread that reads it starts
    pid_t m_owner WYV_GUARDED_BY(m_lock) = 0; // the process whose thread runs
};

} // namespace

void reapWhenEnded(pid_t pid, std::function<void(const ExitStatus&)> onEnd)
{
    if (pid > 0)
        CReaper::instance().add(pid, std::move(onEnd));
}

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
    if (m_pid > 0 && !m_ended)
        platform::reapWhenEnded(m_pid);
    m_pid = -1;
    m_ended = false;
    m_status = {};
}

bool CChildProcess::reapWhenEnded(std::function<void(const ExitStatus&)> onEnd)
{
    if (m_pid <= 0)
        return false;
    if (m_ended) {
        if (onEnd)
            onEnd(m_status);
    } else {
        platform::reapWhenEnded(m_pid, std::move(onEnd));
    }
    m_pid = -1;
    m_ended = false;
    m_status = {};
    return true;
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
    for (int fd = 0; request.detached && rc == 0 && fd < 3; ++fd)
        rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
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
        rc = posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                                (request.detached ? POSIX_SPAWN_SETSID : 0)));
    pid_t pid = -1;
    if (rc == 0) {
        char** env = request.env ? envp.data() : environ;
        rc = request.searchPath ? ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argvp.data(), env)
                                : ::posix_spawn(&pid, request.program.c_str(), &actions, &attr, argvp.data(), env);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + request.program + ": " + wyv::errnoText(rc);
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
    int pidfd = openProcessDescriptor(m_pid);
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
