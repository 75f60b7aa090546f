#pragma once
// The file I/O of the disk cache: one thread that runs positioned reads and
// writes (pread, pwrite) in the order they were asked for and hands each
// result to the completion its caller gave, on that thread. Every request
// ends with exactly one completion, also when the thread is stopping (then
// with ECANCELED and no bytes).
//
// A file handle is shared: the descriptor closes when the last holder lets
// go, so a request still queued never reaches a descriptor number that a
// later open reused.
//
// Tests change what the next operations do through setFaultHook: it sees
// each operation before it runs and may shorten it or fail it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wyv {

class CFileHandle {
public:
    explicit CFileHandle(int fd) : m_fd(fd) {}
    ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};
using FileHandlePtr = std::shared_ptr<CFileHandle>;

// What a completion learns. transferred: bytes moved (0 at the end of the
// file); error: an errno value, 0 on success.
struct CFileIOResult {
    size_t requested = 0;
    size_t transferred = 0;
    int error = 0;
    std::vector<uint8_t> data; // the bytes read (reads only)
};

// The operation a fault hook may change: shorten `length` or set `error`
// (the operation then does not run).
struct CFileIOFault {
    bool write = false;
    uint64_t offset = 0;
    size_t length = 0;
    int error = 0;
};

class CFileIOThread {
public:
    using Completion = std::function<void(CFileIOResult&)>;

    static CFileIOThread& instance(); // started on first use, never destroyed

    void read(FileHandlePtr file, uint64_t offset, size_t length, Completion done);
    void write(FileHandlePtr file, uint64_t offset, std::vector<uint8_t> bytes, Completion done);

    // Null removes the hook. Runs on the I/O thread.
    static void setFaultHook(std::function<void(CFileIOFault&)> hook);

    // True on the I/O thread itself.
    bool onThread() const;

private:
    CFileIOThread();
    struct CState;
    std::shared_ptr<CState> m_state;
};

} // namespace wyv
