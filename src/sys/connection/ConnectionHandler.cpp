// The read side, state changes and the link checks of a connection handler;
// the write path is in WritePath.cpp, the proxy tunnel in ProxyTunnel.cpp.
#include "sys/connection/ConnectionHandler.h"

#include "platform/text/ErrnoText.h"
#include "sys/connection/FrameCheck.h"
#include "sys/connection/HttpHelpers.h"
#include "sys/connection/ProxyDef.h"
#include "sys/connection/ReadPass.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/memory/SliceArena.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageDump.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <arpa/inet.h>

#include <sys/ioctl.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace wyv {

namespace {

constexpr const char* SOURCE = "Message/ConnectionHandler";

// Counts for the log lines, written on the I/O thread only: plain stores,
// not atomic adds, for every frame.
std::atomic<uint32_t> g_received{0};
std::atomic<uint16_t> g_parts{1};

void addPart()
{
    g_parts.store(static_cast<uint16_t>(g_parts.load(std::memory_order_relaxed) + 1), std::memory_order_relaxed);
}

CTraceStream& trace(uint32_t area, int32_t level) { return traceStream().setArea(area).setLevel(level); }

std::string hexCode(int code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(code));
    return text;
}

} // namespace

std::string addressText(const sockaddr_in& address)
{
    if (address.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

CConnectionHandler::CConnectionHandler() : CConnectionHandler(LSmartPointer<CProxyDef>()) {}

CConnectionHandler::CConnectionHandler(CLinkClock clock)
    : CConnectionHandler(LSmartPointer<CProxyDef>(), std::move(clock))
{
}

CConnectionHandler::CConnectionHandler(const LSmartPointer<CProxyDef>& proxy, CLinkClock clock)
    : m_clock(std::move(clock)), m_proxy(proxy), m_http(std::make_unique<CHttpHelpers>())
{
    m_lastSend = m_lastReceive = now();
}

CConnectionHandler::~CConnectionHandler()
{
    freeReadBlock();
    releaseWritten(m_written.exchange(nullptr));
    for (ACE_Message_Block* mb = m_queueFirst; mb;) {
        ACE_Message_Block* next = mb->next();
        mb->release();
        mb = next;
    }
}

time_t CConnectionHandler::now() const { return m_clock.seconds(); }

time_t CConnectionHandler::getLastReceiveTime() { return m_lastReceive.load(); }

LSmartPointer<CProxyDef> CConnectionHandler::getProxyDef()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_proxy;
}

std::string CConnectionHandler::getProxyUser()
{
    auto proxy = getProxyDef();
    return proxy ? proxy->getUser() : std::string();
}

std::string CConnectionHandler::getProxyPassword()
{
    auto proxy = getProxyDef();
    return proxy ? proxy->getPassword() : std::string();
}

std::string CConnectionHandler::describe()
{
    std::string text = getPeerText();
    if (auto proxy = getProxyDef())
        text += ", via: " + proxy->getProxyAddress();
    return text;
}

sockaddr_in CConnectionHandler::getRemoteAddress()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_remote;
}

sockaddr_in CConnectionHandler::getLocalAddress()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    return m_local;
}

void CConnectionHandler::setAddresses(const sockaddr_in& remote, const sockaddr_in& local)
{
    if (getDirection() != DIRECTION_OUTGOING) {
        const std::string text = addressText(remote);
        if (text.empty())
            wyvAssert(false, "Postcondition", SOURCE, 325);
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            m_remote = remote;
        }
        setPeerText(text);
    } else {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        m_remote = remote;
    }
    const std::string local_ = addressText(local);
    if (local_.empty())
        wyvAssert(false, "Postcondition", SOURCE, 332);
    RecursiveSpinningLockGuard guard(m_handlerLock);
    m_local = local;
    m_localText = local_;
}

void CConnectionHandler::injectFaults(const CIoFaults& faults)
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    if (m_stream)
        m_stream->injectFaults(faults);
}

size_t CConnectionHandler::getUnreadBytes()
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    int bytes = 0;
    if (!m_stream || isBroken() || ::ioctl(m_stream->get_handle(), FIONREAD, &bytes) != 0 || bytes < 0)
        return 0;
    return static_cast<size_t>(bytes);
}

void CConnectionHandler::open(ACE_HANDLE socket)
{
    LSmartPointer<CBaseConnectionHandler> self(this);
    runGuarded("Connection lost during open().", LOG_ERROR, [&] {
        trace(CONNECTION_AREA, LOG_INFO) << "ConnectionHandler::open " << (isOutgoing() ? "to " : "from ") << describe()
                                         << CTraceStream::endLine;
        if (m_conflation.load())
            ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &overload::LINK_SOCKET_BYTES,
                         sizeof overload::LINK_SOCKET_BYTES);
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            m_stream.reset(CIoStream::open(socket, this));
            m_outstandingReads = 0;
            m_outstandingWrites = 0;
            m_pending = m_inFlight = m_nextInFlight = 0;
            m_pendingBytes = m_inFlightBytes = m_nextInFlightBytes = 0;
            freeReadBlock();
            if (m_outbox)
                m_outbox->clear(); // for the socket before
        }
        setState(CONN_OPENED, 0, nullptr);
        if (isOutgoing() && getProxyDef()) {
            startProxy();
            return;
        }
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            m_readState = ReadState::Header;
        }
        setState(CONN_CONNECTED, 0, nullptr);
        postHeaderRead();
    });
}

// ---- reading -----------------------------------------------------------------

void CConnectionHandler::freeReadBlock()
{
    if (m_readBuf)
        msgAllocatorFree(m_readBuf);
    m_readBuf = nullptr;
    m_readCap = m_readLen = 0;
}

void CConnectionHandler::growReadBlock(size_t capacity)
{
    if (capacity <= m_readCap)
        return;
    auto* fresh = static_cast<uint8_t*>(msgAllocatorAllocate(capacity));
    if (m_readLen)
        std::memcpy(fresh, m_readBuf, m_readLen);
    if (m_readBuf)
        msgAllocatorFree(m_readBuf);
    m_readBuf = fresh;
    m_readCap = capacity;
}

bool CConnectionHandler::postHeaderRead(bool peek)
{
    if (isBroken())
        return false;
    RecursiveSpinningLockGuard guard(m_handlerLock);
    if (isBroken())
        return false;
    freeReadBlock();
    if (!peek)
        growReadBlock(std::max(HEADER_READ_SIZE, m_readHint));
    if (!m_stream || (peek ? m_stream->postPeek() : m_stream->postRead(m_readBuf, HEADER_READ_SIZE)) == -1) {
        const int error = errno;
        trace(CONNECTION_AREA, LOG_ERROR) << "Message Header read failure from IP: " << describe()
                                          << ", error = " << errnoNumberText(error) << CTraceStream::endLine;
        freeReadBlock();
        disconnect(static_cast<int>(DISC_IO_FAILURE));
        return false;
    }
    addRef();
    ++m_outstandingReads;
    return true;
}

CConnectionHandler::ReadState CConnectionHandler::requestMore(size_t n, ReadState waitState, const char* failText)
{
    RecursiveSpinningLockGuard guard(m_handlerLock);
    if (isBroken())
        return ReadState::Stopped;
    growReadBlock(m_readLen + n);
    if (!m_stream || m_stream->postRead(m_readBuf + m_readLen, n) == -1) {
        const int error = errno;
        trace(CONNECTION_AREA, LOG_ERROR) << failText << describe() << ")"
                                          << ", error code: " << errnoNumberText(error) << CTraceStream::endLine;
        freeReadBlock();
        disconnect(static_cast<int>(DISC_IO_FAILURE));
        return ReadState::Stopped;
    }
    addRef();
    ++m_outstandingReads;
    return waitState;
}

void CConnectionHandler::onReadComplete(const CIoResult& result)
{
    // A socket closed for a redial. Only open() sets the stream, on this
    // (the I/O) thread, so no lock is needed to read it here.
    const bool stale = result.stream != m_stream.get();
    if (stale) {
        if (removeRef() == 0)
            delete this;
        return;
    }
    if (!runGuarded("handle_read_stream", LOG_ERROR, [&] { readCompleted(result); })) {
        // The frame in hand is lost, not the link: reading starts again.
        bool restart;
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            restart = !isBroken() && m_outstandingReads == 0;
            if (restart)
                m_readState = ReadState::Header;
        }
        if (restart)
            runGuarded("handle_read_stream", LOG_ERROR, [&] { postHeaderRead(); });
    }
    if (removeRef() == 0) // the read's reference
        delete this;
}

void CConnectionHandler::readCompleted(const CIoResult& result)
{
    // A peek (posted in read state Handled) left its bytes in the stream.
    const bool peek = result.requested == 0;
    ReadState state;
    const time_t at = now();
    if (result.transferred > 0 && m_unfinishedSince.load(std::memory_order_relaxed) == 0)
        m_unfinishedSince.store(at, std::memory_order_relaxed);
    // Only a whole good frame counts as the peer's word: a sender that
    // trickles bytes of a frame it never ends is as silent as an idle one.
    struct Heard {
        CConnectionHandler& handler;
        uint64_t frames;
        time_t at;
        ~Heard()
        {
            if (handler.m_framesRead != frames)
                handler.m_lastReceive = at;
        }
    } heard{*this, m_framesRead, at};
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        --m_outstandingReads;
        if (!peek)
            m_readLen += result.transferred;
        state = m_readState;
    }
    if (result.transferred > 0 && result.success()) {
        for (;;) {
            ReadState next;
            switch (state) {
                case ReadState::ProxyReply: next = onProxyResponse(); break;
                case ReadState::TunnelUp:
                    setState(CONN_CONNECTED, 0, nullptr);
                    {
                        RecursiveSpinningLockGuard guard(m_handlerLock);
                        m_readState = ReadState::Header;
                    }
                    postHeaderRead();
                    next = ReadState::Header;
                    state = ReadState::Header; // stop
                    break;
                case ReadState::Header: next = onHeader(); break;
                case ReadState::Body: next = onBody(); break;
                case ReadState::Handled:
                    next = readBuffered();
                    if (next != ReadState::Stopped)
                        state = next; // stop: the next read is posted
                    break;
                case ReadState::Failed:
                    setState(CONN_FAILED, getLastFailureCode(), "Communications failure");
                    next = ReadState::Stopped;
                    break;
                case ReadState::Stopped: next = ReadState::Stopped; break;
                default:
                    trace(CONNECTION_AREA, LOG_ERROR) << "Invalid state in handle_read_stream" << CTraceStream::endLine;
                    next = state;
                    break;
            }
            RecursiveSpinningLockGuard guard(m_handlerLock);
            m_readState = next;
            if (next != ReadState::Stopped && next != state) {
                state = next;
                continue;
            }
            // The pass ends: checked under the same hold as the last state.
            if (!isBroken() && m_outstandingReads != 1) {
                trace(CONNECTION_AREA, LOG_ERROR)
                    << "Outstanding Reads = " << m_outstandingReads << CTraceStream::endLine;
                wyvAssert(false, "Expect 1 pending read on connection.", SOURCE, 620);
            }
            return;
        }
    }
    // A peek stands for the header read it replaces.
    trace(0, LOG_INFO) << "Read (remote IP: " << describe() << ")"
                       << ", error code: " << result.error << " Bytes read: " << result.transferred
                       << " Bytes to read: " << (peek ? HEADER_READ_SIZE : result.requested) << CTraceStream::endLine;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        freeReadBlock();
    }
    if (!isBroken()) // a read cancelled by a disconnect finds the link broken
        disconnect(static_cast<int>(state == ReadState::ProxyReply ? DISC_PROXY_AUTH : DISC_IO_FAILURE));
}

CConnectionHandler::ReadState CConnectionHandler::readBuffered()
{
    // Left last, after the buffer was consumed and with no lock held: what
    // the frames' handling left to the end of the pass (a wake-up of another
    // thread for what they handed it) runs as the pass ends.
    CReadPass pass;
    size_t avail = 0;
    const uint8_t* data = m_stream ? m_stream->bufferedBytes(avail) : nullptr;
    size_t taken = 0;
    // What was handled counts as read, however the loop ends.
    struct Consume {
        CIoStream* stream;
        size_t& taken;
        void now()
        {
            if (taken)
                stream->consumeBuffered(std::exchange(taken, 0));
        }
        ~Consume() { now(); }
    } consume{m_stream.get(), taken};
    // One snapshot of the observers for the batch while they stay as they
    // are, not one per frame; none when no whole header is buffered (the
    // usual end of a read), which the loop below does not enter.
    struct Observers {
        CConnectionHandler& handler;
        ~Observers() { handler.m_batchObservers.reset(); }
    } observers{*this};
    if (avail >= HEADER_READ_SIZE) {
        m_batchVersion = observerVersion();
        m_batchObservers = observerSnapshot();
    }
    ReadState next = ReadState::Handled;
    // Only frames that start at once with a valid header and lie whole in the
    // buffer; anything else goes through the header and body reads as usual.
    // They are checked where they lie and copied once, behind a data block
    // of their own, without the read block or the handler lock per frame.
    size_t at = 0;
    // At most this many frames' work waits for the end of a pass.
    constexpr unsigned PASS_FRAMES = 4;
    unsigned frames = 0;
    while (next == ReadState::Handled && avail - at >= HEADER_READ_SIZE && data[at] == CWyvMessage::SIGNATURE) {
        const uint16_t length = wire::load16(data + at + 2);
        if (length < HEADER_READ_SIZE || avail - at < length || isBroken())
            break;
        const uint8_t* frame = data + at;
        // A frame that fails its check goes through the header read, which
        // resynchronises from the byte after its signature.
        if (frameProblem(frame, length, m_resync))
            break;
        at += length;
        taken += length;
        // As the body read after the header would count it.
        CReadPass::CFrameMark mark(avail - at < HEADER_READ_SIZE);
        next = onFrame(frame, length, nullptr);
        if (++frames % PASS_FRAMES == 0)
            CReadPass::flush();
    }
    consume.now(); // before the next read is served from what is left
    if (next == ReadState::Stopped)
        return ReadState::Stopped;
    m_sinceYield = 0;
    // Nothing left: the next read peeks, and the frames it brings are handled
    // here, where they lie, like these. Handled through a header read and a
    // body read each, a frame cost about 400 instructions more: the header's
    // copy, the body's, the read block and the steps between. What is left,
    // part of a frame or bytes to resynchronise on, goes through those reads.
    const ReadState posted = at == avail ? ReadState::Handled : ReadState::Header;
    // One hold for the state and the next read (re-entered there).
    RecursiveSpinningLockGuard guard(m_handlerLock);
    m_readState = posted;
    postHeaderRead(posted == ReadState::Handled);
    return posted;
}

// Only inside a long read batch, not at its end nor across a steady stream
// of short ones: there the I/O thread waits in the reactor next anyway, and a
// yield only lets other work run ahead of the next event.
void CConnectionHandler::yieldAfterDelivery()
{
    if (++m_sinceYield < CHAIN_LENGTH)
        return;
    m_sinceYield = 0;
    std::this_thread::yield();
}

CConnectionHandler::ReadState CConnectionHandler::onHeader()
{
    RecursiveSpinningUniqueLock lock(m_handlerLock);
    for (;;) {
        uint8_t* begin = m_readBuf;
        uint8_t* end = m_readBuf + m_readLen;
        auto* sig = static_cast<uint8_t*>(std::memchr(begin, CWyvMessage::SIGNATURE, m_readLen));
        if (sig == begin) {
            if (m_readLen < HEADER_READ_SIZE)
                return requestMore(HEADER_READ_SIZE - m_readLen, ReadState::Header, "Read failure (remote IP: ");
            const uint16_t length = wire::load16(begin + 2);
            if (length >= HEADER_READ_SIZE) {
                m_readHint = length <= READ_HINT_LIMIT ? length : 0;
                growReadBlock(length);
                return ReadState::Body;
            }
            // Length 0, or 1 to 4 (shorter than what was read): no frame
            // starts here; look for the next signature after this one.
            if (!m_resync)
                trace(CONNECTION_AREA, LOG_INFO)
                    << "Invalid size in message header. Discarding" << CTraceStream::endLine;
            sig = static_cast<uint8_t*>(std::memchr(begin + 1, CWyvMessage::SIGNATURE, m_readLen - 1));
            if (!sig) {
                skipped(m_readLen);
                m_readLen = 0;
                return requestMore(HEADER_READ_SIZE, ReadState::Header, "Read failure (remote IP: ");
            }
        } else if (!sig) {
            if (!m_resync)
                trace(CONNECTION_AREA, LOG_INFO) << "Resynching data stream, no signature" << CTraceStream::endLine;
            skipped(m_readLen);
            m_readLen = 0;
            return requestMore(HEADER_READ_SIZE, ReadState::Header, "Read failure (remote IP: ");
        } else if (!m_resync) {
            trace(CONNECTION_AREA, LOG_INFO)
                << "Resynching data stream, incorrect signature pos" << CTraceStream::endLine;
        }
        skipped(static_cast<size_t>(sig - begin));
        const auto rest = static_cast<size_t>(end - sig);
        std::memmove(begin, sig, rest);
        m_readLen = rest;
        if (m_readLen < HEADER_READ_SIZE)
            return requestMore(HEADER_READ_SIZE - m_readLen, ReadState::Header, "Read failure (remote IP: ");
    }
}

CConnectionHandler::ReadState CConnectionHandler::onBody()
{
    uint8_t* buffer;
    uint16_t length;
    size_t leftover = 0;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        length = wire::load16(m_readBuf + 2);
        if (m_readLen < length) {
            addPart();
            if (isBroken()) {
                trace(CONNECTION_AREA, LOG_WARN) << "Attempt to read on broken connection." << CTraceStream::endLine;
                return ReadState::Stopped;
            }
            if (m_outstandingReads > 0)
                trace(CONNECTION_AREA, LOG_DEBUG)
                    << m_outstandingReads + 1 << " reads, when 1 outstanding Read expected" << CTraceStream::endLine;
            // The rest already read with the header (the usual case): taken
            // here as the body read would deliver it, without posting that
            // read and serving its completion, a pass of its own per frame.
            if (m_stream && m_stream->takeBuffered(m_readBuf + m_readLen, length - m_readLen)) {
                m_readLen = length;
            } else {
                // Past bytes that were skipped, or before the first frame,
                // the length may be garbage's: a good frame that lies whole
                // behind it is read, not held until the length is made up.
                if (m_resync || m_framesRead == 0) {
                    if (const size_t ahead = wholeFrameAhead()) {
                        skipped(ahead);
                        std::memmove(m_readBuf, m_readBuf + ahead, m_readLen - ahead);
                        m_readLen -= ahead;
                        return ReadState::Header;
                    }
                }
                const ReadState next =
                    requestMore(length - m_readLen, ReadState::Body, "Remaining read failed from IP:");
                return next == ReadState::Stopped ? ReadState::Stopped : ReadState::Body;
            }
        }
        if (const char* problem = frameProblem(m_readBuf, length, m_resync)) {
            addPart();
            if (!m_resync) {
                trace(CONNECTION_AREA, LOG_WARN)
                    << "Invalid checksum, discarding message (rx bytes= " << length << ", msg size= " << length
                    << ", no parts= " << g_parts.load() << ") " << problem << CTraceStream::endLine;
                traceMaskedDump(*reinterpret_cast<const CWyvMessage*>(m_readBuf), LOG_WARN);
            }
            // What looked like a frame may be garbage that holds the next
            // frame's start: the search goes on from the byte after its signature.
            skipped(1);
            std::memmove(m_readBuf, m_readBuf + 1, m_readLen - 1);
            --m_readLen;
            return ReadState::Header;
        }
        // The whole frame: the buffer goes to the frame step, and what was
        // read past it (resynchronising) stays to be read next.
        buffer = std::exchange(m_readBuf, nullptr);
        leftover = m_readLen - length;
        m_readCap = m_readLen = 0;
        if (leftover) {
            growReadBlock(leftover);
            std::memcpy(m_readBuf, buffer + length, leftover);
            m_readLen = leftover;
        }
    }
    size_t rest = 0;
    if (m_stream)
        m_stream->bufferedBytes(rest);
    CReadPass::CFrameMark mark(leftover == 0 && rest < HEADER_READ_SIZE);
    const ReadState next = onFrame(buffer, length, buffer);
    return leftover && next == ReadState::Handled ? ReadState::Header : next;
}

const char* CConnectionHandler::frameProblem(const uint8_t* bytes, uint16_t length, bool resync, bool plain)
{
    const auto* frame = reinterpret_cast<const CWyvMessage*>(bytes);
    // Among garbage a one-byte checksum matches one time in 256: a frame
    // found there must also have its reserved byte clear and a known family,
    // and a control frame a known kind whose attributes end where it does.
    const unsigned family = (frame->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) >> 1;
    if (resync && bytes[1] != 0)
        return "reserved byte set";
    if (resync && family > 1)
        return "unknown family";
    // Checked by its filter, once it is undone.
    if (!plain && (frame->getFlags() & (CWyvMessage::FLAG_COMPRESSED | CWyvMessage::FLAG_SECURE)))
        return length > HEADER_READ_SIZE ? nullptr : "frame shorter than its header";
    if (const char* problem = receivedFrameProblem(*frame))
        return problem;
    if (!resync || family == 1)
        return nullptr;
    const auto& control = static_cast<const CControlMessage&>(*frame);
    if (control.getKind() < CControlMessage::LOGIN_REQUEST || control.getKind() > CControlMessage::SERVER_KEY)
        return "unknown control kind";
    const uint8_t* end = bytes + length - 1;
    const uint8_t* a = control.attributesBegin();
    while (end - a >= 2) {
        const size_t n = CControlMessage::valueSpan(a, end);
        if (n == CControlMessage::VALUE_OVERRUN)
            return "attribute runs past the frame";
        a += 2 + n;
    }
    return a == end ? nullptr : "attributes do not end with the frame";
}

size_t CConnectionHandler::wholeFrameAhead()
{
    for (size_t at = 1; at + HEADER_READ_SIZE <= m_readLen; ++at) {
        const auto* sig =
            static_cast<const uint8_t*>(std::memchr(m_readBuf + at, CWyvMessage::SIGNATURE, m_readLen - at));
        if (!sig)
            return 0;
        at = static_cast<size_t>(sig - m_readBuf);
        if (at + HEADER_READ_SIZE > m_readLen)
            return 0;
        const uint16_t length = wire::load16(sig + 2);
        // A compressed frame cannot be told from garbage before its filter.
        if (length < HEADER_READ_SIZE || at + length > m_readLen || (sig[4] & CWyvMessage::FLAG_COMPRESSED))
            continue;
        if (!frameProblem(sig, length, true, true))
            return at;
    }
    return 0;
}

void CConnectionHandler::skipped(size_t n)
{
    if (n == 0)
        return;
    m_resync = true;
    m_skipped += n;
}

CConnectionHandler::ReadState CConnectionHandler::onFrame(const uint8_t* bytes, uint16_t length, uint8_t* owned)
{
    const auto* frame = reinterpret_cast<const CWyvMessage*>(bytes);
    const uint8_t flags = frame->getFlags();
    const bool transformed = (flags & (CWyvMessage::FLAG_COMPRESSED | CWyvMessage::FLAG_SECURE)) != 0;
    ++m_framesRead;
    m_unfinishedSince.store(0, std::memory_order_relaxed);
    // Back in step only at a frame that passed the whole check.
    if (m_resync && !transformed) {
        m_resync = false;
        trace(CONNECTION_AREA, LOG_WARN) << "Skipped " << static_cast<uint64_t>(std::exchange(m_skipped, 0))
                                         << " bytes from " << describe() << " that started no frame"
                                         << CTraceStream::endLine;
    }
    if (g_parts.load(std::memory_order_relaxed) != 1)
        g_parts.store(1, std::memory_order_relaxed);
    const uint32_t received = g_received.load(std::memory_order_relaxed);
    if (CTraceStream::isEnabled(CONNECTION_AREA, LOG_DEBUG)) {
        trace(CONNECTION_AREA, LOG_DEBUG)
            << "Received (" << received << ")"
            << " from " << describe() << " " << length << " bytes" << CTraceStream::endLine;
        traceMaskedDump(*frame, LOG_DEBUG);
    }
    g_received.store(received + 1, std::memory_order_relaxed);
    // The read block becomes the message; bytes still in the stream's buffer
    // are copied into a slice of the thread's arena, shared by the frames of
    // its reads, or (a long frame) behind a data block of their own.
    WYV_Data_Block* block = nullptr;
    if (owned)
        block = wrapMessage(reinterpret_cast<CWyvMessage*>(owned));
    else if (!(block = CSliceArena::slice(bytes, length)))
        block = CMsgAllocator::instance()->newInlineDataBlock(bytes, length);
    LMessagePtr<CWyvMessage> message(block);

    switch ((flags & CWyvMessage::FLAG_FAMILY_MASK) >> 1) {
        case 0: return deliver(message, !transformed);
        case 1: {
            if (getGuardedValue() != CONN_LOGGED_IN)
                return ReadState::Handled;
            const unsigned hops = (flags & CWyvMessage::FLAG_HOP_MASK) >> 3;
            if (hops >= MAX_HOP_COUNT) {
                trace(CONNECTION_AREA, LOG_ERROR)
                    << "Maximum message hop count (" << MAX_HOP_COUNT << ") exceeded, message discarded."
                    << "Destination = " << describe() << ", Message: " << CTraceStream::endLine;
                traceMaskedDump(*message, LOG_ERROR);
                return ReadState::Handled;
            }
            message->setFlags(static_cast<uint8_t>((flags & ~CWyvMessage::FLAG_HOP_MASK) | ((hops + 1) << 3)));
            const ReadState next = deliver(message, !transformed);
            yieldAfterDelivery();
            return next;
        }
        default:
            trace(CONNECTION_AREA, LOG_WARN) << "Unknown message family, discarded" << CTraceStream::endLine;
            return ReadState::Handled;
    }
}

// Offers the message to the observers; filters (rank 0) may replace it, and
// what passes them must be a readable sealed frame.
bool CConnectionHandler::offer(LMessagePtr<CWyvMessage>& message, const WYV_Data_Block* checked)
{
    CObserverSnapshot fresh;
    if (!m_batchObservers || m_batchVersion != observerVersion())
        fresh = observerSnapshot();
    const auto& observers = fresh ? *fresh : *m_batchObservers;
    bool filtered = false;
    for (auto& observer : observers) {
        if (!filtered && observer->getRank() > 0) {
            filtered = true;
            if (!message)
                return true;
            // A frame the filters left as it was checked has been checked.
            const char* problem = message.block() == checked ? nullptr : receivedFrameProblem(*message);
            if (problem) {
                trace(CONNECTION_AREA, LOG_WARN)
                    << "Discarding a received message from " << describe() << ": " << problem << CTraceStream::endLine;
                traceMaskedDump(*message, LOG_WARN);
                return true;
            }
        }
        if (observer->onMessage(*this, message, false))
            return true;
        if (!message)
            return true; // a filter dropped it
    }
    for (auto& observer : observers) {
        if (observer->getRank() == 2)
            return observer->onMessage(*this, message, true);
    }
    return false;
}

CConnectionHandler::ReadState CConnectionHandler::deliver(LMessagePtr<CWyvMessage>& message, bool checked)
{
    // Control and application messages are guarded alike: a failing observer
    // never stops the reading.
    LMessagePtr<CWyvMessage> original = message; // also keeps its block's address unique
    try {
        offer(message, checked ? original.block() : nullptr);
        return ReadState::Handled;
    } catch (const CWyvMessageHardLimitError&) {
        trace(CONNECTION_AREA, LOG_ERROR) << "Hard limit error, dropping connection" << CTraceStream::endLine;
        disconnect(static_cast<int>(DISC_LIMIT));
        trace(0, LOG_ERROR) << "Failed message is: " << CTraceStream::endLine;
        traceMaskedDump(*original, LOG_ERROR);
        return ReadState::Stopped;
    } catch (...) {
        logCaughtException("Exception in dispatch of incoming message", LOG_ERROR);
    }
    trace(0, LOG_ERROR) << "Failed message is: " << CTraceStream::endLine;
    traceMaskedDump(*original, LOG_ERROR);
    return ReadState::Handled;
}

// ---- state -------------------------------------------------------------------

void CConnectionHandler::disconnect(int code, bool reconnect)
{
    LSmartPointer<CBaseConnectionHandler> self(this);
    runGuarded("disconnection cleanup", LOG_ERROR, [&] {
        int before;
        {
            wyv::LockGuard guard(m_stateLock);
            before = m_state;
        }
        if (before == 6 || before == 7)
            return;
        // The socket to close is the one in use now: a redial that state 1
        // starts may open the next one before setState returns.
        CIoStream* socket = nullptr;
        bool flush = false;
        {
            RecursiveSpinningLockGuard guard(m_handlerLock);
            // A last word being written closes the socket once it is out.
            socket = m_lingering ? nullptr : m_stream.get();
            if (socket) {
                socket->add_reference();
                flush = code == 0 && before >= CONN_OPENED && postQueued(*socket);
            }
        }
        if (before == CONN_LOGGED_IN)
            setState(CONN_FAILED, code, "Connect failed");
        else
            setState(reconnect ? CONN_CONNECT_REQUESTED : CONN_DISCONNECTED, code, "Connection disconnected");
        trace(0, LOG_INFO) << "Disconnect from: " << describe() << " ecode: " << hexCode(code) << "(" << code << ")"
                           << CTraceStream::endLine;
        if (socket) {
            if (flush)
                socket->pushWrites();
            if (before >= CONN_OPENED)
                socket->close();
            socket->remove_reference();
        }
    });
}

void CConnectionHandler::forceDisconnect()
{
    LSmartPointer<CBaseConnectionHandler> self(this);
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        if (m_stream)
            m_stream->close();
    }
    setState(CONN_FAILED, static_cast<int>(DISC_FORCED), "Connection forced to disconnect");
}

void CConnectionHandler::checkIdle(int seconds)
{
    const int state = getGuardedValue();
    if (isOutgoing() ? state > CONN_LOGGED_IN : state >= CONN_LOGGED_IN)
        return;
    const time_t elapsed = now() - m_lastReceive.load();
    if (static_cast<double>(elapsed) > 1.2 * seconds) {
        CTraceStream& s = trace(0, LOG_WARN) << "No data received from " << describe() << " for ";
        s.putInt64Hex(static_cast<uint32_t>(elapsed), static_cast<uint32_t>(static_cast<uint64_t>(elapsed) >> 32));
        s << " seconds." << CTraceStream::endLine;
        disconnect(static_cast<int>(DISC_LIMIT));
    }
}

void CConnectionHandler::checkKeepAlive(int seconds)
{
    if (getGuardedValue() != CONN_LOGGED_IN || isOutgoing())
        return;
    if (now() - m_lastSend.load() > seconds / 2) {
        trace(CONNECTION_AREA, LOG_DEBUG) << "Sending idle keepalive" << CTraceStream::endLine;
        LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
        send(keepAlive);
    }
}

} // namespace wyv
