#pragma once
// Server side of the local RPC runtime: listens on a Unix socket, accepts only
// peers of the allowed OS user and serves each connection on its own thread.
// A connection's thread is joined soon after the connection ends (before the
// next accept), so only open connections hold threads; beyond the connection
// limit a new client is answered RPC_S_SERVER_TOO_BUSY at bind and closed.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/RpcRuntime.h"
#include "platform/sync/Lockable.h"

namespace wyv::rpc {

class CServer {
public:
    // Called on a connection thread, possibly on several at once; fills `out` and
    // returns the status that the client's call gives.
    using Handler =
        std::function<RpcStatus(uint16_t procedure, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)>;

    CServer(const CInterfaceId& iface, Handler handler);
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Empty endpoint: the interface's dynamic endpoint, whose folder is made owner-only.
    // RPC_S_DUPLICATE_ENDPOINT when a live server already answers there. A
    // refusal leaves its reason in words in error().
    RpcStatus listen(const std::string& endpoint);
    const std::string& error() const { return m_error; }
    void stop();
    // Closes every open connection; the listener stays.
    void dropConnections();

    void setAllowedUid(uid_t uid) { m_allowedUid = uid; }
    const std::string& endpoint() const { return m_endpoint; }

    static constexpr size_t kDefaultConnectionLimit = 64;
    // Open connections served at once; set before listen().
    void setConnectionLimit(size_t limit) { m_connectionLimit = limit; }
    // Connection threads not yet joined: the open connections plus those that
    // ended since the last accept.
    size_t threadCount() WYV_EXCLUDES(m_mutex);

private:
    struct CWorker {
        std::thread thread;
        bool done = false;
    };

    void acceptLoop() WYV_EXCLUDES(m_mutex);
    void serve(int fd, CWorker* self) WYV_EXCLUDES(m_mutex);
    void refuse(int fd) WYV_EXCLUDES(m_mutex);
    void reapFinished() WYV_EXCLUDES(m_mutex);

    CInterfaceId m_iface;
    Handler m_handler;
    std::string m_endpoint;
    std::string m_error;
    uid_t m_allowedUid;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_acceptThread;
    // Also guards each worker's done flag.
    wyv::Mutex m_mutex;
    std::vector<int> m_connections WYV_GUARDED_BY(m_mutex);
    std::list<CWorker> m_workers WYV_GUARDED_BY(m_mutex);
    size_t m_connectionLimit = kDefaultConnectionLimit;
};

} // namespace wyv::rpc
