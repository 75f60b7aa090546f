#pragma once
// Socket readiness delivered as posted window messages (winmsg): one watcher
// thread per process watches the registered sockets and posts
//
//   message  the one given at registration (the engine uses 2816)
//   wParam   the socket
//   lParam   low 16 bits: one event below; high 16 bits: errno, 0 for success
//
// Each event is posted once and then stays quiet until re-enabled, as on the
// original platform where the next read re-enables "ready to read":
// call `asyncReenable` after each recv/accept, and after a send that would
// block. Re-enabling an event whose condition still holds posts it again at
// once (level-triggered), so no readiness is ever lost between two reads.
//
//   Read     data waiting (or, for a listening socket, see Accept)
//   Write    room to send: after the connection is made, then after re-enable
//   Accept   a connection waiting on a listening socket
//   Connect  a connection attempt ended (high word: its errno); register a
//            client after its non-blocking connect() (EINPROGRESS or done)
//   Close    the peer closed; posted once, after any data has been read
//
// The socket is made non-blocking. Registering again replaces the window,
// message and events; events 0 (or `asyncCancel`) stops watching it, after
// which no new message for it is posted (ones already queued stay queued).
// Close the socket only after cancelling it.

#include "platform/winmsg/WinMsg.h"

#include <cstdint>

namespace wyv::platform {

enum AsyncEvent : std::uint32_t {
    AsyncRead = 1,
    AsyncWrite = 2,
    AsyncAccept = 8,
    AsyncConnect = 16,
    AsyncClose = 32,
};

// 0, or the errno of the failure (EBADF, EINVAL for a window that does not exist, ...).
int asyncSelect(int fd, winmsg::HWND hwnd, winmsg::UINT message, std::uint32_t events);
void asyncCancel(int fd);
// Re-enables events of a watched socket; nothing for an unknown one.
void asyncReenable(int fd, std::uint32_t events);

constexpr std::uint32_t asyncEventOf(winmsg::LPARAM lParam) { return static_cast<std::uint32_t>(lParam) & 0xFFFFu; }
constexpr int asyncErrorOf(winmsg::LPARAM lParam)
{
    return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFFu);
}

} // namespace wyv::platform
