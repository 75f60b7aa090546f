#pragma once
// Builders of raw feed messages for the test peers, the dump generator, tests
// and benchmarks. They write the encodings byte by byte from the message layout,
// independently of the library's decoder.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wyv::tools::ticker {

using Bytes = std::vector<uint8_t>;

enum Kind : uint8_t { kWideId = 243, k12BitId = 244, k7BitId = 248 };

// A fraction-coded price word.
uint32_t fraction(bool negative, unsigned code, uint32_t numerator);

class CDataMessage {
public:
    CDataMessage(Kind kind, uint8_t messageType, uint8_t securityType, uint8_t exchange);

    // 7-bit ids: b >= 128 with u32; a text id with text; other ids 1..127 with a byte.
    CDataMessage& long7(uint8_t id, uint32_t value);
    CDataMessage& byte7(uint8_t id, uint8_t value);
    CDataMessage& text7(uint8_t id, const std::string& text);
    // 12-bit ids.
    CDataMessage& byte12(uint16_t id, uint8_t value);
    CDataMessage& long12(uint16_t id, uint32_t value);
    CDataMessage& price12(uint16_t id, uint32_t value);
    CDataMessage& text12(uint16_t id, const std::string& text);
    // Wide ids: type code, big-endian id, little-endian value.
    CDataMessage& wide(uint8_t code, uint16_t id, const Bytes& value);
    CDataMessage& wideU8(uint8_t code, uint16_t id, uint8_t value);
    CDataMessage& wideU16(uint8_t code, uint16_t id, uint16_t value);
    CDataMessage& wideU32(uint8_t code, uint16_t id, uint32_t value);
    CDataMessage& wideDouble(uint16_t id, double value);
    CDataMessage& wideText(uint16_t id, const std::string& text);
    CDataMessage& wideBlock(uint16_t id, const Bytes& block);
    // The symbol element of the message's encoding.
    CDataMessage& symbol(const std::string& text);
    CDataMessage& raw(const Bytes& bytes);

    const Bytes& bytes() const { return m_bytes; }

private:
    Kind m_kind;
    Bytes m_bytes;
};

Bytes dateMessage(uint32_t hour, uint32_t minute, uint32_t second, uint32_t day, uint32_t month, uint32_t year);
Bytes statisticsMessage(const std::array<uint32_t, 16>& words);
Bytes errorMessage(uint32_t code, const std::string& text);
Bytes adminMessage(const std::string& text);

// A dump file: the 16-byte header (unless withHeader is false) and the messages,
// each behind its u16 length (flags bit 0) and a zero time stamp (flags bit 5).
Bytes dumpFile(const std::vector<Bytes>& messages, uint32_t flags = 1, bool withHeader = true, uint16_t version = 1);
bool writeFile(const std::string& path, const Bytes& bytes);

// A repeatable mix of trades, quotes, news, texts and status messages.
std::vector<Bytes> sampleTraffic(size_t count, uint32_t seed = 1);

} // namespace wyv::tools::ticker
