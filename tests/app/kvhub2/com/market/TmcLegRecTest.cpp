// The TMC leg record: a cursor over its own copy of a symbol's legs, typed
// members in the type library's values and Values in display texts, and the
// range error of a read outside the legs in both exception-handling modes.
#include "app/kvhub2/com/market/KvTmcLegUnit.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"

using namespace kvcom;

namespace {

// Builds lists of legs in memory, passes them to TKvTmcLegRec::Create and drives the record
// through its COM interface. Next and Prev move the position, and the getters then read the leg at
// that position, so the order of calls within a test matters. Where a getter is called both
// through FailureOf and plainly, the first call gives the error text and the second must return
// S_OK. Both tests release their record at the end; no connection or subscription takes part.
class KvTmcLegRecord : public kvtest::KvObjectFixture {
protected:
    // The two legs differ in every field, so a getter that reads the wrong leg cannot pass by
    // chance. Side 1 of the second leg must come back as Sell.
    static ulmar::TTmcLegs TwoLegs()
    {
        ulmar::TTmcLegs legs(2);
        legs[0].SymbolAndSource = {"BHP", 1};
        legs[0].Ratio = 2;
        legs[0].BuyOrSell = 0;
        legs[1].SymbolAndSource = {"RIO", 3};
        legs[1].Ratio = 5;
        legs[1].BuyOrSell = 1;
        return legs;
    }
    // One helper serves get_BOF, get_EOF, Next and Prev, as they share a signature. The HRESULT is
    // dropped and the flag starts False, so a call that writes nothing counts as False.
    static bool Flag(kvtlb::IKvTmcLegRec* rec, com::HRESULT (kvtlb::IKvRec::*member)(com::VARIANT_BOOL*))
    {
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        (rec->*member)(&b);
        return b == com::VARIANT_TRUE;
    }
};

TEST_F(KvTmcLegRecord, ASymbolWithoutLegsGivesAnEmptyCursorWhoseReadsFail)
{
    kvtlb::IKvTmcLegRec* rec = TKvTmcLegRec::Create(nullptr, {});
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::get_BOF));
    EXPECT_FALSE(Flag(rec, &kvtlb::IKvRec::get_EOF));
    // Next finds no leg and returns False, yet it moves the cursor from before the first leg to
    // past the last, so EOF turns True afterwards.
    EXPECT_FALSE(Flag(rec, &kvtlb::IKvRec::Next));
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::get_EOF));

    // Off: the range error; on: success with Buy, the unknown source, an empty symbol and the ratio untouched.
    kvtlb::kvBuyOrSell side = kvtlb::kvBuyOrSell_Sell;
    EXPECT_EQ(FailureOf([&] { return rec->get_BuyOrSell(&side); }), u"Range check error");
    ASSERT_EQ(rec->get_BuyOrSell(&side), com::S_OK);
    EXPECT_EQ(side, kvtlb::kvBuyOrSell_Buy);
    kvtlb::kvSymbolSourceId source = kvtlb::kvSymbolSourceId_Asx;
    ASSERT_EQ(rec->get_SymbolSourceId(&source), com::S_OK);
    EXPECT_EQ(source, kvtlb::kvSymbolSourceId_Unknown);
    com::BSTR symbol = nullptr;
    ASSERT_EQ(rec->get_Symbol(&symbol), com::S_OK);
    EXPECT_EQ(com::bstrView(symbol), u"");
    com::SysFreeString(symbol);
    // 77 is a marker: a ratio reset to 0 would fail the check, while side and source above start
    // at values other than the expected ones to prove that they are written.
    com::LONG ratio = 77;
    ASSERT_EQ(rec->get_Ratio(&ratio), com::S_OK);
    EXPECT_EQ(ratio, 77);
    com::VARIANT v{};
    EXPECT_EQ(FailureOf([&] { return rec->get_Values(kvtlb::kvField_Ratio, &v); }), u"Range check error");
    rec->Release();
}

TEST_F(KvTmcLegRecord, TwoLegsAreWalkedAndReadInBothForms)
{
    // The owner is held while the record lives.
    kvtest::TKvSink owner;
    const ulmar::TTmcLegs legs = TwoLegs();
    kvtlb::IKvTmcLegRec* rec = TKvTmcLegRec::Create(&owner, legs);
    EXPECT_EQ(owner.Refs, 2u);
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::Next));
    com::BSTR symbol = nullptr;
    rec->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"BHP");
    com::SysFreeString(symbol);
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::Next));
    EXPECT_FALSE(Flag(rec, &kvtlb::IKvRec::Next));
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::get_EOF));
    // The position has gone -1, 0, 1, 2, and Prev takes it back to 1, the RIO leg, which all the
    // reads below rely on.
    EXPECT_TRUE(Flag(rec, &kvtlb::IKvRec::Prev));
    com::LONG index = -1, ratio = 0;
    rec->get_Index(&index);
    EXPECT_EQ(index, 1);

    // The typed members give the type library's values, Values the display texts.
    kvtlb::kvBuyOrSell side{};
    rec->get_BuyOrSell(&side);
    EXPECT_EQ(side, kvtlb::kvBuyOrSell_Sell);
    rec->get_Ratio(&ratio);
    EXPECT_EQ(ratio, 5);
    kvtlb::kvSymbolSourceId source{};
    rec->get_SymbolSourceId(&source);
    EXPECT_EQ(source, SymbolSourceIdToKvOleEnum(ulmar::TSymbolSourceId(3)));
    struct TCase {
        kvtlb::kvField Field;
        com::VARTYPE Vt;
        std::u16string Text;
        com::LONG Number;
    };
    const std::string display = SymbolSourceIdToKvDisplay(ulmar::TSymbolSourceId(3));
    // Ratio stays a number while source and side become texts. A field outside the record gives
    // S_OK with VT_NULL, not an error.
    for (const TCase& c :
         {TCase{kvtlb::kvField_Symbol, com::VT_BSTR, u"RIO", 0},
          TCase{kvtlb::kvField_SymbolSourceId, com::VT_BSTR, com::ansiToWide(display), 0},
          TCase{kvtlb::kvField_Ratio, com::VT_I4, u"", 5}, TCase{kvtlb::kvField_BuyOrSell, com::VT_BSTR, u"Sell", 0},
          TCase{kvtlb::kvField_Last, com::VT_NULL, u"", 0}}) {
        com::VARIANT v{};
        ASSERT_EQ(rec->get_Values(c.Field, &v), com::S_OK);
        ASSERT_EQ(v.vt, c.Vt) << c.Field;
        if (v.vt == com::VT_BSTR) {
            EXPECT_EQ(com::bstrView(v.bstrVal), c.Text) << c.Field;
        }
        if (v.vt == com::VT_I4) {
            EXPECT_EQ(v.lVal, c.Number);
        }
        com::VariantClear(&v);
    }
    com::LONG count = 0;
    rec->get_FieldCount(&count);
    EXPECT_EQ(count, 4);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasValue(kvtlb::kvField_BuyOrSell, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    rec->Release();
    // The record gives back its reference, 2 to 1. The owner is a local object, so the record has
    // to go before the scope ends.
    EXPECT_EQ(owner.Refs, 1u);
}

} // namespace
