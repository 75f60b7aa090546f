/*
 * Finds the user id that owns the far socket of a loopback connection by searching the text of the
 * kernel's TCP tables. loopbackPeerUid reads a table afresh for each lookup and hands it to
 * findSocketOwner, which compares the address columns with text built by addressText. No state is
 * kept between calls, and a search without a match gives an empty result.
 */
#include "bus/local/PeerUser.h"

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace wyv {

namespace {

// The kernel's text of an address: the in-memory bytes of the network-order
// value as one (v4) or four (v6) native-order 32-bit words in hex.
std::string addressText(const sockaddr_in& address, bool ipv6Table)
{
    char text[64];
    const uint32_t raw = address.sin_addr.s_addr;
    if (ipv6Table) {
        // ::ffff:a.b.c.d
        const uint32_t mapped = htonl(0x0000FFFFu);
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", 0u, 0u, unsigned(mapped), unsigned(raw),
                      unsigned(ntohs(address.sin_port)));
    } else {
        std::snprintf(text, sizeof text, "%08X:%04X", unsigned(raw), unsigned(ntohs(address.sin_port)));
    }
    return text;
}

bool isLoopback(const sockaddr_in& address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

std::string readFile(const char* path)
{
    // A file that cannot be opened gives an empty text, which findSocketOwner treats as a table
    // without rows.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::optional<uid_t> findSocketOwner(const std::string& table, const sockaddr_in& peer, const sockaddr_in& self,
                                     bool ipv6Table)
{
    const std::string wantLocal = addressText(peer, ipv6Table);
    const std::string wantRemote = addressText(self, ipv6Table);
    std::istringstream rows(table);
    std::string row;
    std::getline(rows, row); // the heading
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // The two queue sizes form one colon-joined token, and so do the timer fields, which makes
        // the uid the eighth token.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (local != wantLocal || remote != wantRemote)
            continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(uid.c_str(), &end, 10);
        if (end == uid.c_str() || *end != '\0')
            continue;
        return static_cast<uid_t>(value);
    }
    return std::nullopt;
}

std::optional<uid_t> loopbackPeerUid(const sockaddr_in& local, const sockaddr_in& remote)
{
    if (!isLoopback(remote) || !isLoopback(local))
        return std::nullopt;
    if (auto owner = findSocketOwner(readFile("/proc/net/tcp"), remote, local, false))
        return owner;
    return findSocketOwner(readFile("/proc/net/tcp6"), remote, local, true);
}

} // namespace wyv
