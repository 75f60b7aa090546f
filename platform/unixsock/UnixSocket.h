#pragma once
// Stream sockets between processes of one machine: the address of a path,
// a connect, whole transfers, and the peer's user as the kernel tells it.

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <string>

namespace wyv::unixsock {

// The longest path a socket address holds (its terminating NUL aside).
inline constexpr size_t kMaxPathLength = sizeof(sockaddr_un::sun_path) - 1;

// Empty when the path fits a socket address; otherwise the sentence that
// says so, naming the path.
std::string pathProblem(const std::string& path);

// False when the path is empty or does not fit a socket address; error, when
// given, then gets the sentence.
bool fillAddress(const std::string& path, sockaddr_un& addr, std::string* error = nullptr);

// A connected stream socket to the path, or -1 with errno set (ENAMETOOLONG
// for a path that does not fit, with the sentence in error when given;
// ECONNREFUSED tells a stale socket).
int connectTo(const std::string& path, std::string* error = nullptr);

// A folder for sockets of names up to nameLength bytes: `preferred` when
// such a path in it fits a socket address, else a fresh private folder under
// /tmp (made is then true, and the caller removes it when done). Empty, with
// the reason in error when given, when neither can be had.
std::string socketFolder(const std::string& preferred, size_t nameLength, bool& made, std::string* error = nullptr);

// Loop over partial transfers and EINTR. timeoutMs bounds each wait for the
// socket (negative: block). False on end of stream, error or time-out.
bool sendAll(int fd, const void* data, size_t length, int timeoutMs = -1);
bool recvAll(int fd, void* data, size_t length, int timeoutMs = -1);

bool peerUid(int fd, uid_t& uid);
// The peer runs as this process's user.
bool peerIsSameUser(int fd);

} // namespace wyv::unixsock
