// The quote server's framing, with compressed bodies inflated by the
// decompression library: every message handed up has at least its header,
// fits the largest message, and lies in the input or the inflate buffer.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tests/ticker/fuzz/SessionHarness.h"
#include "ticker/QuoteMessages.h"

using namespace wyv::ticker;

namespace {

struct COwner final : IFeedSessionOwner {
    void sessionConnected() override {}
    void sessionError(int) override {}
    bool quoteServerMessage(const uint8_t* message, size_t length) override
    {
        if (length < quote::kHeaderSize || length > 2 + 0x7FFF)
            std::abort();
        // Read every byte, so that a message reaching outside its buffer shows.
        unsigned sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum += message[i];
        checksum += sum;
        // Refuse now and then, as a host with a full slot does.
        return (++calls % 5) != 0;
    }
    unsigned calls = 0;
    unsigned checksum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::holdDecompressor();
    static COwner owner;
    static CTrace trace;
    // A unique_ptr: the session holds 150 KB of buffers.
    auto session = std::make_unique<CFeedSession>(owner, trace);
    // No usable host: only the link kind is set, nothing connects.
    session->open(LinkKind::QuoteServer, "no host", 0);
    fuzz::cutFrames(*session, data, size, [] {});
    return 0;
}
