#pragma once
// What a process holds, read from /proc: the soak compares the gateway's
// after each round with its level before the crowds came.
#include "tests/support/TestEnv.h"

#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace wyv::test {

struct CUsage {
    size_t descriptors = 0;
    long threads = 0;
    long residentKb = 0;
};

inline CUsage usageOf(pid_t pid)
{
    CUsage usage;
    const std::string root = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(root + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++usage.descriptors;
    std::istringstream status(readFile(root + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0)
            usage.threads = std::stol(line.substr(8));
        else if (line.rfind("VmRSS:", 0) == 0)
            usage.residentKb = std::stol(line.substr(6));
    }
    return usage;
}

inline std::string describe(const CUsage& u)
{
    return std::to_string(u.descriptors) + " descriptors, " + std::to_string(u.threads) + " threads, " +
           std::to_string(u.residentKb) + " kB resident";
}

} // namespace wyv::test
