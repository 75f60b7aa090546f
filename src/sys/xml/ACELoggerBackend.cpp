#include "sys/xml/ACELoggerBackend.h"

#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Priority.h>
#include <ace/Log_Record.h>

#include <string_view>

namespace wyv {

int CWyvACELoggerBackend::open(const ACE_TCHAR*) { return 0; }
int CWyvACELoggerBackend::reset() { return 0; }
int CWyvACELoggerBackend::close() { return 0; }

int32_t CWyvACELoggerBackend::traceLevelOf(unsigned long priority)
{
    switch (priority) {
        case LM_INFO:
        case LM_NOTICE: return LOG_INFO;
        case LM_WARNING: return LOG_WARN;
        case LM_ERROR:
        case LM_CRITICAL:
        case LM_ALERT:
        case LM_EMERGENCY: return LOG_ERROR;
        default: return LOG_DEBUG;
    }
}

ssize_t CWyvACELoggerBackend::log(ACE_Log_Record& record)
{
    std::string_view text = record.msg_data() ? record.msg_data() : "";
    // ACE texts carry their own line end; the trace line adds its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    traceStream().setArea(0x2000).setLevel(traceLevelOf(record.type())) << "ACE LOG: " << text << CTraceStream::endLine;
    return 0;
}

void installACELogBridge()
{
    // Started first, so no ACE message starts the log's writer from inside
    // ACE's log lock (spawning takes ACE's thread lock, taken before the log
    // lock elsewhere).
    CTraceLog::startedInstance();
    static CWyvACELoggerBackend backend;
    ACE_Log_Msg::msg_backend(&backend);
    ACE_Log_Msg* msg = ACE_LOG_MSG;
    msg->set_flags(ACE_Log_Msg::CUSTOM);
    msg->clr_flags(ACE_Log_Msg::STDERR);
}

} // namespace wyv
