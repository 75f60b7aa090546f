#pragma once
// Points the process's trace log at a fresh file for one test and reads back
// what the writer thread has put there: a marker line goes in last, and the
// content is read once the marker shows, so every line submitted before it is
// in. The log's level and area mask are put back when the capture ends.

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
        : m_log(CTraceLog::startedInstance()), m_level(m_log->getLevel()), m_mask(m_log->getAreaMask()),
          m_path((place == Shared ? namedFolder(label) : freshFolder(label)) + "/trace.log")
    {
        if (place == Shared)
            std::filesystem::remove(m_path);
        // The log puts its folder in front of the name it is given.
        std::string folder = ConfigUtil::logDirectory();
        m_log->open(folder.empty() ? m_path : std::filesystem::relative(m_path, folder).string());
        m_log->setAreaMask(mask);
        m_log->setLevel(level);
        refreshThreadStream();
    }
    ~CTraceCapture()
    {
        m_log->setLevel(m_level);
        m_log->setAreaMask(m_mask);
        refreshThreadStream();
    }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    const std::string& path() const { return m_path; }

    // Everything written so far, the marker line included.
    std::string settle()
    {
        m_marker = "end-of-capture-" + std::to_string(++m_markers);
        CTraceStream& s = traceStream();
        int32_t level = s.level();
        uint32_t area = s.area();
        s.setArea(0).setLevel(LOG_ERROR_ALERT) << m_marker << CTraceStream::endLine;
        s.setArea(area).setLevel(level);
        return waitForText(m_path, m_marker);
    }
    // Everything written before the marker line.
    std::string text()
    {
        std::string content = settle();
        size_t at = content.find(m_marker);
        if (at == std::string::npos)
            return content;
        size_t lineStart = content.rfind('\n', at);
        return content.substr(0, lineStart == std::string::npos ? 0 : lineStart + 1);
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    // The thread's stream decides whether a line is wanted when its level or
    // area is set, so set them again after the log's filter changed.
    static void refreshThreadStream()
    {
        CTraceStream& s = traceStream();
        s.setLevel(s.level());
    }

    CTraceLog* m_log;
    int32_t m_level;
    uint32_t m_mask;
    std::string m_path;
    std::string m_marker;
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
