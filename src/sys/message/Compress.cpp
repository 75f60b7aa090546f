// Whole-body packing of sealed frames with zlib's one-shot functions.
#include "sys/message/WyvMessage.h"

#include "sys/memory/MsgAllocator.h"
#include "sys/trace/TraceStream.h"

#include <zlib.h>

namespace wyv {

namespace {

constexpr uint32_t TRACE_AREA = 0x800;

void traceFailure(int result)
{
    traceStream().setArea(TRACE_AREA).setLevel(LOG_DEBUG)
        << "Unable to compress message, ret = " << result << CTraceStream::endLine;
}

bool applicationFamily(uint8_t flags) { return (flags & CWyvMessage::FLAG_FAMILY_MASK) != 0; }

} // namespace

WYV_Data_Block* CWyvMessage::compress() const
{
    const uint16_t length = getLength();
    if (length < COMPRESSED_HEADER_SIZE) {
        traceFailure(Z_DATA_ERROR);
        return nullptr;
    }
    const uLong body = length - COMPRESSED_HEADER_SIZE;
    const uLong bound = compressBound(body);
    // The packed frame must be describable by the 16-bit length.
    if (COMPRESSED_HEADER_SIZE + bound + TRAILER_SIZE > 0xFFFF) {
        traceFailure(Z_BUF_ERROR);
        return nullptr;
    }
    CWyvMessage* packed =
        allocateMessage(COMPRESSED_HEADER_SIZE, static_cast<uint16_t>(bound), applicationFamily(getFlags()));
    std::memcpy(packed->bytes(), bytes(), 4);
    packed->setFlags(getFlags() | FLAG_COMPRESSED);
    uLongf packedBody = bound;
    const int result =
        ::compress(packed->bytes() + COMPRESSED_HEADER_SIZE, &packedBody, bytes() + COMPRESSED_HEADER_SIZE, body);
    if (result != Z_OK) {
        msgAllocatorFree(packed);
        traceFailure(result);
        return nullptr;
    }
    const auto packedLength = static_cast<uint16_t>(packedBody + COMPRESSED_HEADER_SIZE);
    if (CTraceStream::isEnabled(TRACE_AREA, LOG_DEBUG)) {
        traceStream().setArea(TRACE_AREA).setLevel(LOG_DEBUG)
            << "Compressed message from " << length << " to " << packedLength << CTraceStream::endLine;
    }
    wire::store16(packed->bytes() + 2, packedLength);
    return wrapMessage(packed);
}

WYV_Data_Block* CWyvMessage::decompress() const
{
    const uint16_t length = getLength();
    if (length < COMPRESSED_HEADER_SIZE) {
        traceFailure(Z_DATA_ERROR);
        return nullptr;
    }
    CWyvMessage* inflated = allocateMessage(COMPRESSED_HEADER_SIZE, MAX_INFLATED_BODY, applicationFamily(getFlags()));
    std::memcpy(inflated->bytes(), bytes(), 4);
    inflated->setFlags(getFlags() & ~FLAG_COMPRESSED);
    uLongf body = MAX_INFLATED_BODY;
    const int result = ::uncompress(inflated->bytes() + COMPRESSED_HEADER_SIZE, &body, bytes() + COMPRESSED_HEADER_SIZE,
                                    length - COMPRESSED_HEADER_SIZE);
    if (result != Z_OK) {
        msgAllocatorFree(inflated);
        traceFailure(result);
        return nullptr;
    }
    wire::store16(inflated->bytes() + 2, static_cast<uint16_t>(body + COMPRESSED_HEADER_SIZE));
    return wrapMessage(inflated);
}

} // namespace wyv
