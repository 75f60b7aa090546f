// What a server sends, read by an RPC client: a peer answers every connection
// with the input (the bind's status, then call answers) and the client binds
// and makes a few calls. A call's result never exceeds the largest payload.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/rpc/RpcRuntime.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace wyv::rpc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* peer = new wyv::fuzz::CCannedPeer("rpc-answer");
    static const CInterfaceId iface = [] {
        CInterfaceId out;
        CInterfaceId::parse("6f1d3c52-9a1e-4c43-8d2b-7be0f5a1c002", 1, 0, out);
        return out;
    }();
    peer->set(std::vector<uint8_t>(data, data + size));

    std::unique_ptr<CBindingHandle> binding;
    const std::string text = composeStringBinding(nullptr, "ncalrpc", nullptr, peer->path().c_str(), nullptr);
    if (CBindingHandle::fromStringBinding(text, iface, binding) != RPC_S_OK)
        return 0;
    const uint8_t request[3] = {1, 2, 3};
    for (uint16_t procedure = 0; procedure < 3; ++procedure) {
        std::vector<uint8_t> out;
        if (binding->call(procedure, request, sizeof request, out) == RPC_S_SERVER_UNAVAILABLE)
            break; // the next call would bind again, to the same bytes
        if (out.size() > kMaxPayload)
            std::abort();
    }
    return 0;
}
