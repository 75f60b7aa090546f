// The disk-cache reader over file bytes read in random sizes, as short reads
// of the file I/O deliver them. The first input byte seeds the read sizes,
// the rest is the file. Whatever the sizes, the reader must see the same
// frames and the same end as a reader given every read in full, and every
// frame it completes must decode or be refused without reading outside it.
#include "da/message/MainMessageSet.h"
#include "dom/diskcache/DiskFrameReader.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace wyv;

namespace {

struct CRun {
    std::vector<std::vector<uint8_t>> frames;
    bool broken = false;
    size_t consumed = 0;
};

// Feeds the file to a reader; chunk picks each read's size (at most wanted).
template <typename Chunk>
CRun readFile(const uint8_t* data, size_t size, Chunk chunk)
{
    CRun run;
    CDiskFrameReader reader;
    while (run.consumed < size) {
        const size_t wanted = reader.wanted();
        if (wanted == 0)
            std::abort(); // a reader that is not broken always wants bytes
        const size_t n = std::min(size - run.consumed, chunk(wanted));
        const auto step = reader.feed(data + run.consumed, n);
        run.consumed += n;
        if (step == CDiskFrameReader::EStep::Broken) {
            run.broken = true;
            break;
        }
        if (step == CDiskFrameReader::EStep::Frame) {
            if (reader.frame().size() < 12)
                std::abort();
            run.frames.push_back(reader.frame());
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (mainMessageSetInstance(), true);
    (void)registered;
    if (size == 0)
        return 0;
    std::minstd_rand sizes(data[0] + 1u);
    const CRun whole = readFile(data + 1, size - 1, [](size_t wanted) { return wanted; });
    const CRun pieces = readFile(
        data + 1, size - 1, [&](size_t wanted) { return std::uniform_int_distribution<size_t>(1, wanted)(sizes); });
    // A broken header is seen at a byte that depends on the read sizes; the
    // frames before it and the verdict do not.
    if (whole.frames != pieces.frames || whole.broken != pieces.broken ||
        (!whole.broken && whole.consumed != pieces.consumed))
        std::abort();
    for (const auto& frame : whole.frames) {
        std::string reason;
        const LMessagePtr<CWyvMessage> message = decodeStoredFrame(frame, reason);
        if (!message && reason.empty())
            std::abort(); // a refusal always says why
        if (message)
            (void)message->getAddress();
    }
    return 0;
}
