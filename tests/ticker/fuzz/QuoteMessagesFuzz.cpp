// Messages of the quote server as the interface object handles them, over a
// real TCP link: a peer on 127.0.0.1 accepts the login, then sends the input
// (frames of any type: data, keep-alives, handshakes, pushed files, further
// login replies) and closes. The object reads records until it has none;
// pushed files land in the fuzzer's temporary folder.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/ticker/fuzz/SessionHarness.h"
#include "ticker/MvApi.h"

using namespace wyv::ticker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wyv::ticker::fuzz::holdDecompressor();
    static const std::string folder = wyv::fuzz::tempFolder() + "/quote-pushed";
    constexpr int kRecordSize = 8192;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);

    // Its own peer per input, so that a reconnect of one input never takes
    // the bytes of the next.
    wyv::fuzz::CCannedPeer peer;
    // An accepted login reply (type 2, session 1, result 21), then the input.
    std::vector<uint8_t> bytes = {9, 0, 2, 0, 1, 0, 9, 0, 0, 0, 21};
    bytes.insert(bytes.end(), data, data + size);
    peer.set(std::move(bytes), true, true);

    auto api = std::make_unique<CMvApi>();
    CKivoSettings settings;
    settings.transferFolder = folder;
    api->useSettings(settings);
    CLinkTimings timings;
    timings.pollSleepMs = 1;
    timings.quoteLoginWaitMs = 200;
    api->setTimings(timings);
    if (api->sapiInitialize("user", "secret", "127.0.0.1", peer.port(), kRecordSize) == 1) {
        std::vector<unsigned char> record(kRecordSize);
        for (int i = 0; i < 64 && api->readRecord(record.data()) > 0; ++i) {}
    }
    api->sapiShutDown();
    return 0;
}
