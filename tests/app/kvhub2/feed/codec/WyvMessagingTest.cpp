// The gateway message tables and the field codec: table facts, size prefixes,
// group bounds and the writer's refusals.
#include "app/kvhub2/feed/codec/WyvMessaging.h"

#include <gtest/gtest.h>

#include "tests/support/TestText.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"

using namespace ulmar;
using ulmar::test::thrownText;
using wyv::test::hex;

namespace {

class WyvMessagingTest : public ::testing::Test {
protected:
    void SetUp() override { defs.LoadTables(); }

    int MessageField(const std::string& name)
    {
        int index = -1;
        EXPECT_TRUE(defs.FindMessageByName(name, index)) << name;
        return defs.Messages[index].FieldIndex;
    }
    int FieldIndex(const std::string& name)
    {
        for (std::size_t i = 0; i < defs.Fields.size(); ++i)
            if (defs.Fields[i].Name == name)
                return static_cast<int>(i);
        ADD_FAILURE() << name;
        return 0;
    }
    std::vector<std::string> MemberNames(const std::string& message)
    {
        std::vector<std::string> names;
        const auto& field = defs.Fields[MessageField(message)];
        for (int m : defs.Groups[field.GroupIndex].Members)
            names.push_back(defs.Fields[m].Name);
        return names;
    }
    std::string Hex(const TBytes& b) { return hex(b.data(), b.size()); }

    TServices services;
    TWyvMessageDefs defs{services};
};

TEST_F(WyvMessagingTest, TablesHaveTheirSizesAndStartUpChecksPass)
{
    EXPECT_EQ(defs.Fields.size(), 1299u);
    EXPECT_EQ(defs.Groups.size(), 306u);
    EXPECT_EQ(defs.Messages.size(), 253u);
    std::size_t members = 0;
    for (const auto& g : defs.Groups)
        members += g.Members.size();
    EXPECT_EQ(members, 3209u);
    EXPECT_NO_THROW(CheckParserFieldNameLookupOrder());
    EXPECT_NO_THROW(CheckDataTypeStrLookupOrder());

    // Pseudo fields follow the real ones in message order.
    const auto& pseudo = defs.Fields[1046];
    EXPECT_EQ(pseudo.Name, "~~Message_WyvMessage");
    EXPECT_EQ(pseudo.GroupIndex, 53);
    EXPECT_EQ(pseudo.FieldId, -1);
    EXPECT_EQ(pseudo.IsMessage, 1);
    EXPECT_EQ(defs.Messages[0].FieldIndex, 1046);
    EXPECT_EQ(MemberNames("WyvMessage"), std::vector<std::string>{"Address"});
}

TEST_F(WyvMessagingTest, MessageLookupsAndInheritedMembers)
{
    int index = -1;
    EXPECT_FALSE(defs.FindMessageByName("unsubscription", index));
    ASSERT_TRUE(defs.FindMessageByName("UnSubscription", index));
    EXPECT_EQ(defs.Messages[index].TypeId, 10);
    ASSERT_TRUE(defs.FindMessageByTypeId(313, index));
    EXPECT_EQ(defs.Messages[index].Name, "TradeQryResp");
    EXPECT_EQ(MemberNames("TradeQryResp"),
              (std::vector<std::string>{"Address", "TransactionId", "ResultCode", "LastUpdateTime", "PartialResponse",
                                        "Increment", "TimeZoneId", "FullSnapshot", "COS"}));
}

TEST_F(WyvMessagingTest, SharedFieldIdsFindTheFirstInTheWholeTable)
{
    struct Case {
        int id;
        const char* first;
    };
    for (const Case& c : {Case{1092, "LongTradeVolume"}, Case{1091, "LongOrderVolume"},
                          Case{324, "MarketTimeZoneOffset"}, Case{423, "LastQuoted"}}) {
        int index = -1;
        ASSERT_TRUE(defs.FindFieldById(c.id, index));
        EXPECT_EQ(defs.Fields[index].Name, c.first);
    }
}

TEST_F(WyvMessagingTest, SizePrefixesAreWrittenInTheirShortestForm)
{
    TMessageTypeParserGroupField group(services, 0, MessageField("NewsHistoryQryReq"), defs);
    struct Case {
        std::size_t size;
        const char* prefix;
    };
    for (const Case& c : {Case{0, "80"}, Case{5, "85"}, Case{127, "FF"}, Case{128, "00 80"}, Case{300, "01 2C"},
                          Case{32767, "7F FF"}}) {
        TBytes out;
        group.StartWrite(&out);
        group.WriteField(pf::NewsSearchPattern, TBytes(c.size, 'x')); // char*, id 354
        group.FinishWrite();
        const std::size_t prefix = c.size < 128 ? 1 : 2;
        ASSERT_EQ(out.size(), 2 + prefix + c.size);
        EXPECT_EQ(hex(out.data(), 2), "62 01");
        EXPECT_EQ(hex(out.data() + 2, prefix), c.prefix) << c.size;
    }
    TBytes out;
    group.StartWrite(&out);
    EXPECT_EQ(thrownText<EMessageParseError>([&] {
                  group.WriteField(pf::NewsSearchPattern, TBytes(32768, 'x'));
              }).rfind("WriteSize: Size is to large: 32768 Field: \"NewsSearchPattern\" Group Field: ", 0),
              0u);
    EXPECT_TRUE(out.empty());
}

TEST_F(WyvMessagingTest, WriterRefusesWhatTheGroupCannotTake)
{
    TMessageTypeParserGroupField group(services, 0, MessageField("TradeQryResp"), defs);
    TBytes out;
    group.StartWrite(&out);
    EXPECT_EQ(thrownText<EMessageParseError>([&] {
                  group.WriteField(pf::SessionId, TBytes(8));
              }).rfind("WriteField: Could not find Field \"SessionId\" Group Field: \"~~Message_TradeQryResp\"", 0),
              0u);
    EXPECT_EQ(thrownText<EMessageParseError>([&] { group.WriteField(pf::TransactionId, TBytes(3)); })
                  .rfind("WriteFieldSize: Mismatch Value Size.\" Expected Size: 4 Actual Size: 3 Field: "
                         "\"TransactionId\" Group Field:",
                         0),
              0u);
    EXPECT_NE(thrownText<EMessageParseError>([&] {
                  group.WriteField(pf::COS, TBytes(1));
              }).find("WriteField: Field \"COS\" is a Group"),
              std::string::npos);
}

// Reads every field of a group into "pid:start:size" items.
std::string Walk(TMessageTypeParserGroupField& g)
{
    std::string out;
    std::uint8_t type;
    std::uint16_t pid;
    TMessageTypeParserGroupField* nested;
    int start, size, fixed;
    bool repeated;
    while (g.ReadField(type, pid, nested, start, size, fixed, repeated)) {
        out += std::to_string(pid) + ":" + std::to_string(start) + ":" + std::to_string(size) + " ";
        g.SetPosition(start + size);
    }
    return out;
}

TEST_F(WyvMessagingTest, ReaderStaysInsideItsGroup)
{
    TMessageTypeParserGroupField g(services, 0, MessageField("TradeQryResp"), defs);
    g.DeclareField(pf::TransactionId, wyvdtTTransactionId);
    g.DeclareField(pf::Address, wyvdtTAddress);
    // Address "A" (two-byte prefix form), TransactionId 7, then LastPrice (16), a field
    // of the table that the group lacks: skipped by its size.
    const TBytes body = {0x01, 0x00, 0x00, 0x02, 'A', 0, 0x03, 0x00, 7, 0, 0, 0, 0x10, 0x00, 1, 2, 3, 4};
    g.SetData(&body, 0, static_cast<int>(body.size()) - 1);
    EXPECT_EQ(Walk(g), "7:4:2 1:8:4 0:14:4 ");

    // The last value may end exactly on the group's last byte, not one beyond.
    TBytes cut(body.begin(), body.end() - 1);
    g.SetData(&cut, 0, static_cast<int>(cut.size()) - 1);
    const std::string text = thrownText<EMessageParseError>([&] { Walk(g); });
    EXPECT_EQ(text.rfind("Value crosses Field/Element Boundary.  Field/Element EndPos: 16 Group Field: "
                         "\"~~Message_TradeQryResp\"",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" FieldName: LastPrice FieldId: 16"), std::string::npos) << text;

    const TBytes unknown = {0x02, 0x00, 0};
    g.SetData(&unknown, 0, 2);
    EXPECT_EQ(thrownText<EMessageParseError>([&] {
                  Walk(g);
              }).rfind("Could not find FieldId in Message.  FieldId: 2 Group Field:", 0),
              0u);

    const TBytes halfId = {0x01};
    g.SetData(&halfId, 0, 0);
    EXPECT_EQ(thrownText<EMessageParseError>([&] { Walk(g); }).rfind("FieldId crosses Group Boundary. ", 0), 0u);

    const TBytes noSize = {0x01, 0x00};
    g.SetData(&noSize, 0, 1);
    EXPECT_EQ(thrownText<EMessageParseError>([&] { Walk(g); }).rfind("FieldSize crosses Group Boundary. ", 0), 0u);
}

TEST_F(WyvMessagingTest, MemberOfTheGroupWinsASharedFieldId)
{
    // EquityPropertiesItem lists LastQuoted (423), WarrantPropertiesItem LastActive (423).
    TMessageTypeParserGroupField equity(services, 0, FieldIndex("EquityPropertiesQryData"), defs);
    equity.DeclareField(pf::LastQuoted, wyvdtTTime);
    std::uint16_t pid = 99;
    ASSERT_TRUE(equity.LookupParserFieldId(423, pid));
    EXPECT_EQ(pid, pf::LastQuoted);
    EXPECT_FALSE(equity.LookupParserFieldId(313, pid)); // BestBidPrice

    TMessageTypeParserGroupField warrant(services, 0, FieldIndex("WarrantPropertiesQryData"), defs);
    warrant.DeclareField(pf::LastQuoted, wyvdtTTime); // not a member here: logged, nothing declared
    ASSERT_TRUE(warrant.LookupParserFieldId(423, pid));
    EXPECT_EQ(pid, 0);
    const TBytes body = {0xA7, 0x01, 1, 2, 3, 4};
    warrant.SetData(&body, 0, 5);
    std::uint8_t type;
    TMessageTypeParserGroupField* nested;
    int start, size, fixed;
    bool repeated;
    ASSERT_TRUE(warrant.ReadField(type, pid, nested, start, size, fixed, repeated));
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(size, 4);
}

TEST_F(WyvMessagingTest, DeclarationsThatMissAreLogged)
{
    TMessageTypeParserGroupField g(services, 0, MessageField("TradeQryResp"), defs);
    EXPECT_EQ(g.DeclareField(pf::TransactionId, wyvdtTBool), nullptr);
    EXPECT_EQ(g.DeclareField(pf::SessionId, wyvdtTSessionId), nullptr);
    EXPECT_NE(g.DeclareField(pf::COS, wyvdtGroup), nullptr);
    const auto log = services.TakeLog();
    // A mismatch is logged and then treated as a missing member.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Text,
              "WyvMsg: DataType in field declaration does not match definition.  FieldName: \"TransactionId\"");
    EXPECT_EQ(log[1].Text, "WyvMsg: Definition for FieldName \"TransactionId not found.  Not Declared");
    EXPECT_EQ(log[2].Text, "WyvMsg: Definition for FieldName \"SessionId not found.  Not Declared");
    EXPECT_EQ(log[2].MessageType, lmtError);
}

TEST_F(WyvMessagingTest, ChecksumOfZeroIsStoredAsOne)
{
    TBytes m = {0x99, 0, 12, 0, 0x02, 0x05, 0x00, 0x05, 0, 0, 0, 0};
    EXPECT_EQ(WyvChecksum(m.data(), m.size()), 1);
    m[8] = 0x10;
    EXPECT_EQ(WyvChecksum(m.data(), m.size()), 0x10);
}

TEST(EMessageParseErrorTest, FullTextNamesTheMessageOnceSet)
{
    EMessageParseError e("Invalid thing");
    EXPECT_EQ(e.FullText(), "Invalid thing");
    e.SetMessageName("SecurityQryResp");
    EXPECT_EQ(e.FullText(), "Invalid thing Message: \"SecurityQryResp\" ");
}

} // namespace
