/*
 * Turns raw bytes into a message by checking size, header length, validity and flags on the
 * caller's buffer, and the fields on the copy.
 */
#include "app/WyvComApi/messages/RawFrame.h"

#include "sys/connection/FrameCheck.h"
#include "sys/message/WyvMessage.h"

#include <cstring>

namespace wyv::comapi {

namespace {
constexpr size_t MIN_FRAME = CWyvMessage::HEADER_SIZE + 1; // an empty frame: header and checksum
}

LMessagePtr<CWyvMessage> rawFrameMessage(const uint8_t* bytes, size_t n, std::string& error)
{
    // A null pointer is reported as a size error too, even when n is in range.
    if (n > 65535 || n < 5 || !bytes) {
        error = "Invalid SAFEARRAY size " + std::to_string(n);
        return {};
    }
    // The length is stored low byte first: 0x2C, 0x01 gives 300. With n = 200 that is refused
    // below; with n = 400 only the first 300 bytes are copied.
    const uint16_t length = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    if (length > n || length < MIN_FRAME) {
        error = "Invalid Wyv Message size " + std::to_string(length) + " and SAFEARRAY size only " + std::to_string(n);
        return {};
    }
    // Set ahead for every return below, a failed allocation included; only success clears it.
    error = "Invalid Message discarded";
    if (!isValidMessage(bytes))
        return {};
    const uint8_t flags = bytes[4];
    const bool application = ((flags & CWyvMessage::FLAG_FAMILY_MASK) >> 1) == 1;
    const bool transformed = (flags & (CWyvMessage::FLAG_COMPRESSED | CWyvMessage::FLAG_SECURE)) != 0;
    if (!application || transformed)
        return {};
    // Room for the whole frame: header, body and the allocator's trailer.
    const uint16_t room = length > CWyvMessage::HEADER_SIZE + CWyvMessage::TRAILER_SIZE
                              ? static_cast<uint16_t>(length - CWyvMessage::HEADER_SIZE - CWyvMessage::TRAILER_SIZE)
                              : 0;
    CWyvMessage* buffer = allocateMessage(CWyvMessage::HEADER_SIZE, room, true);
    if (!buffer)
        return {};
    std::memcpy(buffer->bytes(), bytes, length);
    // Wrapped before the field check, so that the pointer holds the buffer when that check returns
    // early.
    LMessagePtr<CWyvMessage> message(wrapMessage(buffer));
    if (receivedFrameProblem(*message))
        return {};
    error.clear();
    return message;
}

} // namespace wyv::comapi
