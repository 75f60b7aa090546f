#pragma once
// The trace log's file: every entry is one open-append-close cycle, so other
// programs may move or delete the file between entries. Entries are stamped
// with the machine's local time of when they were made, the size is checked every `check interval`
// writes and a file past the limit becomes the single ".bak" copy.
//
//   14/12/2026 19:35:17  [4711] INFO: text CR LF
//   ^ stamp, two blanks   ^ the entry from its second character on
//
// An entry's first character is its level; the writer drops it.
//
// An entry goes to the file in one write, whole or not at all: a write that a
// full disk cuts short is taken back. Entries that cannot be written are
// counted; the first of a run is reported on standard error, and the next
// entry that can be written is preceded by a notice naming the first failure
// ("LOG FILE NOT WRITTEN (No space left on device)") and the count ("N lines
// lost"). The file is created owner-only (0600), and
// an existing file of ours that others could read is closed to them.

#include "platform/sync/Lockable.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace wyv {

class CTraceFile {
public:
    static constexpr size_t kMaxText = 5000;

    // Seconds since 1970 for the stamps: the system's unless a test fixes it.
    using Clock = time_t (*)();
    explicit CTraceFile(std::string fileName = "server.log", Clock clock = nullptr);

    void setFileName(std::string fileName);
    std::string fileName() const;
    // Also makes the next write check the size.
    void setMaxFileSize(uint32_t bytes);
    uint32_t maxFileSize() const;
    // Sets the interval and the counter, so the next write checks too.
    void setCheckInterval(uint32_t writes);

    // Writes the entry, stamped with the time it was made (now when not
    // given), unless the number it starts with is LOG_INFO_RT.
    void writeQueued(const std::string& entry);
    void writeQueued(const std::string& entry, time_t made);
    // Writes the entry less its first character, with or without a stamp of now.
    void writeEntry(const std::string& entry, bool stamped);

private:
    void checkSize() WYV_REQUIRES(m_lock);
    // Null: no stamp.
    void write(const std::string& entry, const time_t* made);

    mutable Mutex m_lock; // one write at a time; the name changes under it
    std::string m_fileName WYV_GUARDED_BY(m_lock);
    uint32_t m_maxSize WYV_GUARDED_BY(m_lock) = 0xFFFFFFFFu;
    uint32_t m_checkInterval WYV_GUARDED_BY(m_lock) = 1000;
    uint32_t m_writeCounter WYV_GUARDED_BY(m_lock) = 1000;
    uint64_t m_lost WYV_GUARDED_BY(m_lock) = 0; // entries not written since the last one that was
    int m_lostError WYV_GUARDED_BY(m_lock) = 0; // the errno of the first of them
    const Clock m_clock;
};

// The level an entry starts with: leading blanks skipped, no digits give 0.
int32_t traceEntryLevel(const std::string& entry);

// Opens the file for appending in binary mode, created owner-only (0600) when
// missing; null when it cannot be opened. For the program's other logs.
std::FILE* openLogForAppend(const char* path);

} // namespace wyv
