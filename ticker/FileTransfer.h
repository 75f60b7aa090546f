#pragma once
// Files that the quote server pushes: a start naming the target, chunks, an end.
// Files land only inside the configured folder: an absolute target, a drive
// letter or a ".." step is refused, folders on the way are made without following
// links, and the received bytes go to a private temporary file first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ticker/Trace.h"

namespace wyv::ticker {

class CFileTransfer {
public:
    static constexpr unsigned kConfirmWindow = 4;

    explicit CFileTransfer(const CTrace& trace) : m_trace(trace) {}
    ~CFileTransfer() { reset(); }

    // Starts a transfer into `folder` (empty: the current folder). False when the
    // target is refused or no temporary file can be made; the transfer is then inactive.
    bool start(uint32_t number, const uint32_t words[3], const std::string& target, const std::string& folder);

    enum class Chunk { Taken, Confirm, Dropped };
    // Confirm after every kConfirmWindow chunks; a chunk of another transfer ends this one.
    Chunk chunk(uint32_t number, const uint8_t* bytes, size_t n);

    // Places the file; true when it is in place. The transfer stays active.
    bool finish(uint32_t number);
    void reset();

    bool active() const { return m_active; }
    uint32_t number() const { return m_number; }
    uint64_t received() const { return m_received; }
    const std::string& target() const { return m_target; }
    // The absolute folder the file went into.
    const std::string& folder() const { return m_folder; }

    // The target's path steps below the folder, or false when it leaves the folder.
    static bool splitTarget(const std::string& target, std::string steps[], size_t maxSteps, size_t& count);

private:
    const CTrace& m_trace;
    bool m_active = false;
    uint32_t m_number = 0;
    std::array<uint32_t, 3> m_words{};
    uint64_t m_received = 0;
    unsigned m_chunks = 0;
    std::string m_target;
    std::string m_folder;
    std::string m_tempPath;
    int m_tempFd = -1;
};

} // namespace wyv::ticker
