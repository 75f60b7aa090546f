#include "platform/rpc/RpcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include "platform/rpc/RpcWire.h"
#include "platform/text/ErrnoText.h"

namespace wyv::rpc {

namespace {

// The folder of a dynamic endpoint must be ours and closed to others, or a
// stranger could have put a socket of their own there.
bool ensurePrivateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0;
}

} // namespace

CServer::CServer(const CInterfaceId& iface, Handler handler)
    : m_iface(iface), m_handler(std::move(handler)), m_allowedUid(::getuid())
{
}

CServer::~CServer() { stop(); }

RpcStatus CServer::listen(const std::string& endpoint)
{
    m_error.clear();
    const auto refuse = [this](RpcStatus status, std::string why) {
        m_error = std::move(why);
        return status;
    };
    std::string path = endpoint;
    if (path.empty()) {
        if (!ensurePrivateFolder(endpointFolder()))
            return refuse(RPC_S_ACCESS_DENIED, "The folder " + endpointFolder() + " is not this user's alone.");
        path = dynamicEndpoint(m_iface);
    }
    if (path.front() != '/')
        return refuse(RPC_S_INVALID_ENDPOINT_FORMAT, "The endpoint " + path + " is not an absolute path.");
    sockaddr_un addr{};
    if (std::string why; !unixsock::fillAddress(path, addr, &why))
        return refuse(RPC_S_INVALID_ENDPOINT_FORMAT, why);
    if (endpointAnswers(path))
        return refuse(RPC_S_DUPLICATE_ENDPOINT, "A server already answers at " + path + ".");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return refuse(RPC_S_DUPLICATE_ENDPOINT, path + " is there and is not a socket.");
        ::unlink(path.c_str()); // a stale socket of a server that is gone
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return refuse(RPC_S_OUT_OF_MEMORY, "Cannot make a socket: " + wyv::errnoText(errno) + ".");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(RPC_S_DUPLICATE_ENDPOINT, "Cannot listen on " + path + ": " + wyv::errnoText(err) + ".");
    }
    ::chmod(path.c_str(), 0600);
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(fd);
        return refuse(RPC_S_OUT_OF_MEMORY, "Cannot make a pipe: " + wyv::errnoText(err) + ".");
    }
    m_listenFd = fd;
    m_endpoint = path;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return RPC_S_OK;
}

void CServer::stop()
{
    if (m_listenFd < 0)
        return;
    char wake = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &wake, 1);
    m_acceptThread.join();
    dropConnections();
    std::list<CWorker> workers;
    {
        wyv::LockGuard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& w : workers)
        w.thread.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = -1;
    ::unlink(m_endpoint.c_str());
}

void CServer::dropConnections()
{
    wyv::LockGuard lock(m_mutex);
    for (int fd : m_connections)
        ::shutdown(fd, SHUT_RDWR); // the worker sees the end and closes
}

void CServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        reapFinished();
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        wyv::UniqueLock lock(m_mutex);
        if (m_connections.size() >= m_connectionLimit) {
            lock.unlock();
            refuse(fd);
            continue;
        }
        try {
            CWorker& worker = m_workers.emplace_back();
            m_connections.push_back(fd);
            worker.thread = std::thread([this, fd, &worker] { serve(fd, &worker); });
        } catch (const std::system_error&) {
            // No thread to be had: this client is refused, the server carries on.
            m_connections.pop_back();
            m_workers.pop_back();
            lock.unlock();
            refuse(fd);
        }
    }
}

size_t CServer::threadCount()
{
    wyv::LockGuard lock(m_mutex);
    return m_workers.size();
}

void CServer::reapFinished()
{
    std::list<CWorker> finished;
    {
        wyv::LockGuard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    for (auto& w : finished)
        w.thread.join();
}

// Answers the bind with RPC_S_SERVER_TOO_BUSY. The bind is read first (briefly:
// this runs on the accept thread), since closing over unread bytes would reset
// the link before the client reads the answer.
void CServer::refuse(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    uint8_t bind[wire::kBindSize];
    if (::poll(&pfd, 1, 200) == 1)
        (void)!::recv(fd, bind, sizeof bind, MSG_DONTWAIT);
    uint8_t answer[4];
    wire::putU32(answer, uint32_t(RPC_S_SERVER_TOO_BUSY));
    (void)!::send(fd, answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

void CServer::serve(int fd, CWorker* self)
{
    uint8_t bind[wire::kBindSize];
    uid_t uid = 0;
    if (wire::recvAll(fd, bind, sizeof bind)) {
        RpcStatus status = RPC_S_OK;
        CInterfaceId asked;
        std::memcpy(asked.uuid.data(), bind + 8, 16);
        asked.major = wire::getU16(bind + 24);
        asked.minor = wire::getU16(bind + 26);
        if (!wire::peerUid(fd, uid) || uid != m_allowedUid)
            status = RPC_S_ACCESS_DENIED;
        else if (wire::getU32(bind) != wire::kMagic || wire::getU16(bind + 4) != wire::kVersion || !(asked == m_iface))
            status = RPC_S_UNKNOWN_IF;
        uint8_t answer[4];
        wire::putU32(answer, uint32_t(status));
        if (wire::sendAll(fd, answer, sizeof answer) && status == RPC_S_OK) {
            std::vector<uint8_t> in, out;
            uint8_t head[wire::kCallHeaderSize];
            while (wire::recvAll(fd, head, sizeof head)) {
                uint32_t length = wire::getU32(head);
                if (length > kMaxPayload)
                    break;
                in.resize(length);
                if (!wire::recvAll(fd, in.data(), length))
                    break;
                out.clear();
                RpcStatus result = m_handler(wire::getU16(head + 4), in, out);
                if (out.size() > kMaxPayload)
                    out.clear();
                wire::putU32(head, uint32_t(out.size()));
                wire::putU32(head + 4, uint32_t(result));
                if (!wire::sendAll(fd, head, sizeof head) || !wire::sendAll(fd, out.data(), out.size()))
                    break;
            }
        }
    }
    wyv::LockGuard lock(m_mutex);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), fd), m_connections.end());
    ::close(fd);
    self->done = true;
}

} // namespace wyv::rpc
