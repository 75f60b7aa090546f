// The free record functions: header and entry access, conversions, fraction
// prices, day numbers, relocation for storage.

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"

using namespace wyv::ticker;
using wyv::ticker::test::CTestRecord;

namespace {

// Copies the bytes because a pointer cast between float and integer would break the aliasing
// rules; 2.5f gives 0x40200000.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Packs a fraction price: sign in bit 31, denominator code in bits 26 to 30, numerator in the low
// 26 bits. frac(false, 2, 1025) is 0x08000401, read as 1025 / 100 = 10.25. A numerator above
// 0x03FFFFFF would spill into the code.
uint32_t frac(bool negative, unsigned code, uint32_t numerator)
{
    return (negative ? 0x80000000u : 0) | code << 26 | numerator;
}

} // namespace

TEST(RecordCodec, ReadsTheHeaderAndAnswersNullRecordsQuietly)
{
    // Nineteen characters is the longest symbol the header holds: it starts at offset 10 and byte
    // 29 stays zero as its terminator, right before the first entry at 30.
    CTestRecord r(513, 7, 201, 45, "ABCDEFGHIJKLMNOPQRS");
    r.word(1, 7, 5).word(2, 7, 6);
    const char* rec = r.data();
    EXPECT_EQ(KApiGetMessageType(rec), 513);
    EXPECT_EQ(KApiGetSecurityType(rec), 7);
    EXPECT_EQ(KApiGetExchangeId(rec), 201);
    EXPECT_EQ(KApiGetMarketCenter(rec), 45);
    EXPECT_EQ(KApiGetFieldCount(rec), 2);
    char symbol[32];
    EXPECT_EQ(KApiGetSymbol(rec, symbol), 19);
    EXPECT_STREQ(symbol, "ABCDEFGHIJKLMNOPQRS");

    EXPECT_EQ(KApiGetMessageType(nullptr), 0);
    EXPECT_EQ(KApiGetSecurityType(nullptr), 0);
    EXPECT_EQ(KApiGetExchangeId(nullptr), 0);
    EXPECT_EQ(KApiGetMarketCenter(nullptr), 0);
    EXPECT_EQ(KApiGetFieldCount(nullptr), 0);
    EXPECT_EQ(KApiGetSymbol(nullptr, symbol), 0);
    EXPECT_EQ(KApiGetSymbol(rec, nullptr), 0);
    // Ids are stored as unsigned 16-bit numbers, so -1 cannot be mistaken for a real one, while 0
    // could.
    EXPECT_EQ(KApiGetFieldId(nullptr), -1);
    EXPECT_EQ(KApiGetValueType(nullptr), 0);
    EXPECT_EQ(KApiGetNextField(nullptr, nullptr), nullptr);
}

TEST(RecordCodec, IteratesEntriesByIndex)
{
    CTestRecord empty(1, 1, 1, 0, "X");
    EXPECT_EQ(KApiGetNextField(empty.data(), nullptr), nullptr);

    CTestRecord r(1, 1, 1, 0, "X");
    r.word(10, 7, 0).word(11, 7, 0).word(12, 7, 0);
    const char* rec = r.data();
    const char* f = KApiGetNextField(rec, nullptr);
    // The table starts right after the 30-byte header; each entry takes 7 bytes: two of id, one of
    // type and four of value word.
    ASSERT_EQ(f, rec + 30);
    std::vector<int> ids;
    for (; f; f = KApiGetNextField(rec, f))
        ids.push_back(KApiGetFieldId(f));
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 12}));
    // A pointer off the 7-byte grid counts as the entry the division gives.
    EXPECT_EQ(KApiGetNextField(rec, rec + 30 + 7 + 3), rec + 30 + 14);
    // Offset 14 is entry 2, the last of three, so nothing follows it.
    EXPECT_EQ(KApiGetNextField(rec, rec + 30 + 14), nullptr);
}

TEST(RecordCodec, ConvertsEveryValueTypeToNumbers)
{
    // One value word with the number expected from each conversion. A fraction is divided first
    // and truncated afterwards: frac(true, 1, 5) is -5 / 10 = -0.5 as a double and 0 as a long.
    struct Case {
        uint8_t type;
        uint32_t word;
        double asDouble;
        long asLong;
    } cases[] = {
        {1, 0x1241, 65, 65}, // only the low byte counts
        {2, 0xFFAB, 171, 171},
        {3, 0xFFFF, 65535, 65535}, // not sign-extended
        {4, 0x1FFFF, 65535, 65535},
        {5, uint32_t(-5), -5, -5},
        {6, 0x80000000u, -2147483648.0, -2147483648L}, // read as signed
        {7, 1234567, 1234567, 1234567},
        {8, 0x80000000u, -2147483648.0, -2147483648L},
        {9, floatBits(2.5f), 2.5, 2},
        {9, floatBits(-2.75f), -2.75, -2}, // truncated toward zero
        {9, floatBits(std::numeric_limits<float>::infinity()), std::numeric_limits<double>::infinity(),
         std::numeric_limits<long>::max()},
        {12, frac(true, 1, 5), -0.5, 0},
        {12, frac(false, 2, 1025), 10.25, 10},
        {12, frac(false, 18, 5), 0.0, 0},
        {14, 77, 77, 77},
        {11, 0x12345678, 0, 0},
        {0, 99, 0, 0},
        {15, 99, 0, 0},
    };
    for (const Case& c : cases) {
        CTestRecord r(1, 1, 1, 0, "X");
        r.word(3, c.type, c.word);
        const char* f = r.entry(0);
        // Exact comparison works because each expected value is representable in binary. The type
        // is cast to int for the message, as a uint8_t would print as a character.
        EXPECT_EQ(KApiFieldToDouble(f), c.asDouble) << int(c.type) << " " << c.word;
        EXPECT_EQ(KApiFieldToLong(f), c.asLong) << int(c.type) << " " << c.word;
        EXPECT_EQ(KApiFieldToFloat(f), float(c.asDouble));
    }
    EXPECT_EQ(KApiFieldToDouble(nullptr), 0.0);
    EXPECT_EQ(KApiFieldToLong(nullptr), 0);
}

TEST(RecordCodec, ReadsDoublesTextsAndBlocksBehindTheTable)
{
    CTestRecord r(1, 1, 1, 0, "X");
    // The order of these calls fixes the entry numbers used below: double 0, text 1, block 2,
    // plain word 3. With four entries the values start at 30 + 4 * 7 = 58: the double at 58, the
    // text with its NUL at 66, the block at 72 with two length bytes before its three data bytes,
    // 77 bytes in total.
    r.real(1, -1234.125).text(2, "hello").block(3, {1, 0x0A, 0xFF}).word(4, 7, 9);
    const char* rec = r.data();
    EXPECT_EQ(KApiFieldToDouble(r.entry(0)), -1234.125);
    EXPECT_EQ(KApiFieldToLong(r.entry(0)), -1234);

    char text[16] = "untouched";
    EXPECT_EQ(KApiFieldToString(r.entry(1), text), 5);
    EXPECT_STREQ(text, "hello");
    // Entry 3 is a plain number, and asking for its text yields length 0 instead of a formatted
    // value.
    EXPECT_EQ(KApiFieldToString(r.entry(3), text), 0);
    EXPECT_EQ(KApiFieldToString(nullptr, text), 0);

    uint8_t bytes[8] = {};
    EXPECT_EQ(KApiFieldToBinary(r.entry(2), bytes, 2), 0);
    EXPECT_EQ(bytes[0], 0) << "a block that does not fit writes nothing";
    EXPECT_EQ(KApiFieldToBinary(r.entry(2), bytes, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{1, 0x0A, 0xFF}));
    EXPECT_EQ(KApiFieldToBinary(r.entry(1), bytes, 8), 0);
    EXPECT_EQ(KApiFieldToBinary(r.entry(2), nullptr, 8), 0);
    // A record copied elsewhere keeps its values: the words are relative.
    std::vector<char> copy(rec, rec + r.usedBytes());
    // Entry 0 holds 58 - 30 = 28, a distance from the entry itself, so it finds the double at the
    // same place in the copy.
    EXPECT_EQ(KApiFieldToDouble(copy.data() + 30), -1234.125);
}

TEST(RecordCodec, CopiesValueBuffersByType)
{
    CTestRecord r(1, 1, 1, 0, "X");
    r.word(300, 1, 0x4142)
        .word(301, 3, 0xFFFE)
        .word(302, 12, 0xDEADBEEF)
        .real(303, 0.5)
        .text(304, "ab")
        .block(305, {9, 8})
        .word(306, 16, 1);
    // The expected bytes are in little-endian order, as they lie in the record. The count for a
    // text leaves out its NUL, and the count for a block leaves out its two length bytes.
    struct Case {
        size_t entry;
        int bytes;
        std::vector<uint8_t> content;
    } cases[] = {
        {0, 1, {0x42}},
        {1, 2, {0xFE, 0xFF}},
        {2, 4, {0xEF, 0xBE, 0xAD, 0xDE}},
        {3, 8, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {4, 2, {'a', 'b', 0}},
        {5, 2, {9, 8}},
    };
    for (const Case& c : cases) {
        uint32_t id = 0, type = 0;
        uint8_t out[16] = {};
        EXPECT_EQ(KApiGetValueBuffer(r.entry(c.entry), &id, &type, out), c.bytes);
        EXPECT_EQ(id, 300 + c.entry);
        // Compares as many bytes as the expectation lists, not as many as were reported: for the
        // text that is three against a count of two, which proves that the NUL is copied too.
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.content.size()), c.content);
    }
    // Type 16 is not a known value type. The preset 7 and 0xCC show that a refused call leaves the
    // id and the output as they were.
    uint32_t id = 7, type = 7;
    uint8_t out[4] = {0xCC};
    EXPECT_EQ(KApiGetValueBuffer(r.entry(6), &id, &type, out), 0);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(out[0], 0xCC);
    EXPECT_EQ(KApiGetValueBuffer(r.entry(0), nullptr, &type, out), 0);
}

TEST(RecordCodec, DecodesFractionPricesByDenominatorCode)
{
    // Indexed by denominator code: 0 to 7 are powers of ten, 8 to 15 are the halves down to 1/256,
    // and 16 and 17 continue the powers of ten.
    const int denominators[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,  2,
                                4, 8,  16,  32,   64,    128,    256,     100000000, 1000000000};
    // Five bits hold 32 codes. Those from 18 up have no denominator and give 0 for both
    // denominator and price, yet the numerator is still read.
    for (unsigned code = 0; code < 32; ++code) {
        uint32_t w = frac(false, code, 3);
        int expected = code < 18 ? denominators[code] : 0;
        EXPECT_EQ(KApiFracToDenom(&w), expected) << code;
        EXPECT_EQ(KApiFracToDouble(&w), expected ? 3.0 / expected : 0.0) << code;
        EXPECT_EQ(KApiFracToNumerator(&w), 3);
    }
    uint32_t w = frac(true, 1, 5);
    EXPECT_EQ(KApiFracToDouble(&w), -0.5);
    // The sign shows in the price alone; the numerator comes back as a magnitude.
    EXPECT_EQ(KApiFracToNumerator(&w), 5);
    EXPECT_EQ(KApiFracToDenom(&w), 10);
    // The largest numerator that 26 bits hold, 67108863, under the largest denominator.
    w = frac(true, 17, 0x03FFFFFF);
    EXPECT_EQ(KApiFracToNumerator(&w), 0x03FFFFFF);
    EXPECT_DOUBLE_EQ(KApiFracToDouble(&w), -67108863.0 / 1e9);
    EXPECT_EQ(KApiFracToDouble(nullptr), 0.0);
    EXPECT_EQ(KApiFracToDenom(nullptr), 0);
    EXPECT_EQ(KApiFracToNumerator(nullptr), 0);
}

TEST(RecordCodec, ConvertsDayNumbersToCalendarDates)
{
    uint32_t d = 0, m = 0, y = 0;
    ASSERT_EQ(KApiConvJulianDate(2451544, &d, &m, &y), 1);
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(1u, 1u, 2000u));

    // Against the calendar of the standard library: day number J is the Julian
    // day Z = J + 1, and Julian day 2440588 is 1 January 1970.
    using namespace std::chrono;
    // Starts at 15 October 1582, the first Gregorian day, and covers about 410 years, so 1600 is
    // met as a leap year and 1700, 1800 and 1900 as common ones.
    for (uint32_t j = 2299160; j < 2299160 + 150000; j += 7) {
        // For day number 2451544 this gives 2451544 + 1 - 2440588 = 10957 days after 1 January
        // 1970, which is 1 January 2000.
        year_month_day expected{sys_days{} + days(int64_t(j) + 1 - 2440588)};
        ASSERT_EQ(KApiConvJulianDate(j, &d, &m, &y), 1);
        ASSERT_EQ(int(y), int(expected.year())) << j;
        ASSERT_EQ(m, unsigned(expected.month())) << j;
        ASSERT_EQ(d, unsigned(expected.day())) << j;
    }
    // Before the Gregorian reform the Julian calendar applies: 4 October 1582.
    ASSERT_EQ(KApiConvJulianDate(2299159, &d, &m, &y), 1);
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(4u, 10u, 1582u));

    // 77 is neither a day nor a month, so it shows that a refused day number writes nothing.
    d = m = y = 77;
    EXPECT_EQ(KApiConvJulianDate(0, &d, &m, &y), 0);
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(77u, 77u, 77u));
    EXPECT_EQ(KApiConvJulianDate(2451544, nullptr, &m, &y), 0);
    EXPECT_EQ(KApiConvJulianDate(0xFFFFFFFF, &d, &m, &y), 1);
}

TEST(RecordCodec, RelocatesValuesToOffsetsAndBack)
{
    CMvApi api;
    CTestRecord r(1, 1, 1, 0, "X");
    r.real(1, 2.5).word(2, 7, 3).text(3, "abc").block(4, {1, 2});
    char* rec = r.data();
    // Taken first, because relocation rewrites the value words inside the record itself.
    const std::vector<char> original(rec, rec + r.usedBytes());

    // Three of the four values lie behind the table; the plain word of entry 1 is neither changed
    // nor counted.
    ASSERT_EQ(api.ptrToOff(rec), 3);
    uint32_t word;
    // Entry 2 starts at 44 and its word at 47. Before the call the word was 66 - 44 = 22, counted
    // from the entry; now it is 66, counted from the record.
    std::memcpy(&word, rec + 30 + std::ptrdiff_t{7} * 2 + 3, 4);
    EXPECT_EQ(word, 30u + 4 * 7 + 8) << "the text lies behind the table and the double";
    ASSERT_EQ(api.offToPtr(rec), 3);
    EXPECT_EQ(std::vector<char>(rec, rec + r.usedBytes()), original);
    EXPECT_EQ(api.ptrToOff(nullptr), 0);
}

TEST(RecordCodec, RelocationStopsAtValuesOutsideTheRecordBuffer)
{
    CMvApi api; // record buffers of 4096 bytes
    // The memory is twice the size that the api assumes, so values can be placed across the 4096
    // limit and still lie in real storage.
    CTestRecord r(1, 1, 1, 0, "X", 8192);
    r.real(1, 1.0);
    char* rec = r.data();
    // Move the double to 4 bytes before the end of the buffer.
    std::memcpy(rec + 4092, rec + 37, 8);
    // The word counts from the entry at 30. The double would end at 4092 + 8 = 4100, past 4096.
    uint32_t word = uint32_t(4092 - 30);
    std::memcpy(rec + 33, &word, 4);
    EXPECT_EQ(api.ptrToOff(rec), 0);
    // Moved to 8 bytes before the end it still fits.
    std::memmove(rec + 4088, rec + 4092, 8);
    // Here the double ends at exactly 4096, which is the last position accepted.
    word = uint32_t(4088 - 30);
    std::memcpy(rec + 33, &word, 4);
    EXPECT_EQ(api.ptrToOff(rec), 1);
    EXPECT_EQ(api.offToPtr(rec), 1);
    EXPECT_EQ(KApiFieldToDouble(rec + 30), 1.0);

    // An offset past the buffer is refused on the way back as well.
    word = 5000;
    std::memcpy(rec + 33, &word, 4);
    EXPECT_EQ(api.offToPtr(rec), 0);
    // So is a field table that would run past the buffer.
    uint32_t count = 600;
    // 600 entries would end at 30 + 7 * 600 = 4230, beyond the 4096 bytes.
    std::memcpy(rec + 6, &count, 4);
    EXPECT_EQ(api.ptrToOff(rec), 0);
}
