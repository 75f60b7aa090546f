// The record conversions: the order's price and reference fields by order
// type, text cuts, the profile name trimmed as UTF-16 text, collision-free
// position keys, balance changes, the rounding rules and the host records.
#include <gtest/gtest.h>

#include <cstring>

#include "broker/Ostrapi/Conversions.h"

using namespace ostrapi;

TEST(OstrapiConversions, OrderPriceAndReferenceByType)
{
    struct Case {
        std::int32_t Type;
        double Stop, Limit, Field29;
        float Price;
        std::uint32_t Ref, Value4;
    };
    const Case cases[] = {{2, 1.25, 1.5, 0, 1.25f, 0, 0},
                          {1, 1.25, 1.5, 0, 1.5f, 0, 0},
                          {9, 0, 0, 2.5, 0.0f, 2, 2},
                          {1, 0, 0, 2.5, 0.0f, 2, 0},
                          {9, 0, 0, 3.5, 0.0f, 4, 4}};
    for (const Case& c : cases) {
        kolapi::TFlatOrder7 s{};
        std::memset(&s, 0, sizeof s);
        s.F2 = 2;
        s.F3 = 77;
        s.F6 = c.Type;
        s.F8 = 6;
        s.F13 = c.Stop;
        s.F14 = c.Limit;
        s.F29 = c.Field29;
        s.F32 = 0x0102030405060708;
        zd::ZdIOrder t{};
        KolapiOrder7ToZdIOrder(s, t);
        EXPECT_EQ(+t.OrderId, 77u);
        EXPECT_EQ(+t.Side, 2);
        EXPECT_EQ(+t.InstrumentId, 6u);
        EXPECT_FLOAT_EQ(+t.Price, c.Price) << c.Type;
        EXPECT_EQ(+t.OrderRef, c.Ref) << c.Type;
        EXPECT_EQ(+t.OrderValue4, c.Value4) << c.Type;
        std::int64_t version;
        std::memcpy(&version, reinterpret_cast<const std::uint8_t*>(&t) + 98, 8);
        EXPECT_EQ(version, 0x0102030405060708);
    }
}

TEST(OstrapiConversions, CurrencyNameIsCutToItsField)
{
    kolapi::TFlatCurrency s{};
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < 33; ++i)
        s.F9[i] = static_cast<char16_t>(u'A' + (i % 26));
    s.F6 = 1.5;
    zd::ZdICurrency t{};
    KolapiCurrencyToZd(s, t);
    EXPECT_EQ(t.CurrencyName.Str().size(), 32u);
    EXPECT_EQ(t.CurrencyName.At(31), u'A' + 5);
    EXPECT_EQ(+t.HaveAllCR, 0);
    float f;
    std::memcpy(&f, reinterpret_cast<const std::uint8_t*>(&t) + 29, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);
}

TEST(OstrapiConversions, ProfileNameTrimmedAsUtf16)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"  EUR  ", u"EUR"},
        {u"\tGBP\r\n", u"GBP"},
        {u"  ", u""},
        // Characters outside any 8-bit code page survive the trim.
        {u" \u20AC\u0416 ", u"\u20AC\u0416"}};
    for (const auto& [in, out] : cases) {
        kolapi::TFlatProfile p{};
        std::memset(&p, 0, sizeof p);
        std::copy(in.begin(), in.end(), p.F3);
        zd::ZdIProfileRecord t{};
        KolapiProfileToZd(p, t);
        EXPECT_EQ(t.Name.Str(), out);
    }
}

TEST(OstrapiConversions, PositionKeysNeverCollide)
{
    TPositionKeys keys;
    // Under the old formula both pairs gave 300.
    const std::int32_t a = keys.KeyOf(300, 0), b = keys.KeyOf(44, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(keys.KeyOf(300, 0), a);
    EXPECT_NE(keys.KeyOf(30001, 2), keys.KeyOf(713, 0));

    kolapi::TFlatPosition5 p5{};
    std::memset(&p5, 0, sizeof p5);
    p5.F1 = 1;
    p5.F4 = 44;
    zd::ZdIPositionRecord t{};
    KolapiPosition5ToZd(p5, keys, t);
    EXPECT_EQ(+t.PositionId, b);
    EXPECT_EQ(+t.AccountId, 1);
    EXPECT_EQ(+t.InstrumentId, 44);
}

TEST(OstrapiConversions, BalanceChangeBecomesACashPosition)
{
    TPositionKeys keys;
    kolapi::TFlatBalanceChanged e{17, 100.5, -3.25, 9};
    zd::ZdIPositionRecord t{};
    KolapiBalanceToZd(e, 4, 5, 6, keys, t);
    EXPECT_EQ(+t.AccountId, 4);
    EXPECT_EQ(+t.OwnerId, 5);
    EXPECT_EQ(+t.UserId, 6);
    EXPECT_EQ(+t.InstrumentId, 17);
    EXPECT_EQ(+t.CashFlag, 1);
    EXPECT_DOUBLE_EQ(+t.Amount, 100.5);
    EXPECT_DOUBLE_EQ(+t.ValueTerm, -3.25);
    EXPECT_DOUBLE_EQ(+t.Margin, 0);
    EXPECT_EQ(+t.Carried72, 0);
    EXPECT_EQ(+t.Version, 9);
    for (std::uint8_t b : t.NotRead20)
        EXPECT_EQ(b, 0);
}

TEST(OstrapiConversions, RoundingRules)
{
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    const std::pair<double, std::int32_t> lots[] = {{1000.25, 1001}, {1000.0, 1000}, {-1.0, -1}};
    for (const auto& [in, out] : lots)
        EXPECT_EQ(LotCeiling(in), out) << in;
    EXPECT_NEAR(RoundToDecimals(1.234567, 4), 1.2346, 1e-12);
    EXPECT_NEAR(RoundToDecimals(1.23444, 4), 1.2344, 1e-12);
    EXPECT_DOUBLE_EQ(UnixMsToDateTime(0), 25569.0);
    EXPECT_EQ(DateTimeToUnixMs(25570.0), 86400000);
}

TEST(OstrapiConversions, HostRecords)
{
    kolapi::TFlatQuote q{6, 1.2345, 1.2347, 86400000};
    OstrapiQuote hq{};
    HostQuote(q, u"EUR/USD plus a long tail", 100, hq);
    EXPECT_EQ(std::string(hq.SymbolName, 16), "EUR/USD plus a l");
    EXPECT_DOUBLE_EQ(+hq.FirstPrice, 123.45);
    EXPECT_DOUBLE_EQ(+hq.QuoteTime, 25570.0);

    kolapi::TFlatRfq3 r{};
    std::memset(&r, 0, sizeof r);
    r.F1 = 5;
    r.F9[0] = u'B';
    r.F12 = 1.1;
    r.F13 = 1.2;
    OstrapiRfq hr{};
    HostRfq(r, hr);
    EXPECT_EQ(+hr.RfqId, 5);
    EXPECT_EQ(hr.Operation[0], 'B');
    EXPECT_DOUBLE_EQ(+hr.Bid, 1.1); // not multiplied
    EXPECT_DOUBLE_EQ(+hr.IssueDate, 25569.0);
}
