// The symbol record against SymbolItem entries, the combination record's
// legs, the security-type and online-status texts and the market-status
// address.
#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "da/message/CSymbolUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "dom/symbol/SymbolData.h"
#include "sys/message/Address.h"

#include <gtest/gtest.h>

using namespace wyv;

namespace {

// Each test builds real messages through update and reads them back, so the records are checked
// against the wire form and not against hand-made items.
class SymbolDataTest : public ::testing::Test {
protected:
    SymbolDataTest() { mainMessageSetInstance(); }
    // The fields go in while the group is open, and the message is sealed only after closeGroup.
    // The item is reached through the returned message, so a test holds that message while it
    // reads.
    LMessagePtr<CSymbolUpd> update(const std::function<void(CSymbolItem&)>& fill)
    {
        LMessagePtr<CSymbolUpd> m(CSymbolUpd::createFromAddressText("ALLSYMB.EQSM.ASX", 0));
        auto group = m->addSymbolGroup();
        fill(*group);
        group->closeGroup();
        m->seal();
        return m;
    }
    static LSmartPointer<CAddress> at(const char* text) { return LSmartPointer<CAddress>(new CAddress(text)); }
};

// With "ABC.EQ.ASX" given, the code is its first part, ABC, although the item says XYZ. The item's
// market SFE still wins over the ASX in the address.
TEST_F(SymbolDataTest, TheGivenAddressWinsForCodeAndAddressTheItemForTheMarket)
{
    auto m = update([](CSymbolItem& i) {
        i.setSecurityCode("XYZ");
        i.setMarketID("SFE");
        i.setSecurityAddress("XYZ.EQ.SFE");
        i.setUpdSeqNo(9);
    });
    CSymbolData r;
    r.readFromItem(m->getSymbolGroup(), at("ABC.EQ.ASX"));
    EXPECT_EQ(r.Symbol, "ABC");
    EXPECT_EQ(r.Address, "ABC.EQ.ASX");
    EXPECT_EQ(r.MarketID, "SFE");
    // A null address leaves the item's own code and address in force.
    CSymbolData plain;
    plain.readFromItem(m->getSymbolGroup(), LSmartPointer<CAddress>());
    EXPECT_EQ(plain.Symbol, "XYZ");
    EXPECT_EQ(plain.Address, "XYZ.EQ.SFE");

    // An item without a market takes it from the last part of the given address. The record starts
    // as a copy of r, which shows what reading does to values already held.
    auto noMarket = update([](CSymbolItem& i) { i.setSecurityCode("Q"); });
    CSymbolData kept = r;
    kept.readFromItem(noMarket->getSymbolGroup(), at("Q.EQ.ASX"));
    EXPECT_EQ(kept.MarketID, "ASX");
    EXPECT_EQ(kept.SymbolName, r.SymbolName);
    EXPECT_FALSE(kept.UpdSeqNo.present);
    EXPECT_EQ(kept.UpdSeqNo.value, 9u); // the value stays while absent
}

// Both settings of the flag are written and read back, and the market's own code may appear only
// when the flag is true.
TEST_F(SymbolDataTest, WritingOmitsAbsentMembersTheCodeWithoutTheFlagAndListActionZero)
{
    CSymbolData r;
    r.Symbol = "BHP";
    r.MktSpecificSymbolCode = "BHP.AX";
    r.setSecurityType(SECURITY_EQUITY);
    r.UpdSeqNo = {true, 42};
    for (bool flag : {false, true}) {
        auto m = update([&](CSymbolItem& i) { r.writeToItem(LSmartPointer<CSymbolItem>(&i), flag); });
        auto item = m->getSymbolGroup();
        EXPECT_EQ(item->hasMktSpecificSymbolCode(), flag);
        EXPECT_FALSE(item->hasListAction());
        EXPECT_FALSE(item->hasExpiryDate());
        EXPECT_EQ(item->getUpdSeqNo(), 42u);
        CSymbolData back, expected = r;
        back.readFromItem(item, LSmartPointer<CAddress>());
        // A code that was not written reads back empty, so the expected record must lose it too.
        if (!flag)
            expected.MktSpecificSymbolCode.clear();
        // The comparison starts at the first line break, so whatever toString puts on its first
        // line does not count.
        const auto body = [](const CSymbolData& d) { return d.toString().substr(d.toString().find('\n')); };
        EXPECT_EQ(body(back), body(expected)) << flag;
    }
    EXPECT_NE(r.toString().find("Type=EQUITY\n"), std::string::npos);
    EXPECT_NE(r.toString().find("UpdSeqNo=42\n"), std::string::npos);
}

// ZZZ is added twice with the same ratio and side, so the test does not tell which copy is kept.
// AAA is added second yet must come first.
TEST_F(SymbolDataTest, CombinationLegsAreOrderedByAddressAndDuplicatesDropped)
{
    LMessagePtr<CCombinationSymbolUpd> m(CCombinationSymbolUpd::createFromAddressText("ALLSYMB.CBSM.ASX", 0));
    auto item = m->addCombinationSymbolGroup();
    auto group = item->addSymbolGroup();
    group->setSecurityCode("TMC1");
    group->closeGroup();
    auto legs = item->addSymbolLegs();
    for (const char* leg : {"ZZZ.IECO.ASX", "AAA.IECO.ASX", "ZZZ.IECO.ASX"}) {
        auto e = legs->addEntry();
        e->setSecurityAddress(leg);
        e->setLegsRatio(leg[0] == 'A' ? 2 : 1);
        e->setBuyOrSell(leg[0] == 'A');
        e->closeGroup();
    }
    legs->closeGroup();
    item->closeGroup();
    m->seal();
    CCombinationSymbolData r;
    r.readFromItem(m->getCombinationSymbolGroup());
    ASSERT_EQ(r.Legs.size(), 2u);
    EXPECT_EQ(r.Legs.begin()->SecurityAddress, "AAA.IECO.ASX");
    EXPECT_EQ(r.Legs.begin()->LegsRatio, 2);
    // No type was set in the message: reading the combination marks its symbol as one.
    EXPECT_TRUE(r.Symbol.Type.present);
    EXPECT_EQ(r.Symbol.Type.value, SECURITY_COMBINATION);
}

TEST(SymbolTexts, SecurityTypesOnlineStatusesAndTheStatusAddress)
{
    EXPECT_EQ(securityTypeToString(9), "CASHINSTRUMENT");
    // These are the values just outside the named types, 1 to 9.
    for (uint16_t bad : {0, 10})
        EXPECT_EQ(securityTypeToString(bad), "error, unknown TSecurityType");
    EXPECT_STREQ(onlineStatusToString(4), "START_RECOVERY");
    for (uint8_t bad : {0, 6, 255})
        EXPECT_STREQ(onlineStatusToString(bad), "error, unknown OnlineStatus");
    // The prefix must be set before an address is built from it. An empty market still leaves the
    // closing dot.
    setMarketStatusPrefix("WYVCLI");
    EXPECT_EQ(marketStatusAddress("FX"), "WYVCLI.MKTST.FX");
    EXPECT_EQ(marketStatusAddress(""), "WYVCLI.MKTST.");
    EXPECT_EQ(marketStatusPrefix(), "WYVCLI");
}

} // namespace
