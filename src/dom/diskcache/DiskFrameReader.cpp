/*
 * Cuts a stream of file bytes into stored frames and turns each frame into a checked message. The
 * caller alternates wanted() and feed() until a step reports a whole frame or a broken file, then
 * passes frame() to decodeStoredFrame before it feeds again. A broken reader stays broken, whereas
 * a frame that fails to decode leaves the reader's state untouched.
 */
#include "dom/diskcache/DiskFrameReader.h"

#include "sys/connection/FrameCheck.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/WyvMessage.h"

#include <cstring>

namespace wyv {

namespace {
constexpr size_t SMALLEST_FRAME = CWyvMessage::HEADER_SIZE + 1;
}

size_t CDiskFrameReader::wanted() const
{
    if (m_broken)
        return 0;
    // A completed frame keeps its bytes until the next feed, so here it counts as nothing read.
    // With 3 header bytes in, the answer is 2; with 5 bytes of a 300-byte frame in, it is 295.
    if (m_complete || m_frame.size() < HEADER_READ)
        return HEADER_READ - (m_complete ? 0 : m_frame.size());
    return m_total - m_frame.size();
}

CDiskFrameReader::EStep CDiskFrameReader::feed(const uint8_t* data, size_t n)
{
    if (m_broken)
        return EStep::Broken;
    if (m_complete) {
        m_frame.clear();
        m_total = 0;
        m_complete = false;
    }
    // The cut keeps a header read from running into the fields, and a frame from running into the
    // next one.
    n = std::min(n, wanted());
    m_frame.insert(m_frame.end(), data, data + n);
    if (m_total == 0) {
        if (m_frame.empty())
            return EStep::NeedMore;
        // The first byte is judged as soon as it is there, so even a one-byte file is found broken
        // without waiting for a full header.
        if (m_frame[0] != CWyvMessage::SIGNATURE) {
            m_broken = true;
            m_reason = "Must have a header";
            return EStep::Broken;
        }
        if (m_frame.size() < HEADER_READ)
            return EStep::NeedMore;
        const uint16_t total = wire::load16(m_frame.data() + 2);
        // A total below the 5 bytes already held would make the subtraction in wanted() wrap
        // around.
        if (total < SMALLEST_FRAME) {
            m_broken = true;
            m_reason = "Invalid size in message header. Discarding";
            return EStep::Broken;
        }
        m_total = total;
        m_frame.reserve(total);
    }
    if (m_frame.size() < m_total)
        return EStep::NeedMore;
    m_complete = true;
    return EStep::Frame;
}

LMessagePtr<CWyvMessage> decodeStoredFrame(const std::vector<uint8_t>& frame, std::string& reason)
{
    // This has to come first: frame[4] needs the bytes to exist, and isValidMessage gets only a
    // pointer, not the size of the vector.
    if (frame.size() < SMALLEST_FRAME || wire::load16(frame.data() + 2) != frame.size()) {
        reason = "Invalid size in message header. Discarding";
        return {};
    }
    if (!isValidMessage(frame.data())) {
        reason = "Invalid checksum, discarding message";
        return {};
    }
    const uint8_t flags = frame[4];
    if ((flags & CWyvMessage::FLAG_FAMILY_MASK) != CWyvMessage::FLAG_APPLICATION) {
        reason = "Disk Reader: Unknown message family, discarded";
        return {};
    }
    void* buffer = msgAllocatorAllocate(frame.size());
    if (!buffer) {
        reason = "Disk Reader: no memory for a stored message";
        return {};
    }
    // The message gets a buffer of its own, because the next feed clears the vector that frame
    // refers to.
    std::memcpy(buffer, frame.data(), frame.size());
    LMessagePtr<CWyvMessage> message(wrapMessage(static_cast<CWyvMessage*>(buffer)));
    if (flags & CWyvMessage::FLAG_COMPRESSED) {
        LMessagePtr<CWyvMessage> inflated(message->decompress());
        if (!inflated) {
            reason = "Disk Reader: stored message does not unpack, discarded";
            return {};
        }
        // From here on the unpacked message is the one checked, so the field and type tests see
        // the real fields.
        message = inflated;
    }
    if (const char* problem = receivedFrameProblem(*message)) {
        reason = std::string("Disk Reader: stored message discarded: ") + problem;
        return {};
    }
    try {
        // CDiskReader casts the result to CQueryResponse without a test of its own and relies on
        // this one.
        if (!message->getMessageType().isA(CQueryResponse::getType())) {
            reason = "Disk Reader: stored message is not a query response, discarded";
            return {};
        }
    } catch (...) {
        reason = "Disk Reader: stored message of an unknown type, discarded";
        return {};
    }
    return message;
}

} // namespace wyv
