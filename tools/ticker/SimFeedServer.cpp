#include "tools/ticker/SimFeedServer.h"

#include <cstring>
#include <stdexcept>

#include "ticker/FeedRpcInterface.h"

namespace wyv::tools::ticker {

namespace {

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

CSimFeedServer::CSimFeedServer(const COptions& options) : m_tcp(options.tcp)
{
    if (options.tcp) {
        int fd = listenOn(options.address, options.port, &m_port);
        if (fd < 0)
            throw std::runtime_error("feed server: cannot listen");
        startService({fd});
    }
    if (!options.rpcEndpoint.empty()) {
        m_rpc = std::make_unique<rpc::CServer>(wyv::ticker::feedrpc::interfaceId(),
                                               [this](uint16_t p, const std::vector<uint8_t>& in,
                                                      std::vector<uint8_t>& out) { return serveRpc(p, in, out); });
        if (m_rpc->listen(options.rpcEndpoint) != rpc::RPC_S_OK)
            throw std::runtime_error("feed server: cannot listen on the RPC endpoint: " + m_rpc->error());
    }
}

CSimFeedServer::~CSimFeedServer()
{
    stopRpc();
    stopService();
}

void CSimFeedServer::stopRpc()
{
    if (m_rpc)
        m_rpc->stop();
    m_rpc.reset();
}

void CSimFeedServer::send(const Bytes& raw)
{
    std::lock_guard lock(m_mutex);
    if (m_tcp)
        m_outbox.push_back(raw);
    if (m_rpc)
        m_rpcQueue.push_back(raw);
    m_wake.wake();
}

void CSimFeedServer::sendWire(const Bytes& bytes)
{
    std::lock_guard lock(m_mutex);
    for (auto& c : m_clients)
        sendAll(c.fd, bytes.data(), bytes.size());
}

void CSimFeedServer::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
    m_wake.wake();
}

void CSimFeedServer::dropClients()
{
    if (m_tcp)
        CSimTcpPeer::dropClients();
    if (m_rpc)
        m_rpc->dropConnections();
}

void CSimFeedServer::failRpc(int32_t status)
{
    std::lock_guard lock(m_mutex);
    m_rpcFailure = status;
}

void CSimFeedServer::noteControl(const uint8_t* data, size_t n)
{
    m_control.emplace_back(data, data + n);
    static const uint8_t keepAlive[] = {0x3C, 0x0D, 0x00};
    if (n == sizeof keepAlive && std::memcmp(data, keepAlive, n) == 0)
        ++m_keepAlives;
}

void CSimFeedServer::onPass()
{
    if (m_silent || m_clients.empty())
        return;
    for (; !m_outbox.empty(); m_outbox.pop_front()) {
        const Bytes& raw = m_outbox.front();
        Bytes frame(10);
        frame[0] = uint8_t(raw.size() + 8);
        frame[1] = uint8_t((raw.size() + 8) >> 8);
        put32(frame.data() + 2, uint32_t(raw.size()));
        frame.insert(frame.end(), raw.begin(), raw.end());
        for (auto& c : m_clients)
            sendAll(c.fd, frame.data(), frame.size());
    }
}

void CSimFeedServer::onInput(CClient& c)
{
    while (c.input.size() >= 10) {
        size_t length = size_t(c.input[0] | c.input[1] << 8);
        if (c.input.size() < length + 2)
            break;
        uint32_t count = u32(c.input.data() + 2);
        if (length >= 8 && count <= length - 8)
            noteControl(c.input.data() + 10, count);
        c.input.erase(c.input.begin(), c.input.begin() + long(length + 2));
    }
}

rpc::RpcStatus CSimFeedServer::serveRpc(uint16_t procedure, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    namespace feedrpc = wyv::ticker::feedrpc;
    std::lock_guard lock(m_mutex);
    if (m_rpcFailure)
        return m_rpcFailure;
    if (procedure == feedrpc::kReadFeedBlock) {
        out.assign(feedrpc::kReadReplySize, 0);
        if (!m_rpcQueue.empty() && !m_silent) {
            const Bytes& raw = m_rpcQueue.front();
            size_t n = std::min(raw.size(), feedrpc::kReadBlockSize);
            std::memcpy(out.data(), raw.data(), n);
            put32(out.data() + feedrpc::kReadBlockSize, uint32_t(n));
            m_rpcQueue.pop_front();
        }
        return rpc::RPC_S_OK;
    }
    if (procedure == feedrpc::kWriteFeedBlock && in.size() == feedrpc::kWriteRequestSize) {
        uint32_t n = u32(in.data() + feedrpc::kWriteBlockSize);
        if (n <= feedrpc::kWriteBlockSize)
            noteControl(in.data(), n);
        return rpc::RPC_S_OK;
    }
    return rpc::RPC_S_CALL_FAILED;
}

} // namespace wyv::tools::ticker
