/*
 * Speaks a length-prefixed binary protocol to clients over loopback TCP. Received bytes collect in
 * each client's input buffer, onInput cuts them into frames, and handle acts on the type,
 * answering through reply or recording what came. Outgoing messages start in message(), which
 * leaves the length empty, and get it in sendTo; only sendWire bypasses that. A client must
 * complete a login before broadcasts reach it, and the broadcasts walk the client list under
 * m_mutex.
 */
#include "tools/ticker/SimQuoteServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "ticker/LoginProof.h"
#include "tools/ticker/cx32/CxCodec.h"

namespace wyv::tools::ticker {

namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; }
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// A message of the type with an 8-byte header and room for `body` bytes after it.
Bytes message(uint16_t type, int16_t session, size_t body, uint16_t word = 0)
{
    Bytes m(8 + body, 0);
    put16(m.data(), type);
    put16(m.data() + 2, uint16_t(session));
    put16(m.data() + 6, word);
    return m;
}

// Reads up to a NUL or the end of the message, whichever comes first, so an unterminated text
// cannot run past n. A message too short to reach the offset gives an empty text.
std::string textAt(const uint8_t* m, size_t n, size_t at)
{
    if (at >= n)
        return "";
    return std::string(reinterpret_cast<const char*>(m + at), strnlen(reinterpret_cast<const char*>(m + at), n - at));
}

} // namespace

CSimQuoteServer::CSimQuoteServer(const COptions& options) : m_options(options), m_logins(options.hosts.size(), 0)
{
    std::vector<int> listeners;
    // The first host that listens gets a port of the system's choosing, and the later ones must
    // bind that same port on their own addresses. If one of them cannot, all sockets are closed
    // and the next attempt starts with a fresh port. With every host absent the port stays 0, so
    // all attempts fail and the constructor throws.
    for (int attempt = 0; attempt < 20 && listeners.empty(); ++attempt) {
        uint16_t port = 0;
        bool ok = true;
        std::vector<int> fds;
        for (size_t i = 0; i < options.hosts.size() && ok; ++i) {
            std::string addr = "127.0.0." + std::to_string(i + 1);
            if (options.hosts[i].absent) {
                // The placeholder keeps positions in the list equal to host indexes, which
                // c.listener relies on when it picks a host's options.
                fds.push_back(-1);
                continue;
            }
            int fd = listenOn(addr, port, port == 0 ? &port : nullptr);
            ok = fd >= 0;
            fds.push_back(fd);
        }
        if (!ok || port == 0) {
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
            continue;
        }
        listeners = fds;
        m_port = port;
    }
    if (listeners.empty())
        throw std::runtime_error("quote server: cannot listen");
    for (size_t i = 0; i < options.hosts.size(); ++i)
        m_addresses.push_back("127.0.0." + std::to_string(i + 1));
    startService(listeners);
}

// The service stops here because this class's members and its onInput are already gone when the
// base destructor runs.
CSimQuoteServer::~CSimQuoteServer() { stopService(); }

std::string CSimQuoteServer::address(size_t host) const { return m_addresses.at(host); }

std::string CSimQuoteServer::hostList() const
{
    std::string list;
    for (const auto& a : m_addresses)
        list += (list.empty() ? "" : ",") + a;
    return list;
}

void CSimQuoteServer::sendTo(CClient& c, const Bytes& m, bool compressed)
{
    Bytes out = m;
    // The first six bytes stay plain, so type, session and length can be read before inflating;
    // the word at offset 6 is packed with the body.
    if (compressed) {
        Bytes packed = cx::compress(m.data() + 6, m.size() - 6);
        out.assign(m.begin(), m.begin() + 6);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    // The length counts the message without the two-byte prefix, and its top bit marks
    // compression: 46 bytes give 0x002E plain and 0x802E compressed. Sizes must therefore stay
    // below 0x8000.
    uint16_t length = uint16_t(out.size()) | (compressed ? 0x8000 : 0);
    put16(out.data() + 4, length);
    uint8_t prefix[2];
    put16(prefix, length);
    sendAll(c.fd, prefix, 2);
    sendAll(c.fd, out.data(), out.size());
}

void CSimQuoteServer::broadcast(const Bytes& m, bool compressed)
{
    std::lock_guard lock(m_mutex);
    for (auto& c : m_clients)
        if (c.loggedIn)
            sendTo(c, m, compressed);
}

void CSimQuoteServer::sendMessage(const Bytes& m, bool compressed) { broadcast(m, compressed); }

void CSimQuoteServer::sendData(const Bytes& raw, bool compressed)
{
    Bytes m = message(128, m_options.sessionId, raw.size(), uint16_t(raw.size()));
    std::memcpy(m.data() + 8, raw.data(), raw.size());
    broadcast(m, compressed);
}

void CSimQuoteServer::sendWire(const Bytes& bytes)
{
    std::lock_guard lock(m_mutex);
    for (auto& c : m_clients)
        if (c.loggedIn)
            sendAll(c.fd, bytes.data(), bytes.size());
}

void CSimQuoteServer::sendKeepAlive() { broadcast(message(14, m_options.sessionId, 0), false); }
void CSimQuoteServer::sendHandshakeRequest(uint16_t number)
{
    broadcast(message(133, m_options.sessionId, 0, number), false);
}
void CSimQuoteServer::sendReactivationRequest() { broadcast(message(114, m_options.sessionId, 0), false); }

// Sends a start message, the content in chunks and an end message, tied together by number. Ten
// bytes with a chunkSize of 4 go as 4, 4 and 2; empty content sends no chunk. chunkSize must not
// be 0, or the loop would never advance.
void CSimQuoteServer::sendFile(uint32_t number, const std::string& target, const Bytes& content, size_t chunkSize)
{
    Bytes start = message(98, m_options.sessionId, 24 + target.size() + 1);
    put32(start.data() + 8, number);
    put32(start.data() + 12, 1);
    put32(start.data() + 16, 2);
    put32(start.data() + 20, 3);
    std::memcpy(start.data() + 32, target.c_str(), target.size() + 1);
    broadcast(start, false);
    for (size_t at = 0; at < content.size(); at += chunkSize) {
        size_t n = std::min(chunkSize, content.size() - at);
        Bytes chunk = message(99, m_options.sessionId, 6 + n);
        put32(chunk.data() + 8, number);
        put16(chunk.data() + 12, uint16_t(n));
        std::memcpy(chunk.data() + 14, content.data() + at, n);
        broadcast(chunk, false);
    }
    Bytes end = message(100, m_options.sessionId, 4);
    put32(end.data() + 8, number);
    broadcast(end, false);
}

// Counts clients logged in at this moment, whereas m_logins keeps a running total for each host.
size_t CSimQuoteServer::loggedIn() const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (auto& c : m_clients)
        n += c.loggedIn;
    return n;
}

void CSimQuoteServer::reply(CClient& c, bool accept)
{
    const CHost& host = m_options.hosts[c.listener];
    // A refusing host turns down even correct credentials, and its result and text also serve for
    // wrong ones.
    accept = accept && !host.refuse;
    const std::string text = accept ? "" : host.refuseText;
    Bytes m = message(2, accept ? m_options.sessionId : int16_t{0}, 1 + text.size() + 1);
    m[8] = accept ? m_options.acceptResult : host.refuseResult;
    std::memcpy(m.data() + 9, text.c_str(), text.size() + 1);
    sendTo(c, m, false);
    if (accept) {
        c.loggedIn = true;
        ++m_logins[c.listener];
    }
}

void CSimQuoteServer::handle(CClient& c, const uint8_t* m, size_t n)
{
    if (n < 8)
        return;
    const uint16_t type = u16(m);
    switch (type) {
        case 77:
            ++m_hellos;
            if (m_options.hosts[c.listener].silent)
                break;
            if (m_options.challenge) {
                Bytes challenge = message(78, 0, 4);
                put32(challenge.data() + 8, m_options.challengeWord);
                sendTo(c, challenge, false);
            } else {
                sendTo(c, message(255, 0, 0), false);
            }
            break;
        case 1:
            // Stepping back two bytes takes in the length prefix, so m must point into a buffer
            // that holds it, as onInput's does.
            m_lastLogin.assign(m - 2, m + n);
            reply(c, !m_options.challenge && textAt(m, n, 90) == m_options.user);
            break;
        case 79: {
            m_lastLogin.assign(m - 2, m + n);
            auto expected = wyv::ticker::mixLoginChallenge(wyv::ticker::scrambleLoginText(m_options.password.c_str()),
                                                           m_options.challengeWord);
            // The length check comes first because the two proof words occupy bytes 12 to 19.
            bool good = n >= 20 && u32(m + 12) == expected.first && u32(m + 16) == expected.second;
            reply(c, m_options.challenge && good && textAt(m, n, 98) == m_options.user);
            break;
        }
        case 14: ++m_keepAlives; break;
        case 15: ++m_keepAliveReplies; break;
        case 128: {
            uint16_t count = u16(m + 6);
            if (8 + size_t(count) > n)
                break;
            m_control.emplace_back(m + 8, m + 8 + count);
            // Payloads opening with these three bytes also count as commands, their text starting
            // at offset 11. With a count of 7 the payload ends at 15, leaving at most four
            // characters.
            if (count > 3 && m[8] == 0xFF && m[9] == 0xFA && m[10] == 0x08)
                m_commands.push_back(textAt(m, 8 + count, 11));
            break;
        }
        default: break;
    }
}

void CSimQuoteServer::onInput(CClient& c)
{
    // One read may bring part of a frame or several. With 12 bytes buffered and a length of 8, ten
    // are consumed and two wait for more input.
    while (c.input.size() >= 2) {
        size_t length = u16(c.input.data());
        if (c.input.size() < length + 2)
            break;
        handle(c, c.input.data() + 2, length);
        c.input.erase(c.input.begin(), c.input.begin() + long(length + 2));
    }
}

} // namespace wyv::tools::ticker
