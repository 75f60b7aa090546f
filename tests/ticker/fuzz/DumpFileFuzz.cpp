// Dump files from anywhere, header and records, played back to the end (or
// for a bounded number of reads when the file loops): no message is longer
// than the buffer it is read into.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/fuzz/support/FuzzSupport.h"
#include "ticker/DumpFile.h"
#include "ticker/FeedDecoder.h"

using namespace wyv::ticker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = wyv::fuzz::tempFolder() + "/feedin.dat";
    static CTrace trace;
    wyv::fuzz::writeFile(path, data, size);

    CDumpReader reader(trace);
    if (!reader.choose(path.c_str()))
        std::abort();
    if (reader.open(0) != CDumpReader::Open::Opened)
        return 0;
    constexpr size_t capacity = CFeedDecoder::kRawBufferSize;
    auto buffer = std::make_unique<uint8_t[]>(capacity);
    // A looping file plays forever; a few rounds over its records are enough.
    for (size_t reads = 0; reads < std::min<size_t>(2 * size + 16, 256); ++reads) {
        size_t n = reader.read(buffer.get(), capacity, reads);
        if (n > capacity)
            std::abort();
    }
    return 0;
}
