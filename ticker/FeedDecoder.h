#pragma once
// Turns raw feed messages into ticker records, applying the host's filters,
// counting traffic and passing every message to the output dump.
//
// Raw message kinds (first byte):
//   1    date: six u32 at 1..21 = hour, minute, second, day, month, year (25 bytes)
//   5    statistics: sixteen u32 at 1..61 (65 bytes)
//   9    error: u32 code at 1, text from 5 to the end
//   243, 244, 248  data message: byte 1 = ~message type, 2 security type, 3 exchange,
//        field elements from 4 (wide-id, 12-bit-id and 7-bit-id encodings)
//   251  admin: u32 n at 5, n characters from 9 (trace only)

#include <array>
#include <cstddef>
#include <cstdint>

#include "ticker/DumpFile.h"
#include "ticker/FilterTables.h"
#include "ticker/Trace.h"

namespace wyv::ticker {

class CFeedDecoder {
public:
    static constexpr size_t kRawBufferSize = 4096;
    static constexpr size_t kDateSize = 25;
    static constexpr size_t kStatisticsSize = 65;

    struct CCounters {
        uint32_t messages = 0, bytes = 0, trades = 0, quotes = 0, recaps = 0;
    };

    CFeedDecoder(const CFilterTables& filters, const CTrace& trace, CDumpWriter& dump)
        : m_filters(filters), m_trace(trace), m_dump(dump)
    {
    }

    // Sources read straight into this buffer, which decode then need not copy.
    uint8_t* rawBuffer() { return m_raw.data(); }

    // Decodes one raw message into the record buffer of `capacity` bytes. Returns
    // the record's size, or 0 when the message yields no record (filtered, not a
    // record kind, malformed header, longer than the raw buffer).
    int decode(unsigned char* record, const uint8_t* raw, size_t length, uint32_t capacity);

    // The last statistics message, or null before the first.
    const uint8_t* lastStatistics() const { return m_hasStatistics ? m_statistics.data() : nullptr; }
    const CCounters& counters() const { return m_counters; }

private:
    int decodeDate(char* record, uint32_t capacity);
    int decodeStatistics(char* record, uint32_t capacity);
    int decodeError(char* record, size_t length, uint32_t capacity);
    int decodeData(char* record, size_t length, uint32_t capacity);
    void traceAdmin(size_t length);

    const CFilterTables& m_filters;
    const CTrace& m_trace;
    CDumpWriter& m_dump;
    // One byte more than the largest message, for the NUL that ends an error text.
    std::array<uint8_t, kRawBufferSize + 1> m_raw{};
    std::array<uint8_t, kDateSize> m_date{};
    std::array<uint8_t, kStatisticsSize> m_statistics{};
    bool m_hasStatistics = false;
    CCounters m_counters;
};

} // namespace wyv::ticker
