#pragma once
// The process-wide trace log: filter settings that every stream consults, a
// queue of entries and the writer thread that appends them to the log file.
// Every entry starts with its level digit, which the writer drops.

#include <cstdint>
#include <string>

namespace wyv {

class CTraceLog {
public:
    static CTraceLog* instance();
    // instance() with the writer thread started; what every caller uses.
    static CTraceLog* startedInstance();

    int32_t getLevel() const;
    uint32_t getAreaMask() const;
    uint32_t getMaxFileSize() const;
    void setLevel(int32_t level);
    void setAreaMask(uint32_t mask);
    void setMaxFileSize(uint32_t bytes);
    void setApplicationName(const std::string& name);

    // Log file = log directory + name.
    void open(const std::string& name);
    const std::string& fileName() const;
    void submit(const std::string& entry);
    // Joins the writer, writes the final text (when given) and the closing notice.
    void stop(const char* finalText = nullptr);

private:
    CTraceLog();
    struct Impl;
    Impl* m_impl;
};

} // namespace wyv
