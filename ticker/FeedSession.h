#pragma once
// The one TCP connection of an interface object, to the feed server or to a
// quote server, with the frame cutting of each and the pending slot that holds
// the one received message the host has not read yet.
//
// Feed-server frames:  u16 L, then L bytes: u32 n, u32 (unused), n bytes of raw message
// Quote-server frames: u16 L (bit 15: compressed), then the L-byte message; a
//                      compressed body (from message offset 6) is inflated by the
//                      outside library before the message is handled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ticker/Decompressor.h"
#include "ticker/SocketLayer.h"
#include "ticker/Trace.h"

namespace wyv::ticker {

enum class LinkKind { None, FeedServer, QuoteServer };

enum SessionState : int {
    kSessionClosed = 0,
    kSessionConnecting = 1,
    kSessionConnected = 2,
    kSessionLoginSent = 3,
    kSessionLoggedIn = 4,
};

// What the session hands up to the interface object; all calls come from inside poll().
class IFeedSessionOwner {
public:
    virtual void sessionConnected() = 0;
    virtual void sessionError(int code) = 0;
    // One quote-server message (length without the compression bit, body
    // inflated). False leaves the frame buffered until the host has read the
    // pending message.
    virtual bool quoteServerMessage(const uint8_t* message, size_t length) = 0;

protected:
    ~IFeedSessionOwner() = default;
};

class CFeedSession final : public CBufferedSocket {
public:
    static constexpr size_t kPendingSize = 4096;
    static constexpr size_t kMaxHosts = 32;
    static constexpr size_t kMaxHostText = 15;

    CFeedSession(IFeedSessionOwner& owner, const CTrace& trace);

    // Starts connecting; the state becomes connecting (or stays closed when the
    // address is unusable, which shows as a failed connect at the next poll).
    void open(LinkKind kind, const std::string& host, uint16_t port);
    // Closes the link; the state becomes closed.
    void shut();
    // One pass of the socket set without waiting.
    void pollOnce();

    LinkKind kind() const { return m_kind; }
    int state() const { return m_state; }
    void setState(int state) { m_state = state; }

    bool pendingFull() const { return m_pendingFull; }
    // Puts a message into the pending slot, replacing any that waits there.
    void putPending(const uint8_t* message, size_t length);
    // Moves the pending message into out; 0 when the slot is empty.
    size_t takePending(uint8_t* out);

    // Splits a comma-separated list of dotted IPv4 addresses into the host table;
    // entries that are no such address and those beyond 32 are left out.
    size_t setHosts(const char* list);
    size_t hostCount() const { return m_hosts.size(); }
    size_t hostIndex() const { return m_hostIndex; }
    void setHostIndex(size_t index) { m_hostIndex = index; }
    const std::string& currentHost() const { return m_hosts[m_hostIndex % m_hosts.size()]; }

protected:
    size_t processFrame(const uint8_t* data, size_t length) override;
    bool onError(int code) override;
    void onConnected() override;

private:
    size_t feedServerFrame(const uint8_t* data, size_t length);
    size_t quoteServerFrame(const uint8_t* data, size_t length);
    void skipFrame(size_t frameLength);

    IFeedSessionOwner& m_owner;
    const CTrace& m_trace;
    CSocketSet m_set;
    LinkKind m_kind = LinkKind::None;
    int m_state = kSessionClosed;
    // Bytes still to be stepped over of a frame too long to hold.
    size_t m_skip = 0;

    std::array<uint8_t, kPendingSize> m_pending{};
    size_t m_pendingLength = 0;
    bool m_pendingFull = false;

    std::vector<std::string> m_hosts;
    size_t m_hostIndex = 0;

    CDecompressor m_cx;
    std::array<uint8_t, 6 + 8192> m_inflated{};
    std::array<uint8_t, 32768> m_cxWork{};
};

} // namespace wyv::ticker
