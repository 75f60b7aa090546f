#include "tools/ticker/FeedMessages.h"

#include <cstdio>
#include <cstring>

namespace wyv::tools::ticker {

namespace {

void putU16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void putText(Bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

} // namespace

uint32_t fraction(bool negative, unsigned code, uint32_t numerator)
{
    return (negative ? 0x80000000u : 0) | (code & 0x1F) << 26 | (numerator & 0x03FFFFFF);
}

CDataMessage::CDataMessage(Kind kind, uint8_t messageType, uint8_t securityType, uint8_t exchange)
    : m_kind(kind), m_bytes{kind, uint8_t(~messageType), securityType, exchange}
{
}

CDataMessage& CDataMessage::long7(uint8_t id, uint32_t value)
{
    m_bytes.push_back(uint8_t(128 + (id & 127)));
    putU32(m_bytes, value);
    return *this;
}

CDataMessage& CDataMessage::byte7(uint8_t id, uint8_t value)
{
    m_bytes.push_back(id);
    m_bytes.push_back(value);
    return *this;
}

CDataMessage& CDataMessage::text7(uint8_t id, const std::string& text)
{
    m_bytes.push_back(id);
    putText(m_bytes, text);
    return *this;
}

CDataMessage& CDataMessage::byte12(uint16_t id, uint8_t value)
{
    m_bytes.push_back(uint8_t(0x00 | (id >> 8 & 0x0F)));
    m_bytes.push_back(uint8_t(id));
    m_bytes.push_back(value);
    return *this;
}

CDataMessage& CDataMessage::long12(uint16_t id, uint32_t value)
{
    m_bytes.push_back(uint8_t(0x10 | (id >> 8 & 0x0F)));
    m_bytes.push_back(uint8_t(id));
    putU32(m_bytes, value);
    return *this;
}

CDataMessage& CDataMessage::price12(uint16_t id, uint32_t value)
{
    m_bytes.push_back(uint8_t(0x20 | (id >> 8 & 0x0F)));
    m_bytes.push_back(uint8_t(id));
    putU32(m_bytes, value);
    return *this;
}

CDataMessage& CDataMessage::text12(uint16_t id, const std::string& text)
{
    m_bytes.push_back(uint8_t(0x30 | (id >> 8 & 0x0F)));
    m_bytes.push_back(uint8_t(id));
    putText(m_bytes, text);
    return *this;
}

CDataMessage& CDataMessage::wide(uint8_t code, uint16_t id, const Bytes& value)
{
    m_bytes.push_back(code);
    m_bytes.push_back(uint8_t(id >> 8));
    m_bytes.push_back(uint8_t(id));
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    return *this;
}

CDataMessage& CDataMessage::wideU8(uint8_t code, uint16_t id, uint8_t value) { return wide(code, id, {value}); }

CDataMessage& CDataMessage::wideU16(uint8_t code, uint16_t id, uint16_t value)
{
    Bytes v;
    putU16(v, value);
    return wide(code, id, v);
}

CDataMessage& CDataMessage::wideU32(uint8_t code, uint16_t id, uint32_t value)
{
    Bytes v;
    putU32(v, value);
    return wide(code, id, v);
}

CDataMessage& CDataMessage::wideDouble(uint16_t id, double value)
{
    Bytes v(8);
    std::memcpy(v.data(), &value, 8);
    return wide(10, id, v);
}

CDataMessage& CDataMessage::wideText(uint16_t id, const std::string& text)
{
    Bytes v;
    putText(v, text);
    return wide(11, id, v);
}

CDataMessage& CDataMessage::wideBlock(uint16_t id, const Bytes& block)
{
    Bytes v;
    putU16(v, uint16_t(block.size()));
    v.insert(v.end(), block.begin(), block.end());
    return wide(13, id, v);
}

CDataMessage& CDataMessage::symbol(const std::string& text)
{
    switch (m_kind) {
        case k7BitId: return text7(0, text);
        case k12BitId: return text12(0, text);
        default: return wideText(0, text);
    }
}

CDataMessage& CDataMessage::raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes dateMessage(uint32_t hour, uint32_t minute, uint32_t second, uint32_t day, uint32_t month, uint32_t year)
{
    Bytes b{1};
    for (uint32_t v : {hour, minute, second, day, month, year})
        putU32(b, v);
    return b;
}

Bytes statisticsMessage(const std::array<uint32_t, 16>& words)
{
    Bytes b{5};
    for (uint32_t v : words)
        putU32(b, v);
    return b;
}

Bytes errorMessage(uint32_t code, const std::string& text)
{
    Bytes b{9};
    putU32(b, code);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes adminMessage(const std::string& text)
{
    Bytes b{251, 0, 0, 0, 0};
    putU32(b, uint32_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes dumpFile(const std::vector<Bytes>& messages, uint32_t flags, bool withHeader, uint16_t version)
{
    Bytes b;
    if (withHeader) {
        putU16(b, 0xFDFE);
        putU16(b, version);
        putU32(b, 16);
        putU32(b, flags);
        putU32(b, 0x60000000);
    }
    for (const Bytes& m : messages) {
        if (flags & 1)
            putU16(b, uint16_t(m.size()));
        if (flags & 0x20)
            putU32(b, 0);
        b.insert(b.end(), m.begin(), m.end());
    }
    return b;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<Bytes> sampleTraffic(size_t count, uint32_t seed)
{
    static const char* const symbols[] = {"ABC", "KIVO", "XYZW.L", "DAX30", "EURUSD"};
    std::vector<Bytes> out;
    out.reserve(count);
    uint32_t x = seed ? seed : 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t r = next();
        const char* sym = symbols[r % 5];
        uint8_t exchange = uint8_t(10 + r % 40);
        switch (i % 10) {
            case 9: out.push_back(dateMessage(r % 24, r % 60, r % 60, 1 + r % 28, 1 + r % 12, 2000 + r % 30)); break;
            case 8:
                out.push_back(CDataMessage(kWideId, 10, 0, uint8_t(90 + r % 100))
                                  .symbol(sym)
                                  .wideText(29, "Headline number " + std::to_string(i))
                                  .wideU32(7, 300, r)
                                  .bytes());
                break;
            case 7:
                out.push_back(CDataMessage(kWideId, 2, 1, exchange)
                                  .symbol(sym)
                                  .wideDouble(500, double(r % 100000) / 7.0)
                                  .wideBlock(501, {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16)})
                                  .wideU16(3, 502, uint16_t(r))
                                  .bytes());
                break;
            case 5:
            case 6:
                out.push_back(CDataMessage(k12BitId, 2, 2, exchange)
                                  .symbol(sym)
                                  .price12(4, fraction(false, 2, r % 100000))
                                  .price12(6, fraction(false, 2, r % 100000 + 5))
                                  .long12(0x123, r % 5000)
                                  .byte12(0x456, uint8_t(r))
                                  .bytes());
                break;
            default:
                out.push_back(CDataMessage(k7BitId, 1, 1, exchange)
                                  .symbol(sym)
                                  .long7(2, fraction(false, 2, r % 1000000))
                                  .long7(3, r % 10000)
                                  .byte7(5, uint8_t(r))
                                  .text7(29, "trade")
                                  .bytes());
                break;
        }
    }
    return out;
}

} // namespace wyv::tools::ticker
