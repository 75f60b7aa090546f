// Pushed files: a stream of starts, chunks and ends as the quote server sends
// them, into a folder of the fuzzer's temporary folder. A placed file lies
// inside that folder and holds exactly the bytes received.
//   op 0 start:  u8 number, u8 target length, target text
//   op 1 chunk:  u8 number, u8 length, bytes
//   op 2 end:    u8 number
//   op 3 reset

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/support/FuzzSupport.h"
#include "ticker/FileTransfer.h"

using namespace wyv::ticker;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = wyv::fuzz::tempFolder() + "/pushed";
    static const std::string outside = wyv::fuzz::tempFolder() + "/outside";
    static CTrace trace;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    fs::create_directories(outside);
    const std::string root = fs::canonical(folder).string();

    CFileTransfer transfer(trace);
    const uint32_t words[3] = {1, 2, 3};
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = byte() % 4;
        const uint32_t number = byte() % 4;
        if (op == 0) {
            size_t n = std::min<size_t>(byte(), size - at);
            // A NUL-terminated text in the message, as the session reads it.
            std::string target(reinterpret_cast<const char*>(data + at), n);
            target.resize(std::min(target.size(), target.find('\0')));
            at += n;
            transfer.start(number, words, target, folder);
        } else if (op == 1) {
            size_t n = std::min<size_t>(byte(), size - at);
            transfer.chunk(number, data + at, n);
            at += n;
        } else if (op == 2) {
            const bool active = transfer.active() && transfer.number() == number;
            const uint64_t received = transfer.received();
            if (transfer.finish(number)) {
                if (!active)
                    wyv::fuzz::fail("a file placed without its transfer");
                const std::string& placed = transfer.folder();
                if (placed.compare(0, root.size(), root) != 0)
                    wyv::fuzz::fail("a file placed outside the folder");
                std::string steps[64];
                size_t count = 0;
                if (!CFileTransfer::splitTarget(transfer.target(), steps, 64, count) || count == 0)
                    wyv::fuzz::fail("a file placed under a refused target");
                std::string file = placed;
                for (size_t i = 0; i < count; ++i)
                    file += "/" + steps[i];
                struct stat st {};
                if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != received)
                    wyv::fuzz::fail("the placed file is not what was received");
            }
        } else {
            transfer.reset();
        }
    }
    transfer.reset();
    // Nothing may land beside the folder.
    if (!fs::is_empty(outside))
        wyv::fuzz::fail("a file beside the folder");
    return 0;
}
