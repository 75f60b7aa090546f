#pragma once
// The OS user behind the other end of a loopback TCP connection, found in
// the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6 for IPv4-mapped
// peers): the peer's socket is the one whose local address is our remote
// address and whose remote address is our local one; its owner is the user.

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace wyv {

// Our socket's local and remote addresses. None when the peer is not on a
// loopback address (127.0.0.0/8) or no table has its socket.
std::optional<uid_t> loopbackPeerUid(const sockaddr_in& local, const sockaddr_in& remote);

// The owner of the row of one table's text whose local address is `peer` and
// whose remote address is `self`, when there is one. Each row as the kernel
// writes it: "sl local rem st ... uid ...", addresses as hex of the bytes in
// the order they lie in memory, ports in hex. Malformed rows are skipped.
std::optional<uid_t> findSocketOwner(const std::string& table, const sockaddr_in& peer, const sockaddr_in& self,
                                     bool ipv6Table);

} // namespace wyv
