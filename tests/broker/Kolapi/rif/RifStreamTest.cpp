// The byte level: primitives, strings, the null marker and the range check.
#include <gtest/gtest.h>

#include <functional>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/rif/RifObjects.h"

using namespace kolapi;
using kolapi::test::FromHex;
using kolapi::test::Hex;

namespace {

struct WriteCase {
    const char* name;
    std::function<void(TStream&)> write;
    const char* hex;
};

TEST(RifStream, PrimitivesAreBigEndian)
{
    const WriteCase cases[] = {
        {"integer 1", [](TStream& s) { RifStreamWriter::WriteInteger(s, 1); }, "00 00 00 01"},
        {"integer -1", [](TStream& s) { RifStreamWriter::WriteInteger(s, -1); }, "FF FF FF FF"},
        {"long -2", [](TStream& s) { RifStreamWriter::WriteLong(s, -2); }, "FF FF FF FF FF FF FF FE"},
        {"short", [](TStream& s) { RifStreamWriter::WriteShort(s, 0x1234); }, "12 34"},
        {"char", [](TStream& s) { RifStreamWriter::WriteChar(s, u'\u20AC'); }, "20 AC"},
        {"byte", [](TStream& s) { RifStreamWriter::WriteByte(s, 0xFE); }, "FE"},
        {"true", [](TStream& s) { RifStreamWriter::WriteBoolean(s, true); }, "01"},
        {"false", [](TStream& s) { RifStreamWriter::WriteBoolean(s, false); }, "00"},
        {"double 1.0", [](TStream& s) { RifStreamWriter::WriteDouble(s, 1.0); }, "3F F0 00 00 00 00 00 00"},
        {"float 1.0", [](TStream& s) { RifStreamWriter::WriteFloat(s, 1.0f); }, "3F 80 00 00"},
        {"null", [](TStream& s) { RifStreamWriter::WriteNull(s); }, "00 00 00 00"},
        {"string AB", [](TStream& s) { TRifString(u"AB").Serialize(s); }, "00 00 00 09 00 00 00 02 00 41 00 42"},
        {"empty string", [](TStream& s) { TRifString().Serialize(s); }, "00 00 00 09 00 00 00 00"},
        {"absent string", [](TStream& s) { RifStreamWriter::WriteObject(s, nullptr); }, "00 00 00 00"},
        // U+1F600 counts as two units and travels as its surrogates.
        {"astral", [](TStream& s) { TRifString(u"\U0001F600").Serialize(s); }, "00 00 00 09 00 00 00 02 D8 3D DE 00"},
    };
    for (const auto& c : cases) {
        TRifMemoryStream s;
        c.write(s);
        EXPECT_EQ(Hex(s), c.hex) << c.name;
    }
}

TEST(RifStream, ReadsBackWhatIsWritten)
{
    TRifMemoryStream s;
    RifStreamWriter::WriteInteger(s, -123456);
    RifStreamWriter::WriteLong(s, INT64_MIN + 3);
    RifStreamWriter::WriteShort(s, -2);
    RifStreamWriter::WriteDouble(s, -0.1);
    RifStreamWriter::WriteFloat(s, 3.5f);
    RifStreamWriter::WriteChar(s, u'\uFFFF');
    s.SetPosition(0);
    EXPECT_EQ(RifStreamReader::ReadInteger(s), -123456);
    EXPECT_EQ(RifStreamReader::ReadLong(s), INT64_MIN + 3);
    EXPECT_EQ(RifStreamReader::ReadShort(s), -2);
    EXPECT_EQ(RifStreamReader::ReadDouble(s), -0.1);
    EXPECT_EQ(RifStreamReader::ReadFloat(s), 3.5f);
    EXPECT_EQ(RifStreamReader::ReadChar(s), u'\uFFFF');
    EXPECT_EQ(s.Position(), s.Size());
}

TEST(RifStream, BooleanIsTrueOnlyForOne)
{
    const std::pair<std::uint8_t, bool> cases[] = {{0x01, true}, {0x00, false}, {0x02, false}, {0xFF, false}};
    for (auto [byte, expected] : cases) {
        TRifMemoryStream s(&byte, 1);
        EXPECT_EQ(RifStreamReader::ReadBoolean(s), expected) << int(byte);
    }
}

TEST(RifStream, NegativeStringCountIsAStreamReadError)
{
    auto body = FromHex("FF FF FF FF 00 41");
    TRifMemoryStream s(body.data(), body.size());
    TRifString str;
    try {
        str.Deserialize(s);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "String length is less then zero");
    }
    EXPECT_EQ(s.Position(), 4u); // no unit was read
}

TEST(RifStream, RangeCheckReadsNothingPastTheEnd)
{
    auto body = FromHex("00 00 01");
    TRifMemoryStream s(body.data(), body.size());
    try {
        RifStreamReader::ReadInteger(s);
        FAIL();
    } catch (const ERifReadException& e) {
        EXPECT_STREQ(e.what(), "Read range checking failed");
    }
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_EQ(RifStreamReader::ReadByte(s), 0);
    EXPECT_EQ(RifStreamReader::ReadShort(s), 1);
    EXPECT_EQ(s.Position(), s.Size());
    // A position beyond the size leaves nothing to read.
    s.SetPosition(10);
    EXPECT_THROW(RifStreamReader::ReadByte(s), ERifReadException);
}

TEST(RifStream, LyingStringCountStopsAtTheEnd)
{
    auto body = FromHex("7F FF FF FF 00 41 00 42");
    TRifMemoryStream s(body.data(), body.size());
    TRifString str;
    EXPECT_THROW(str.Deserialize(s), ERifReadException);
    EXPECT_EQ(s.Position(), s.Size());
}

} // namespace
