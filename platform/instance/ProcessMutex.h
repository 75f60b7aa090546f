#pragma once
// A named mutex shared by the processes of one user, as a program uses it to
// keep a second instance out: an exclusive flock on "<name>.lock" in the
// user's instance folder. The lock belongs to the open file, so it goes when
// the holder closes it or its process ends in any way (no stale owner).

#include <string>

namespace wyv::platform {

enum class MutexStatus {
    Acquired,
    HeldElsewhere, // another open file (normally another process) holds it
    Error,         // bad name, unusable folder or file; see the error text
};

class CProcessMutex {
public:
    CProcessMutex() = default;
    ~CProcessMutex();
    CProcessMutex(const CProcessMutex&) = delete;
    CProcessMutex& operator=(const CProcessMutex&) = delete;

    // Tries to take the mutex without waiting.
    MutexStatus tryAcquire(const std::string& name, std::string* error = nullptr);
    bool held() const { return m_fd >= 0; }
    void release();

private:
    int m_fd = -1;
};

} // namespace wyv::platform
