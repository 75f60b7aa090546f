#pragma once
// This process's child processes as /proc shows them: a child that has ended
// and not been reaped stays listed in state 'Z' (a zombie).

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace wyv::test {

struct ChildInfo {
    pid_t pid;
    char state; // 'Z' once ended and not reaped
    std::string name;
};

// A process's stat line, or "" once it has gone: a read of a process that
// ended after the open fails, where the stream library throws.
inline std::string statLine(const std::filesystem::path& folder)
{
    std::string line;
    const int fd = ::open((folder / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return line;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0)
                line.clear();
            break;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return line;
}

inline std::vector<ChildInfo> childProcesses()
{
    std::vector<ChildInfo> out;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = statLine(entry.path());
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        char* end = nullptr;
        const long parent = std::strtol(stat.c_str() + close + 4, &end, 10);
        if (parent == self)
            out.push_back(
                {static_cast<pid_t>(std::stol(pid)), stat[close + 2], stat.substr(open + 1, close - open - 1)});
    }
    return out;
}

// Whether the child is still listed, running or a zombie.
inline bool isListedChild(pid_t pid)
{
    for (const ChildInfo& c : childProcesses())
        if (c.pid == pid)
            return true;
    return false;
}

// Whether a child of that name is listed, running or a zombie.
inline bool hasChildNamed(const std::string& name)
{
    for (const ChildInfo& c : childProcesses())
        if (c.name == name)
            return true;
    return false;
}

} // namespace wyv::test
