#pragma once
// The reading side of the disk-cache file format: sealed frames back to
// back, no file header, no separator, no trailer. Each frame costs one
// 5-byte read and one read of its remainder; a read may return fewer bytes
// than asked, and the reader then asks for the rest.
//
//   byte 0     0x99            anything else: the file is broken
//   bytes 2-3  total length    u16 LE, header and checksum byte included;
//                              below 12 (header plus checksum): broken
//   byte 4     flags           bit 0 packed, bits 1-2 family
//   ...        fields, checksum
//
// A frame that fails its checksum, is not of the application family, does
// not unpack (or unpacks past the message limit), does not decode or is not
// a query response is skipped: the file goes on, but it has a hole.
// CDiskFrameReader holds no file and no broker: it is fed the bytes that the
// caller read and says what they completed.

#include "sys/message/MessagePtr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wyv {

class CDiskFrameReader {
public:
    enum class EStep {
        NeedMore, // read wanted() more bytes
        Frame,    // frame() holds a whole stored frame (not yet decoded)
        Broken,   // the file cannot be read on; reason() says why
    };
    static constexpr size_t HEADER_READ = 5;

    // Bytes the next read should ask for (at least 1 while not broken).
    size_t wanted() const;
    // The bytes of one read, at most wanted(); 0 bytes is not a read.
    EStep feed(const uint8_t* data, size_t n);
    // The frame of the last Frame step; the next feed starts a new one.
    const std::vector<uint8_t>& frame() const { return m_frame; }
    const std::string& reason() const { return m_reason; }
    // True while nothing of a next frame has been read.
    bool atFrameStart() const { return m_frame.empty() || m_complete; }

private:
    std::vector<uint8_t> m_frame;
    size_t m_total = 0; // 0 until the header is in
    bool m_complete = false;
    bool m_broken = false;
    std::string m_reason;
};

// A stored frame as the message it holds: unpacked, checked field by field
// and known to be a query response. Empty with the reason when it is to be
// skipped.
LMessagePtr<CWyvMessage> decodeStoredFrame(const std::vector<uint8_t>& frame, std::string& reason);

} // namespace wyv
