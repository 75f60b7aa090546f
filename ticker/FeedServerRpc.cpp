// The feed server over the local RPC runtime.

#include <cstring>
#include <string>

#include "platform/rpc/RpcRuntime.h"
#include "platform/unixsock/UnixSocket.h"
#include "ticker/FeedRpcInterface.h"
#include "ticker/MvApi.h"
#include "ticker/RpcClient.h"

namespace wyv::ticker {

namespace {
constexpr uint8_t kStartFeed[] = {0x0A, 0x01, 0x00};
}

std::string CMvApi::rpcEndpoint() const
{
    std::string endpoint = settings().rpcEndpoint;
    return endpoint.empty() ? rpc::dynamicEndpoint(feedrpc::interfaceId()) : endpoint;
}

void CMvApi::startRpcSource()
{
    m_rpc.reset();
    const std::string endpoint = settings().rpcEndpoint;
    try {
        // No server name, so the binding is the local one whatever sequence is named.
        m_rpc = std::make_unique<CRpcClient>(feedrpc::interfaceId(), nullptr, "ncacn_ip_tcp",
                                             endpoint.empty() ? nullptr : endpoint.c_str(), nullptr);
    } catch (const CRpcResourceException& e) {
        setLastError("Error %s : %d - %s", "RpcClient", e.status(), CRpcClient::statusText(e.status()));
        m_trace("%s\n", m_lastError);
        // A path the socket address cannot hold is named, with its length.
        if (const std::string why = unixsock::pathProblem(rpcEndpoint()); !why.empty())
            m_trace("%s\n", why.c_str());
        m_mode = kModeNone;
        return;
    }
    if (!m_rpc->setComTimeout(rpc::RPC_C_BINDING_MIN_TIMEOUT)) {
        m_trace("Error Rpc SetTimeout\n");
        return;
    }
    m_mode = kModeFeedRpc;
    sendToSource(kStartFeed, sizeof kStartFeed);
}

size_t CMvApi::readFeedServerRpc(uint8_t* buffer)
{
    if (!m_rpc)
        return 0;
    int32_t length = 0, status = 0;
    m_rpc->readFeedBlock(buffer, &length, &status);
    auto n = size_t(uint16_t(length));
    if (n > feedrpc::kReadBlockSize) {
        m_trace("Feed block of %lu bytes dropped\n", (unsigned long)n);
        return 0;
    }
    return n;
}

} // namespace wyv::ticker
