#pragma once
// A simulated local feed server: TCP on a loopback port and the RPC interface on
// a per-user endpoint. It sends the raw feed messages it is given, records the
// control data it receives and can fall silent or drop its clients on demand.
//
// TCP frames out: u16 L, u32 n, u32 0, n bytes of raw message (L = n + 8).
// TCP frames in:  u16 (n + 8), u32 n, u32 0, n bytes of control data.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/rpc/RpcServer.h"
#include "tools/ticker/FeedMessages.h"
#include "tools/ticker/SimPeer.h"

namespace wyv::tools::ticker {

class CSimFeedServer final : public CSimTcpPeer {
public:
    struct COptions {
        bool tcp = true;
        std::string address = "127.0.0.1";
        uint16_t port = 0;
        // Empty: no RPC endpoint.
        std::string rpcEndpoint;
    };

    explicit CSimFeedServer(const COptions& options);
    ~CSimFeedServer();

    uint16_t port() const { return m_port; }

    // Queues a raw feed message for the TCP clients (held while silent or while no
    // client is connected) and for ReadFeedBlock.
    void send(const Bytes& raw);
    // Bytes exactly as given, to the TCP clients: partial or broken frames.
    void sendWire(const Bytes& bytes);
    void setSilent(bool silent);
    // Closes the TCP and the RPC connections.
    void dropClients();
    // Every later RPC call fails with this status (0 ends that).
    void failRpc(int32_t status);
    void stopRpc();

    std::vector<Bytes> controlData() const { return locked(m_control); }
    size_t keepAlives() const { return locked(m_keepAlives); }

private:
    void onInput(CClient& c) override;
    void onPass() override;
    void noteControl(const uint8_t* data, size_t n);
    rpc::RpcStatus serveRpc(uint16_t procedure, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

    bool m_tcp;
    uint16_t m_port = 0;
    std::deque<Bytes> m_outbox;
    std::deque<Bytes> m_rpcQueue;
    bool m_silent = false;
    int32_t m_rpcFailure = 0;
    std::vector<Bytes> m_control;
    size_t m_keepAlives = 0;
    std::unique_ptr<rpc::CServer> m_rpc;
};

} // namespace wyv::tools::ticker
