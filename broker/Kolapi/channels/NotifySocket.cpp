#include "broker/Kolapi/channels/NotifySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/asyncselect/AsyncSelect.h"
#include "platform/text/ErrnoText.h"

namespace kolapi {

using wyv::platform::AsyncClose;
using wyv::platform::AsyncConnect;
using wyv::platform::AsyncRead;
using wyv::platform::AsyncWrite;

// --- CSocket ---

CSocket::CSocket(const std::string& host, std::int32_t port, winmsg::HWND window)
    : FHost(host), FPort(port), FWindow(window)
{
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FHandle < 0)
        throw ESocket("socket: " + wyv::errnoText(errno), errno);
}

CSocket::~CSocket() { Close(); }

void CSocket::Connect()
{
    const int flags = ::fcntl(FHandle, F_GETFL);
    if (flags < 0 || ::fcntl(FHandle, F_SETFL, flags | O_NONBLOCK) != 0)
        throw EConn("fcntl: " + wyv::errnoText(errno), errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::bind(FHandle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw EConn("bind: " + wyv::errnoText(errno), errno);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(FPort));
    // Dotted notation only: no name lookup.
    if (::inet_pton(AF_INET, FHost.c_str(), &remote.sin_addr) != 1)
        throw EConn("not an IPv4 address: " + FHost, EINVAL);
    if (::connect(FHandle, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)
        throw EConn("connect: " + wyv::errnoText(errno), errno);
    // The socket layer watches a client once its connect has started.
    if (int rc = wyv::platform::asyncSelect(FHandle, FWindow, WM_SOCKET_NOTIFY,
                                            AsyncRead | AsyncWrite | AsyncConnect | AsyncClose))
        throw EConn("asyncselect: " + wyv::errnoText(rc), rc);
}

std::size_t CSocket::Send(const void* buffer, std::size_t length)
{
    const ssize_t n = ::send(FHandle, buffer, length, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wyv::platform::asyncReenable(FHandle, AsyncWrite);
            return 0;
        }
        throw ESend("send: " + wyv::errnoText(errno), errno);
    }
    return static_cast<std::size_t>(n);
}

std::size_t CSocket::Recv(void* buffer, std::size_t length)
{
    int readable = 0;
    if (::ioctl(FHandle, FIONREAD, &readable) != 0)
        throw ERecv("ioctl: " + wyv::errnoText(errno), errno);
    const ssize_t n = ::recv(FHandle, buffer, length, 0);
    const int err = errno;
    wyv::platform::asyncReenable(FHandle, AsyncRead);
    if (n < 0) {
        if (err == EAGAIN || err == EWOULDBLOCK)
            return 0;
        throw ERecv("recv: " + wyv::errnoText(err), err);
    }
    return static_cast<std::size_t>(n);
}

void CSocket::Close()
{
    if (FHandle < 0)
        return;
    wyv::platform::asyncCancel(FHandle);
    ::close(FHandle);
    FHandle = -1;
}

// --- login and records ---

std::string BuildNotifyLogin(std::int32_t formatVersion, std::int32_t userId, std::int32_t onlineId)
{
    if (formatVersion == 0) {
        std::string out(8, '\0');
        const std::uint32_t words[2] = {htonl(static_cast<std::uint32_t>(userId)),
                                        htonl(static_cast<std::uint32_t>(onlineId))};
        std::memcpy(out.data(), words, 8);
        return out;
    }
    if (formatVersion < 1 || formatVersion > 11)
        return {};
    char line[128];
    std::snprintf(line, sizeof line, "connect user_id:%d online_id:%d format:ver_%d\r\n", userId, onlineId,
                  formatVersion);
    return line;
}

bool TNotifyRecordReader::Feed(const void* data, std::size_t size, TNotifyRecord& rec)
{
    // More than a buffer's worth at once: keep what fits (never happens with
    // reads of 32 bytes, which is all the client makes).
    const std::size_t room = sizeof FBuffer - FCount;
    const std::size_t take = size < room ? size : room;
    std::memcpy(FBuffer + FCount, data, take);
    FCount += take;
    return Next(rec);
}

bool TNotifyRecordReader::Next(TNotifyRecord& rec)
{
    if (FCount < NotifyRecordSize)
        return false;
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint32_t w;
        std::memcpy(&w, FBuffer + 4 * i, 4);
        rec.Words[i] = static_cast<std::int32_t>(ntohl(w));
    }
    std::memmove(FBuffer, FBuffer + NotifyRecordSize, FCount - NotifyRecordSize);
    FCount -= NotifyRecordSize;
    return true;
}

// --- CClient ---

CClient::CClient(TNotifyClientParams params) : FParams(std::move(params)) {}

CClient::~CClient() { Stop(); }

void CClient::Report(winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l)
{
    winmsg::PostMessage(FParams.Window, msg, w, l);
}

void CClient::OpenStream()
{
    try {
        FSocket = new CSocket(FParams.Host, FParams.Port, FParams.Window);
    } catch (const ESocket& e) {
        Report(WM_NOTIFY_NO_SOCKET, static_cast<winmsg::WPARAM>(e.Code), 0);
        return;
    }
    try {
        FSocket->Connect();
    } catch (const ESocket& e) {
        delete FSocket;
        FSocket = nullptr;
        Report(WM_NOTIFY_CONNECT_FAILED, static_cast<winmsg::WPARAM>(e.Code), 0);
    }
}

void CClient::Start()
{
    OpenStream();
    FLastDataTick = winmsg::GetTickCount();
    winmsg::SetTimer(FParams.Window, NotifyWatchdogTimerId, FParams.WatchdogIntervalMs);
    FTimerRunning = true;
}

void CClient::Stop()
{
    if (FTimerRunning) {
        winmsg::KillTimer(FParams.Window, NotifyWatchdogTimerId);
        FTimerRunning = false;
    }
    delete FSocket;
    FSocket = nullptr;
}

bool CClient::HandleMessage(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    if (msg == winmsg::WM_TIMER && wParam == NotifyWatchdogTimerId && FTimerRunning) {
        Watchdog();
        return true;
    }
    if (msg != WM_SOCKET_NOTIFY)
        return false;
    // A notice of a socket closed since it was queued says nothing.
    if (!FSocket || static_cast<int>(wParam) != FSocket->Handle())
        return true;
    switch (wyv::platform::asyncEventOf(lParam)) {
        case AsyncWrite: SendLogin(); break;
        case AsyncRead: ReadPending(); break;
        case AsyncConnect: Report(WM_NOTIFY_CONNECTED, 0, 2); break;
        case AsyncClose: Report(WM_NOTIFY_CLOSED, 0, 2); break;
        default: break;
    }
    return true;
}

void CClient::SendLogin()
{
    if (!FSocket || FLoginSent)
        return;
    const std::string login = BuildNotifyLogin(FParams.FormatVersion, FParams.UserId, FParams.OnlineId);
    try {
        FSentBytes += static_cast<std::int64_t>(login.empty() ? 0 : FSocket->Send(login.data(), login.size()));
        FLoginSent = true;
    } catch (const ESocket& e) {
        Report(WM_NOTIFY_SEND_FAILED, static_cast<winmsg::WPARAM>(e.Code), 2);
    }
}

void CClient::ReadPending()
{
    if (!FSocket || !FLoginSent)
        return;
    std::uint8_t buffer[NotifyRecordSize];
    std::size_t n = 0;
    try {
        n = FSocket->Recv(buffer, sizeof buffer);
    } catch (const ESocket& e) {
        Report(WM_NOTIFY_READ_FAILED, static_cast<winmsg::WPARAM>(e.Code), 2);
        return;
    }
    FLastDataTick = winmsg::GetTickCount();
    FReceivedBytes += static_cast<std::int64_t>(n);
    TNotifyRecord rec{};
    // One record per notice: the socket layer tells again while bytes remain.
    if (FReader.Feed(buffer, n, rec) && FParams.OnRecord)
        FParams.OnRecord(rec);
}

void CClient::Watchdog()
{
    const auto elapsed = static_cast<std::int32_t>(winmsg::GetTickCount() - FLastDataTick);
    if (elapsed > FParams.SilenceLimitMs)
        Report(WM_NOTIFY_SILENCE, 0, elapsed);
}

} // namespace kolapi
