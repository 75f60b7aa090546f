// The text and XML forms of records.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "ticker/RecordPrinter.h"

using namespace wyv::ticker;
using wyv::ticker::test::CTestRecord;

namespace {

// Returns exactly the printed characters, or "<failed:" followed by whatever text was written
// before the failure. Tests therefore recognise a failure by its first eight characters. The 0xEE
// filler makes bytes that the printer did not write stand out.
std::string print(PrintForm form, const char* record, int capacity = 4096, uint32_t bufferSize = 4096)
{
    std::string out(size_t(capacity), '\xEE');
    int n = printRecord(form, record, out.data(), capacity, bufferSize);
    return n > 0 ? std::string(out.data(), size_t(n)) : "<failed:" + std::string(out.c_str()) + ">";
}

uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

uint32_t frac(unsigned code, uint32_t numerator) { return code << 26 | numerator; }

} // namespace

TEST(RecordPrinter, PrintsTheExampleRecordInBothForms)
{
    // The printed field count is 2 although one entry was added, because the symbol is printed as
    // a field of its own with id 0 and type 11. The price is 1025 / 100 = 10.25.
    CTestRecord r(1, 2, 12, 0, "ABC");
    r.word(2, 12, frac(2, 1025));
    EXPECT_EQ(print(PrintForm::Text, r.data()), "<01.02.012.000.2>{0.11}ABC{2.12}10.25");
    EXPECT_EQ(print(PrintForm::Xml, r.data()),
              "<kapi_msg msg=\"1\" sec=\"2\" mkt=\"12\" fields=\"2\"><fld id=\"symbol\" type=\"11\">ABC</fld>"
              "<fld id=\"2\" type=\"12\">10.25</fld></kapi_msg>");

    // An empty symbol still takes its place as a field, so the count is 1 and not 0.
    CTestRecord empty(4, 7, 7, 0, "");
    EXPECT_EQ(print(PrintForm::Text, empty.data()), "<04.07.007.000.1>{0.11}");
    EXPECT_EQ(print(PrintForm::Xml, empty.data()),
              "<kapi_msg msg=\"4\" sec=\"7\" mkt=\"7\" fields=\"1\"><fld id=\"symbol\" type=\"11\"></fld></kapi_msg>");
}

TEST(RecordPrinter, FormatsEachValueType)
{
    // One value with its expected text in each form; a null text marks a value whose length alone
    // is checked.
    struct Case {
        const char* name = nullptr;
        CTestRecord record;
        const char* text = nullptr;
        const char* xml = nullptr;
    };
    // Builds a record with the symbol "S" and the single entry that the callback adds. It can be
    // returned by value because the layout is computed again on each call of data().
    auto one = [](auto&& add) {
        CTestRecord r(1, 1, 1, 0, "S");
        add(r);
        return r;
    };
    // The two forms differ in one case here: a type 2 byte prints as lowercase hex in text and
    // uppercase in XML, while blocks are uppercase in both. A type 1 character that cannot be
    // printed falls back to two hex digits.
    Case cases[] = {
        {"printable char", one([](CTestRecord& r) { r.word(1, 1, 0x41); }), "A", "A"},
        {"control char", one([](CTestRecord& r) { r.word(1, 1, 0x07); }), "07", "07"},
        {"byte", one([](CTestRecord& r) { r.word(1, 2, 0xAB); }), "ab", "AB"},
        {"short", one([](CTestRecord& r) { r.word(1, 3, 0xFFFF); }), "-1", "-1"},
        {"word", one([](CTestRecord& r) { r.word(1, 4, 0xFFFF); }), "65535", "65535"},
        {"int", one([](CTestRecord& r) { r.word(1, 5, uint32_t(-42)); }), "-42", "-42"},
        {"uint", one([](CTestRecord& r) { r.word(1, 6, 4000000000u); }), "4000000000", "4000000000"},
        {"long", one([](CTestRecord& r) { r.word(1, 7, uint32_t(-7)); }), "-7", "-7"},
        {"ulong", one([](CTestRecord& r) { r.word(1, 8, 0x80000000u); }), "2147483648", "2147483648"},
        {"float", one([](CTestRecord& r) { r.word(1, 9, floatBits(2.5f)); }), "2.5", "2.5"},
        {"float whole", one([](CTestRecord& r) { r.word(1, 9, floatBits(3.0f)); }), "3", "3"},
        {"double 4 places", one([](CTestRecord& r) { r.real(1, 1234.5); }), "1234.5", "1234.5"},
        {"double tiny", one([](CTestRecord& r) { r.real(1, 1e-9); }), "0", "0"},
        {"double negative", one([](CTestRecord& r) { r.real(1, -0.125); }), "-0.125", "-0.125"},
        {"double large", one([](CTestRecord& r) { r.real(1, 12345678.9); }), "12345679", "12345679"},
        {"double 1e300", one([](CTestRecord& r) { r.real(1, 1e300); }), nullptr, nullptr},
        {"text", one([](CTestRecord& r) { r.text(29, "Hello"); }), "Hello", "Hello"},
        {"fraction 1/256", one([](CTestRecord& r) { r.word(1, 12, frac(15, 1)); }), "0.00390625", "0.00390625"},
        {"fraction 1/2", one([](CTestRecord& r) { r.word(1, 12, frac(8, 2)); }), "1", "1"},
        {"fraction bad code", one([](CTestRecord& r) { r.word(1, 12, frac(18, 2)); }), "0", "0"},
        {"block", one([](CTestRecord& r) {
             // The block's two length bytes are not part of the value, so three bytes give six hex
             // digits.
             r.block(1, {0x01, 0x0A, 0xFF});
         }),
         "010AFF", "010AFF"},
        {"opaque", one([](CTestRecord& r) { r.word(1, 14, 5); }), "", ""},
    };
    for (Case& c : cases) {
        std::string text = print(PrintForm::Text, c.record.data());
        std::string xml = print(PrintForm::Xml, c.record.data());
        if (!c.text) { // 301 digits: only the length is checked
            // 1e300 has 301 digits before the point, and those past double precision are not worth
            // spelling out.
            EXPECT_EQ(text.size(), std::string("<01.01.001.000.2>{0.11}S{1.10}").size() + 301) << c.name;
            continue;
        }
        // The id and type are read back from the record because the cases do not share them: the
        // text case has the prefix "{29.11}", the others use id 1.
        const std::string prefix = "<01.01.001.000.2>{0.11}S{" + std::to_string(KApiGetFieldId(c.record.entry(0))) +
                                   "." + std::to_string(KApiGetValueType(c.record.entry(0))) + "}";
        EXPECT_EQ(text, prefix + c.text) << c.name;
        // Cutting off the closing tags leaves the end of the opening fld tag as the last '>', and
        // the value follows it. This holds as long as no expected value contains a raw '>'.
        const std::string xmlValue = xml.substr(0, xml.size() - std::strlen("</fld></kapi_msg>"));
        EXPECT_EQ(xmlValue.substr(xmlValue.rfind('>') + 1), c.xml) << c.name;
    }
}

TEST(RecordPrinter, NamesTheSubMarketOnlyWhenItDiffers)
{
    // The centre is shown when it is set and differs from the exchange: 45 under exchange 3
    // appears, 12 under 12 and 0 under 12 do not.
    struct Case {
        uint8_t exchange, centre;
        bool shown;
    } cases[] = {{3, 45, true}, {12, 12, false}, {12, 0, false}};
    for (const Case& c : cases) {
        CTestRecord r(1, 2, c.exchange, c.centre, "X");
        std::string xml = print(PrintForm::Xml, r.data());
        EXPECT_EQ(xml.find("submkt=\"" + std::to_string(c.centre) + "\" ") != std::string::npos, c.shown) << xml;
    }
}

TEST(RecordPrinter, EscapesFeedTextInXmlOnly)
{
    CTestRecord r(1, 1, 1, 0, "A&B");
    // Covers the five characters that XML escapes, and a single type 1 character, which takes
    // another path than a text but needs the same escaping.
    r.text(29, "<b>\"Q\" & 'A'</b>").word(1, 1, '<');
    EXPECT_EQ(print(PrintForm::Text, r.data()), "<01.01.001.000.3>{0.11}A&B{29.11}<b>\"Q\" & 'A'</b>{1.1}<");
    EXPECT_EQ(print(PrintForm::Xml, r.data()),
              "<kapi_msg msg=\"1\" sec=\"1\" mkt=\"1\" fields=\"3\"><fld id=\"symbol\" type=\"11\">A&amp;B</fld>"
              "<fld id=\"29\" type=\"11\">&lt;b&gt;&quot;Q&quot; &amp; &apos;A&apos;&lt;/b&gt;</fld>"
              "<fld id=\"1\" type=\"1\">&lt;</fld></kapi_msg>");
}

TEST(RecordPrinter, FailsWhenTheOutputDoesNotFitAndKeepsWhatDid)
{
    CTestRecord r(1, 2, 12, 0, "ABC");
    r.text(29, std::string(100, 'x'));
    std::string full = print(PrintForm::Text, r.data());
    // The header takes 17 characters, "{0.11}" 6 and the symbol 3, which makes 26; "{29.11}" adds
    // 7 and the value 100, so the full text has 133.
    ASSERT_EQ(full.size(), 26u + 7 + 100);

    char out[256];
    // The filler has to be in place before the first call, since the next check looks for an
    // untouched byte.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(printRecord(PrintForm::Text, r.data(), out, 99, 4096), 0);
    EXPECT_EQ(out[0], '#') << "a capacity below 100 leaves the output untouched";
    EXPECT_EQ(printRecord(PrintForm::Text, nullptr, out, 200, 4096), 0);
    EXPECT_EQ(printRecord(PrintForm::Text, r.data(), nullptr, 200, 4096), 0);

    // A value text needs one byte more than its NUL.
    EXPECT_EQ(printRecord(PrintForm::Text, r.data(), out, int(full.size()) + 1, 4096), 0);
    // 33 is 26 + 7, everything before the value. A text is written whole or not at all, so none of
    // the 100 characters appear at capacity 134, while 135 is enough.
    EXPECT_STREQ(out, full.substr(0, 33).c_str()) << "the header and the field prefix stay";
    EXPECT_EQ(printRecord(PrintForm::Text, r.data(), out, int(full.size()) + 2, 4096), int(full.size()));
    EXPECT_EQ(out, full);

    // Hex pairs of a block need three bytes of room each.
    CTestRecord b(1, 2, 12, 0, "ABC");
    // 40 bytes print as 80 digits after a prefix of 32 characters, 112 in total.
    b.block(1, std::vector<uint8_t>(40, 0xAB));
    std::string hex = print(PrintForm::Text, b.data());
    EXPECT_EQ(printRecord(PrintForm::Text, b.data(), out, int(hex.size()), 4096), 0);
    // Unlike a text, a block is written pair by pair. At capacity 112 there are 110 characters
    // after 39 pairs, and the 2 bytes left are too few for the last pair; one byte more lets it
    // through.
    EXPECT_EQ(std::strlen(out), hex.size() - 2);
    EXPECT_EQ(printRecord(PrintForm::Text, b.data(), out, int(hex.size()) + 1, 4096), int(hex.size()));
}

TEST(RecordPrinter, RefusesValuesOutsideTheRecordBuffer)
{
    CTestRecord r(1, 1, 1, 0, "X");
    // The table ends at 30 + 21 = 51. The text takes 51 to 54, the double 55 to 62 and the block
    // 63 to 67, so 68 bytes are used.
    r.text(29, "abc").real(1, 1.5).block(2, {1, 2, 3});
    char* rec = r.data();
    const size_t used = r.usedBytes();
    // The same record has to print with enough room first, otherwise the failures below would
    // prove nothing about the buffer size.
    ASSERT_NE(print(PrintForm::Text, rec, 4096, uint32_t(used + 8)).substr(0, 8), "<failed:");

    // The record buffer as the host declared it ends before the block's bytes.
    EXPECT_EQ(print(PrintForm::Text, rec, 4096, uint32_t(used - 1)).substr(0, 8), "<failed:");
    // A text without its NUL inside the buffer.
    EXPECT_EQ(print(PrintForm::Text, rec, 4096, 30 + 21 + 3).substr(0, 8), "<failed:");
    // A field count whose table runs past the buffer.
    CTestRecord many(1, 1, 1, 0, "X", 300);
    // The table ends at 30 + 30 * 7 = 240: past the declared 200 bytes, but inside the 300 that
    // are really there.
    for (int i = 0; i < 30; ++i)
        many.word(uint16_t(i), 7, 1);
    EXPECT_EQ(print(PrintForm::Text, many.data(), 4096, 200).substr(0, 8), "<failed:");
    // A value word that points before the record.
    CTestRecord back(1, 1, 1, 0, "X");
    back.text(1, "a");
    char* b = back.data();
    uint32_t word = uint32_t(-100);
    // Changed in the finished record, and printed through b from here on: another call of data()
    // would lay the record out again and restore the word. The entry lies at 30, so -100 points 70
    // bytes before the record.
    std::memcpy(b + 33, &word, 4);
    EXPECT_EQ(print(PrintForm::Text, b).substr(0, 8), "<failed:");
}
