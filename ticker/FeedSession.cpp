#include "ticker/FeedSession.h"

#include <arpa/inet.h>

#include <cstring>

#include "ticker/QuoteMessages.h"
#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {
constexpr size_t kFeedPayloadHeader = 8;
constexpr size_t kInflateCapacity = 8192;
constexpr size_t kMaxInflated = 32768;
} // namespace

CFeedSession::CFeedSession(IFeedSessionOwner& owner, const CTrace& trace) : m_owner(owner), m_trace(trace) {}

void CFeedSession::open(LinkKind kind, const std::string& host, uint16_t port)
{
    m_kind = kind;
    m_skip = 0;
    m_set.add(this);
    m_state = connectTo(host.c_str(), port) ? kSessionConnecting : kSessionClosed;
}

void CFeedSession::shut()
{
    close();
    m_state = kSessionClosed;
    m_skip = 0;
}

void CFeedSession::pollOnce()
{
    if (isOpen())
        m_set.add(this);
    m_set.poll(0);
}

void CFeedSession::putPending(const uint8_t* message, size_t length)
{
    length = std::min(length, kPendingSize);
    std::memcpy(m_pending.data(), message, length);
    m_pendingLength = length;
    m_pendingFull = true;
}

size_t CFeedSession::takePending(uint8_t* out)
{
    if (!m_pendingFull)
        return 0;
    std::memcpy(out, m_pending.data(), m_pendingLength);
    m_pendingFull = false;
    return m_pendingLength;
}

size_t CFeedSession::setHosts(const char* list)
{
    m_hosts.clear();
    m_hostIndex = 0;
    std::string all = list ? list : "";
    size_t start = 0;
    while (start <= all.size() && m_hosts.size() < kMaxHosts) {
        size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        std::string host = all.substr(start, end - start);
        start = end + 1;
        in_addr addr{};
        if (host.size() <= kMaxHostText && ::inet_pton(AF_INET, host.c_str(), &addr) == 1)
            m_hosts.push_back(host);
    }
    return m_hosts.size();
}

void CFeedSession::onConnected() { m_owner.sessionConnected(); }

bool CFeedSession::onError(int code)
{
    m_owner.sessionError(code);
    return false;
}

size_t CFeedSession::processFrame(const uint8_t* data, size_t length)
{
    if (m_skip > 0) {
        size_t n = std::min(m_skip, length);
        m_skip -= n;
        return n;
    }
    return m_kind == LinkKind::QuoteServer ? quoteServerFrame(data, length) : feedServerFrame(data, length);
}

void CFeedSession::skipFrame(size_t frameLength)
{
    m_trace("Bad frame of %lu bytes dropped\n", (unsigned long)frameLength);
    m_skip = frameLength;
}

size_t CFeedSession::feedServerFrame(const uint8_t* data, size_t length)
{
    if (length < 4)
        return 0;
    const size_t frame = 2 + size_t(loadU16(data));
    const size_t payload = frame - 2;
    if (payload < kFeedPayloadHeader || payload > kFeedPayloadHeader + kPendingSize) {
        // Longer than any message: stepped over as it arrives.
        skipFrame(frame);
        return processFrame(data, length);
    }
    if (length < frame)
        return 0;
    const uint32_t n = loadU32(data + 2);
    if (n == 0 || n > payload - kFeedPayloadHeader) {
        m_trace("Bad frame of %lu bytes dropped\n", (unsigned long)frame);
        return frame;
    }
    if (m_pendingFull)
        return 0; // input stops until the host has read the waiting message
    putPending(data + 2 + kFeedPayloadHeader, n);
    return frame;
}

size_t CFeedSession::quoteServerFrame(const uint8_t* data, size_t length)
{
    if (length < 4)
        return 0;
    // Bit 15 flags compression; the length is the other 15 bits.
    const size_t messageLength = loadU16(data) & 0x7FFF;
    const size_t frame = 2 + messageLength;
    if (length < frame)
        return 0;
    const uint8_t* message = data + 2;
    size_t n = messageLength;
    if (n >= 6 && (message[5] & 0x80)) {
        int s = m_cx.decompress(m_inflated.data() + 6, int(kInflateCapacity), message + 6, int(n - 6), m_cxWork.data(),
                                int(m_cxWork.size()));
        if (s < 0 || size_t(s) > kMaxInflated || size_t(s) + 6 > quote::kMaxMessage) {
            m_trace("CX Decompression error %d", s);
            return frame;
        }
        std::memcpy(m_inflated.data(), message, 4);
        storeU16(m_inflated.data() + 4, uint16_t(s + 6));
        message = m_inflated.data();
        n = size_t(s) + 6;
    }
    if (n < quote::kHeaderSize) {
        m_trace("Bad frame of %lu bytes dropped\n", (unsigned long)frame);
        return frame;
    }
    return m_owner.quoteServerMessage(message, n) ? frame : 0;
}

} // namespace wyv::ticker
