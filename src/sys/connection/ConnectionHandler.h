#pragma once
// CConnectionHandler: one TCP link. It frames the byte stream into messages
// and checks them, delivers them to its observers, writes queued messages
// with gather-writes within its limits, and watches keep-alive and idleness.
//
// Threads: completions (open, reads, writes) run on the I/O thread; send,
// disconnect, checkIdle and checkKeepAlive come from any thread. Every posted
// operation holds a reference to the handler until its completion returns.
//
// Read states (ReadState): awaiting the proxy's reply, tunnel up, reading a
// frame header, reading a body, a message was handled, failure, stopped.
// Exactly one read is outstanding on a live link.

#include "sys/connection/ConnTypes.h"
#include "sys/connection/IoService.h"
#include "sys/connection/LinkClock.h"
#include "sys/connection/LinkLock.h"
#include "sys/connection/LinkOutbox.h"
#include "sys/overload/OverloadLimits.h"

#include <ace/Message_Block.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

namespace wyv {

class CHttpHelpers;
class CProxyDef;

class CConnectionHandler : public CBaseConnectionHandler, private IIoStreamOwner {
public:
    static constexpr size_t HEADER_READ_SIZE = 5;
    static constexpr size_t PROXY_READ_SIZE = 16000;
    static constexpr uint32_t MAX_HOP_COUNT = 8;
    static constexpr unsigned CHAIN_LENGTH = 64;
    static constexpr int WRITE_ATTEMPTS = 5;
    // A link's bounds, its conflation and the stall rule: overload::LINK_*
    // and overload::stoppedReading (sys/overload/OverloadLimits.h).

    // A link cut off at its limits, or one that held this much at its peak,
    // hands its memory back to the system once its writes let go of it.
    static constexpr size_t GIVE_BACK_BYTES = size_t{4} << 20;
    // How long a cut link's socket stays open for its last word.
    static constexpr int LAST_WORD_SECONDS = 10;

    // Where the reading of the link stands; each step returns the next.
    enum class ReadState : uint8_t {
        ProxyReply = 1, // awaiting the proxy's reply
        TunnelUp = 2,
        Header = 4, // reading a frame header
        Body = 5,
        Handled = 6, // a message was handled, or a peek is out
        Failed = 7,
        Stopped = 8,
    };

    // The proxy is set before the handler is published: the manager makes it
    // under its own lock, which the handler's lock must never come after.
    // The clock rules idleness, keep-alive and the retries of a write.
    CConnectionHandler();
    explicit CConnectionHandler(CLinkClock clock);
    explicit CConnectionHandler(const LSmartPointer<CProxyDef>& proxy, CLinkClock clock = {});
    ~CConnectionHandler() override;

    bool send(LMessagePtr<CWyvMessage>& message) override;
    void disconnect(int code, bool reconnect = false) override;
    void cutOff(int code) override;
    void forceDisconnect() override;
    int getOutstandingWrites() override;
    void checkIdle(int seconds) override;
    void checkKeepAlive(int seconds) override;
    sockaddr_in getRemoteAddress() override;
    sockaddr_in getLocalAddress() override;
    void setQueueLimits(unsigned soft, unsigned hard) override;
    unsigned getSoftLimit() override;
    unsigned getHardLimit() override;
    void setByteLimit(size_t bytes) override;
    void setConflation(const IConflationPolicy* policy) override;
    size_t getByteLimit() override;
    time_t getLastReceiveTime() override;
    time_t getUnfinishedSince() override { return m_unfinishedSince.load(std::memory_order_relaxed); }
    std::string describe() override;
    void holdWrites() override;
    void releaseWrites() override;
    bool sendJoined(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined) override;
    bool append(const LMessagePtr<CWyvMessage>& message) override;
    void writeOut(CJoinedFrames& joined) override;

    // Queues one sealed frame (a message block over its data block; the queue
    // takes the block). Throws CWyvMessageHardLimitError past the hard limit.
    bool send(ACE_Message_Block* block);

    // Before open: the proxy to tunnel through (null for a direct link).
    LSmartPointer<CProxyDef> getProxyDef();
    virtual std::string getProxyUser();
    virtual std::string getProxyPassword();

    // Called when the socket is up, before open (on the I/O thread).
    void setAddresses(const sockaddr_in& remote, const sockaddr_in& local);
    // Takes over the connected socket and starts reading.
    void open(ACE_HANDLE socket);

    // Tests: faults for the link's socket stream.
    void injectFaults(const CIoFaults& faults);
    unsigned getPendingCount();
    unsigned getQueuedCount();
    // The bytes the link holds for its peer: queued and in its writes.
    size_t getHeldBytes() override;
    uint64_t getSentCount() override { return m_sends.load(std::memory_order_relaxed); }
    uint64_t getWrittenBytes() override;
    size_t getUnreadBytes() override;

    static int proxyStatusToCode(int status);

protected:
    // Read-state steps.
    ReadState onHeader();
    ReadState onBody();
    // Checks and delivers one whole frame (`length` bytes at `bytes`):
    // `owned`, when not null, is the message buffer holding them, taken over;
    // else they are copied into one of the message's own. The frame has
    // passed its check (frameProblem).
    ReadState onFrame(const uint8_t* bytes, uint16_t length, uint8_t* owned);
    // Why the `length` bytes at `bytes` are no frame to deliver, or null;
    // `resync`: found among skipped bytes, where it must pass more; `plain`:
    // checked whole even when flagged secure (a login in the clear is).
    static const char* frameProblem(const uint8_t* bytes, uint16_t length, bool resync, bool plain = false);
    ReadState onProxyResponse();
    ReadState onProxyChallenge(int status, const std::string& reason, const std::string& header);
    void sendProxyConnect(const char* scheme, const char* token);
    void startProxy();

private:
    void onReadComplete(const CIoResult& result) override;
    void onWriteComplete(const CIoResult& result) override;
    void readCompleted(const CIoResult& result);
    // False, having done nothing, for a stream closed for a redial.
    bool writeCompleted(const CIoResult& result);

    // `peek`: nothing is buffered, and the frames the next bytes bring are
    // handled where they lie in the stream's buffer (read state Handled).
    bool postHeaderRead(bool peek = false);
    // Read state Handled: handles the whole frames already buffered without a read
    // each, then posts the next read (a peek when nothing is left); the next read state.
    ReadState readBuffered();
    // A yield after every 64 application messages one read batch delivered.
    void yieldAfterDelivery();
    // Posts a read appending n bytes to the current block; the next state
    // (`waitState`) or Stopped after a failure. `failText` starts the ERROR line.
    ReadState requestMore(size_t n, ReadState waitState, const char* failText);
    void growReadBlock(size_t capacity) WYV_REQUIRES(m_handlerLock);
    // Resynchronising: where a later signature in the read block starts a
    // whole frame that passes its check, else 0.
    size_t wholeFrameAhead() WYV_REQUIRES(m_handlerLock);
    // Bytes that start no frame are skipped: `n` more of them (I/O thread).
    void skipped(size_t n);
    void freeReadBlock() WYV_REQUIRES(m_handlerLock);
    // `checked`: the frame as received passed the full check.
    ReadState deliver(LMessagePtr<CWyvMessage>& message, bool checked);
    bool offer(LMessagePtr<CWyvMessage>& message, const WYV_Data_Block* checked);
    bool sendRaw(ACE_Message_Block* block);
    // What a send writes: a block chain, or the first `length` bytes of a
    // message's data block, which get a block of their own (and the data
    // block a reference) only when they must wait: a frame the socket takes
    // at once needs neither.
    struct CFrames {
        ACE_Message_Block* chain = nullptr;
        WYV_Data_Block* data = nullptr;
        size_t length = 0;
        ACE_Message_Block* block(); // the chain, made from `data` if need be
        void drop();                // never to be written
    };
    // The queueing part of both sends, with this thread counted inside:
    // `stream` is set to the stream to push as it leaves.
    // `count`: the messages whose frames the block carries.
    bool sendInside(CFrames& frames, CIoStream*& stream, bool& hardLimit, unsigned count = 1);
    bool writeChain(ACE_Message_Block* chain, size_t bytes) WYV_REQUIRES(m_handlerLock);
    // Returns the bytes of the `length` at `data` the socket took.
    size_t writeNowLocked(const char* data, size_t length, unsigned count) WYV_REQUIRES(m_handlerLock);
    // With the handler lock held: takes the queue off as the next write's
    // chain, counted as pending and in flight.
    ACE_Message_Block* takeQueue(size_t& bytes) WYV_REQUIRES(m_handlerLock);
    // With the handler lock held: the queue goes out as the next write, for
    // the thread that leaves a send next to push (true when it was posted).
    bool postQueueLocked() WYV_REQUIRES(m_handlerLock);
    // Past the hard limit: the link is cut off and the send throws.
    [[noreturn]] void cutOffAtHardLimit();
    // A cut: what waits unwritten is dropped, the observers' last word goes
    // out behind the frame the socket is writing, and the socket closes once
    // it is written or LAST_WORD_SECONDS have passed (a peer that does not
    // read). The link is disconnected at once.
    void closeWithLastWord(int code);
    LMessagePtr<CWyvMessage> askLastWord(int code);
    // Closes the socket a last word kept open.
    void endLastWord();
    class CLastWords;
    // An orderly disconnect, with the handler lock held: the queue waiting
    // behind the outstanding writes is posted for a push before the close.
    bool postQueued(CIoStream& stream) WYV_REQUIRES(m_handlerLock);
    static void releaseWritten(ACE_Message_Block* chains);
    // Leaving send(): pushes `stream` (a reference to drop) or a write the
    // I/O thread left to this thread.
    void leaveSend(CIoStream* stream);
    // A send's stay inside: counted in m_sendersInside from its making, left
    // through leaveSend as it goes (a throw past the hard limit too).
    struct CInsideSend {
        explicit CInsideSend(CConnectionHandler& h) : handler(h) { h.m_sendersInside.fetch_add(1); }
        ~CInsideSend() { handler.leaveSend(stream); }
        CInsideSend(const CInsideSend&) = delete;
        CInsideSend& operator=(const CInsideSend&) = delete;
        CConnectionHandler& handler;
        CIoStream* stream = nullptr; // to push, with a reference to drop
    };
    // Inside a send: the send hooks, the last added first; false, with the
    // line that says so, when one blocked the message or took it.
    bool passSendHooks(LMessagePtr<CWyvMessage>& message);
    // What a send that found the outbox open does with its message: the
    // outbox took it (it goes out with a pass), the message goes on to the
    // socket's queue, or the outbox is full (the link is cut off).
    enum class EOutboxSend : uint8_t { Taken, Direct, Full };
    // Inside a send that found the outbox open, before its hooks.
    EOutboxSend offerToOutbox(const LMessagePtr<CWyvMessage>& message) WYV_EXCLUDES(m_handlerLock);
    // The outbox, made at its first use, its bounds what the socket's queue
    // and writes leave of the link's limits.
    CLinkOutbox& outboxLocked() WYV_REQUIRES(m_handlerLock);
    // sendJoined within a hold, for a caller that took the frames from the
    // outbox (or found it closed).
    bool joinFrames(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined);
    // Past what the link holds for its peer its appends conflate in its outbox:
    // overload::LINK_CONFLATE_BYTES, or a quarter of its byte limit if less.
    size_t conflateLevel() const WYV_REQUIRES(m_handlerLock);
    // Behind: what the link holds is past its conflate level, and the peer
    // still reads (a stalled one gets what waits, and meets the limits).
    bool behindLocked() const WYV_REQUIRES(m_handlerLock);
    // The stall rule (overload::stoppedReading): writes are out and none
    // completed for overload::STALL_TIME.
    bool stalledLocked() const WYV_REQUIRES(m_handlerLock);
    // Inside a send: the message through the hooks and queued.
    bool sendHooked(CInsideSend& inside, LMessagePtr<CWyvMessage>& message);
    // Posts a write-out pass to the I/O thread when messages wait, none is
    // on its way and the link is not behind; the pass holds the turn.
    void postOutboxLocked() WYV_REQUIRES(m_handlerLock);
    // Holding the pass's turn (on the I/O thread, or the thread of a
    // writeOut): the outbox written out a batch at a time, in order, while
    // the link is not behind; `joined` as in sendJoined.
    void writeOutbox(CJoinedFrames* joined = nullptr) WYV_EXCLUDES(m_handlerLock);
    // Inside a send: queues the first `length` bytes of `block` (taking a
    // reference of its own) as the frames of `count` messages. Throws
    // CWyvMessageHardLimitError past the hard limit, the link cut off.
    bool queueFrames(CInsideSend& inside, WYV_Data_Block* block, size_t length, unsigned count = 1);
    // On the I/O thread: watches a quick succession of sends for its end,
    // and then flushes it.
    void watchDeferred();
    // On the I/O thread: writes what queued behind a quick succession of
    // sends, unless a write or a hold will; false (nothing done) while a
    // sender is still inside send(), or, short of `idle`, while nothing is
    // queued or a write is out.
    bool flushDeferred(bool idle);
    // The end of the I/O thread's event for a run released there: flushes
    // it, or watches the succession a sender inside still carries on; drops
    // the reference releaseWrites took for it.
    static void flushAtEventEnd(void* handler);
    std::string limitText() WYV_REQUIRES(m_handlerLock);
    time_t now() const;

    const CLinkClock m_clock;
    CIoStreamRef m_stream;
    std::string m_localText WYV_GUARDED_BY(m_handlerLock);
    // recursive: disconnect(), which the read and write paths call with it
    // held, takes it again
    CRecursiveSpinningMutex m_handlerLock;
    uint8_t* m_readBuf WYV_GUARDED_BY(m_handlerLock) = nullptr;
    size_t m_readCap WYV_GUARDED_BY(m_handlerLock) = 0;
    size_t m_readLen WYV_GUARDED_BY(m_handlerLock) = 0;
    // The size of the link's last frame read through its header, when small:
    // the next header read's block is made that large, so a steady stream's
    // frame fits the block it was read into and is not moved to a larger one.
    size_t m_readHint WYV_GUARDED_BY(m_handlerLock) = 0;
    static constexpr size_t READ_HINT_LIMIT = 512;
    ACE_Message_Block* m_queueFirst WYV_GUARDED_BY(m_handlerLock) = nullptr;
    ACE_Message_Block* m_queueLast WYV_GUARDED_BY(m_handlerLock) = nullptr;
    size_t m_queuedBytes WYV_GUARDED_BY(m_handlerLock) = 0;
    unsigned m_queuedCount WYV_GUARDED_BY(m_handlerLock) = 0;
    // Messages in the oldest outstanding write and in the one behind it.
    unsigned m_inFlight WYV_GUARDED_BY(m_handlerLock) = 0;
    unsigned m_nextInFlight WYV_GUARDED_BY(m_handlerLock) = 0;
    // The same in bytes, for the byte limit.
    size_t m_pendingBytes WYV_GUARDED_BY(m_handlerLock) = 0;
    size_t m_inFlightBytes WYV_GUARDED_BY(m_handlerLock) = 0;
    size_t m_nextInFlightBytes WYV_GUARDED_BY(m_handlerLock) = 0;
    size_t m_byteLimit WYV_GUARDED_BY(m_handlerLock) = overload::LINK_BYTE_LIMIT;
    // The most the link held at once, and whether its memory went back.
    size_t m_peakHeldBytes WYV_GUARDED_BY(m_handlerLock) = 0;
    bool m_gaveBack WYV_GUARDED_BY(m_handlerLock) = false;
    std::atomic<bool> m_cutAtLimit{false};
    // A last word is being written: the socket stays open for it alone.
    bool m_lingering WYV_GUARDED_BY(m_handlerLock) = false;
    std::atomic<const IConflationPolicy*> m_conflation{nullptr};
    // The messages waiting for the socket (LinkOutbox.h): the events a
    // broker run appended, and whatever a send queued behind them. Made at
    // its first use.
    std::unique_ptr<CLinkOutbox> m_outbox WYV_GUARDED_BY(m_handlerLock);
    // A hint for a send, which takes the outbox's way only while it is set:
    // set as a message is appended, cleared under the lock once nothing
    // waits and no pass is on its way.
    std::atomic<bool> m_outboxOpen{false};
    // A write-out pass is posted or running: the outbox's one taker.
    bool m_outboxPass WYV_GUARDED_BY(m_handlerLock) = false;
    // When a write of the link last completed, or one was posted to an idle link (steady clock, ns).
    int64_t m_lastProgress WYV_GUARDED_BY(m_handlerLock) = 0;
    // Written chains for the sending thread to release (linked through the
    // first block's prev()): their buffers go back to the pools of the
    // thread that took them, and the I/O thread is spared the work.
    std::atomic<ACE_Message_Block*> m_written{nullptr};
    // A write the I/O thread posted for a thread inside send() to push
    // (checked by each as it leaves; the count of them is the base's).
    std::atomic<bool> m_pushOwed{false};
    // Holds open (changed under the handler lock): their ends push.
    std::atomic<int> m_holding{0};
    // Messages sent, as an idleness mark and for the load the link brings,
    // and its value at the last completion that found the link idle (I/O thread).
    std::atomic<uint64_t> m_sends{0};
    uint64_t m_sendsWhenIdle = 0;
    // When a sending thread's last push ended (steady clock, ns), and whether
    // sends queue for the I/O thread's flush meanwhile (under the lock).
    std::atomic<int64_t> m_lastPushEnd{0};
    bool m_deferring WYV_GUARDED_BY(m_handlerLock) = false;
    uint32_t m_pending WYV_GUARDED_BY(m_handlerLock) = 0;
    int m_outstandingWrites WYV_GUARDED_BY(m_handlerLock) = 0;
    uint32_t m_maxPending WYV_GUARDED_BY(m_handlerLock) = 0;
    time_t m_maxPendingTime WYV_GUARDED_BY(m_handlerLock) = 0;
    unsigned m_softLimit WYV_GUARDED_BY(m_handlerLock) = overload::LINK_SOFT_LIMIT;
    unsigned m_hardLimit WYV_GUARDED_BY(m_handlerLock) = overload::LINK_HARD_LIMIT;
    bool m_softWarned WYV_GUARDED_BY(m_handlerLock) = false;
    LSmartPointer<CProxyDef> m_proxy WYV_GUARDED_BY(m_handlerLock);
    int m_outstandingReads WYV_GUARDED_BY(m_handlerLock) = 0;
    ReadState m_readState WYV_GUARDED_BY(m_handlerLock) = ReadState::Header;
    unsigned m_sinceYield = 0; // I/O thread only
    // The reader lost the frames' boundaries: it skipped bytes since the
    // last good frame, how many, and the good frames read so far (I/O thread).
    bool m_resync = false;
    size_t m_skipped = 0;
    uint64_t m_framesRead = 0;
    // When the peer began sending bytes that make no whole frame yet.
    std::atomic<time_t> m_unfinishedSince{0};
    // The observers for the frames of one buffered batch (I/O thread only,
    // empty outside readBuffered), with the version they were taken at.
    CObserverSnapshot m_batchObservers;
    uint64_t m_batchVersion = 0;
    std::atomic<time_t> m_lastSend;
    std::atomic<time_t> m_lastReceive;
    sockaddr_in m_remote{};
    sockaddr_in m_local{};
    std::unique_ptr<CHttpHelpers> m_http;
};

// Text of an IPv4 address as "a.b.c.d:port", empty when it has none.
std::string addressText(const sockaddr_in& address);

} // namespace wyv
