#pragma once
// Points the process's trace log at a fresh file and reads back what the
// writer thread has put there: a marker line goes in last, and the content is
// read once the marker shows, so every line submitted before it is in.

#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "tests/support/TestEnv.h"

#include <string>

namespace wyv::test {

class CTraceCapture {
public:
    // Fresh: a new file of this process. Shared: one path for the parent and
    // the children of death tests, emptied first.
    enum Place { Fresh, Shared };
    explicit CTraceCapture(const std::string& label, int32_t level = LOG_INFO, uint32_t mask = 0xdffff7ffu,
                           Place place = Fresh)
        : m_path((place == Shared ? namedFolder(label) : freshFolder(label)) + "/trace.log")
    {
        if (place == Shared)
            std::filesystem::remove(m_path);
        CTraceLog* log = CTraceLog::startedInstance();
        // The log puts its folder in front of the name it is given.
        std::string folder = ConfigUtil::logDirectory();
        log->open(folder.empty() ? m_path : std::filesystem::relative(m_path, folder).string());
        log->setAreaMask(mask);
        log->setLevel(level);
    }
    const std::string& path() const { return m_path; }

    std::string settle()
    {
        std::string marker = "end-of-capture-" + std::to_string(++m_markers);
        CTraceStream& s = traceStream();
        int32_t level = s.level();
        uint32_t area = s.area();
        s.setArea(0).setLevel(LOG_ERROR_ALERT) << marker << CTraceStream::endLine;
        s.setArea(area).setLevel(level);
        return waitForText(m_path, marker);
    }

private:
    std::string m_path;
    int m_markers = 0;
};

inline size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

} // namespace wyv::test
