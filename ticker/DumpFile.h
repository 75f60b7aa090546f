#pragma once
// Dump files: recordings of raw feed messages that can be played back as a source.
//
//   0  u16 magic 0xFDFE     2  u16 version 1     4  u32 offset of the first message
//   8  u32 flags: bit 0 u16 length before each message, bit 5 u32 time stamp after
//      the length, bit 6 play in an endless loop
//   12 u32 creation time, seconds since 1970
//   then per message: [u16 length] [u32 time stamp] raw message
// Files written here carry flags 1 and the first message at offset 16. A file
// without the magic is taken as bare length-prefixed messages from its first byte.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ticker/Trace.h"

namespace wyv::ticker {

inline constexpr uint16_t kDumpMagic = 0xFDFE;
inline constexpr uint16_t kDumpVersion = 1;
inline constexpr size_t kDumpHeaderSize = 16;
inline constexpr uint32_t kDumpLengthPrefix = 1u << 0;
inline constexpr uint32_t kDumpTimeStamp = 1u << 5;
inline constexpr uint32_t kDumpLoop = 1u << 6;

class CDumpWriter {
public:
    // Told why recording stopped ("Dump file ... : <reason>; recording stopped").
    using FailureSink = std::function<void(const char* text)>;

    // Nobody is left to tell of a failure at destruction.
    ~CDumpWriter()
    {
        m_failure = nullptr;
        close();
    }

    void onFailure(FailureSink sink) { m_failure = std::move(sink); }

    // On: a non-empty path becomes the output path; the file opens with the next
    // message (an open file keeps being written). Off: closes the file.
    void setSaving(bool on, const char* path);
    // Writes one message while saving; a file that cannot be created is tried
    // again with the next message. A write that fails (a full disk, a file size
    // limit) stops saving: the file is closed and the failure sink told.
    void write(const uint8_t* message, size_t length);
    // Closes the file but keeps the saving flag, so the next message starts a
    // new file; a failure to flush what was buffered stops saving as above.
    void close();

    bool saving() const { return m_saving; }
    bool isOpen() const { return m_file != nullptr; }
    const std::string& path() const { return m_path; }

private:
    void fail(int error);

    bool m_saving = false;
    std::string m_path = "feedout.dat";
    FILE* m_file = nullptr;
    FailureSink m_failure;
};

class CDumpReader {
public:
    enum class Open { Opened, Failed, WrongVersion };

    explicit CDumpReader(const CTrace& trace) : m_trace(trace) {}
    ~CDumpReader() { close(); }

    // Chooses the playback file: a non-empty path replaces the input path; true
    // when the file can be opened for reading.
    bool choose(const char* path);
    Open open(uint64_t nowMs);
    // The next message into buffer (at most capacity bytes); 0 when none is due,
    // at the end, or while the read delay has not passed.
    size_t read(uint8_t* buffer, size_t capacity, uint64_t nowMs);
    void close();
    void setDelay(long ms) { m_delayMs = ms > 0 ? uint64_t(ms) : 0; }

private:
    const CTrace& m_trace;
    std::string m_path = "feedin.dat";
    FILE* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_firstOffset = 0;
    uint64_t m_delayMs = 0;
    uint64_t m_lastReadMs = 0;
};

} // namespace wyv::ticker
