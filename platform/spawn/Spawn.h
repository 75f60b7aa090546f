#pragma once
// Starting outside programs: an argument vector handed to posix_spawn, never a
// command line parsed by a shell, so no argument can change what is run.
//
// The child inherits no descriptor beyond standard input, output and error
// (every other one is closed in the child; with `detached` those three too),
// the parent's environment unless one is given, and the working folder unless
// one is given.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wyv::platform {

struct SpawnRequest {
    // A path; with searchPath a bare name is also looked up in $PATH.
    std::string program;
    // argv[1..]; argv[0] is the program as given.
    std::vector<std::string> args;
    std::string workingFolder;                   // empty: the caller's
    std::optional<std::vector<std::string>> env; // "NAME=value" entries; none: the caller's
    bool searchPath = false;
    // A program that is to outlive its starter and never talk to its
    // terminal: a session of its own (no Ctrl-C at the starter's terminal
    // reaches it) with standard input, output and error on /dev/null.
    bool detached = false;
};

struct ExitStatus {
    bool signalled = false; // ended by a signal (code is its number)
    int code = 0;           // exit code otherwise
};

// Collects the exit of the child `pid` (one this process started and nothing
// else waits for) as soon as it ends, so that it stays no zombie: one reaper
// thread for the process waits on the children handed to it, by their process
// descriptors, and on no other child. Then calls onEnd, when given, on that
// thread with the child's status (code -1 when the system had reaped it
// already); onEnd must not block. The thread runs this library's code for the
// rest of the process: a shared library linking it stays loaded (-z nodelete).
void reapWhenEnded(pid_t pid, std::function<void(const ExitStatus&)> onEnd = {});

// One started child. Not copyable; moving hands the child over. Destroying it
// (or starting another in it) does not stop the child: one that has not been
// waited for is handed to reapWhenEnded.
class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(CChildProcess&& other) noexcept;
    CChildProcess& operator=(CChildProcess&& other) noexcept;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess();

    // False when the program could not be started (missing, not executable,
    // bad working folder, ...), with error = "cannot start <program>: <reason>"
    // and errorCode the system error number.
    bool start(const SpawnRequest& request, std::string& error, int* errorCode = nullptr);

    // -1 when none was started.
    pid_t pid() const { return m_pid; }

    // Waits up to timeout for the child to end (a negative timeout waits for
    // ever, 0 only looks). True once it has ended, with its status; later
    // calls answer the same status. False while it runs, or when there is no
    // child.
    bool wait(std::chrono::milliseconds timeout, ExitStatus& out);

    // Hands a running child to reapWhenEnded with onEnd, or calls onEnd at
    // once with the status of one that has been waited for; afterwards this
    // holds no child. False, calling nothing, when there is none.
    bool reapWhenEnded(std::function<void(const ExitStatus&)> onEnd = {});

private:
    void reset();

    pid_t m_pid = -1;
    bool m_ended = false;
    ExitStatus m_status;
};

} // namespace wyv::platform
