#pragma once
// Per-thread trace streams. A statement picks an area and a level, inserts
// pieces and ends the line:
//
//   traceStream().setArea(0x1000).setLevel(LOG_ERROR) << "text " << n << CTraceStream::endLine;
//
// Level and area stick to the thread between statements. Whether a line is
// wanted is decided when the level or area is set; an unwanted line costs one
// flag test per insertion. Each thread builds its line in its own buffer, so
// building takes no lock; the finished line goes to CTraceLog::submit.
//
// A hot path writes its statements as
//
//   WYV_TRACE(0x1000, LOG_DEBUG) << "text " << n << CTraceStream::endLine;
//
// which tests the process log's level and mask inline and does not touch the
// thread's stream (nor its sticky level and area) when the line is unwanted.
//
// A statement may call code that logs before its line ends:
//
//   CTraceStream& s = traceStream() << "Session " << id << " closed";
//   removeSession(id); // logs lines of its own
//   s << ", removing" << CTraceStream::endLine;
//
// traceStream() called while the thread's line is under construction hands
// out another stream of the thread, with a buffer, level and area of its own,
// so the nested lines come out whole and the outer line goes on where it
// stood. Hold the stream a line is built on (as `s` above) rather than asking
// traceStream() again in the middle of it. A line left unfinished by a
// nested statement (an exception past it) is ended and written when the line
// it was nested in ends.

#include <atomic>
#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace wyv {

enum : int32_t {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_INFO_RT = 2,
    LOG_INFO_ADM = 3,
    LOG_INFO_ALERT = 4,
    LOG_WARN = 5,
    LOG_WARN_ALERT = 6,
    LOG_ERROR = 7,
    LOG_ERROR_ALERT = 8,
    LOG_OFF = 9,
};

// Name a level prints under when the log's level changes ("LOG_DEBUG" ...).
const char* traceLevelName(int32_t level);

class CStackTracer;
class CThreadStreams;

class CTraceStream {
public:
    CTraceStream();
    virtual ~CTraceStream(); // flushes a started, unfinished line
    CTraceStream(const CTraceStream&) = delete;
    CTraceStream& operator=(const CTraceStream&) = delete;

    CTraceStream& setLevel(int32_t level);
    CTraceStream& setArea(uint32_t area);
    int32_t level() const { return m_level; }
    uint32_t area() const { return m_area; }
    bool active() const { return m_active; }

    // True when a line of this area and level would be written now.
    static bool isEnabled(uint32_t area, int32_t level);
    // The same, asking the log itself (starting it): before its gate is out.
    static bool isEnabledByLog(uint32_t area, int32_t level);
    // True when every bit of the mask is set in the log's area mask.
    static bool isAreaEnabled(uint32_t mask);

    CTraceStream& writeText(const char* text);
    CTraceStream& writeString(std::string_view text);
    CTraceStream& writeInt(int32_t value);
    CTraceStream& putInt(int32_t value);
    CTraceStream& putUnsigned(uint32_t value);
    CTraceStream& putUShort(uint16_t value);
    CTraceStream& putBool(bool value);
    CTraceStream& putChar(char value);
    CTraceStream& put64(int64_t value);   // decimal, for sizes and counters
    CTraceStream& putU64(uint64_t value); // decimal
    CTraceStream& putDouble(double value);
    CTraceStream& putPointer(const void* value);
    CTraceStream& applyManipulator(std::ios_base& (*manip)(std::ios_base&));
    // Below 2^32: exactly 8 hex digits without "0x"; above: "0x" + high word + 8 digits.
    CTraceStream& putUInt64Hex(uint32_t low, uint32_t high);
    CTraceStream& putInt64Hex(uint32_t low, uint32_t high);

    using StreamFunction = CTraceStream& (*)(CTraceStream&);
    CTraceStream& applyStreamFunction(StreamFunction fn);
    // Writes the prefix if needed, then CR LF, and hands the line to the log.
    static CTraceStream& endLine(CTraceStream& s);

    // The thread's stack tracer, made with the stream and used by the fault
    // handlers. The stream owns it; setStackTracer replaces (and deletes) it.
    CStackTracer* stackTracer() const;
    void setStackTracer(CStackTracer* tracer);

    // Stream syntax over the named operations above.
    CTraceStream& operator<<(const char* v) { return writeText(v); }
    CTraceStream& operator<<(const std::string& v) { return writeString(v); }
    CTraceStream& operator<<(std::string_view v) { return writeString(v); }
    CTraceStream& operator<<(char v) { return putChar(v); }
    CTraceStream& operator<<(bool v) { return putBool(v); }
    CTraceStream& operator<<(double v) { return putDouble(v); }
    CTraceStream& operator<<(const void* v) { return putPointer(v); }
    CTraceStream& operator<<(std::ios_base& (*m)(std::ios_base&)) { return applyManipulator(m); }
    CTraceStream& operator<<(StreamFunction fn) { return applyStreamFunction(fn); }
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) CTraceStream& operator<<(
        T v)
    {
        if constexpr (std::is_signed_v<T>) {
            if constexpr (sizeof(T) <= 4)
                return writeInt(static_cast<int32_t>(v));
            else
                return put64(static_cast<int64_t>(v));
        } else {
            if constexpr (sizeof(T) <= 2)
                return putUShort(static_cast<uint16_t>(v));
            else if constexpr (sizeof(T) <= 4)
                return putUnsigned(static_cast<uint32_t>(v));
            else
                return putU64(static_cast<uint64_t>(v));
        }
    }

private:
    friend class CThreadStreams;
    // A nested stream of a thread: it uses the thread's stack tracer.
    CTraceStream(CThreadStreams* owner, size_t depth);

    void updateEnabled();
    void writePrefix();
    void flushLine();
    // Ends and writes a line that was begun and never ended.
    void endAbandonedLine();

    std::ostringstream m_line;
    int32_t m_level = LOG_INFO;
    uint32_t m_area = 0;
    bool m_active = false;
    bool m_lineStarted = false;
    unsigned long m_threadId;              // the system's id of the owning thread
    CStackTracer* m_stackTracer = nullptr; // null in a nested stream
    CThreadStreams* m_owner = nullptr;     // the thread's set of streams, if in one
    size_t m_depth = 0;                    // 0 for the thread's first stream
};

// The calling thread's stream, created on first use and destroyed at thread
// exit; while its line is under construction, another stream of the thread.
CTraceStream& traceStream();

// The process log's level and area mask, published by the log once it has
// started: bits 0-31 the mask, 32-39 the level, bit 40 set once published.
inline std::atomic<uint64_t> g_traceGate{0};

// Whether a published gate lets a line of this area and level through: the
// log's own rule, on its level and mask as the gate holds them.
inline bool traceGateAllows(uint64_t gate, uint32_t area, int32_t level)
{
    const auto logLevel = static_cast<int32_t>((gate >> 32) & 0xFF);
    if (level > LOG_INFO_ADM)
        return level >= logLevel;
    return level >= logLevel && (area & static_cast<uint32_t>(gate)) == area;
}

// False only when the process log is known not to want a line of this area
// and level (the same rule as CTraceStream::isEnabled).
inline bool traceWanted(uint32_t area, int32_t level)
{
    const uint64_t gate = g_traceGate.load(std::memory_order_relaxed);
    if (!(gate >> 40))
        return true; // not started yet: the stream decides
    return traceGateAllows(gate, area, level);
}

// Asked for each frame sent and received: the gate answers once it is out,
// where asking the log cost a call and two loads through the started log.
inline bool CTraceStream::isEnabled(uint32_t area, int32_t level)
{
    const uint64_t gate = g_traceGate.load(std::memory_order_relaxed);
    return gate >> 40 ? traceGateAllows(gate, area, level) : isEnabledByLog(area, level);
}

#define WYV_TRACE(area, level)                  \
    if (!::wyv::traceWanted((area), (level))) { \
    } else                                      \
        ::wyv::traceStream().setArea(area).setLevel(level)

} // namespace wyv
