#pragma once
// Byte layout of ticker records and the value-type rules shared by the codec,
// the printers and the decoder. See Kivoapi.h for the record diagram.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wyv::ticker {

static_assert(std::endian::native == std::endian::little, "records are little-endian in memory");

inline constexpr size_t kHeaderSize = 30;
inline constexpr size_t kEntrySize = 7;
inline constexpr size_t kSymbolOffset = 10;
inline constexpr size_t kSymbolSize = 20;
inline constexpr size_t kFieldCountOffset = 6;
// The decoder's and printers' reported size is 7 more than the bytes a record occupies.
inline constexpr size_t kEmptyRecordSize = kHeaderSize + kEntrySize;
inline constexpr uint32_t kDefaultBufferSize = 4096;

enum ValueType : uint8_t {
    kChar = 1,
    kByte = 2,
    kShort = 3,
    kWord = 4,
    kInt = 5,
    kUint = 6,
    kLong = 7,
    kUlong = 8,
    kFloat = 9,
    kDouble = 10,
    kText = 11,
    kFraction = 12,
    kBlock = 13,
    kOpaque = 14,
};

inline bool isIndirect(unsigned type) { return type == kDouble || type == kText || type == kBlock; }

inline uint16_t loadU16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t loadU32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeU16(void* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeU32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Field entry accessors; `e` points at the entry's first byte.
inline uint16_t entryId(const char* e) { return loadU16(e); }
inline uint8_t entryType(const char* e) { return uint8_t(e[2]); }
inline uint32_t entryWord(const char* e) { return loadU32(e + 3); }
inline void setEntryWord(char* e, uint32_t w) { storeU32(e + 3, w); }
inline void writeEntry(char* e, uint16_t id, uint8_t type, uint32_t word)
{
    storeU16(e, id);
    e[2] = char(type);
    storeU32(e + 3, word);
}

inline uint32_t fieldCount(const char* record) { return loadU32(record + kFieldCountOffset); }
inline char* entryAt(char* record, size_t n) { return record + kHeaderSize + kEntrySize * n; }
inline const char* entryAt(const char* record, size_t n) { return record + kHeaderSize + kEntrySize * n; }

// The value of an indirect entry in a delivered record: its word is the distance
// from the entry itself. A zero word stands for no value.
inline const char* indirectValue(const char* entry)
{
    uint32_t w = entryWord(entry);
    return w == 0 ? nullptr : entry + int32_t(w);
}
inline uint32_t selfRelativeWord(const char* entry, const char* value) { return uint32_t(int32_t(value - entry)); }

// Fraction-coded price: bit 31 sign, bits 26..30 denominator code, bits 0..25 numerator.
inline constexpr uint32_t kFracCodes = 18;
inline unsigned fracCode(uint32_t w) { return (w >> 26) & 0x1F; }
inline uint32_t fracNumerator(uint32_t w) { return w & 0x03FFFFFF; }
inline uint32_t fracDenominator(unsigned code)
{
    static constexpr uint32_t denominators[kFracCodes] = {1, 10, 100, 1000, 10000, 100000, 1000000,   10000000,  2, 4,
                                                          8, 16, 32,  64,   128,   256,    100000000, 1000000000};
    return code < kFracCodes ? denominators[code] : 0;
}
// Decimal places the text forms give a fraction price of the code.
inline int fracPlaces(unsigned code)
{
    if (code <= 7)
        return int(code);
    if (code <= 15)
        return int(code) - 7;
    if (code < kFracCodes)
        return int(code) - 8;
    return 0;
}
inline double fracValue(uint32_t w)
{
    unsigned code = fracCode(w);
    if (code >= kFracCodes)
        return 0.0;
    double v = double(fracNumerator(w)) / double(fracDenominator(code));
    return (w & 0x80000000u) ? -v : v;
}

} // namespace wyv::ticker
