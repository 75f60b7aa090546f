#pragma once
// Points the trace log at a fresh file for one test and reads back what the
// code under test wrote. The log may write on a thread of its own, so text()
// first writes a marker line and waits until the marker is in the file.

#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace wyv::test {

class CTraceCapture {
public:
    explicit CTraceCapture(int32_t level = LOG_DEBUG, uint32_t mask = 0xffffffffu)
        : m_log(CTraceLog::startedInstance()), m_level(m_log->getLevel()), m_mask(m_log->getAreaMask()),
          m_file(m_log->fileName())
    {
        static std::atomic<int> counter{0};
        m_log->open("trace-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log");
        m_log->setLevel(level);
        m_log->setAreaMask(mask);
        refreshThreadStream();
    }
    ~CTraceCapture()
    {
        m_log->setLevel(m_level);
        m_log->setAreaMask(m_mask);
        m_log->open(m_file);
        refreshThreadStream();
    }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    // Everything written so far.
    std::string text()
    {
        const std::string marker = "capture-marker-" + std::to_string(++m_markers);
        traceStream().setArea(0).setLevel(LOG_ERROR) << marker << CTraceStream::endLine;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::ifstream in(m_log->fileName(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            std::string content = all.str();
            size_t at = content.find(marker);
            if (at != std::string::npos || std::chrono::steady_clock::now() > deadline)
                return content.substr(0, at);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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
    std::string m_file;
    int m_markers = 0;
};

} // namespace wyv::test
