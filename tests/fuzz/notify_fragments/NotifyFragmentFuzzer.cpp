// The -38 fragment reassembly of the notification stream. The first byte
// picks the mode and the read size (1 to 64 bytes):
// - even: the rest is a payload, sent as the server sends it (a first
//   fragment with its length, then continuations, padded) and read back
//   through the record reader; exactly that payload comes out, once.
// - odd: the rest is a train of 32-byte records, each made a -38 fragment
//   whatever it held (lengths of any sign and size, trains cut short); what
//   comes out matches a model that works on the stream's own bytes, and the
//   handler never holds more than the length it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "broker/Kolapi/channels/NotifySocket.h"
#include "broker/Kolapi/engine/QuoteProcessing.h"

namespace {

std::int32_t BigEndian(const std::uint8_t* p)
{
    return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3]);
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    out.push_back(static_cast<std::uint8_t>(u >> 24));
    out.push_back(static_cast<std::uint8_t>(u >> 16));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
    out.push_back(static_cast<std::uint8_t>(u));
}

// The stream's bytes, fed to the reader in reads of `step`, every record
// it gives routed to the handler.
void Play(const std::vector<std::uint8_t>& stream, std::size_t step, kolapi::TExtendedNotificationHandler& h)
{
    kolapi::TNotifyRecordReader reader;
    kolapi::TNotifyRecord rec{};
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const std::size_t n = stream.size() - at < step ? stream.size() - at : step;
        if (reader.Feed(stream.data() + at, n, rec))
            h.ProcessPacket(rec.Words);
        while (reader.Next(rec))
            h.ProcessPacket(rec.Words);
    }
}

void OnePayload(const std::uint8_t* data, std::size_t size, std::size_t step)
{
    const std::vector<std::uint8_t> payload(data, data + size);
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    bool first = true;
    while (first || at < size) {
        PutBigEndian(stream, -38);
        if (first)
            PutBigEndian(stream, static_cast<std::int32_t>(size));
        while (stream.size() % 32 != 0)
            stream.push_back(at < size ? payload[at++] : 0xEE);
        first = false;
    }
    std::vector<std::vector<std::uint8_t>> got;
    kolapi::TExtendedNotificationHandler h([&](const std::vector<std::uint8_t>& p) { got.push_back(p); });
    Play(stream, step, h);
    if (size == 0) {
        if (!got.empty() || h.Collecting())
            std::abort();
        return;
    }
    if (got.size() != 1 || got[0] != payload || h.Collecting())
        std::abort();
}

void AnyTrain(const std::uint8_t* data, std::size_t size, std::size_t step)
{
    std::vector<std::uint8_t> stream(data, data + size - size % 32);
    for (std::size_t r = 0; r < stream.size(); r += 32) {
        stream[r] = 0xFF;
        stream[r + 1] = 0xFF;
        stream[r + 2] = 0xFF;
        stream[r + 3] = 0xDA;
    }
    // The model: payload bytes are taken from the stream as they stand.
    std::vector<std::vector<std::uint8_t>> want;
    std::vector<std::uint8_t> buffer;
    std::int32_t expected = 0;
    bool collecting = false;
    std::int32_t largest = 0;
    for (std::size_t r = 0; r < stream.size(); r += 32) {
        const std::uint8_t* rec = stream.data() + r;
        std::size_t from = 4;
        if (!collecting) {
            buffer.clear();
            expected = BigEndian(rec + 4);
            if (expected < 1)
                continue;
            largest = expected > largest ? expected : largest;
            from = 8;
        }
        collecting = true;
        for (std::size_t i = from; i < 32 && buffer.size() < static_cast<std::size_t>(expected); ++i)
            buffer.push_back(rec[i]);
        if (buffer.size() == static_cast<std::size_t>(expected)) {
            want.push_back(buffer);
            collecting = false;
        }
    }
    std::vector<std::vector<std::uint8_t>> got;
    kolapi::TExtendedNotificationHandler h([&](const std::vector<std::uint8_t>& p) {
        if (p.empty())
            std::abort();
        got.push_back(p);
    });
    Play(stream, step, h);
    if (got != want || h.Collecting() != collecting || h.Size() > static_cast<std::size_t>(largest))
        std::abort();
    // A reset (a new stream) leaves nothing to glue to the next train.
    h.Reset();
    if (h.Collecting())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool train = (data[0] & 1) != 0;
    const std::size_t step = ((data[0] >> 1) % 64) + 1;
    if (train)
        AnyTrain(data + 1, size - 1, step);
    else
        OnePayload(data + 1, size - 1, step);
    return 0;
}
