// What a client sends, read by the RPC server: the input goes down a real
// connection to a real server whose procedures echo their input. Byte 0 even:
// a correct bind comes first and the rest are calls; odd: the rest is the
// whole stream. Whatever comes back is a status and then well-formed answers,
// each the echo of a call.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/rpc/RpcServer.h"
#include "platform/rpc/RpcWire.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace wyv::rpc;

namespace {

const CInterfaceId& iface()
{
    static const CInterfaceId id = [] {
        CInterfaceId out;
        CInterfaceId::parse("6f1d3c52-9a1e-4c43-8d2b-7be0f5a1c001", 1, 0, out);
        return out;
    }();
    return id;
}

std::vector<uint8_t> readAll(int fd)
{
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const std::string endpoint = wyv::fuzz::socketPath("rpc-request");
    static std::unique_ptr<CServer> server;
    static unsigned served = 0;
    // A fresh server now and then, so that finished connections are let go.
    if (!server || ++served % 256 == 0) {
        server.reset();
        server =
            std::make_unique<CServer>(iface(), [](uint16_t, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
                out = in;
                return RPC_S_OK;
            });
        if (server->listen(endpoint) != RPC_S_OK)
            wyv::fuzz::setupFailed(server->error());
    }

    std::vector<uint8_t> stream;
    if (data[0] % 2 == 0) {
        uint8_t bind[wire::kBindSize] = {};
        wire::putU32(bind, wire::kMagic);
        wire::putU16(bind + 4, wire::kVersion);
        std::copy(iface().uuid.begin(), iface().uuid.end(), bind + 8);
        wire::putU16(bind + 24, iface().major);
        wire::putU16(bind + 26, iface().minor);
        stream.assign(bind, bind + sizeof bind);
    }
    stream.insert(stream.end(), data + 1, data + size);

    int fd = wire::connectTo(endpoint);
    if (fd < 0)
        std::abort();
    wire::sendAll(fd, stream.data(), stream.size());
    ::shutdown(fd, SHUT_WR);
    const std::vector<uint8_t> answer = readAll(fd);
    ::close(fd);

    // The bind's status, then per call: length, status, the echoed payload.
    if (answer.empty())
        return 0;
    if (answer.size() < 4)
        std::abort();
    const bool bound = wire::getU32(answer.data()) == uint32_t(RPC_S_OK);
    size_t at = 4, in = wire::kBindSize;
    while (at < answer.size()) {
        if (!bound || answer.size() - at < wire::kCallHeaderSize)
            std::abort();
        const uint32_t length = wire::getU32(answer.data() + at);
        at += wire::kCallHeaderSize;
        // The call it answers, as the client sent it.
        if (stream.size() - in < wire::kCallHeaderSize || wire::getU32(stream.data() + in) != length)
            std::abort();
        in += wire::kCallHeaderSize;
        if (answer.size() - at < length || stream.size() - in < length ||
            !std::equal(answer.begin() + long(at), answer.begin() + long(at + length), stream.begin() + long(in)))
            std::abort();
        at += length;
        in += length;
    }
    return 0;
}
