// Whole-body packing of sealed frames. The bytes are those of zlib's one-shot
// compress()/uncompress() (zlib format, default level), but each thread keeps
// its deflate and inflate states and an inflate buffer: a fresh deflate state
// is a quarter of a megabyte that the C library maps and unmaps per call.
#include "sys/message/WyvMessage.h"

#include "sys/memory/MsgAllocator.h"
#include "sys/trace/TraceStream.h"

#include <zlib.h>

#include <memory>

namespace wyv {

namespace {

constexpr uint32_t TRACE_AREA = 0x800;

void traceFailure(int result)
{
    traceStream().setArea(TRACE_AREA).setLevel(LOG_DEBUG)
        << "Unable to compress message, ret = " << result << CTraceStream::endLine;
}

bool applicationFamily(uint8_t flags) { return (flags & CWyvMessage::FLAG_FAMILY_MASK) != 0; }

// One thread's zlib states, reset between frames.
class CZlibStreams {
public:
    ~CZlibStreams()
    {
        if (FDeflateReady)
            deflateEnd(&FDeflate);
        if (FInflateReady)
            inflateEnd(&FInflate);
    }

    // Packs `in` into `out` (room `*outLength`, which becomes the packed length).
    int deflate(const uint8_t* in, uLong inLength, uint8_t* out, uLongf* outLength)
    {
        if (!FDeflateReady) {
            FDeflate = z_stream{};
            const int init = deflateInit(&FDeflate, Z_DEFAULT_COMPRESSION);
            if (init != Z_OK)
                return init;
            FDeflateReady = true;
        } else if (deflateReset(&FDeflate) != Z_OK) {
            return Z_STREAM_ERROR;
        }
        FDeflate.next_in = const_cast<Bytef*>(in);
        FDeflate.avail_in = static_cast<uInt>(inLength);
        FDeflate.next_out = out;
        FDeflate.avail_out = static_cast<uInt>(*outLength);
        const int result = ::deflate(&FDeflate, Z_FINISH);
        if (result != Z_STREAM_END)
            return result == Z_OK ? Z_BUF_ERROR : result;
        *outLength = FDeflate.total_out;
        return Z_OK;
    }

    // Inflates `in` into this thread's buffer of MAX_INFLATED_BODY bytes; the
    // results of uncompress(): Z_BUF_ERROR when the body does not fit,
    // Z_DATA_ERROR when the input ends before the stream does.
    int inflate(const uint8_t* in, uLong inLength, uLongf* outLength)
    {
        if (!FInflateReady) {
            FInflate = z_stream{};
            const int init = inflateInit(&FInflate);
            if (init != Z_OK)
                return init;
            FInflateReady = true;
        } else if (inflateReset(&FInflate) != Z_OK) {
            return Z_STREAM_ERROR;
        }
        FInflate.next_in = const_cast<Bytef*>(in);
        FInflate.avail_in = static_cast<uInt>(inLength);
        FInflate.next_out = FBuffer;
        FInflate.avail_out = sizeof FBuffer;
        const int result = ::inflate(&FInflate, Z_FINISH);
        if (result == Z_STREAM_END) {
            *outLength = FInflate.total_out;
            return Z_OK;
        }
        if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && FInflate.avail_out > 0))
            return Z_DATA_ERROR;
        return result == Z_OK ? Z_BUF_ERROR : result;
    }

    const uint8_t* inflated() const { return FBuffer; }

private:
    z_stream FDeflate{};
    z_stream FInflate{};
    bool FDeflateReady = false;
    bool FInflateReady = false;
    uint8_t FBuffer[CWyvMessage::MAX_INFLATED_BODY]{};
};

// On the heap: a library that is loaded later (dlopen) has only a small
// static TLS block to share, and these buffers are 64 KB.
CZlibStreams& zlibStreams()
{
    static thread_local std::unique_ptr<CZlibStreams> streams;
    if (!streams)
        streams = std::make_unique<CZlibStreams>();
    return *streams;
}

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
    const int result = zlibStreams().deflate(bytes() + COMPRESSED_HEADER_SIZE, body,
                                             packed->bytes() + COMPRESSED_HEADER_SIZE, &packedBody);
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
    CZlibStreams& streams = zlibStreams();
    uLongf body = 0;
    const int result = streams.inflate(bytes() + COMPRESSED_HEADER_SIZE, length - COMPRESSED_HEADER_SIZE, &body);
    if (result != Z_OK) {
        traceFailure(result);
        return nullptr;
    }
    // The inflated body is the rest of a sealed frame, its trailer included:
    // the frame takes exactly header plus body.
    const size_t total = COMPRESSED_HEADER_SIZE + body;
    auto* inflated = static_cast<CWyvMessage*>(msgAllocatorAllocate(total));
    if (inflated == nullptr)
        return nullptr;
    std::memcpy(inflated->bytes(), bytes(), 4);
    inflated->bytes()[4] = static_cast<uint8_t>(getFlags() & ~FLAG_COMPRESSED);
    std::memcpy(inflated->bytes() + COMPRESSED_HEADER_SIZE, streams.inflated(), body);
    wire::store16(inflated->bytes() + 2, static_cast<uint16_t>(total));
    return wrapMessage(inflated);
}

} // namespace wyv
