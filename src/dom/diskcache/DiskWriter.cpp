// The writer of the disk cache: the source query's successful responses, in
// the order they arrive, each written at its own precomputed offset.
#include "dom/diskcache/DiskAccessor.h"

#include "da/message/CFailResponse.h"
#include "da/message/CSuccessResponse.h"
#include "platform/replacefile/ReplaceFile.h"
#include "platform/text/ErrnoText.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"

#include <cerrno>

namespace wyv {

namespace {
constexpr uint32_t DUMP_AREA = 2048;
constexpr uint8_t SUCCESS = 1;
constexpr uint8_t SERVICE_UNAVAILABLE = 11;
// The limit itself is not packed: a message of 5000 bytes is stored as it is, one of 5001 is
// compressed.
constexpr uint16_t PACK_ABOVE = 5000;
constexpr uint8_t LAST_PART = 2;
} // namespace

CDiskWriter::CDiskWriter(std::string fileName, uint32_t transactionId, LMessagePtr<CWyvMessage> sourceQuery,
                         CMessageBroker* broker)
    : IDiskAccessor(std::move(fileName), "WRITE.DC.DSK", transactionId, broker), m_sourceQuery(std::move(sourceQuery))
{
}

CDiskWriter::~CDiskWriter()
{
    // No lock is taken, since the last reference is gone; each queued write holds one, so none is
    // outstanding either. An empty name means that the file was saved or discarded before.
    if (!m_temporary.empty())
        platform::discardReplacement(m_temporary);
}

bool CDiskWriter::isActive() const
{
    LockGuard guard(m_lock);
    return m_active;
}

bool CDiskWriter::open()
{
    const std::string path = makeDataPath(m_fileName);
    // Owner-only: the lists are the user's.
    const int fd = platform::createReplacement(path, 0600, m_temporary);
    if (fd < 0) {
        const int error = errno;
        traceStream().setArea(0).setLevel(LOG_ERROR)
            << "CDiskWriter::open "
            << "Failed to open/create file " << path << ", errno = " << errnoNumberText(error) << CTraceStream::endLine;
        return false;
    }
    m_file = std::make_shared<CFileHandle>(fd);
    return true;
}

void CDiskWriter::start()
{
    LMessagePtr<CWyvMessage> query;
    {
        LockGuard guard(m_lock);
        if (m_active || m_done)
            return;
        if (!m_sourceQuery || !open()) {
            endLocked(false);
            if (!m_sourceQuery)
                return;
        } else {
            m_active = true;
        }
        // The query is moved out under the lock but sent after its release, because onResponse
        // takes the same lock.
        query = std::move(m_sourceQuery);
    }
    broker().sendQueryRequestByValue(query, this, static_cast<MessageHandler>(&CDiskWriter::onResponse),
                                     EBrokerMode::Ordinary);
}

void CDiskWriter::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    LockGuard guard(m_lock);
    // After a failure the source may go on sending parts; they find no file and are dropped here.
    if (!m_file) {
        WYV_TRACE(DUMP_AREA, LOG_DEBUG) << "Discarding message sent to a closed file. " << m_fileName
                                        << CTraceStream::endLine;
        return;
    }
    // One response with another result code ends the whole save, even if earlier parts were
    // written well: a list with a missing part must not replace the saved one.
    if (static_cast<const CResponseMessage&>(*response).getResultCode() != SUCCESS || !write(response)) {
        closeLocked();
        endLocked(false);
        return;
    }
    const auto& query = static_cast<const CQueryResponse&>(*response);
    // Set after write has queued the part, but still under the lock. A write that finishes at once
    // waits in onWritten until the flag is there; otherwise the last completion could miss it and
    // nothing would be committed.
    if (!query.hasPartialResponse() || query.getPartialResponse() == LAST_PART)
        m_lastResponseReceived = true;
}

bool CDiskWriter::write(const LMessagePtr<CWyvMessage>& message)
{
    // Sealing comes before the bytes are copied, because the reader checks the checksum of every
    // stored frame.
    if (!message->isSealed())
        message->seal();
    if (CTraceStream::isEnabled(DUMP_AREA, LOG_DEBUG)) {
        traceStream().setArea(DUMP_AREA).setLevel(LOG_DEBUG)
            << "Writing to " << m_fileName << " " << message->getLength() << " bytes" << CTraceStream::endLine;
        traceHexDumpMessage(*message, LOG_DEBUG);
    }
    LMessagePtr<CWyvMessage> stored = message;
    // A message that is already packed is stored as it came. The reader recognises packed frames
    // by their flag, so both kinds may stand in one file.
    if ((message->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) != 0 && message->getLength() > PACK_ABOVE &&
        !(message->getFlags() & CWyvMessage::FLAG_COMPRESSED)) {
        LMessagePtr<CWyvMessage> packed(message->compress());
        if (!packed) {
            traceStream().setArea(DUMP_AREA).setLevel(LOG_ERROR)
                << "Disk Writer: Failed to send data"
                << " to: " << m_fileName << " error: " << 0 << CTraceStream::endLine;
            return false;
        }
        stored = packed;
    }
    const uint8_t* bytes = stored->bytes();
    std::vector<uint8_t> copy(bytes, bytes + stored->getLength());
    // The place in the file is reserved when the write is queued, not when it ends. Responses of
    // 300 and 200 bytes get offsets 0 and 300 and leave m_offset at 500, in whatever order the
    // writes complete.
    const uint64_t offset = m_offset;
    m_offset += copy.size();
    ++m_pendingWrites;
    LSmartPointer<CDiskWriter> self(this); // held until the write has completed
    // The I/O thread gets its own copy of the bytes, so the message is not needed once this
    // returns.
    CFileIOThread::instance().write(m_file, offset, std::move(copy),
                                    [self](CFileIOResult& result) { self->onWritten(result); });
    return true;
}

void CDiskWriter::onWritten(CFileIOResult& result)
{
    LockGuard guard(m_lock);
    // Counted down before the m_done test, so that every completion is counted, even one that
    // comes after a failure.
    --m_pendingWrites;
    if (m_done)
        return;
    if (result.error || result.transferred != result.requested) {
        // A short write is a full disk that the system did not name.
        const std::string why = result.error ? errnoNumberText(result.error)
                                             : "0 (" + std::to_string(result.transferred) + " of " +
                                                   std::to_string(result.requested) + " bytes written)";
        traceStream().setArea(DUMP_AREA).setLevel(LOG_ERROR)
            << "Disk Writer: Failed to send data"
            << " to: " << m_fileName << " error: " << why << CTraceStream::endLine;
        closeLocked();
        endLocked(false);
        return;
    }
    // Both conditions are needed. The count also falls to zero between two parts when the disk is
    // faster than the source, and the last part may arrive while earlier ones are still being
    // written.
    if (m_pendingWrites == 0 && m_lastResponseReceived) {
        // Needs the open descriptor, so it has to run before closeLocked releases m_file.
        const bool saved = platform::commitReplacement(m_file->fd(), m_temporary, makeDataPath(m_fileName));
        if (saved) {
            // The file now has its final name. Clearing the temporary one keeps closeLocked from
            // discarding it; after a failed commit the name stays set, and closeLocked removes the
            // file.
            m_temporary.clear();
        } else {
            const int error = errno;
            traceStream().setArea(DUMP_AREA).setLevel(LOG_ERROR)
                << "Disk Writer: Failed to save " << makeDataPath(m_fileName) << " error: " << errnoNumberText(error)
                << CTraceStream::endLine;
        }
        closeLocked();
        endLocked(saved);
    }
}

void CDiskWriter::close()
{
    LockGuard guard(m_lock);
    closeLocked();
}

// Runs after a successful save as well as after a failure; whether m_temporary is still set
// decides if anything is discarded.
void CDiskWriter::closeLocked()
{
    m_file.reset(); // writes still queued keep the descriptor until they end
    m_active = false;
    // Not saved whole: the list saved before stays.
    if (!m_temporary.empty()) {
        platform::discardReplacement(m_temporary);
        m_temporary.clear();
    }
}

// The answer carries the transaction id of the write request, not that of the source query. m_done
// is set first, so later write completions return early and only one answer goes out.
void CDiskWriter::endLocked(bool success)
{
    if (m_done)
        return;
    m_done = true;
    const LMessagePtr<CWyvMessage> answer(
        success ? CSuccessResponse::createFromAddressText(m_transactionId, m_ownAddress->c_str(), SUCCESS, 0)
                : CFailResponse::createFromAddressText(m_transactionId, m_ownAddress->c_str(), SERVICE_UNAVAILABLE, 0));
    broker().sendActionResponse(answer);
    reportComplete(this, static_cast<MessageHandler>(&CDiskWriter::onCompletionAnswer));
}

} // namespace wyv
