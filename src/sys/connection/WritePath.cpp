// The write path of a connection handler: the send hooks, the output queue
// with its soft and hard limits, and the gather-writes with their completion.
#include "sys/connection/ConnectionHandler.h"

#include "platform/text/ErrnoText.h"
#include "sys/connection/FrameCheck.h"
#include "sys/connection/LinkClock.h"
#include "sys/error/WyvException.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/MessageDump.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace wyv {

namespace {

CTraceStream& trace(int32_t level) { return traceStream().setArea(CONNECTION_AREA).setLevel(level); }

std::string timeText(time_t t)
{
    struct tm parts {};
    char text[64];
    if (!::gmtime_r(&t, &parts) || std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts) == 0) {
        std::snprintf(text, sizeof text, "Invalid Date/Time 0x%x", static_cast<unsigned>(t));
    }
    return text;
}

// A link cut off with a long queue let go of much memory at once: the pools
// keep their blocks, and the heap its pages, until asked to give them back.
void giveBackFreeMemory() { CMemoryAllocationManager::instance()->giveBack(); }

// "No system resources" on this platform.
bool outOfResources(int error) { return error == ENOBUFS || error == ENOMEM; }

// A send this soon after the link's last push is one of a quick succession:
// it and those behind it queue, and go out 64 to a write or as the I/O
// thread flushes them, not one system call each. A sender that does anything
// else between its sends (a receive, a wait) takes longer than this.
constexpr int64_t DEFER_WINDOW_NS = 1000;
// A succession with nothing queued ends after this long without a send: a
// sender pushing its last chain sends again within it.
constexpr int64_t IDLE_RUN_NS = 20000;
constexpr size_t RUN_CHAIN_BYTES = size_t{64} * 1024;

// The message blocks that carry sent frames, kept by the thread that let
// them go for its next sends: a block each from the pools, built and torn
// down per message, cost about as much as the rest of send().
constexpr ACE_Message_Block::Message_Flags FRAME_BLOCK = ACE_Message_Block::USER_FLAGS;
constexpr unsigned FRAME_BLOCKS_KEPT = 1024;

struct CFrameBlocks {
    ACE_Message_Block* head = nullptr; // linked through next()
    unsigned count = 0;
    ~CFrameBlocks()
    {
        while (head) {
            ACE_Message_Block* next = head->next();
            head->next(nullptr);
            head->release();
            head = next;
        }
    }
};
thread_local CFrameBlocks t_frameBlocks;

// A block over `block` (whose reference it takes over), read from its start.
ACE_Message_Block* takeFrameBlock(WYV_Data_Block* block)
{
    CFrameBlocks& kept = t_frameBlocks;
    ACE_Message_Block* mb = kept.head;
    if (!mb) {
        mb = CMsgAllocator::instance()->newMessageBlock(block);
        mb->set_self_flags(FRAME_BLOCK);
        mb->rd_ptr(mb->base());
        return mb;
    }
    kept.head = mb->next();
    --kept.count;
    mb->next(nullptr);
    mb->replace_data_block(block); // read and write positions at its start
    return mb;
}

// Lets go of a block no longer in any chain.
void recycleFrameBlock(ACE_Message_Block* mb)
{
    CFrameBlocks& kept = t_frameBlocks;
    if (!ACE_BIT_ENABLED(mb->self_flags(), FRAME_BLOCK) || kept.count >= FRAME_BLOCKS_KEPT) {
        mb->release();
        return;
    }
    // A frame block carries a message's own block (takeFrameBlock): its count
    // is let go directly, not through ACE's release and its lock strategy.
    if (ACE_Data_Block* data = mb->replace_data_block(nullptr))
        static_cast<WYV_Data_Block*>(data)->releaseReference();
    mb->prev(nullptr);
    mb->next(kept.head);
    kept.head = mb;
    ++kept.count;
}

} // namespace

void CConnectionHandler::setQueueLimits(unsigned soft, unsigned hard)
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    m_softLimit = soft;
    m_hardLimit = hard;
}

unsigned CConnectionHandler::getSoftLimit()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_softLimit;
}

unsigned CConnectionHandler::getHardLimit()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_hardLimit;
}

void CConnectionHandler::setByteLimit(size_t bytes)
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    m_byteLimit = bytes;
}

size_t CConnectionHandler::getByteLimit()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_byteLimit;
}

uint64_t CConnectionHandler::getWrittenBytes()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_stream ? m_stream->sentBytes() : 0;
}

size_t CConnectionHandler::getHeldBytes()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    // What waits in the outbox is held for the peer too: left out, the
    // bounds on what links hold never saw a crowd's outboxes.
    return m_pendingBytes + m_queuedBytes + (m_outbox ? m_outbox->bytes() : 0);
}

int CConnectionHandler::getOutstandingWrites()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_outstandingWrites;
}

unsigned CConnectionHandler::getPendingCount()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_pending;
}

unsigned CConnectionHandler::getQueuedCount()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_queuedCount;
}

std::string CConnectionHandler::limitText()
{
    return " Pending Msgs: " + std::to_string(m_pending) + " Max Msgs: " + std::to_string(m_maxPending) +
           " Max occurred at: " + timeText(m_maxPendingTime);
}

bool CConnectionHandler::send(LMessagePtr<CWyvMessage>& message)
{
    // Inside for the whole call: the I/O thread then leaves the socket writes
    // it would start meanwhile to this thread.
    CInsideSend inside(*this);
    if (isBroken()) {
        trace(LOG_DEBUG) << "Discarding data sent to a broken connection." << CTraceStream::endLine;
        return false;
    }
    if (!message)
        return false;
    message->seal();
    const bool debug = CTraceStream::isEnabled(CONNECTION_AREA, LOG_DEBUG);
    if (debug) {
        trace(LOG_DEBUG) << "Send "
                         << " to: " << describe() << " " << message->getLength() << " bytes" << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_DEBUG);
    }
    // Only while messages wait in the outbox (an append marks it): the send
    // goes behind them.
    if (m_outboxOpen.load(std::memory_order_relaxed)) {
        switch (offerToOutbox(message)) {
            case EOutboxSend::Taken: return true;
            case EOutboxSend::Full:
                trace(LOG_ERROR) << "Socket outbox full to " << describe()
                                 << ": its messages wait for a peer that does not read them; cutting the link off."
                                 << CTraceStream::endLine;
                cutOffAtHardLimit();
            case EOutboxSend::Direct: break;
        }
    }
    return sendHooked(inside, message);
}

bool CConnectionHandler::sendHooked(CInsideSend& inside, LMessagePtr<CWyvMessage>& message)
{
    WYV_Data_Block* before = message.block();
    if (!passSendHooks(message))
        return false;
    if (message.block() != before && CTraceStream::isEnabled(CONNECTION_AREA, LOG_DEBUG)) {
        // Taken after the filters: an encrypted body shows as ciphertext.
        trace(LOG_DEBUG) << "Changed by filter Send "
                         << " to: " << describe() << " " << message->getLength() << " bytes" << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_DEBUG);
    }
    // No yield here: the socket writes go out from this thread, so a sender
    // that gave up its processor would only delay its own next write.
    return queueFrames(inside, message.block(), message->getLength());
}

void CConnectionHandler::setConflation(const IConflationPolicy* policy) { m_conflation.store(policy); }

size_t CConnectionHandler::conflateLevel() const
{
    return m_byteLimit != 0 ? std::min(overload::LINK_CONFLATE_BYTES, m_byteLimit / 4) : overload::LINK_CONFLATE_BYTES;
}

bool CConnectionHandler::stalledLocked() const
{
    return overload::stoppedReading(m_outstandingWrites > 0, std::chrono::nanoseconds(steadyNanos() - m_lastProgress));
}

bool CConnectionHandler::behindLocked() const
{
    return m_pendingBytes + m_queuedBytes > conflateLevel() && !stalledLocked();
}

CLinkOutbox& CConnectionHandler::outboxLocked()
{
    // What the socket's queue and writes hold counts against the link's
    // limits too.
    const size_t messages = m_hardLimit - std::min<size_t>(m_hardLimit, m_pending + m_queuedCount);
    const size_t held = m_pendingBytes + m_queuedBytes;
    const size_t bytes = m_byteLimit == 0 ? 0 : std::max<size_t>(1, m_byteLimit - std::min(m_byteLimit, held));
    if (!m_outbox)
        m_outbox = std::make_unique<CLinkOutbox>(m_conflation.load(std::memory_order_relaxed), messages, bytes);
    else
        m_outbox->setBounds(messages, bytes);
    return *m_outbox;
}

CConnectionHandler::EOutboxSend CConnectionHandler::offerToOutbox(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    if (isBroken())
        return EOutboxSend::Direct; // dropped there
    const bool waiting = m_outboxPass || (m_outbox && !m_outbox->empty());
    if (!waiting) {
        // Written out: to the socket.
        m_outboxOpen.store(false, std::memory_order_relaxed);
        return EOutboxSend::Direct;
    }
    // Behind what waits, in order; it conflates with nothing: only the
    // broker's appends do (a send is an answer, a snapshot or control).
    if (outboxLocked().offer(message, false) == CLinkOutbox::EOffer::Full)
        return EOutboxSend::Full;
    m_outboxOpen.store(true, std::memory_order_relaxed);
    postOutboxLocked();
    return EOutboxSend::Taken;
}

void CConnectionHandler::postOutboxLocked()
{
    if (m_outboxPass || !m_outbox || m_outbox->empty() || isBroken() || behindLocked())
        return;
    m_outboxPass = true;
    LSmartPointer<CConnectionHandler> self(this);
    runOnIoThread([self] { self->writeOutbox(); }, false);
}

bool CConnectionHandler::append(const LMessagePtr<CWyvMessage>& message)
{
    if (!message)
        return true;
    if (isBroken()) {
        trace(LOG_DEBUG) << "Discarding data sent to a broken connection." << CTraceStream::endLine;
        return true;
    }
    message->seal();
    if (CTraceStream::isEnabled(CONNECTION_AREA, LOG_DEBUG)) {
        trace(LOG_DEBUG) << "Append "
                         << " to: " << describe() << " " << message->getLength() << " bytes" << CTraceStream::endLine;
        traceMaskedDump(*message, LOG_DEBUG);
    }
    bool full = false;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if (isBroken())
            return true; // dropped, as a send drops it
        // A stalled peer gets what waits, and meets its limits: with nothing
        // waiting its events go to the socket's queue as a send's do, where
        // the link's own bounds cut it off.
        const bool stalled = stalledLocked();
        if (!stalled || m_outboxPass || (m_outbox && !m_outbox->empty())) {
            CLinkOutbox& outbox = outboxLocked();
            // Conflated only once what the link holds is past its conflate
            // level: below it the run's write-out takes it at once.
            const bool conflate = !stalled && m_pendingBytes + m_queuedBytes + outbox.bytes() > conflateLevel();
            full = outbox.offer(message, conflate) == CLinkOutbox::EOffer::Full;
            if (!full) {
                m_outboxOpen.store(true, std::memory_order_relaxed);
                return true;
            }
        }
    }
    if (full) {
        trace(LOG_ERROR) << "Socket outbox full to " << describe()
                         << ": its messages wait for a peer that does not read them; cutting the link off."
                         << CTraceStream::endLine;
        cutOffAtHardLimit();
    }
    CInsideSend inside(*this);
    LMessagePtr<CWyvMessage> sent(message);
    sendHooked(inside, sent);
    return true;
}

void CConnectionHandler::writeOut(CJoinedFrames& joined)
{
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        // A pass on its way takes what waits; behind, the next completion
        // posts one.
        if (m_outboxPass || !m_outbox || m_outbox->empty())
            return;
        if (isBroken()) {
            m_outbox->clear();
            return;
        }
        if (behindLocked())
            return;
        m_outboxPass = true;
    }
    writeOutbox(&joined);
}

void CConnectionHandler::writeOutbox(CJoinedFrames* joined)
{
    CInsideSend inside(*this);
    for (;;) {
        std::vector<LMessagePtr<CWyvMessage>> batch;
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            if (!m_outbox || isBroken()) {
                if (m_outbox)
                    m_outbox->clear();
                m_outboxPass = false;
                return;
            }
            const bool stalled = stalledLocked();
            const bool behind = m_pendingBytes + m_queuedBytes > conflateLevel();
            if (m_outbox->empty() || (behind && !stalled)) {
                // The next completion posts the next pass. A send clears
                // the hint once the link caught up.
                m_outboxPass = false;
                if (m_outbox->empty() && !behind)
                    m_outboxOpen.store(false, std::memory_order_relaxed);
                return;
            }
            // A stalled peer's link takes all of it, and meets its limits.
            m_outbox->take(batch, stalled ? SIZE_MAX : conflateLevel());
        }
        // The turn is this pass's meanwhile: a send offers behind the batch.
        // Its frames queue while held and go out together; a frame alone
        // goes as a send's, straight to the socket from the I/O thread.
        if (batch.size() == 1) {
            runGuarded("CConnectionHandler::writeOutbox", LOG_ERROR, [&] { sendHooked(inside, batch[0]); });
            continue;
        }
        holdWrites();
        runGuarded("CConnectionHandler::writeOutbox", LOG_ERROR, [&] {
            if (joined && joinFrames(batch, *joined))
                return;
            for (LMessagePtr<CWyvMessage>& message : batch)
                sendHooked(inside, message);
        });
        releaseWrites();
    }
}

bool CConnectionHandler::passSendHooks(LMessagePtr<CWyvMessage>& message)
{
    // Read without the lock: this thread is counted inside until it leaves.
    const auto& observers = sendObservers();
    bool blocked = false;
    for (auto it = observers.rbegin(); it != observers.rend() && !blocked; ++it)
        blocked = (*it)->onSend(*this, message);
    if (!blocked && message)
        return true;
    trace(LOG_INFO) << "Discarding a message blocked by a filter. Send to: " << describe() << " "
                    << (message ? message->getLength() : 0) << " bytes" << CTraceStream::endLine;
    if (message)
        traceMaskedDump(*message, LOG_DEBUG);
    return false;
}

static void releaseChain(ACE_Message_Block* chain);

ACE_Message_Block* CConnectionHandler::CFrames::block()
{
    if (!chain) {
        data->duplicate();
        chain = takeFrameBlock(data);
        chain->wr_ptr(chain->base() + length);
    }
    return chain;
}

void CConnectionHandler::CFrames::drop()
{
    if (chain)
        chain->release();
}

bool CConnectionHandler::queueFrames(CInsideSend& inside, WYV_Data_Block* block, size_t length, unsigned count)
{
    CFrames frames{nullptr, block, length};
    bool hardLimit = false;
    const bool ok = sendInside(frames, inside.stream, hardLimit, count);
    if (hardLimit)
        cutOffAtHardLimit();
    return ok;
}

bool CConnectionHandler::send(ACE_Message_Block* block) { return sendRaw(block); }

bool CConnectionHandler::sendJoined(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined)
{
    // One by one: a single frame gains nothing, and a traced or broken link
    // has lines to write per frame. Only held: the frames then queue, and
    // the hold's end writes them. A link that holds messages back in its
    // outbox takes them one by one, through it, while it is behind.
    if (m_outboxOpen.load(std::memory_order_relaxed))
        return false;
    return joinFrames(messages, joined);
}

bool CConnectionHandler::joinFrames(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined)
{
    if (messages.size() < 2 || m_holding.load(std::memory_order_relaxed) == 0 || isBroken() ||
        CTraceStream::isEnabled(CONNECTION_AREA, LOG_DEBUG))
        return false;
    if (!joined.isRun(messages)) {
        // The first link of this run: its frames go one by one; the next
        // link sending the same run joins them.
        for (const LMessagePtr<CWyvMessage>& message : messages)
            if (!message)
                return false;
        joined.startRun(messages);
        return false;
    }
    CInsideSend inside(*this);
    // The send hooks see every frame, as send() has them; the run is joined
    // only when each comes out as it went in (a frame encrypted or packed
    // for this link differs from the others').
    size_t bytes = 0;
    bool alike = true;
    for (LMessagePtr<CWyvMessage>& message : messages) {
        message->seal();
        const WYV_Data_Block* before = message.block();
        if (!passSendHooks(message)) {
            message = LMessagePtr<CWyvMessage>();
            alike = false;
            continue;
        }
        alike = alike && message.block() == before;
        bytes += message->getLength();
    }
    if (alike && bytes <= RUN_CHAIN_BYTES) {
        if (!joined.joined()) {
            WYV_Data_Block* block = CMsgAllocator::instance()->newDataBlock(bytes);
            block->duplicate();
            char* at = block->base();
            for (const LMessagePtr<CWyvMessage>& message : messages) {
                const size_t length = message->getLength();
                std::memcpy(at, message.block()->base(), length);
                at += length;
            }
            joined.setJoined(block, bytes);
        }
        if (joined.bytes() == bytes) {
            // Taken now, whatever becomes of the write: a broken link drops
            // the frames as send() would each.
            queueFrames(inside, joined.joined(), bytes, static_cast<unsigned>(messages.size()));
            return true;
        }
    }
    // A frame of each that passed, as send() queues it: the hooks had them.
    for (const LMessagePtr<CWyvMessage>& message : messages)
        if (message)
            queueFrames(inside, message.block(), message->getLength());
    return true;
}

void CConnectionHandler::leaveSend(CIoStream* stream)
{
    // A write the I/O thread posted meanwhile is left to this thread too, and
    // so are the chains written meanwhile.
    m_sendersInside.fetch_sub(1);
    // Under a hold the push waits for its end.
    const bool owed = m_holding.load() == 0 && m_pushOwed.load() && m_pushOwed.exchange(false);
    if (owed && !stream) {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if ((stream = m_stream.get()))
            stream->add_reference();
    }
    if (stream) {
        // Out of the handler lock: the socket write is the slow part, and the
        // stream keeps the order the writes were posted in.
        stream->pushWrites();
        stream->remove_reference();
        // A succession is a sending thread's own: the I/O thread's pushes
        // (a quote's fan-out, one per link) leave the mark, and its clock read, alone.
        if (!CIoService::isIoThread())
            m_lastPushEnd.store(steadyNanos(), std::memory_order_relaxed);
    }
    // After the push: the chains it completed here go while still in cache.
    releaseWritten(m_written.load() ? m_written.exchange(nullptr) : nullptr);
    dropRetired();
}

bool CConnectionHandler::sendRaw(ACE_Message_Block* block)
{
    bool hardLimit = false;
    CIoStream* stream = nullptr;
    m_sendersInside.fetch_add(1);
    CFrames frames{block};
    const bool ok = sendInside(frames, stream, hardLimit);
    leaveSend(stream);
    if (hardLimit)
        cutOffAtHardLimit();
    return ok;
}

bool CConnectionHandler::sendInside(CFrames& frames, CIoStream*& stream, bool& hardLimit, unsigned count)
{
    bool ok = false;
    bool flushLater = false;
    m_sends.fetch_add(count, std::memory_order_relaxed);
    runGuarded("CConnectionHandler::send", LOG_ERROR, [&] {
        if (isBroken()) {
            trace(LOG_DEBUG) << "Discarding data sent to a broken connection." << CTraceStream::endLine;
            frames.drop();
            return;
        }
        RecursiveSpinningUniqueLock lock(m_handlerLock);
        if (m_lingering) {
            frames.drop(); // cut off: its last word is all that goes
            return;
        }
        // What waits behind the writes counts too: behind two writes a peer
        // never takes, the queue is all that grows.
        if (m_pending + m_queuedCount > m_hardLimit) {
            trace(LOG_ERROR) << "Socket hard limit exceeded to " << describe() << limitText() << CTraceStream::endLine;
            frames.drop();
            hardLimit = true;
            return;
        }
        const size_t held = m_pendingBytes + m_queuedBytes;
        if (m_byteLimit != 0 && held > m_byteLimit) {
            trace(LOG_ERROR) << "Socket output queue byte limit exceeded to " << describe() << ": " << held
                             << " bytes waiting for a peer that does not read them, limit " << m_byteLimit
                             << "; cutting the link off." << limitText() << CTraceStream::endLine;
            frames.drop();
            hardLimit = true;
            return;
        }
        ACE_Message_Block* chain;
        size_t bytes;
        const bool holding = m_holding.load(std::memory_order_relaxed) > 0;
        // The I/O thread never defers: asked before the clock is read.
        if (m_outstandingWrites == 0 && m_queuedCount == 0 && !holding && !m_deferring && m_stream &&
            !CIoService::isIoThread() &&
            steadyNanos() - m_lastPushEnd.load(std::memory_order_relaxed) < DEFER_WINDOW_NS) {
            m_deferring = flushLater = true;
        }
        if (m_outstandingWrites > 0 || m_queuedCount > 0 || holding || m_deferring) {
            ACE_Message_Block* block = frames.block();
            block->next(nullptr);
            if (m_queueLast)
                m_queueLast->next(block);
            else
                m_queueFirst = block;
            m_queueLast = block;
            m_queuedCount += count;
            m_queuedBytes += block->length();
            m_peakHeldBytes = std::max(m_peakHeldBytes, m_pendingBytes + m_queuedBytes);
            // At most two writes are out: a third chain waits for a completion.
            // A succession's own chain stops short of 64 large frames: the
            // socket would not take it whole.
            if ((m_queuedCount < CHAIN_LENGTH &&
                 (m_outstandingWrites > 0 || holding || (m_deferring && m_queuedBytes < RUN_CHAIN_BYTES))) ||
                m_outstandingWrites >= 2) {
                ok = true;
                return;
            }
            chain = takeQueue(bytes);
        } else {
            if ((!frames.chain || !frames.chain->cont()) && m_stream && CIoService::isIoThread()) {
                const char* data = frames.chain ? frames.chain->rd_ptr() : frames.data->base();
                const size_t length = frames.chain ? frames.chain->length() : frames.length;
                const size_t took = writeNowLocked(data, length, count);
                if (took == length) {
                    if (frames.chain)
                        releaseChain(frames.chain);
                    ok = true;
                    return;
                }
                frames.block()->rd_ptr(took); // the rest is posted as usual, behind what went
            }
            chain = frames.block();
            bytes = chain->length();
            m_inFlight = count;
            m_pending = count;
            m_inFlightBytes = m_pendingBytes = bytes;
        }
        ok = writeChain(chain, bytes);
        if (ok && m_stream) {
            if (holding) {
                m_pushOwed.store(true); // pushed as the hold ends
            } else {
                stream = m_stream.get();
                stream->add_reference();
            }
        }
    });
    if (flushLater) {
        // The last of the succession must not wait for a next send: the I/O
        // thread watches for its end.
        LSmartPointer<CConnectionHandler> self(this);
        runOnIoThread([self] { self->watchDeferred(); }, false);
    }
    return ok;
}

void CConnectionHandler::cutOff(int code)
{
    m_cutAtLimit.store(true);
    closeWithLastWord(code);
}

void CConnectionHandler::cutOffAtHardLimit()
{
    m_cutAtLimit.store(true);
    closeWithLastWord(static_cast<int>(DISC_LIMIT));
    throw CWyvMessageHardLimitError("CConnectionHandler::send");
}

// The links whose last word is being written, each with the time its socket
// closes unless the word is out by then (a peer that does not read): a
// timer on the shared thread, once a second from the first cut on.
class CConnectionHandler::CLastWords : public ACE_Event_Handler {
public:
    static CLastWords& instance()
    {
        static CLastWords* const words = new CLastWords; // the timer may outlive any static
        return *words;
    }
    void add(CConnectionHandler& link)
    {
        LockGuard guard(m_lock);
        m_links.emplace_back(LSmartPointer<CConnectionHandler>(&link),
                             std::chrono::steady_clock::now() + std::chrono::seconds(LAST_WORD_SECONDS));
        if (m_timer == -1) {
            const ACE_Time_Value second(1);
            m_timer = timerQueueAdapterInstance()->schedule(this, nullptr, ACE_OS::gettimeofday() + second, second);
        }
        if (m_timer == -1) {
            m_links.pop_back();
            link.endLastWord(); // no deadline to wait for: closed at once
        }
    }
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        std::vector<LSmartPointer<CConnectionHandler>> due;
        {
            LockGuard guard(m_lock);
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(m_links, [&](auto& entry) {
                if (entry.second > now)
                    return false;
                due.push_back(std::move(entry.first));
                return true;
            });
        }
        for (const LSmartPointer<CConnectionHandler>& link : due)
            runGuarded("CConnectionHandler::endLastWord", LOG_ERROR, [&] { link->endLastWord(); });
        return 0;
    }

private:
    Mutex m_lock;
    std::vector<std::pair<LSmartPointer<CConnectionHandler>, std::chrono::steady_clock::time_point>> m_links
        WYV_GUARDED_BY(m_lock);
    long m_timer WYV_GUARDED_BY(m_lock) = -1;
};

LMessagePtr<CWyvMessage> CConnectionHandler::askLastWord(int code)
{
    for (const LSmartPointer<CConnectionObserver>& observer : *observerSnapshot())
        if (LMessagePtr<CWyvMessage> word = observer->lastWord(*this, code))
            return word;
    return {};
}

void CConnectionHandler::closeWithLastWord(int code)
{
    bool lingering = false;
    if (LMessagePtr<CWyvMessage> word = isBroken() ? LMessagePtr<CWyvMessage>() : askLastWord(code)) {
        CInsideSend inside(*this); // its end pushes the word
        word->seal();
        if (passSendHooks(word)) {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            if (m_stream && !isBroken() && !m_lingering) {
                // A peer past its bounds is told, not sent the rest: the
                // word goes behind the frame the socket is writing, ahead of
                // a full queue.
                releaseChain(m_queueFirst);
                m_queueFirst = m_queueLast = nullptr;
                m_queuedCount = 0;
                m_queuedBytes = 0;
                m_stream->dropUnwritten();
                if (m_outbox)
                    m_outbox->clear();
                CFrames frames{nullptr, word.block(), word->getLength()};
                m_queueFirst = m_queueLast = frames.block();
                m_queuedCount = 1;
                m_queuedBytes = m_queueFirst->length();
                m_lingering = lingering = true;
                if (m_outstandingWrites < 2)
                    postQueueLocked(); // else the next completion posts it
            }
        }
    }
    disconnect(code);
    if (lingering)
        CLastWords::instance().add(*this);
}

void CConnectionHandler::endLastWord()
{
    CIoStream* socket = nullptr;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if (!std::exchange(m_lingering, false) || !(socket = m_stream.get()))
            return;
        socket->add_reference();
    }
    socket->close();
    socket->remove_reference();
}

bool CConnectionHandler::postQueueLocked()
{
    size_t bytes;
    ACE_Message_Block* chain = takeQueue(bytes);
    if (!writeChain(chain, bytes) || !m_stream)
        return false;
    m_pushOwed.store(true);
    return true;
}

ACE_Message_Block* CConnectionHandler::takeQueue(size_t& bytes)
{
    ACE_Message_Block* chain = m_queueFirst;
    bytes = m_queuedBytes;
    m_pending += m_queuedCount;
    m_pendingBytes += m_queuedBytes;
    // Each write's own count, so a completion takes off exactly what it
    // carried (a second chain may hold more than 64).
    (m_outstandingWrites > 0 ? m_nextInFlight : m_inFlight) = m_queuedCount;
    (m_outstandingWrites > 0 ? m_nextInFlightBytes : m_inFlightBytes) = m_queuedBytes;
    m_queueFirst = m_queueLast = nullptr;
    m_queuedCount = 0;
    m_queuedBytes = 0;
    return chain;
}

void CConnectionHandler::watchDeferred()
{
    // The succession ends once no send came for the window and none is
    // inside: flushed before, its sends would go out a part at a time, each
    // part a write of its own and a new succession behind it.
    LSmartPointer<CConnectionHandler> self(this);
    watchOnIoThread([self, sends = m_sends.load(std::memory_order_relaxed), since = steadyNanos()]() mutable {
        const uint64_t now = self->m_sends.load(std::memory_order_relaxed);
        if (now != sends) {
            sends = now;
            since = steadyNanos();
            return false;
        }
        const int64_t quiet = steadyNanos() - since;
        return quiet >= DEFER_WINDOW_NS && self->flushDeferred(quiet >= IDLE_RUN_NS);
    });
}

bool CConnectionHandler::flushDeferred(bool idle)
{
    CIoStream* stream = nullptr;
    bool ended = true;
    const bool ran = runGuarded("CConnectionHandler::flushDeferred", LOG_ERROR, [&] {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if (m_holding.load() > 0 || !m_stream || isBroken()) {
            m_deferring = false; // a hold's end writes them
            return;
        }
        // A sender still inside send() carries on the succession, and so
        // does one pushing the chain it took: nothing waits meanwhile.
        const bool nothingToPost = m_queuedCount == 0 || m_outstandingWrites > 0;
        if (m_sendersInside.load() > 0 || (!idle && nothingToPost)) {
            ended = false;
            return;
        }
        m_deferring = false;
        // Behind a write its completion posts them.
        if (!nothingToPost && postQueueLocked() && m_pushOwed.exchange(false)) {
            stream = m_stream.get();
            stream->add_reference();
        }
    });
    if (!ran) {
        // Not left deferring with no one watching.
        RecursiveSpinningLockGuard guard(m_handlerLock);
        m_deferring = false;
        ended = true;
    }
    if (stream) {
        stream->pushWrites();
        stream->remove_reference();
    }
    return ended;
}

void CConnectionHandler::holdWrites()
{
    // Counted as a sender: a write a completion posts meanwhile is left to
    // the hold's end as well.
    m_sendersInside.fetch_add(1);
    RecursiveSpinningLockGuard guard(m_handlerLock);
    m_holding.fetch_add(1);
}

void CConnectionHandler::releaseWrites()
{
    bool atEventEnd = false;
    runGuarded("CConnectionHandler::releaseWrites", LOG_ERROR, [&] {
        // Under the lock: a send that saw the hold has queued by now, and
        // one after it writes as usual.
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if (m_holding.fetch_sub(1) != 1 || m_queuedCount == 0 || m_outstandingWrites >= 2 || isBroken())
            return;
        // On the I/O thread the run waits for the end of the event it
        // serves, and the runs of the other events one read brought join
        // it: a write per run took the time of a few events on a busy
        // machine, and the link that fell behind stayed behind. Behind a
        // write, or a succession another thread sends, they go out as now.
        if (CIoService::isIoThread()) {
            if (m_outstandingWrites == 0 && !m_deferring)
                m_deferring = atEventEnd = true;
            return;
        }
        postQueueLocked();
    });
    if (atEventEnd) {
        addRef(); // dropped by flushAtEventEnd
        afterIoEvent(&CConnectionHandler::flushAtEventEnd, this);
    }
    leaveSend(nullptr);
}

void CConnectionHandler::flushAtEventEnd(void* handler)
{
    auto* self = static_cast<CConnectionHandler*>(handler);
    struct Drop {
        CConnectionHandler* self;
        ~Drop()
        {
            if (self->removeRef() == 0)
                delete self;
        }
    } drop{self};
    if (!self->flushDeferred(true))
        self->watchDeferred(); // a sender is inside: it ends the succession
}

// The queue links blocks through next(); the stream writes through cont().
static void linkForWriting(ACE_Message_Block* chain)
{
    for (ACE_Message_Block* mb = chain; mb; mb = mb->next())
        mb->cont(mb->next());
}

static void releaseChain(ACE_Message_Block* chain)
{
    while (chain) {
        ACE_Message_Block* next = chain->next();
        chain->cont(nullptr);
        chain->next(nullptr);
        recycleFrameBlock(chain);
        chain = next;
    }
}

void CConnectionHandler::releaseWritten(ACE_Message_Block* chains)
{
    while (chains) {
        ACE_Message_Block* next = chains->prev();
        chains->prev(nullptr);
        releaseChain(chains);
        chains = next;
    }
}

// The I/O thread's write to an idle link (a quote's fan-out, a frame to each
// client) goes to the socket at once. Posted, pushed and completed after the
// event, a frame to one client took about 1,550 instructions of the I/O
// thread; this way about 820 (3-12% less CPU per quote in the fan-out), and
// 710 since the frame goes from the message's own data block, with no block
// made to carry it and let go after (a quote to ten clients: 16,350
// instructions, then 15,240). The I/O thread never defers, so no succession
// of sends is cut short; any other thread's write still goes the posted way,
// which keeps its successions.
size_t CConnectionHandler::writeNowLocked(const char* data, size_t length, unsigned count)
{
    if (count > m_softLimit)
        return 0; // writeChain warns of it
    const size_t took = m_stream->writeNow(reinterpret_cast<const uint8_t*>(data), length);
    if (took < length)
        return took;
    // What the posted write and its completion would have recorded.
    if (count > m_maxPending) {
        m_maxPending = count;
        m_maxPendingTime = now();
    }
    m_lastSend = now();
    m_softWarned = false;
    return took;
}

bool CConnectionHandler::writeChain(ACE_Message_Block* chain, size_t bytes)
{
    if (m_pending > m_maxPending) {
        m_maxPending = m_pending;
        m_maxPendingTime = now();
    }
    addRef();
    if (m_outstandingWrites++ == 0)
        m_lastProgress = steadyNanos();
    linkForWriting(chain);
    for (int attempt = 0; attempt < WRITE_ATTEMPTS && (!isBroken() || m_lingering); ++attempt) {
        if (m_stream && m_stream->postWrite(chain, bytes) == 0) {
            m_lastSend = now();
            if (m_pending <= m_softLimit) {
                m_softWarned = false;
            } else if (!m_softWarned) {
                trace(LOG_WARN) << "Socket output message queue soft limit exceeded to: " << describe() << limitText()
                                << CTraceStream::endLine;
                m_softWarned = true;
            }
            return true;
        }
        const int error = m_stream ? errno : ENOTCONN;
        size_t capacity = 0, length = 0, count = 0;
        for (ACE_Message_Block* mb = chain; mb; mb = mb->next()) {
            capacity += mb->capacity();
            length += mb->length();
            ++count;
        }
        trace(LOG_ERROR) << "Connection Handler: Failed to send chained data"
                         << " from: " << m_localText << " to: " << describe() << " error: " << errnoNumberText(error)
                         << " Try = " << attempt << "\r\n"
                         << limitText() << "\r\n"
                         << " Pending message info: size= " << bytes
                         << " MB address= " << static_cast<const void*>(chain) << " total capacity " << capacity
                         << " total length " << length << " total size " << count << CTraceStream::endLine;
        if (outOfResources(error)) {
            trace(LOG_ERROR) << "Out of system socket resources, retrying" << CTraceStream::endLine;
            if (attempt < WRITE_ATTEMPTS - 1) {
                m_clock.pause(1100 + 100 * attempt);
                continue;
            }
        }
        break;
    }
    --m_outstandingWrites;
    releaseChain(chain);
    removeRef(); // the caller holds a reference of its own
    disconnect(static_cast<int>(DISC_IO_FAILURE));
    return false;
}

bool CConnectionHandler::postQueued(CIoStream& stream)
{
    // The queue may wait only for a completion the I/O thread has not got
    // to, the write before it long taken by the socket. Not counted as
    // pending: the link takes nothing more (and this is the one third write).
    ACE_Message_Block* chain = m_queueFirst;
    if (!chain)
        return false;
    const size_t bytes = m_queuedBytes;
    m_queueFirst = m_queueLast = nullptr;
    m_queuedCount = 0;
    m_queuedBytes = 0;
    linkForWriting(chain);
    if (stream.postWrite(chain, bytes) != 0) {
        releaseChain(chain);
        return false;
    }
    addRef();
    ++m_outstandingWrites;
    return true;
}

void CConnectionHandler::onWriteComplete(const CIoResult& result)
{
    bool stale = false;
    runGuarded("handle_write_stream", LOG_ERROR, [&] { stale = !writeCompleted(result); });
    if (stale)
        releaseChain(result.chain);
    if (removeRef() == 0) // the write's reference
        delete this;
}

bool CConnectionHandler::writeCompleted(const CIoResult& result)
{
    CIoStream* stream = nullptr;
    ACE_Message_Block* release = result.chain;
    bool giveBack = false;
    bool cut = false, spoken = false;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        // A socket closed for a redial. Read under the lock: a pusher
        // completes its own writes, on a thread other than open()'s.
        if (result.stream != m_stream.get())
            return false;
        // A sender busy on this link releases them as it leaves send();
        // without one the completion after an idle spell does (below).
        ACE_Message_Block* head = m_written.load();
        do
            release->prev(head);
        while (!m_written.compare_exchange_weak(head, release));
        release = nullptr;
        --m_outstandingWrites;
        m_lastProgress = steadyNanos();
        m_pending -= std::min<uint32_t>(m_pending, m_inFlight);
        m_pendingBytes -= std::min(m_pendingBytes, m_inFlightBytes);
        ACE_Message_Block* chain = nullptr;
        size_t bytes = 0;
        if (m_outstandingWrites > 0) {
            m_inFlight = m_nextInFlight;
            m_nextInFlight = 0;
            m_inFlightBytes = m_nextInFlightBytes;
            m_nextInFlightBytes = 0;
        } else {
            chain = m_queueFirst;
            bytes = m_queuedBytes;
            if (m_pending != 0)
                trace(LOG_ERROR) << "Message Count Error for connection " << describe() << CTraceStream::endLine;
            m_inFlight = m_pending = m_queuedCount;
            m_inFlightBytes = m_pendingBytes = m_queuedBytes;
            m_queuedCount = 0;
            m_queuedBytes = 0;
            m_queueFirst = m_queueLast = nullptr;
        }
        postOutboxLocked();
        if ((!result.success() || result.transferred < result.requested) && !isClosed()) {
            trace(LOG_ERROR) << "Bad Async Write Result to " << describe() << ", error code: " << result.error << " "
                             << result.transferred << "/" << result.requested << " written." << CTraceStream::endLine;
            disconnect(static_cast<int>(DISC_IO_FAILURE));
        }
        if (!chain) {
            // after the lock is let go
        } else if (isBroken() && !m_lingering) {
            trace(LOG_DEBUG) << "Discarding data sent to a broken connection." << CTraceStream::endLine;
            releaseChain(chain);
            m_inFlight = m_pending = 0;
            m_inFlightBytes = m_pendingBytes = 0;
        } else if (m_pending > m_hardLimit) {
            trace(LOG_ERROR) << "Socket hard limit exceeded to " << describe() << limitText() << CTraceStream::endLine;
            releaseChain(chain);
            m_inFlight = m_pending = 0;
            m_inFlightBytes = m_pendingBytes = 0;
            cut = true; // after the lock: the cut writes the last word
        } else if (writeChain(chain, bytes) && m_stream) {
            // A sender inside send() writes it when it leaves, so the socket
            // writes stay off the I/O thread while one is busy; else here.
            m_pushOwed.store(true);
            if (m_sendersInside.load() == 0 && m_pushOwed.exchange(false)) {
                stream = m_stream.get();
                stream->add_reference();
            }
        }
        if (m_outstandingWrites == 0 && m_sendersInside.load() == 0) {
            // Between two sends of a burst the chains wait for the sender's
            // next send(), which releases them into its own pool cache; freed
            // here they would go back to it through the shared pools. Here
            // only once no message was sent since the last such completion,
            // or once the link is cut off: no send of it comes to free them.
            const uint64_t sends = m_sends.load(std::memory_order_relaxed);
            if (sends == m_sendsWhenIdle || isBroken())
                release = m_written.exchange(nullptr);
            m_sendsWhenIdle = sends;
        }
        // The last word written: the socket closes.
        spoken = m_lingering && m_outstandingWrites == 0 && !m_queueFirst;
        if (m_outstandingWrites == 0 && isBroken() && !m_gaveBack &&
            (m_cutAtLimit.load() || m_peakHeldBytes >= GIVE_BACK_BYTES))
            giveBack = m_gaveBack = true;
    }
    if (stream) {
        stream->pushWrites();
        stream->remove_reference();
    }
    // Outside the handler lock: a sending thread waits for it meanwhile.
    releaseWritten(release);
    if (cut) {
        m_cutAtLimit.store(true);
        closeWithLastWord(static_cast<int>(DISC_LIMIT));
    }
    if (spoken)
        endLastWord();
    if (giveBack)
        giveBackFreeMemory();
    return true;
}

} // namespace wyv
