// The values kvhost prints: each kind of VARIANT as one text, currencies with
// their four decimals and their sign, also between -1 and 0.
#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "tools/kvhost/TablePrinter.h"

namespace {

com::VARIANT cy(std::int64_t n)
{
    com::VARIANT v{};
    v.vt = com::VT_CY;
    v.cyVal.int64 = n;
    return v;
}

TEST(KvhostVariantText, CurrenciesKeepTheirSignAndFourDecimals)
{
    const struct {
        std::int64_t Cy;
        const char* Text;
    } cases[] = {{0, "0.0000"},   {12345, "1.2345"},   {-12345, "-1.2345"}, {-5000, "-0.5000"},
                 {-1, "-0.0001"}, {451000, "45.1000"}, {-10000, "-1.0000"}, {INT64_MIN + 1, "-922337203685477.5807"}};
    for (const auto& c : cases)
        EXPECT_EQ(kvhost::VariantText(cy(c.Cy)), c.Text) << c.Cy;
}

TEST(KvhostVariantText, OtherKindsReadAsTheirValues)
{
    // A value the item does not hold: empty.
    com::VARIANT v{};
    EXPECT_EQ(kvhost::VariantText(v), "");
    v.vt = com::VT_NULL;
    EXPECT_EQ(kvhost::VariantText(v), "");
    // A date as its calendar day, with the time of day when it has one.
    v.vt = com::VT_DATE;
    v.date = 46384.0;
    EXPECT_EQ(kvhost::VariantText(v), "2026-12-28");
    v.date = 46384.5;
    EXPECT_EQ(kvhost::VariantText(v), "2026-12-28 12:00:00");
    v.vt = com::VT_I4;
    v.lVal = -42;
    EXPECT_EQ(kvhost::VariantText(v), "-42");
    v.vt = com::VT_BOOL;
    v.boolVal = com::VARIANT_TRUE;
    EXPECT_EQ(kvhost::VariantText(v), "true");
    v.vt = com::VT_BSTR;
    v.bstrVal = com::bstrFrom(u"ACC1");
    EXPECT_EQ(kvhost::VariantText(v), "ACC1");
    com::SysFreeString(v.bstrVal);
    v.vt = com::VT_UNKNOWN;
    EXPECT_EQ(kvhost::VariantText(v), "(type 13)");
}

// States and kinds by their names in kvhub2's type library; a value it lacks
// as its number.
TEST(KvhostVariantText, EnumerationValuesReadByTheirNames)
{
    const struct {
        const char* Enumeration;
        long Value;
        const char* Text;
    } cases[] = {
        {"kvDataStatus", kvtlb::kvDataStatus_NotSynchronised, "NotSynchronised"},
        {"kvDataStatus", kvtlb::kvDataStatus_Synchronised, "Synchronised"},
        {"kvConnectState", kvtlb::kvConnectState_WaitLogin, "WaitLogin"},
        {"kvConnectState", kvtlb::kvConnectState_Connected, "Connected"},
        {"kvLogMsgType", 1, "Info"},
        {"kvOrderStatus", 0, "New"},
        {"kvDataStatus", 42, "42"},
        {"kvNoSuchEnumeration", 1, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvhost::EnumText(c.Enumeration, c.Value), c.Text) << c.Enumeration << " " << c.Value;
}

} // namespace
