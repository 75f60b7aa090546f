// The feed server's RPC reply as the interface object reads it: a peer on the
// RPC endpoint accepts the bind and the start command, then answers the read
// with the input, and the object turns what it got into records.
//   byte 0 == 0xFF: the rest is the whole answer of the read (header and payload)
//   else:           the input is the payload of an answer with status 0

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/rpc/RpcWire.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "ticker/MvApi.h"

using namespace wyv::ticker;
namespace wire = wyv::rpc::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* peer = new wyv::fuzz::CCannedPeer("feed-rpc");
    constexpr int kRecordSize = 8192;

    // The bind's status, the start command's empty answer, then the read's.
    std::vector<uint8_t> bytes(4 + 8, 0);
    if (size > 0 && data[0] == 0xFF) {
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        uint8_t head[8] = {};
        wire::putU32(head, uint32_t(size));
        bytes.insert(bytes.end(), head, head + sizeof head);
        bytes.insert(bytes.end(), data, data + size);
    }
    peer->set(std::move(bytes));

    auto api = std::make_unique<CMvApi>();
    CKivoSettings settings;
    settings.rpcEndpoint = peer->path();
    api->useSettings(settings);
    if (api->capiInitialize(kRecordSize) != 1)
        return 0;
    std::vector<unsigned char> record(kRecordSize);
    for (int i = 0; i < 4 && api->readRecord(record.data()) > 0; ++i) {
        std::vector<char> text(1024);
        api->dataToString(reinterpret_cast<const char*>(record.data()), text.data(), int(text.size()));
    }
    api->capiShutDown();
    return 0;
}
