// The object model: registry, wire forms of values and arrays, and the
// errors of the readers with the stream position they leave.
#include <gtest/gtest.h>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/rif/RifAccessors.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

using namespace kolapi;
using kolapi::test::FieldHex;
using kolapi::test::FromHex;
using kolapi::test::FullHex;
using kolapi::test::Hex;

namespace {

std::unique_ptr<TRifTypeWrapper> ReadHex(const std::string& hex, TRifMemoryStream& s)
{
    auto b = FromHex(hex);
    s.LoadFrom(b.data(), b.size());
    return std::unique_ptr<TRifTypeWrapper>(RifStreamReader::ReadObject(s));
}

std::string ReadError(const std::string& hex, std::uint64_t* position = nullptr)
{
    TRifMemoryStream s;
    try {
        ReadHex(hex, s);
    } catch (const ERifReadException& e) {
        if (position)
            *position = s.Position();
        return e.what();
    }
    return "";
}

TEST(RifRegistry, AnswersTheRegisteredClasses)
{
    const std::pair<std::int32_t, const char*> known[] = {{1, "TRifBoolean"},
                                                          {2, "TRifByte"},
                                                          {8, "TRifDouble"},
                                                          {9, "TRifString"},
                                                          {13, "TRifRuntimeError"},
                                                          {101, "TRifBusinessError"},
                                                          {-9, "TRifStringArray"},
                                                          {-10, "TRifObjectArray"},
                                                          {-175, "TRifObjectArray"},
                                                          {-226, "TRifOrder7Array"},
                                                          {226, "TRifOrder7"},
                                                          {103, "TRifPosition"},
                                                          {243, "TRifAccountDataChanged6"},
                                                          {-5, "TRifIntegerArray"},
                                                          {-243, "TRifAccountDataChanged6Array"}};
    for (auto [id, name] : known) {
        const RifClass* c = FindRifClassByTypeId(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_STREQ(c->Name, name) << id;
    }
    for (std::int32_t id : {0, 10, 11, 12, 14, 102, 147, 148, 175, 185, 186, 244, -147, -185, -11, -101})
        EXPECT_EQ(FindRifClassByTypeId(id), nullptr) << id;
    int records = 0, arrays = 0;
    for (std::int32_t id = -300; id <= 300; ++id) {
        if (id >= 100 && FindRifUserClassByTypeId(id))
            ++records;
        if (id <= -100 && FindRifUserClassByTypeId(id))
            ++arrays;
    }
    EXPECT_EQ(records, 103);
    EXPECT_EQ(arrays, 104);
}

TEST(RifObjects, WireForms)
{
    TRifIntegerArray ints;
    TRifIntegerArray ints12;
    ints12.AddValue(1);
    ints12.AddValue(2);
    TRifStringArray oneAbsent;
    oneAbsent.Add(nullptr);
    TRifByteArray bytes;
    bytes.AddValue(0xAB);
    const std::pair<std::string, std::string> cases[] = {
        {FullHex(TRifBusinessError(7)), "00 00 00 65 00 00 00 01 00 00 00 07"},
        {FullHex(ints), "FF FF FF FB 00 00 00 00"},
        {FullHex(ints12), "FF FF FF FB 00 00 00 02 00 00 00 01 00 00 00 02"},
        {FullHex(oneAbsent), "FF FF FF F7 00 00 00 01 00 00 00 00"},
        {FullHex(TRifInteger(7)), "00 00 00 05 00 00 00 07"},
        {FieldHex(TRifInteger(7)), "00 00 00 07"},
        {FullHex(bytes), "FF FF FF FE 00 00 00 01 AB"},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(RifObjects, AbsentArrayElementReadsBackAbsent)
{
    TRifMemoryStream s;
    auto o = ReadHex("FF FF FF F7 00 00 00 01 00 00 00 00", s);
    auto* a = RifCast<TRifStringArray>(o.get());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetCount(), 1);
    EXPECT_EQ(a->GetItem(0), nullptr);
}

TEST(RifObjects, ReaderErrorsAndPositions)
{
    // An account field that meets an Account2 reads the Account2 whole first.
    TRifAccount2 account2;
    TRifAccountDetails holder; // field 1 is declared TRifAccount
    TRifMemoryStream body;
    RifStreamWriter::WriteInteger(body, TRifAccountDetails::TypeId);
    RifStreamWriter::WriteInteger(body, 1);
    account2.Serialize(body);
    const std::uint64_t afterAccount2 = body.Size();
    std::uint64_t pos = 0;
    ASSERT_EQ(holder.ClassType().Fields[0].Class, &RifClass_TRifAccount);
    EXPECT_EQ(ReadError(Hex(body), &pos), "Incompatible type in stream when reading TRifAccount");
    EXPECT_EQ(pos, afterAccount2);

    // A position list whose second element is a ticket.
    TRifMemoryStream list;
    RifStreamWriter::WriteInteger(list, -103);
    RifStreamWriter::WriteInteger(list, 2);
    TRifPosition().Serialize(list);
    TRifTicket().Serialize(list);
    EXPECT_EQ(ReadError(Hex(list), &pos),
              "Array element type is incompatible: RequiredElementTypeId=103 ReceivedElementTypeId=156");
    EXPECT_EQ(pos, list.Size());

    EXPECT_EQ(ReadError("FF FF FF F9 FF FF FF FF 00 00", &pos), "Array length is less then zero");
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(ReadError("FF FF FF F6 FF FF FF FF"), "Array length is less then zero");
    EXPECT_EQ(ReadError("FF FF FF 1E FF FF FF FF"), "Array length is less then zero");
    // A record read where an Order7 list is declared: the Order8 is refused.
    TRifMemoryStream mixed;
    RifStreamWriter::WriteInteger(mixed, -226);
    RifStreamWriter::WriteInteger(mixed, 1);
    TRifOrder8().Serialize(mixed);
    EXPECT_EQ(ReadError(Hex(mixed)),
              "Array element type is incompatible: RequiredElementTypeId=226 ReceivedElementTypeId=242");
}

TEST(RifObjects, VersionIsIgnoredAndAbsentStringsReadEmpty)
{
    TRifExpireRec fresh; // 1 integer; 2-3 string; 4 long
    ASSERT_NE(fresh.Field(2), nullptr);
    EXPECT_EQ(RifStringValue(fresh.Field(2)), u"");
    TRifMemoryStream s;
    auto o = ReadHex(
        "00 00 00 71 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00 09 00 00 00 01 00 5A "
        "00 00 00 00 00 00 00 05",
        s);
    auto* r = RifCast<TRifExpireRec>(o.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RifIntegerValue(r->Field(1)), 4);
    EXPECT_EQ(r->Field(2), nullptr);
    EXPECT_EQ(RifStringValue(r->Field(2)), u"");
    EXPECT_EQ(RifStringValue(r->Field(3)), u"Z");
    EXPECT_EQ(RifLongValue(r->Field(4)), 5);
    EXPECT_EQ(s.Position(), s.Size());
}

TEST(RifObjects, UnknownIdLeavesTheBodyUnread)
{
    TRifMemoryStream s;
    // 148 (an offset-quote packet) is not registered: none, body left.
    auto o = ReadHex("00 00 00 94 00 00 00 01 00 00 00 00", s);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(s.Position(), 4u);
    // Yet the unregistered classes can be written.
    TRifOffsetQuotePacket packet;
    EXPECT_EQ(FullHex(packet).substr(0, 23), "00 00 00 94 00 00 00 01");
    TRifWeekWorkingHours week;
    std::string hex = FullHex(week);
    EXPECT_NE(hex.find("FF FF FF 47 00 00 00 00"), std::string::npos);
}

TEST(RifObjects, ObjectArraysMixClassesAndSurviveUnregisteredIds)
{
    TRifMemoryStream s;
    auto o = ReadHex("FF FF FF 51 00 00 00 03 00 00 00 05 00 00 00 2A 00 00 00 00 00 00 00 09 00 00 00 01 00 42", s);
    auto* a = RifCast<TRifObjectArray>(o.get());
    ASSERT_NE(a, nullptr); // -175 is an object array
    ASSERT_EQ(a->GetCount(), 3);
    EXPECT_EQ(RifIntegerValue(a->GetItem(0)), 42);
    EXPECT_EQ(a->GetItem(1), nullptr);
    EXPECT_EQ(RifStringValue(a->GetItem(2)), u"B");
    // Written back as -10, each element with its id.
    EXPECT_EQ(FullHex(*a), "FF FF FF F6 00 00 00 03 00 00 00 05 00 00 00 2A 00 00 00 00 00 00 00 09 00 00 00 01 00 42");
}

TEST(RifObjects, ErrorObjects)
{
    TRifRuntimeError e;
    e.Message = u"m";
    e.Stack = u"st";
    TRifMemoryStream s;
    auto o = ReadHex(FullHex(e), s);
    auto* r = RifCast<TRifRuntimeError>(o.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Message, u"m");
    EXPECT_EQ(r->Stack, u"st");
    o = ReadHex("00 00 00 0D 00 00 00 00 00 00 00 00", s);
    r = RifCast<TRifRuntimeError>(o.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Message, u"");
    o = ReadHex("00 00 00 65 00 00 00 01 00 00 00 11", s);
    auto* b = RifCast<TRifBusinessError>(o.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetCode(), 17);
    EXPECT_TRUE(b->Is(RifClass_TRifUserError));
    b->SetField(1, nullptr);
    EXPECT_EQ(b->GetCode(), 0);
}

TEST(RifAccessors, SideAndFixedBuffers)
{
    const std::pair<const char16_t*, int> sides[] = {{u"B", 1}, {u"S", 2}, {u"b", 0}, {u"BS", 0}, {u"", 0}};
    for (auto [text, side] : sides) {
        TRifString s(text);
        EXPECT_EQ(RifSideValue(&s), side);
    }
    EXPECT_EQ(RifSideValue(nullptr), 0);
    std::u16string longText(300, u'x');
    longText[255] = u'y';
    std::vector<char16_t> buf(260, u'#');
    CopyWideStrToFixedBuffer(buf.data(), 255, longText);
    EXPECT_EQ(buf[255], u'y');
    EXPECT_EQ(buf[256], u'#'); // nothing past the last index
    CopyWideStrToFixedBuffer(buf.data(), 255, u"AB");
    EXPECT_EQ(buf[0], u'A');
    EXPECT_EQ(buf[1], u'B');
    for (int i = 2; i <= 255; ++i)
        ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(RifFixedText(buf.data(), 256), u"AB");
    std::vector<char16_t> full(256, u'q');
    EXPECT_EQ(RifFixedText(full.data(), 256).size(), 256u);
    EXPECT_EQ(RifIntegerValue(nullptr), 0);
    EXPECT_EQ(RifDoubleValue(nullptr), 0.0);
    EXPECT_FALSE(RifBooleanValue(nullptr));
}

} // namespace

namespace {

TEST(RifObjects, DeepNestingIsRefused)
{
    // An order whose child list holds an order whose child list ... : each
    // level is the order's header and its first 32 fields, then the list.
    auto nestedOrders = [](int depth) {
        TRifMemoryStream s;
        for (int d = 0; d < depth; ++d) {
            RifStreamWriter::WriteInteger(s, -226);
            RifStreamWriter::WriteInteger(s, 1);
            TRifOrder7 o;
            TRifMemoryStream one;
            o.Serialize(one);
            // Everything of the order up to its child list (field 33).
            TRifMemoryStream head;
            head.Write(one.Memory(), 8);
            std::unique_ptr<TRifTypeWrapper> fresh(RifClass_TRifOrder7.Create());
            const RifClass& c = RifClass_TRifOrder7;
            for (int f = 0; c.Fields[f].Number != 33; ++f)
                RifStreamWriter::WriteObject(head,
                                             static_cast<TRifUserTypeWrapper*>(fresh.get())->Field(c.Fields[f].Number));
            s.Write(head.Memory(), head.Size());
        }
        return s;
    };
    TRifMemoryStream deep = nestedOrders(200);
    deep.SetPosition(0);
    try {
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(deep));
        FAIL();
    } catch (const ERifReadException& e) {
        EXPECT_STREQ(e.what(), "Rif objects nested too deeply");
    }
    // A shallow chain is only short of bytes.
    TRifMemoryStream shallow = nestedOrders(5);
    shallow.SetPosition(0);
    try {
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(shallow));
        FAIL();
    } catch (const ERifReadException& e) {
        EXPECT_STREQ(e.what(), "Read range checking failed");
    }
}

} // namespace
