// Raw feed messages from anywhere: decoded into records of a capacity the input
// chooses, then printed in both forms and relocated. Nothing may read or write
// outside the message, the record or the output.
//   byte 0: record capacity / 16 (at least 37 bytes); the rest: the raw message

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ticker/FeedDecoder.h"
#include "ticker/MvApi.h"
#include "ticker/RecordPrinter.h"

using namespace wyv::ticker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static CFilterTables filters;
    static CTrace trace;
    static CDumpWriter dump;
    static CFeedDecoder decoder(filters, trace, dump);
    static CMvApi api;

    const uint32_t capacity = 37 + uint32_t(data[0]) * 16;
    std::vector<unsigned char> record(capacity);
    int n = decoder.decode(record.data(), data + 1, size - 1, capacity);
    if (n <= 0)
        return 0;
    std::vector<char> out(1024);
    const char* r = reinterpret_cast<const char*>(record.data());
    printRecord(PrintForm::Text, r, out.data(), int(out.size()), capacity);
    printRecord(PrintForm::Xml, r, out.data(), int(out.size()), capacity);
    if (capacity >= 4096) {
        char* w = reinterpret_cast<char*>(record.data());
        api.ptrToOff(w);
        api.offToPtr(w);
    }
    for (const char* f = KApiGetNextField(r, nullptr); f; f = KApiGetNextField(r, f)) {
        KApiFieldToDouble(f);
        char text[4096];
        KApiFieldToString(f, text);
    }
    return 0;
}
