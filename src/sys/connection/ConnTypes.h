#pragma once
// What everything attached to a link sees of it: the observer interface, the
// link's states and disconnect codes, and the link-facing handler interface.
//
// Observers are kept in ascending rank (0 filters, 1 connection manager,
// 2 the link's owner). Received messages are offered in list order until one
// consumes them; outgoing ones pass the send hooks in reverse order, so a
// message is packed before it is encrypted and decrypted before unpacked.
// Observers are always called without any of the handler's locks held.

#include "platform/sync/Lockable.h"
#include "sys/message/ConflationMap.h"
#include "sys/message/JoinedFrames.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace wyv {

class CBaseConnectionHandler;
class CProxyDef;

enum EConnectionState : int {
    CONN_CREATED = 0,
    CONN_CONNECT_REQUESTED = 1,
    CONN_OPENED = 2,
    CONN_CONNECTED = 3,
    CONN_CONNECTED_NO_LOGIN = 4,
    CONN_LOGGED_IN = 5,
    CONN_DISCONNECTED = 6,
    CONN_FAILED = 7,
};

enum : uint32_t {
    DISC_PROXY_AUTH = 0x80950001,    // read failed awaiting the proxy, or HTTP 407
    DISC_PROXY_REFUSED = 0x80950002, // HTTP 403
    DISC_IO_FAILURE = 0x80950004,    // socket read/write failure, or HTTP 504
    DISC_PROXY_OTHER = 0x80950098,   // any other proxy status
    DISC_LIMIT = 0x80950099,         // queue limit exceeded or peer idle too long
    DISC_FORCED = 0x80004005,
};

enum : int { DIRECTION_NONE = 0, DIRECTION_ACCEPTED = 1, DIRECTION_OUTGOING = 2 };

constexpr uint32_t CONNECTION_AREA = 0x800;

class CConnectionObserver : public virtual CRefCounter {
public:
    ~CConnectionObserver() override;
    virtual int getRank() const { return 2; }
    // A received message; true consumes it. A filter may replace `message`.
    virtual bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final);
    // The handler's state changed; text may be null. True means handled.
    virtual bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) = 0;
    // An outgoing message; a hook may replace it, true blocks it.
    virtual bool onSend(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message);
    // False for an observer whose onSend leaves every message as it is: the
    // sends pass it by (asked as it is added).
    virtual bool hooksSends() const { return true; }
    virtual void attachHandler(CBaseConnectionHandler& handler);
    // What the peer is told last when the link is cut off with `code` (its
    // session's end, say); null: nothing. Asked without the handler's locks.
    virtual LMessagePtr<CWyvMessage> lastWord(CBaseConnectionHandler& handler, int code);
};

using CObserverList = std::list<LSmartPointer<CConnectionObserver>>;
// An immutable copy of a link's observers, replaced whenever they change, so
// that every frame sent or received does not copy the list.
using CObserverSnapshot = std::shared_ptr<const std::vector<LSmartPointer<CConnectionObserver>>>;

// State and identity of a link; CConnectionHandler adds the socket side.
class CBaseConnectionHandler : public virtual CRefCounter {
public:
    CBaseConnectionHandler() = default;
    ~CBaseConnectionHandler() override;

    // Seals and sends one message through the observers' send hooks; true
    // when it was queued. May throw CWyvMessageHardLimitError.
    virtual bool send(LMessagePtr<CWyvMessage>& message) = 0;
    virtual void disconnect(int code, bool reconnect = false) = 0;
    // Disconnects a link past the gateway's bounds, as one past its own
    // limits is: what its queue held goes back to the system, and what its
    // observers' lastWord gives goes out first.
    virtual void cutOff(int code) { disconnect(code); }
    virtual void forceDisconnect() = 0;
    virtual int getOutstandingWrites() = 0;
    virtual void checkIdle(int seconds) = 0;
    virtual void checkKeepAlive(int seconds) = 0;
    virtual sockaddr_in getRemoteAddress() = 0;
    virtual sockaddr_in getLocalAddress() = 0;
    virtual void setQueueLimits(unsigned soft, unsigned hard) = 0;
    virtual unsigned getSoftLimit() = 0;
    virtual unsigned getHardLimit() = 0;
    // The bytes the link may hold for its peer before it is cut off
    // (0: no bound); links of the socket layer only.
    virtual void setByteLimit(size_t) {}
    virtual size_t getByteLimit() { return 0; }
    // Which of the messages appended are state updates that a reader slower
    // than its quotes gets conflated in the link's outbox, the newest of each
    // address and type (null, the default: none; the outbox only keeps their
    // order); links of the socket layer only. Set before its sends.
    virtual void setConflation(const IConflationPolicy*) {}
    // When the peer last sent a whole frame that passed its check (seconds
    // since 1970; 0: unknown): bytes that never make one do not count.
    virtual time_t getLastReceiveTime() { return 0; }
    // Since when the peer has sent bytes that make no whole frame yet (part
    // of one, or bytes the reader skips), 0 when it has sent none since its
    // last frame.
    virtual time_t getUnfinishedSince() { return 0; }
    // Messages queued for the peer so far, and the bytes the link holds for
    // it now (in its outbox, queued and in its writes); links of the socket
    // layer only.
    virtual uint64_t getSentCount() { return 0; }
    virtual size_t getHeldBytes() { return 0; }
    // The bytes the peer has taken off the link so far (the socket took
    // them): what it reads.
    virtual uint64_t getWrittenBytes() { return 0; }
    // The bytes the peer sent that wait in the socket to be read.
    virtual size_t getUnreadBytes() { return 0; }
    virtual std::string describe() = 0;
    // Between the two, the link's sends queue their frames, and they go out
    // together as the last hold ends: one write for a run of messages.
    virtual void holdWrites() {}
    virtual void releaseWrites() {}
    // Within a hold: queues the messages' frames, in order, as one piece
    // (the same bytes as a send() each) when they are the run `joined` holds
    // and the send hooks leave every one as it is, else each as send() would
    // (the hooks applied once); true when it took them. False, having done
    // nothing, when the caller is to send them one by one (the first link
    // of a run among them). May throw CWyvMessageHardLimitError.
    virtual bool sendJoined(std::vector<LMessagePtr<CWyvMessage>>&, CJoinedFrames&) { return false; }
    // Seals the message and appends one reference of it to the link's
    // outbox, behind whatever the link holds, where it waits for writeOut
    // (state updates conflate there while the peer reads slower than they come);
    // true when it was taken or dropped as a send drops it. False, having
    // done nothing, for a link without an outbox: the caller sends it. May
    // throw CWyvMessageHardLimitError (the outbox full, the link cut off).
    virtual bool append(const LMessagePtr<CWyvMessage>&) { return false; }
    // Writes what waits in the outbox to the socket, in order and in one
    // batch (frames the run `joined` holds written joined), unless a pass is
    // on its way (it writes them) or the link is behind (its next completion
    // posts one).
    virtual void writeOut(CJoinedFrames&) {}
    // Appends a copy of every observer; true when there is one.
    bool getObservers(CObserverList& out);
    // The observers as they are now, in list order (never null).
    CObserverSnapshot observerSnapshot();
    // Changes whenever the observers do: a snapshot taken at one value is
    // current while it lasts.
    uint64_t observerVersion() const { return m_observerVersion.load(std::memory_order_acquire); }
    // Stores the state and tells the observers (in list order, stopping when
    // one moves the state on); a 3 nobody takes becomes 4.
    virtual void setState(int state, int value, const char* text);

    // Inserted by rank: after observers of the same or lower rank, or with
    // first before those of its own rank.
    void addObserver(const LSmartPointer<CConnectionObserver>& observer, bool first);
    // Removes it; a link left without a rank-2 observer is disconnected.
    void removeObserver(CConnectionObserver* observer);

    int getGuardedValue();
    // Inline: the write path asks it several times per frame it sends.
    bool isBroken() { return brokenState(m_state.load()); }
    bool isClosed();
    int getDirection();
    void setDirection(int direction);
    bool isOutgoing() { return getDirection() == DIRECTION_OUTGOING; }
    std::string getPeerText();
    void setPeerText(const std::string& text);
    int getLastFailureCode();
    void setLastFailureCode(int code);
    int getCompletionToken();
    void setCompletionToken(int token);
    std::string getHostName();
    void setHostName(const std::string& name);
    bool isUserSession();
    void setUserSession(bool on);

protected:
    static bool brokenState(int s) { return s == 0 || s == 1 || s == 6 || s == 7; }

    wyv::Mutex m_stateLock;
    // Written under the state lock; read without it (every frame asks).
    std::atomic<int> m_state{CONN_CREATED};
    int m_lastFailureCode WYV_GUARDED_BY(m_stateLock) = 0;
    int m_direction WYV_GUARDED_BY(m_stateLock) = DIRECTION_NONE;
    int m_completionToken WYV_GUARDED_BY(m_stateLock) = 0;
    std::string m_peerText WYV_GUARDED_BY(m_stateLock);
    std::string m_hostName WYV_GUARDED_BY(m_stateLock);
    bool m_userSession WYV_GUARDED_BY(m_stateLock) = false;

    // The observers that hook sends, in list order, for a send to read
    // without the lock: valid while the reader is counted in m_sendersInside.
    const std::vector<LSmartPointer<CConnectionObserver>>& sendObservers() const { return *m_sendView.load(); }
    // Lets the lists replaced meanwhile go once no send is inside.
    void dropRetired()
    {
        if (m_hasRetired.load())
            dropRetiredSlow();
    }

    // Threads inside a send (or a hold).
    std::atomic<int> m_sendersInside{0};

    wyv::Mutex m_observerLock;
    CObserverList m_observers WYV_GUARDED_BY(m_observerLock);
    CObserverSnapshot m_snapshot WYV_GUARDED_BY(m_observerLock) =
        std::make_shared<const std::vector<LSmartPointer<CConnectionObserver>>>();
    std::atomic<uint64_t> m_observerVersion{0};

private:
    void refreshSnapshotLocked() WYV_REQUIRES(m_observerLock);
    void dropRetiredSlow() WYV_EXCLUDES(m_observerLock);

    CObserverSnapshot m_sendHooks WYV_GUARDED_BY(m_observerLock) = m_snapshot;
    std::atomic<const std::vector<LSmartPointer<CConnectionObserver>>*> m_sendView{m_snapshot.get()};
    // Snapshots replaced while a send may still read them (under the lock).
    std::vector<CObserverSnapshot> m_retired WYV_GUARDED_BY(m_observerLock);
    std::atomic<bool> m_hasRetired{false};
};

} // namespace wyv
