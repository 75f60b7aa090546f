#include "tools/ticker/SimFeedServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "ticker/FeedRpcInterface.h"

namespace wyv::tools::ticker {

namespace {

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

CSimFeedServer::CSimFeedServer(const COptions& options)
{
    if (options.tcp) {
        m_listen = listenOn(options.address, options.port, &m_port);
        if (m_listen < 0)
            throw std::runtime_error("feed server: cannot listen");
        m_thread = std::thread([this] { run(); });
    }
    if (!options.rpcEndpoint.empty()) {
        m_rpc = std::make_unique<rpc::CServer>(
            wyv::ticker::feedrpc::interfaceId(),
            [this](uint16_t p, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) { return serveRpc(p, in, out); });
        if (m_rpc->listen(options.rpcEndpoint) != rpc::RPC_S_OK)
            throw std::runtime_error("feed server: cannot listen on the RPC endpoint");
    }
}

CSimFeedServer::~CSimFeedServer()
{
    stopRpc();
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.wake();
        m_thread.join();
    }
    for (auto& c : m_clients)
        ::close(c.fd);
    if (m_listen >= 0)
        ::close(m_listen);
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
    if (m_listen >= 0)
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
    {
        std::lock_guard lock(m_mutex);
        m_drop = true;
    }
    m_wake.wake();
    waitUntil([this] { return clients() == 0; }, 5000);
    if (m_rpc)
        m_rpc->dropConnections();
}

void CSimFeedServer::failRpc(int32_t status)
{
    std::lock_guard lock(m_mutex);
    m_rpcFailure = status;
}

std::vector<Bytes> CSimFeedServer::controlData() const
{
    std::lock_guard lock(m_mutex);
    return m_control;
}

size_t CSimFeedServer::keepAlives() const
{
    std::lock_guard lock(m_mutex);
    return m_keepAlives;
}

size_t CSimFeedServer::accepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

size_t CSimFeedServer::clients() const
{
    std::lock_guard lock(m_mutex);
    return m_clients.size();
}

void CSimFeedServer::noteControl(const uint8_t* data, size_t n)
{
    m_control.emplace_back(data, data + n);
    static const uint8_t keepAlive[] = {0x3C, 0x0D, 0x00};
    if (n == sizeof keepAlive && std::memcmp(data, keepAlive, n) == 0)
        ++m_keepAlives;
}

void CSimFeedServer::deliver()
{
    if (m_silent || m_clients.empty())
        return;
    while (!m_outbox.empty()) {
        const Bytes& raw = m_outbox.front();
        Bytes frame(10);
        frame[0] = uint8_t(raw.size() + 8);
        frame[1] = uint8_t((raw.size() + 8) >> 8);
        put32(frame.data() + 2, uint32_t(raw.size()));
        frame.insert(frame.end(), raw.begin(), raw.end());
        for (auto& c : m_clients)
            sendAll(c.fd, frame.data(), frame.size());
        m_outbox.pop_front();
    }
}

void CSimFeedServer::readClient(CClient& c)
{
    uint8_t buffer[4096];
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    c.input.insert(c.input.end(), buffer, buffer + n);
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

void CSimFeedServer::run()
{
    for (;;) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake.readEnd(), POLLIN, 0}};
        {
            std::lock_guard lock(m_mutex);
            for (auto& c : m_clients)
                fds.push_back({c.fd, POLLIN, 0});
        }
        ::poll(fds.data(), nfds_t(fds.size()), 100);
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_wake.drain();
        if (m_drop) {
            for (auto& c : m_clients)
                ::close(c.fd);
            m_clients.clear();
            m_drop = false;
        }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_clients.push_back({fd, {}});
                ++m_accepted;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i)
            for (auto& c : m_clients)
                if (c.fd == fds[i].fd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    readClient(c);
        std::erase_if(m_clients, [](const CClient& c) { return c.fd < 0; });
        deliver();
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

}  // namespace wyv::tools::ticker
