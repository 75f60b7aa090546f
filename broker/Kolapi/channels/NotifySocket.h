// The notification stream: a non-blocking TCP socket whose readiness arrives
// as window messages (2816), and the client that logs in on it (one of
// twelve forms), cuts the bytes into 32-byte records (eight big-endian
// int32 words, handed over in host order), counts bytes, watches for
// silence and reports each problem to its window:
//
//   35072 read failed (errno, 2)      35073 login send failed (errno, 2)
//   35074 no socket (errno, 0)        35075 closed by the server (0, 2)
//   35076 connect failed (errno, 0)   35079 connection attempt ended (0, 2)
//   35080 no data for more than 120000 ms (0, ms since the last data)
//
// Everything runs on the thread that owns the window; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/winmsg/WinMsg.h"

namespace kolapi {

constexpr winmsg::UINT WM_SOCKET_NOTIFY = 2816;
constexpr winmsg::UINT WM_NOTIFY_READ_FAILED = 35072;
constexpr winmsg::UINT WM_NOTIFY_SEND_FAILED = 35073;
constexpr winmsg::UINT WM_NOTIFY_NO_SOCKET = 35074;
constexpr winmsg::UINT WM_NOTIFY_CLOSED = 35075;
constexpr winmsg::UINT WM_NOTIFY_CONNECT_FAILED = 35076;
constexpr winmsg::UINT WM_NOTIFY_CONNECTED = 35079;
constexpr winmsg::UINT WM_NOTIFY_SILENCE = 35080;
constexpr winmsg::UINT_PTR NotifyWatchdogTimerId = 254;
constexpr std::uint32_t NotifyWatchdogIntervalMs = 5000;
constexpr std::int32_t NotifySilenceLimitMs = 120000;
constexpr std::size_t NotifyRecordSize = 32;

class ESocket : public std::runtime_error {
public:
    ESocket(const std::string& text, int code) : std::runtime_error(text), Code(code) {}
    int Code;
};
class ESend : public ESocket {
public:
    using ESocket::ESocket;
};
class ERecv : public ESocket {
public:
    using ESocket::ESocket;
};
class EConn : public ESocket {
public:
    using ESocket::ESocket;
};

class CSocket {
public:
    // A TCP stream socket (raises ESocket).
    CSocket(const std::string& host, std::int32_t port, winmsg::HWND window);
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Registers the readiness messages and starts a non-blocking connect to a
    // dotted IPv4 address (raises EConn).
    void Connect();
    // Bytes accepted; 0 when it would block (raises ESend).
    std::size_t Send(const void* buffer, std::size_t length);
    // Bytes read; 0 at the peer's close or when it would block (raises ERecv).
    std::size_t Recv(void* buffer, std::size_t length);
    void Close();
    int Handle() const { return FHandle; }

private:
    int FHandle = -1;
    std::string FHost;
    std::int32_t FPort;
    winmsg::HWND FWindow;
};

struct TNotifyRecord {
    std::int32_t Words[8];
};

// The login bytes of a format (0: two big-endian words; 1 to 11: the text
// line with CR LF); empty for a format outside 0 to 11.
std::string BuildNotifyLogin(std::int32_t formatVersion, std::int32_t userId, std::int32_t onlineId);

// Cuts a byte stream into records: what the client keeps between reads.
// Never holds more than 63 bytes when fed at most 32 at a time.
class TNotifyRecordReader {
public:
    // Appends the bytes; when a whole record is pending takes it out into rec.
    bool Feed(const void* data, std::size_t size, TNotifyRecord& rec);
    // Takes a further pending record without new bytes.
    bool Next(TNotifyRecord& rec);
    std::size_t Pending() const { return FCount; }

private:
    std::uint8_t FBuffer[8192]{};
    std::size_t FCount = 0;
};

struct TNotifyClientParams {
    std::string Host;
    std::int32_t Port = 0;
    winmsg::HWND Window = 0;
    // Every message of the window the client does not take goes here.
    std::function<winmsg::LRESULT(winmsg::HWND, winmsg::UINT, winmsg::WPARAM, winmsg::LPARAM)> OwnerWndProc;
    std::function<void(const TNotifyRecord&)> OnRecord;
    std::int32_t UserId = 0;
    std::int32_t OnlineId = 0;
    std::int32_t FormatVersion = 0;
    // The watchdog's tick and the silence it reports (tests shorten them).
    std::uint32_t WatchdogIntervalMs = NotifyWatchdogIntervalMs;
    std::int32_t SilenceLimitMs = NotifySilenceLimitMs;
};

class CClient {
public:
    explicit CClient(TNotifyClientParams params);
    ~CClient();
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    void Start();
    void Stop();
    // Handles the window's message when it is the client's (readiness and its
    // own timer); true when it took it.
    bool HandleMessage(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);
    std::int64_t GetReceivedBytes() const { return FReceivedBytes; }
    std::int64_t GetSentBytes() const { return FSentBytes; }

private:
    void OpenStream();
    void SendLogin();
    void ReadPending();
    void Watchdog();
    void Report(winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM l);

    TNotifyClientParams FParams;
    CSocket* FSocket = nullptr;
    bool FLoginSent = false;
    bool FTimerRunning = false;
    TNotifyRecordReader FReader;
    std::uint32_t FLastDataTick = 0;
    std::int64_t FReceivedBytes = 0;
    std::int64_t FSentBytes = 0;
};

} // namespace kolapi
