// Raw feed messages into ticker records: the three data encodings, the status
// messages, filters, the record capacity and malformed input.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "ticker/FeedDecoder.h"
#include "ticker/RecordPrinter.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using wyv::ticker::test::CTraceCapture;

namespace {

struct Field {
    int id;
    int type;
    long value;
    bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Field& f)
{
    return os << "{" << f.id << "," << f.type << "," << f.value << "}";
}

class FeedDecoder : public ::testing::Test {
protected:
    FeedDecoder() { m_trace.set(CTraceCapture::callback()); }

    int decode(const Bytes& raw, uint32_t capacity = 4096)
    {
        m_record.assign(8192, 0);
        return m_decoder.decode(m_record.data(), raw.data(), raw.size(), capacity);
    }
    const char* record() const { return reinterpret_cast<const char*>(m_record.data()); }
    std::vector<Field> fields() const
    {
        std::vector<Field> out;
        for (const char* f = KApiGetNextField(record(), nullptr); f; f = KApiGetNextField(record(), f))
            out.push_back({KApiGetFieldId(f), KApiGetValueType(f), KApiFieldToLong(f)});
        return out;
    }
    std::string symbol() const
    {
        char s[32];
        KApiGetSymbol(record(), s);
        return s;
    }
    std::string text() const
    {
        char out[4096];
        return printRecord(PrintForm::Text, record(), out, sizeof out, 4096) ? out : "<failed>";
    }

    CFilterTables m_filters;
    CTrace m_trace;
    CDumpWriter m_dump;
    CFeedDecoder m_decoder{m_filters, m_trace, m_dump};
    std::vector<unsigned char> m_record;
};

} // namespace

TEST_F(FeedDecoder, DecodesSevenBitIdsByMessageType)
{
    // 0x82 + u32 is field 2: a price for trades, a plain number for message type 6.
    const Bytes trade = {248, 0xFE, 1, 12, 0x82, 0x01, 0x04, 0x00, 0x08};
    ASSERT_EQ(decode(trade), 37 + 7);
    EXPECT_EQ(KApiGetMessageType(record()), 1);
    EXPECT_EQ(fields(), (std::vector<Field>{{2, 12, 10}}));
    EXPECT_EQ(m_decoder.counters().trades, 1u);

    const Bytes table = {248, uint8_t(~6), 1, 12, 0x82, 0x01, 0x04, 0x00, 0x08};
    ASSERT_GT(decode(table), 0);
    EXPECT_EQ(fields(), (std::vector<Field>{{2, 7, 0x08000401}}));

    // Texts by id (29 for most types, 2 for type 6), bytes for the rest, symbol at 0.
    ASSERT_GT(decode(CDataMessage(k7BitId, 1, 1, 12).symbol("KIVO").text7(29, "news").byte7(2, 200).bytes()), 0);
    EXPECT_EQ(symbol(), "KIVO");
    EXPECT_EQ(text(), "<01.01.012.000.3>{0.11}KIVO{29.11}news{2.7}200");
    ASSERT_GT(decode(CDataMessage(k7BitId, 6, 1, 12).text7(2, "name").byte7(29, 5).long7(7, 0x04000003).bytes()), 0);
    EXPECT_EQ(text(), "<06.01.012.000.4>{0.11}{2.11}name{29.7}5{7.12}0.3");
}

TEST_F(FeedDecoder, DecodesTwelveBitIds)
{
    Bytes m = CDataMessage(k12BitId, 2, 1, 5)
                  .byte12(0xABC, 7)
                  .long12(0x123, 70000)
                  .price12(0x004, fraction(false, 2, 1234))
                  .text12(0x456, "txt")
                  .symbol("SYM")
                  .bytes();
    ASSERT_GT(decode(m), 0);
    EXPECT_EQ(fields(), (std::vector<Field>{{0xABC, 7, 7}, {0x123, 7, 70000}, {4, 12, 12}, {0x456, 11, 0}}));
    EXPECT_EQ(symbol(), "SYM");
    // A high nibble of 0x40 or more ends the message.
    ASSERT_GT(decode(CDataMessage(k12BitId, 2, 1, 5).long12(1, 1).raw({0x40, 1, 2}).long12(2, 2).bytes()), 0);
    EXPECT_EQ(fields().size(), 1u);
}

TEST_F(FeedDecoder, DecodesWideIdsByTypeCode)
{
    struct Case {
        uint8_t code;
        Bytes value;
        int type;
        long asLong;
    } cases[] = {
        {1, {0x41}, 1, 0x41},
        {2, {0xAB}, 2, 0xAB},
        {3, {0xFF, 0xFF}, 3, 65535},
        {4, {0x34, 0x12}, 4, 0x1234},
        {5, {0xFB, 0xFF, 0xFF, 0xFF}, 7, -5},
        {7, {1, 0, 0, 0}, 7, 1},
        {6, {0, 0, 0, 0x80}, 8, -2147483648L},
        {8, {2, 0, 0, 0}, 8, 2},
        {9, {0, 0, 0x20, 0x40}, 9, 2},
        {12, {0x05, 0, 0, 0x84}, 12, 0},
        {14, {9, 0, 0, 0}, 14, 9},
    };
    for (const Case& c : cases) {
        Bytes m = CDataMessage(kWideId, 3, 1, 5).wide(uint8_t(0xF0 | c.code), 0x0102, c.value).wideU32(7, 9, 1).bytes();
        ASSERT_GT(decode(m), 0) << int(c.code);
        EXPECT_EQ(fields(), (std::vector<Field>{{258, c.type, c.asLong}, {9, 7, 1}})) << int(c.code);
    }
    ASSERT_GT(decode(CDataMessage(kWideId, 3, 1, 5).wideDouble(1, -2.5).wideText(2, "t").wideBlock(3, {7, 8}).bytes()),
              0);
    EXPECT_EQ(text(), "<03.01.005.000.4>{0.11}{1.10}-2.5{2.11}t{3.13}0708");
    // Codes 0 and 15 end the message; so does a block of more than 127 bytes.
    for (uint8_t end : {0x00, 0x0F}) {
        ASSERT_GT(decode(CDataMessage(kWideId, 3, 1, 5).wideU32(7, 1, 1).wide(end, 2, {}).wideU32(7, 3, 3).bytes()), 0);
        EXPECT_EQ(fields().size(), 1u);
    }
    ASSERT_GT(decode(CDataMessage(kWideId, 3, 1, 5).wideU32(7, 1, 1).wideBlock(2, Bytes(128, 1)).bytes()), 0);
    EXPECT_EQ(fields().size(), 1u);
}

TEST_F(FeedDecoder, MovesSecurityTypeTwoOntoExchangeThree)
{
    struct Case {
        uint8_t messageType, exchange;
        int outExchange, outCentre;
    } cases[] = {{1, 45, 3, 45}, {10, 45, 45, 0}, {4, 45, 45, 0}, {13, 45, 45, 0}, {2, 126, 3, 126}, {2, 127, 127, 0}};
    for (const Case& c : cases) {
        ASSERT_GT(decode(CDataMessage(k7BitId, c.messageType, 2, c.exchange).byte7(1, 1).bytes()), 0);
        EXPECT_EQ(KApiGetExchangeId(record()), c.outExchange) << int(c.messageType) << "/" << int(c.exchange);
        EXPECT_EQ(KApiGetMarketCenter(record()), c.outCentre);
    }
}

TEST_F(FeedDecoder, KeepsSymbolsOfUpToNineteenCharacters)
{
    const std::string nineteen = "ABCDEFGHIJKLMNOPQRS";
    ASSERT_GT(decode(CDataMessage(kWideId, 1, 1, 1).symbol(nineteen).wideU32(7, 1, 1).bytes()), 0);
    EXPECT_EQ(symbol(), nineteen);
    EXPECT_EQ(fields().size(), 1u);
    // Twenty characters, or an empty symbol, end the record where they stand.
    for (const std::string& bad : {nineteen + "T", std::string()}) {
        ASSERT_GT(decode(CDataMessage(k7BitId, 1, 1, 1).byte7(1, 1).symbol(bad).byte7(3, 3).bytes()), 0);
        EXPECT_EQ(fields(), (std::vector<Field>{{1, 7, 1}}));
        EXPECT_EQ(symbol(), "");
    }
}

TEST_F(FeedDecoder, EndsTheRecordAtMalformedElements)
{
    const Bytes good = CDataMessage(k7BitId, 1, 1, 1).byte7(1, 1).bytes();
    struct Case {
        const char* name;
        Bytes tail;
    } cases[] = {
        {"u32 cut short", {0x83, 1, 2}},
        {"byte cut short", {0x05}},
        {"text without NUL", {29, 'a', 'b'}},
        {"text of 128",
         [] {
             Bytes b{29};
             b.insert(b.end(), 128, 'x');
             b.push_back(0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        Bytes m = good;
        m.insert(m.end(), c.tail.begin(), c.tail.end());
        ASSERT_GT(decode(m), 0) << c.name;
        EXPECT_EQ(fields(), (std::vector<Field>{{1, 7, 1}})) << c.name;
    }
    for (const Bytes& cut : {Bytes{243, 0xFE, 1, 1, 0x07, 0x00}, Bytes{243, 0xFE, 1, 1, 0x0A, 0, 1, 1, 2, 3},
                             Bytes{243, 0xFE, 1, 1, 0x0D, 0, 1, 5, 0, 1, 2}, Bytes{244, 0xFE, 1, 1, 0x10, 1, 2}}) {
        ASSERT_EQ(decode(cut), 37) << "a record without fields";
        EXPECT_EQ(KApiGetFieldCount(record()), 0);
    }
    EXPECT_EQ(decode({248, 0xFE, 1}), 0) << "no header";
    EXPECT_EQ(decode(Bytes(4097, 248)), 0) << "longer than the raw buffer";
}

TEST_F(FeedDecoder, StopsAtTheRecordCapacity)
{
    CDataMessage m(k7BitId, 1, 1, 1);
    for (uint8_t id = 1; id <= 10; ++id)
        m.long7(id, id);
    // With 100 bytes the tenth entry is refused: 7 * 9 + 44 > 100.
    ASSERT_EQ(decode(m.bytes(), 100), 37 + 7 * 9);
    EXPECT_EQ(KApiGetFieldCount(record()), 9);
    EXPECT_EQ(decode(m.bytes(), 36), 0) << "no room even for the header";
}

TEST_F(FeedDecoder, CutsTheFieldCountWhenValuesDoNotFit)
{
    // The table fits 4 entries in 100 bytes, the values behind it do not.
    Bytes m = CDataMessage(kWideId, 1, 1, 1)
                  .wideText(1, "0123456789")
                  .wideText(2, std::string(40, 'y'))
                  .wideU32(7, 3, 3)
                  .wideDouble(4, 1.0)
                  .bytes();
    int size = decode(m, 100);
    ASSERT_GT(size, 0);
    EXPECT_EQ(KApiGetFieldCount(record()), 1) << "every entry left points into the record";
    EXPECT_EQ(size, 37 + 7 * 4 + 11);
    char out[256];
    ASSERT_GT(printRecord(PrintForm::Text, record(), out, sizeof out, 100), 0);
    EXPECT_STREQ(out, "<01.01.001.000.2>{0.11}{1.11}0123456789");
}

TEST_F(FeedDecoder, DropsFieldsAndRecordsByFilter)
{
    m_filters.field[2] = 0;
    Bytes trade = CDataMessage(k7BitId, 1, 1, 12).long7(2, 1).long7(3, 1).wide(0, 0, {}).bytes();
    ASSERT_GT(decode(CDataMessage(kWideId, 1, 1, 12).wideU32(7, 2, 1).wideU32(7, 2000, 1).bytes()), 0);
    EXPECT_EQ(fields(), (std::vector<Field>{{2000, 7, 1}})) << "ids of 1024 and more are always kept";
    ASSERT_EQ(decode(CDataMessage(k7BitId, 1, 1, 12).long7(2, 1).bytes()), 37) << "delivered with no fields";
    m_filters.field[2] = 1;

    struct Case {
        const char* name;
        std::function<void(CFilterTables&)> set;
        Bytes message;
        bool delivered;
    } cases[] = {
        {"message type off", [](CFilterTables& f) { f.message[1] = 0; }, trade, false},
        {"security type off", [](CFilterTables& f) { f.security[1] = 0; }, trade, false},
        {"market off", [](CFilterTables& f) { f.market[12] = 0; }, trade, false},
        {"other market off", [](CFilterTables& f) { f.market[13] = 0; }, trade, true},
        {"news by news flag", [](CFilterTables& f) { f.news[95] = 0; },
         CDataMessage(k7BitId, 10, 0, 95).byte7(1, 1).bytes(), false},
        {"news ignores market", [](CFilterTables& f) { f.market[95] = 0; },
         CDataMessage(k7BitId, 10, 0, 95).byte7(1, 1).bytes(), true},
        {"wide status ignores market", [](CFilterTables& f) { f.market[7] = 0; },
         CDataMessage(kWideId, 4, 7, 7).wideText(29, "x").bytes(), true},
        {"7-bit status needs market", [](CFilterTables& f) { f.market[7] = 0; },
         CDataMessage(k7BitId, 4, 7, 7).byte7(1, 1).bytes(), false},
        {"types beyond the tables pass",
         [](CFilterTables& f) {
             f.message.fill(0);
             f.security.fill(0);
         },
         CDataMessage(k7BitId, 200, 31, 1).byte7(1, 1).bytes(), true},
    };
    for (const Case& c : cases) {
        m_filters = CFilterTables{};
        c.set(m_filters);
        EXPECT_EQ(decode(c.message) > 0, c.delivered) << c.name;
    }
}

TEST_F(FeedDecoder, BuildsDateStatisticsAndErrorRecords)
{
    CTraceCapture::clear();
    ASSERT_EQ(decode(dateMessage(13, 45, 59, 24, 12, 2024)), 30 + 7 * 6);
    EXPECT_EQ(fields(),
              (std::vector<Field>{{22, 7, 24}, {23, 7, 12}, {24, 7, 2024}, {25, 7, 13}, {26, 7, 45}, {27, 7, 59}}));
    EXPECT_EQ(KApiGetMessageType(record()), 4);
    EXPECT_EQ(KApiGetSecurityType(record()), 2);
    EXPECT_NE(CTraceCapture::text().find("Date: 24.12.2024 13:45:59\n"), std::string::npos);

    std::array<uint32_t, 16> words{};
    for (uint32_t i = 0; i < 16; ++i)
        words[i] = 1000 + i;
    ASSERT_EQ(decode(statisticsMessage(words)), 30 + 7 * 16);
    std::vector<Field> expected;
    expected.reserve(16);
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 8, 9, 11, 12, 13, 14, 15}; // 108 is offset 41
    for (int i = 0; i < 16; ++i)
        expected.push_back({100 + i, 7, long(1000 + order[i])});
    EXPECT_EQ(fields(), expected);
    EXPECT_EQ(m_decoder.counters().messages, 0u) << "reset by the statistics";
    EXPECT_NE(CTraceCapture::text().find("Msg: 2  Bytes: 90  Trd: 0 Qt: 0 Rcp: 0: Max: 1004 Drp: 1015\n"),
              std::string::npos);

    // A full-size error message: its text's NUL goes behind the message.
    Bytes error = errorMessage(uint32_t(-3), std::string(4091, 'e'));
    ASSERT_EQ(error.size(), 4096u);
    ASSERT_GT(decode(error, 8192), 0);
    EXPECT_EQ(fields(), (std::vector<Field>{{28, 7, -3}, {29, 11, 0}}));
    char text[4100];
    EXPECT_EQ(KApiFieldToString(KApiGetNextField(record(), KApiGetNextField(record(), nullptr)), text), 4091);
}

TEST_F(FeedDecoder, ResetsCountersOnlyForStatisticsThatPassTheFilters)
{
    decode(CDataMessage(k7BitId, 1, 1, 1).byte7(1, 1).bytes());
    m_filters.security[3] = 0;
    EXPECT_EQ(decode(statisticsMessage({})), 0);
    EXPECT_EQ(m_decoder.counters().messages, 2u);
    EXPECT_EQ(m_decoder.counters().trades, 1u);
    ASSERT_NE(m_decoder.lastStatistics(), nullptr) << "kept for the version text all the same";
}

TEST_F(FeedDecoder, TracesAdminTextWithinTheMessage)
{
    CTraceCapture::clear();
    Bytes admin = adminMessage("hello");
    admin[5] = 200; // claims more text than the message holds
    EXPECT_EQ(decode(admin), 0);
    EXPECT_EQ(CTraceCapture::text(), "Admin: 5 hello\n");
    EXPECT_EQ(decode({77, 1, 2}), 0) << "kinds outside the table give no record";
    EXPECT_EQ(m_decoder.counters().messages, 2u);
}

// The peers' message builders against bytes written out from the message layout,
// so that builder and decoder cannot share a mistake unnoticed.
TEST_F(FeedDecoder, PeerBuildersWriteTheLayoutByteForByte)
{
    const uint32_t price = fraction(true, 2, 1025); // -10.25
    struct Case {
        const char* name;
        Bytes built;
        Bytes golden;
        const char* printed;
    } cases[] = {
        {"7-bit ids",
         CDataMessage(k7BitId, 1, 1, 12).symbol("AB").long7(2, price).byte7(5, 9).text7(29, "n").bytes(),
         {248, 0xFE, 1, 12, 0, 'A', 'B', 0, 0x82, 0x01, 0x04, 0x00, 0x88, 5, 9, 29, 'n', 0},
         "<01.01.012.000.4>{0.11}AB{2.12}-10.25{5.7}9{29.11}n"},
        {"12-bit ids",
         CDataMessage(k12BitId, 2, 1, 5)
             .symbol("S")
             .byte12(0xABC, 7)
             .long12(0x123, 70000)
             .price12(4, price)
             .text12(0x456, "tx")
             .bytes(),
         {244,  0xFD, 1,    5,    0x30, 0x00, 'S',  0,    0x0A, 0xBC, 7,    0x11, 0x23, 0x70,
          0x11, 0x01, 0x00, 0x20, 0x04, 0x01, 0x04, 0x00, 0x88, 0x34, 0x56, 't',  'x',  0},
         "<02.01.005.000.5>{0.11}S{2748.7}7{291.7}70000{4.12}-10.25{1110.11}tx"},
        {"wide ids",
         CDataMessage(kWideId, 3, 1, 5)
             .symbol("W")
             .wideU16(3, 0x0102, 0xFFEE)
             .wideText(0x0203, "t")
             .wideBlock(4, {7, 8})
             .bytes(),
         {243,  0xFC, 1,    5,    11,  0, 0,  'W',  0,    3, 0x01, 0x02, 0xEE,
          0xFF, 11,   0x02, 0x03, 't', 0, 13, 0x00, 0x04, 2, 0,    7,    8},
         "<03.01.005.000.4>{0.11}W{258.3}-18{515.11}t{4.13}0708"},
        {"date",
         dateMessage(13, 14, 15, 1, 2, 2003),
         {1, 13, 0, 0, 0, 14, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xD3, 0x07, 0, 0},
         "<04.02.000.000.7>{0.11}{22.7}1{23.7}2{24.7}2003{25.7}13{26.7}14{27.7}15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.golden) << c.name;
        ASSERT_GT(decode(c.golden), 0) << c.name;
        EXPECT_EQ(text(), c.printed) << c.name;
    }
}
