#pragma once
// The process-wide trace log: filter settings that every stream consults, a
// queue of entries and the writer thread that appends them to the log file.
// Every entry starts with its level digit, which the writer drops. A line is
// stamped when it is submitted, so its stamp tells when it was made however
// long it waits for the writer.
//
// Until its writer thread runs, a log writes each entry in the submitting
// thread. startedInstance() starts the singleton's writer; stop() drains the
// queue, writes the final text and "Trace Exiting...", and after it every
// submission is dropped. The singleton is never destroyed (threads may log
// until the process ends); it is stopped at exit when it was started.
//
// Its elements of an XML configuration document are CTraceLogConfig's
// (sys/command/TraceLogConfig.h).

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace wyv {

class CTraceLog {
public:
    static CTraceLog* instance();
    // instance() with the writer thread started; what every caller uses.
    static CTraceLog* startedInstance();

    // A log of its own (a second file, tests): level 0, mask 0, no size
    // limit, "server.log", no writer until startLogThread. A test may fix
    // the clock of its stamps (seconds since 1970).
    CTraceLog();
    explicit CTraceLog(time_t (*clock)());
    ~CTraceLog(); // stops the log
    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

    int32_t getLevel() const;
    uint32_t getAreaMask() const;
    uint32_t getMaxFileSize() const;
    // Each change is announced in the log first ("Loglevel changed to LOG_INFO").
    // A level outside LOG_DEBUG..LOG_OFF is refused and changes nothing.
    void setLevel(int32_t level);
    void setAreaMask(uint32_t mask);
    // Also makes the next write check the file's size.
    void setMaxFileSize(uint32_t bytes);
    // Writes between two size checks (1000).
    void setCheckInterval(uint32_t writes);
    void setApplicationName(const std::string& name);

    // The values of the log's configuration elements ("loglevel", "logmask",
    // "filesize"); each one given is applied through its setter.
    struct CConfiguredSettings {
        std::optional<int32_t> level;
        std::optional<uint32_t> areaMask;
        std::optional<uint32_t> maxFileSize;
    };
    void applyConfiguredSettings(const CConfiguredSettings& settings);

    // Log file = log directory + name.
    void open(const std::string& name);
    const std::string& fileName() const;
    void submit(const std::string& entry);
    // Joins the writer, writes the final text (when given) and the closing notice.
    void stop(const char* finalText = nullptr);
    // Writes the entry (its level digit first) into the file at once, on the
    // calling thread, whether the writer runs or the log has stopped: a last
    // word from a thread that ends the process (the exit watchdog).
    void writeNow(const std::string& entry);
    // Starts this log's writer thread once.
    void startLogThread();
    // Writes the settings to the calling thread's trace stream (area 0, the
    // thread's level).
    void dump();

    // The host name in upper case, read when the writer starts.
    std::string hostName() const;
    // "A_" host "_" name and host "|" name, for alerting.
    std::string alertName() const;
    std::string alertSource() const;

    // Entries waiting for the writer.
    size_t queuedEntries() const;

private:
    // Hands the process log's level and mask to traceWanted().
    void publishGate();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wyv
