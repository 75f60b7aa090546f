#include "sys/trace/TraceStream.h"

#include "sys/trace/StackTracer.h"
#include "sys/trace/TraceLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace wyv {

namespace {
const char* const kLevelNames[] = {"LOG_DEBUG", "LOG_INFO",       "LOG_INFO_RT", "LOG_INFO_ADM",    "LOG_INFO_ALERT",
                                   "LOG_WARN",  "LOG_WARN_ALERT", "LOG_ERROR",   "LOG_ERROR_ALERT", "LOG_OFF"};
const char* const kLevelTags[] = {
    "DBG: ", "INFO: ", "", "INFO: ", "INFO: ", "WARN: ", "WARN: ", "ERROR: ", "ERROR: ", ""};

bool wanted(uint32_t area, int32_t level)
{
    CTraceLog* log = CTraceLog::startedInstance();
    if (level > LOG_INFO_ADM)
        return level >= log->getLevel();
    return level >= log->getLevel() && (area & log->getAreaMask()) == area;
}
} // namespace

const char* traceLevelName(int32_t level)
{
    return level >= 0 && level <= LOG_OFF ? kLevelNames[level] : "LOG_UNKNOWN";
}

CTraceStream::CTraceStream()
    : m_threadId(static_cast<unsigned long>(::syscall(SYS_gettid))), m_stackTracer(new CStackTracer)
{
    updateEnabled();
}

CTraceStream::CTraceStream(CThreadStreams* owner, size_t depth)
    : m_threadId(static_cast<unsigned long>(::syscall(SYS_gettid))), m_owner(owner), m_depth(depth)
{
    updateEnabled();
}

CTraceStream::~CTraceStream()
{
    if (m_lineStarted)
        flushLine();
    delete m_stackTracer;
}

void CTraceStream::setStackTracer(CStackTracer* tracer)
{
    if (tracer != m_stackTracer)
        delete m_stackTracer;
    m_stackTracer = tracer;
}

// The streams of one thread: the first, and those handed out for lines begun
// while the line of every stream before them was under construction.
class CThreadStreams {
public:
    // More lines under construction at once than any call chain builds: the
    // lines still open are abandoned, and are ended and written.
    static constexpr size_t kMaxDepth = 8;

    CThreadStreams() { first.m_owner = this; }
    ~CThreadStreams();
    CThreadStreams(const CThreadStreams&) = delete;
    CThreadStreams& operator=(const CThreadStreams&) = delete;

    CTraceStream& current()
    {
        if (!first.m_lineStarted)
            return first;
        return nestedStream();
    }

    // Lines begun on streams deeper than `depth` and still open when a line
    // at `depth` ends were left by a statement that did not finish.
    void endAbandonedBelow(size_t depth)
    {
        for (size_t i = depth; i < nested.size(); ++i)
            if (nested[i]->m_lineStarted)
                nested[i]->endAbandonedLine();
    }

    CTraceStream first;

private:
    CTraceStream& nestedStream();

    std::vector<std::unique_ptr<CTraceStream>> nested; // nested[i] is at depth i + 1
};

CThreadStreams::~CThreadStreams()
{
    // The first stream's partial line goes out as it stands, as a thread's
    // unfinished line always has; the nested ones are ended before it.
    if (first.m_lineStarted)
        first.flushLine();
    first.m_owner = nullptr;
    for (auto& s : nested)
        s->m_owner = nullptr;
}

CStackTracer* CTraceStream::stackTracer() const
{
    return m_depth > 0 && m_owner ? m_owner->first.m_stackTracer : m_stackTracer;
}

CTraceStream& CThreadStreams::nestedStream()
{
    for (auto& s : nested)
        if (!s->m_lineStarted)
            return *s;
    if (nested.size() < kMaxDepth) {
        nested.push_back(std::unique_ptr<CTraceStream>(new CTraceStream(this, nested.size() + 1)));
        return *nested.back();
    }
    first.endAbandonedLine(); // and every nested one with it
    return first;
}

void CTraceStream::updateEnabled() { m_active = wanted(m_area, m_level); }

CTraceStream& CTraceStream::setLevel(int32_t level)
{
    m_level = level;
    updateEnabled();
    return *this;
}

CTraceStream& CTraceStream::setArea(uint32_t area)
{
    m_area = area;
    updateEnabled();
    return *this;
}

bool CTraceStream::isEnabledByLog(uint32_t area, int32_t level) { return wanted(area, level); }

bool CTraceStream::isAreaEnabled(uint32_t mask) { return (CTraceLog::startedInstance()->getAreaMask() & mask) == mask; }

void CTraceStream::writePrefix()
{
    if (m_lineStarted)
        return;
    m_lineStarted = true;
    // The level is one digit the log reads back and drops; the thread id keeps
    // whatever number base the thread's statements left on the stream.
    m_line.put(static_cast<char>('0' + (m_level >= 0 && m_level <= LOG_OFF ? m_level : 0)));
    m_line << '[' << m_threadId << "] ";
    if (m_level >= 0 && m_level <= LOG_OFF)
        m_line << kLevelTags[m_level];
}

void CTraceStream::endAbandonedLine()
{
    m_line << "\r\n";
    flushLine();
}

void CTraceStream::flushLine()
{
    if (m_owner)
        m_owner->endAbandonedBelow(m_depth);
    m_line.flush();
    CTraceLog::startedInstance()->submit(m_line.str());
    m_line.str(std::string());
    m_lineStarted = false;
}

#define WYV_TRACE_PUT(expr) \
    if (m_active) {         \
        writePrefix();      \
        expr;               \
    }                       \
    return *this

CTraceStream& CTraceStream::writeText(const char* text) { WYV_TRACE_PUT(m_line << (text ? text : "")); }
CTraceStream& CTraceStream::writeString(std::string_view text) { WYV_TRACE_PUT(m_line << text); }
CTraceStream& CTraceStream::writeInt(int32_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putInt(int32_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putUnsigned(uint32_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putUShort(uint16_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putBool(bool value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putChar(char value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::put64(int64_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putU64(uint64_t value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putDouble(double value) { WYV_TRACE_PUT(m_line << value); }
CTraceStream& CTraceStream::putPointer(const void* value) { WYV_TRACE_PUT(m_line << value); }

CTraceStream& CTraceStream::applyManipulator(std::ios_base& (*manip)(std::ios_base&))
{
    if (m_active) {
        writePrefix();
        m_line << manip;
    }
    return *this;
}

CTraceStream& CTraceStream::putUInt64Hex(uint32_t low, uint32_t high)
{
    if (!m_active)
        return *this;
    writePrefix();
    m_line.flags(std::ios_base::hex | std::ios_base::right | std::ios_base::showbase);
    if (high != 0)
        m_line << high;
    char fill = m_line.fill('0');
    m_line.unsetf(std::ios_base::showbase);
    m_line.width(8);
    m_line << low;
    m_line.fill(fill);
    m_line.unsetf(std::ios_base::hex | std::ios_base::adjustfield);
    return *this;
}

CTraceStream& CTraceStream::putInt64Hex(uint32_t low, uint32_t high) { return putUInt64Hex(low, high); }

CTraceStream& CTraceStream::applyStreamFunction(StreamFunction fn)
{
    if (m_active)
        fn(*this);
    return *this;
}

CTraceStream& CTraceStream::endLine(CTraceStream& s)
{
    s.writePrefix();
    s.m_line << "\r\n";
    s.flushLine();
    return s;
}

namespace {

// Set when the thread's streams are destroyed (a plain flag stays readable to
// the end of the thread): code that runs at process exit after the main
// thread's streams went (a library's singletons stopping) gets a stream of
// its own instead of a destroyed one.
thread_local bool t_streamGone = false;

struct CThreadStreamsHolder {
    CThreadStreams streams;
    ~CThreadStreamsHolder() { t_streamGone = true; }
};

} // namespace

CTraceStream& traceStream()
{
    if (t_streamGone) {
        thread_local CTraceStream* late = nullptr;
        if (!late)
            late = new CTraceStream; // lives to the end of the process
        return *late;
    }
    thread_local CThreadStreamsHolder own;
    return own.streams.current();
}

} // namespace wyv
