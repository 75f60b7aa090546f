// The notification record reader fed any bytes in reads of 1 to 32 bytes
// (the first byte chooses the read sizes): it never holds more than 63
// bytes, and the records it gives are the stream's 32-byte blocks in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "broker/Kolapi/channels/NotifySocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t step = (data[0] % 32) + 1;
    ++data;
    --size;
    kolapi::TNotifyRecordReader reader;
    std::size_t delivered = 0;
    kolapi::TNotifyRecord rec{};
    auto check = [&](const kolapi::TNotifyRecord& r) {
        const std::uint8_t* block = data + delivered * 32;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint32_t w = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
                                    (std::uint32_t(block[4 * i + 2]) << 8) | block[4 * i + 3];
            if (static_cast<std::int32_t>(w) != r.Words[i])
                std::abort();
        }
        ++delivered;
    };
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = size - at < step ? size - at : step;
        if (reader.Feed(data + at, n, rec))
            check(rec);
        // The client takes one record per notice; the rest wait for the next.
        if (reader.Pending() > 63)
            std::abort();
    }
    while (reader.Next(rec))
        check(rec);
    if (delivered != size / 32 || reader.Pending() != size % 32)
        std::abort();
    return 0;
}
