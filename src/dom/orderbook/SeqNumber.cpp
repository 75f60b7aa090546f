/*
 * Compares a stream's new sequence number with the last: 9 after 9 passes silently, 7 after 9
 * warns, and both are stored.
 */
#include "dom/orderbook/SeqNumber.h"

#include "sys/trace/TraceStream.h"

namespace wyv {

void adoptSeqNumber(const char* stream, uint32_t& last, uint32_t sequence)
{
    if (sequence < last)
        traceStream().setLevel(LOG_WARN) << "incorrect " << stream << " sequence number:" << sequence
                                         << " old number:" << last << CTraceStream::endLine;
    last = sequence;
}

} // namespace wyv
