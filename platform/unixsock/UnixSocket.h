#pragma once
// Stream sockets between processes of one machine: the address of a path,
// a connect, whole transfers, and the peer's user as the kernel tells it.

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

namespace wyv::unixsock {

// False when the path does not fit a socket address.
bool fillAddress(const std::string& path, sockaddr_un& addr);

// A connected stream socket to the path, or -1 with errno set (ENAMETOOLONG
// for a path that does not fit; ECONNREFUSED tells a stale socket).
int connectTo(const std::string& path);

// Loop over partial transfers and EINTR. timeoutMs bounds each wait for the
// socket (negative: block). False on end of stream, error or time-out.
bool sendAll(int fd, const void* data, size_t length, int timeoutMs = -1);
bool recvAll(int fd, void* data, size_t length, int timeoutMs = -1);

bool peerUid(int fd, uid_t& uid);
// The peer runs as this process's user.
bool peerIsSameUser(int fd);

} // namespace wyv::unixsock
