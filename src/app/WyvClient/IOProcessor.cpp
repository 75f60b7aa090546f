#include "app/WyvClient/IOProcessor.h"

#include "sys/connection/IoService.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

void CIOProcessor::start()
{
    runOnIoThread([] { WYV_TRACE(0x1000, LOG_INFO) << "IO processing thread started." << CTraceStream::endLine; },
                  false);
}

void CIOProcessor::stop()
{
    WYV_TRACE(0x1000, LOG_INFO) << "Shutting down IO processing thread." << CTraceStream::endLine;
}

void CIOProcessor::teardown()
{
    WYV_TRACE(0x1000, LOG_DEBUG) << "IO processing thread teardown." << CTraceStream::endLine;
}

} // namespace wyv
