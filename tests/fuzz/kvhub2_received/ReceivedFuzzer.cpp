// Any byte array as the session's raw-message event delivers it: header
// checks, dispatch and every parser. A malformed message may raise
// EMessageParseError; nothing else may escape, and nothing may read outside
// the array. With the first input byte odd, the length and checksum are
// made true first, so the fuzzer reaches the parsers.
#include <cstdint>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TServices services;
    static TMessageParser parser(services);
    if (size == 0)
        return 0;
    const bool fixUp = data[0] & 1;
    TBytes bytes(data + 1, data + size);
    if (fixUp && bytes.size() >= 12 && bytes.size() <= 65535) {
        bytes[0] = 0x99;
        bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
        bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
        bytes.back() = WyvChecksum(bytes.data(), bytes.size());
    }
    try {
        auto message = parser.CheckRawMessage(bytes);
        if (message)
            (void)message->TakeDataMessage();
    } catch (const EMessageParseError&) {
    }
    services.TakeLog();
    return 0;
}
