// The accessor base and the reader of the disk cache.
#include "dom/diskcache/DiskAccessor.h"

#include "da/message/CReadDiskCacheQryResp.h"
#include "da/message/DiskAccessCompleteActReq.h"
#include "bus/broker/MessageBroker.h"
#include "platform/text/ErrnoText.h"
#include "sys/message/MessageDump.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"

#include <fcntl.h>

#include <cerrno>

namespace wyv {

namespace {
constexpr uint32_t DUMP_AREA = 2048;
constexpr uint8_t SERVICE_UNAVAILABLE = 11;
constexpr uint8_t LAST_PART = 2;

// A response with no partial field is a whole list by itself and so counts as final, as does one
// whose field is 2. The cast relies on decodeStoredFrame having let only query responses through.
bool isFinal(const CWyvMessage& response)
{
    const auto& query = static_cast<const CQueryResponse&>(response);
    return !query.hasPartialResponse() || query.getPartialResponse() == LAST_PART;
}
} // namespace

// ---- the accessor ----------------------------------------------------------------

IDiskAccessor::IDiskAccessor(std::string fileName, const char* ownAddress, uint32_t transactionId,
                             CMessageBroker* broker)
    : m_transactionId(transactionId), m_fileName(std::move(fileName)), m_ownAddress(new CAddress(ownAddress)),
      m_broker(broker)
{
}

IDiskAccessor::~IDiskAccessor() = default;

CMessageBroker& IDiskAccessor::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// The request carries a counted reference to this accessor, so the object still exists when the
// cache looks for it in its list. self is the same object seen as a requestor, which this base
// class is not. Both accessors call this with their own lock held.
void IDiskAccessor::reportComplete(IServiceRequestor* self, MessageHandler ignoreAnswer)
{
    LMessagePtr<CWyvMessage> done(
        CDiskAccessCompleteActReq::createFromAddressText(m_ownAddress->c_str(), LSmartPointer<IDiskAccessor>(this)));
    broker().sendActionRequestByValue(done, self, ignoreAnswer, EBrokerMode::Ordinary);
}

// ---- the reader ------------------------------------------------------------------

CDiskReader::CDiskReader(std::string fileName, uint32_t transactionId, CMessageBroker* broker)
    : IDiskAccessor(std::move(fileName), "READ.DC.DSK", transactionId, broker)
{
}

CDiskReader::~CDiskReader() = default;

bool CDiskReader::isActive() const
{
    LockGuard guard(m_lock);
    return m_active;
}

bool CDiskReader::open()
{
    const std::string path = makeDataPath(m_fileName);
    // O_NOFOLLOW makes the open fail if the file name itself is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of programs the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Saved at once, since the calls made for the trace line may change errno.
        const int error = errno;
        // No file yet is what a first start finds: the list comes from the
        // server. Any other reason is a fault of the data folder.
        traceStream().setArea(0).setLevel(error == ENOENT ? LOG_INFO : LOG_ERROR)
            << "CDiskReader::open "
            << "Failed to open file " << path << ", errno = " << errnoNumberText(error) << CTraceStream::endLine;
        return false;
    }
    m_file = std::make_shared<CFileHandle>(fd);
    return true;
}

void CDiskReader::start()
{
    LockGuard guard(m_lock);
    // A finished accessor stays in the cache's list until its completion is handled and may be
    // picked again in that time; m_done keeps it from running twice.
    if (m_active || m_done)
        return;
    if (!open()) {
        failLocked();
        return;
    }
    // The lock is held until start returns, so a read that completes at once waits in onRead and
    // finds this state already set.
    m_active = true;
    if (!requestRead(m_frames.wanted())) {
        closeLocked();
        failLocked();
    }
}

// At most one read is outstanding: the first is asked for by start, and each later one by onRead
// after it has used up the one before. That is why a single m_offset is enough.
bool CDiskReader::requestRead(size_t n)
{
    if (!m_file) {
        WYV_TRACE(DUMP_AREA, LOG_WARN) << "Attempt to read header from closed file: " << m_fileName
                                       << CTraceStream::endLine;
        return false;
    }
    LSmartPointer<CDiskReader> self(this); // held until the read has completed
    CFileIOThread::instance().read(m_file, m_offset, n, [self](CFileIOResult& result) { self->onRead(result); });
    return true;
}

void CDiskReader::onRead(CFileIOResult& result)
{
    LockGuard guard(m_lock);
    // A result that arrives after close() or after the answer is dropped.
    if (!m_file || m_done)
        return;
    // Reading stops at the final response, so zero bytes here mean that the file ended before one
    // was delivered. An empty file ends up here on its first read.
    if (result.error || result.transferred == 0) {
        traceStream().setArea(0).setLevel(LOG_WARN)
            << "Disk Reader Error: (file: " << m_fileName << ")"
            << ", error code: " << (result.error ? errnoNumberText(result.error) : "0")
            << " Bytes read: " << static_cast<uint32_t>(result.transferred)
            << " Bytes to read: " << static_cast<uint32_t>(result.requested) << CTraceStream::endLine;
        closeLocked();
        failLocked();
        return;
    }
    // The offset moves by what was read, not by what was asked. If 5 bytes were asked and 3 came,
    // the next read asks for 2 at offset + 3.
    m_offset += result.transferred;
    switch (m_frames.feed(result.data.data(), result.transferred)) {
        case CDiskFrameReader::EStep::Broken:
            traceStream().setArea(DUMP_AREA).setLevel(LOG_ERROR)
                << "Disk Reader: " << m_frames.reason() << " (file: " << m_fileName << ")" << CTraceStream::endLine;
            closeLocked();
            failLocked();
            return;
        case CDiskFrameReader::EStep::Frame:
            runGuarded("Disk Reader: handle_read_stream", LOG_ERROR, [&] {
                lockHeld();
                dispatch();
            });
            break;
        case CDiskFrameReader::EStep::NeedMore: break;
    }
    // dispatch closes the file on a final response, and then no further read is made; bytes behind
    // that response are never looked at.
    if (m_file && !m_done && !requestRead(m_frames.wanted())) {
        closeLocked();
        failLocked();
    }
}

// Takes the frame from m_frames, so it must run before the next feed. Parts are sent on as they
// are read: if the third of four parts is bad, the first two have already gone out, and the
// fourth, being final, brings the failure answer. If the bad one is the last part itself, the end
// of the file brings that answer in onRead.
void CDiskReader::dispatch()
{
    const std::vector<uint8_t>& frame = m_frames.frame();
    std::string reason;
    LMessagePtr<CWyvMessage> message = decodeStoredFrame(frame, reason);
    if (!message) {
        m_damaged = true;
        traceStream().setArea(DUMP_AREA).setLevel(LOG_WARN)
            << reason << " (file: " << m_fileName << ")" << CTraceStream::endLine;
        traceHexDump(frame.data(), frame.size(), LOG_WARN);
        return;
    }
    if (CTraceStream::isEnabled(DUMP_AREA, LOG_DEBUG)) {
        traceStream().setArea(DUMP_AREA).setLevel(LOG_DEBUG)
            << "Read from file " << m_fileName << " " << static_cast<uint32_t>(frame.size()) << " bytes"
            << CTraceStream::endLine;
        traceHexDumpMessage(*message, LOG_DEBUG);
    }
    const bool final = isFinal(*message);
    if (m_damaged) {
        // A list with a hole must not pass for a whole one, nor reach the
        // reader in parts past the hole: it ends with the failure answer.
        if (final) {
            closeLocked();
            failLocked();
        }
        return;
    }
    // The stored id belongs to the query that filled the file; the requester of this read knows
    // only its own.
    message->setTransactionIdInPlace(m_transactionId);
    // The id has just changed inside sealed bytes, so the checksum has to be computed again to
    // match them.
    if (message->isSealed())
        putByteBefore(message->bytes(), message->getLength(),
                      computeMessageChecksum(message->bytes(), message->getLength()));
    broker().sendQueryResponse(message);
    if (final) {
        closeLocked();
        // Set here because the final response is itself the answer; failLocked then sends nothing
        // more.
        m_done = true;
        reportComplete(this, static_cast<MessageHandler>(&CDiskReader::onCompletionAnswer));
    }
}

void CDiskReader::close()
{
    LockGuard guard(m_lock);
    closeLocked();
}

// Only releases the file and the active mark. It sends nothing, so a caller that ends the access
// must also answer and report completion.
void CDiskReader::closeLocked()
{
    m_file.reset(); // a read still queued keeps the descriptor until it ends
    m_active = false;
}

// m_done is set before anything is sent and makes a second call do nothing, so a requester gets
// one failure answer at most. The file is not closed here: callers that have opened it call
// closeLocked first.
void CDiskReader::failLocked()
{
    if (m_done)
        return;
    m_done = true;
    LMessagePtr<CWyvMessage> answer(
        CReadDiskCacheQryResp::createFromAddressText(m_transactionId, m_ownAddress->c_str(), SERVICE_UNAVAILABLE, 0));
    broker().sendQueryResponse(answer);
    reportComplete(this, static_cast<MessageHandler>(&CDiskReader::onCompletionAnswer));
}

} // namespace wyv
