#pragma once
// A named mutex shared by the processes of one user, as a program uses it to
// keep a second instance out: an exclusive flock on "<name>.lock" in the
// user's instance folder. The lock belongs to the open file, so it goes when
// the holder closes it or its process ends in any way (no stale owner).
//
// The holder may leave a one-line note in the file (what it is doing) for the
// processes it keeps out to read; a new holder starts with none.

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

    // Replaces the holder's note (one line, no line end); false when not held.
    bool writeNote(const std::string& text);
    // The note of the mutex's holder; empty when there is none, or no file.
    static std::string readNote(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace wyv::platform
