#pragma once
// The trace log's file: every write is one open-append-close cycle, so other
// programs may move or delete the file between writes; the writer thread
// writes what has queued up at once. Entries are stamped with the machine's
// local time of when they were made, the size is checked every `check
// interval` entries, and a file past the limit becomes the ".bak" copy, the
// older copies moving back to ".bak.2" .. ".bak.5" (the oldest goes), so the
// files keep six times the limit.
//
//   14/12/2026 19:35:17  [4711] INFO: text CR LF
//   ^ stamp, two blanks   ^ the entry from its second character on
//
// An entry's first character is its level; the writer drops it.
//
// A write goes to the file whole or not at all: a write that a
// full disk cuts short is taken back. Entries that cannot be written are
// counted; the first of a run is reported on standard error, and the next
// entry that can be written is preceded by a notice naming the first failure
// ("LOG FILE NOT WRITTEN (No space left on device)") and the count ("N lines
// lost"). The file is created owner-only (0600), and
// an existing file of ours that others could read is closed to them.

#include "platform/sync/Lockable.h"
#include "sys/trace/TraceQueue.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace wyv {

class CTraceFile {
public:
    static constexpr size_t kMaxText = 5000;
    static constexpr uint32_t kKeptFiles = 5;              // old copies
    static constexpr size_t kChunkBytes = size_t{1} << 20; // the most one write takes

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
    // The entries, in order, in as few writes as the size checks allow.
    void writeQueued(const CTraceQueue::Entries& entries);
    // Writes the entry less its first character, with or without a stamp of now.
    void writeEntry(const std::string& entry, bool stamped);

private:
    void checkSize() WYV_REQUIRES(m_lock);
    // The n-th newest old copy: ".bak", ".bak.2", ...
    std::string keptName(uint32_t n) const WYV_REQUIRES(m_lock);
    // Null: no stamp.
    void write(const std::string& entry, const time_t* made);
    // Adds the entry's line to out.
    void format(const std::string& entry, const time_t* made, std::string& out) WYV_REQUIRES(m_lock);
    // Writes the text of that many lines, if any, and empties both.
    void append(std::string& text, size_t& lines) WYV_REQUIRES(m_lock);

    mutable Mutex m_lock; // one write at a time; the name changes under it
    std::string m_fileName WYV_GUARDED_BY(m_lock);
    uint32_t m_maxSize WYV_GUARDED_BY(m_lock) = 0xFFFFFFFFu;
    uint32_t m_checkInterval WYV_GUARDED_BY(m_lock) = 1000;
    uint32_t m_writeCounter WYV_GUARDED_BY(m_lock) = 1000;
    uint64_t m_lost WYV_GUARDED_BY(m_lock) = 0; // entries not written since the last one that was
    int m_lostError WYV_GUARDED_BY(m_lock) = 0; // the errno of the first of them
    time_t m_stampMade WYV_GUARDED_BY(m_lock) = 0;
    std::string m_stamp WYV_GUARDED_BY(m_lock);
    const Clock m_clock;
};

// The level an entry starts with: leading blanks skipped, no digits give 0.
int32_t traceEntryLevel(const std::string& entry);

// Opens the file for appending in binary mode, created owner-only (0600) when
// missing; null when it cannot be opened. For the program's other logs.
std::FILE* openLogForAppend(const char* path);

} // namespace wyv
