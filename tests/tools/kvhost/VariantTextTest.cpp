// The values kvhost prints: each kind of VARIANT as one text, currencies and
// doubles alike as decimals of three places or more, whole ones too,
// keeping their sign also between -1 and 0; a text in quotes; a value that
// is not there by the word for how it is not; a field's enumeration and an
// order status by name, a count as a whole number, an event's arguments
// named.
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

com::VARIANT r8(double d)
{
    com::VARIANT v{};
    v.vt = com::VT_R8;
    v.dblVal = d;
    return v;
}

TEST(KvhostVariantText, CurrenciesAndDoublesReadAsTheSameDecimals)
{
    const struct {
        std::int64_t Cy;
        const char* Text;
    } cases[] = {{0, "0.000"},
                 {-30, "-0.003"},
                 {12345, "1.2345"},
                 {-12345, "-1.2345"},
                 {-5000, "-0.500"},
                 {-1, "-0.0001"},
                 {451000, "45.100"},
                 {-10000, "-1.000"},
                 {37990, "3.799"},
                 {1000000, "100.000"},
                 {INT64_MIN + 1, "-922337203685477.5807"}};
    for (const auto& c : cases)
        EXPECT_EQ(kvhost::VariantText(cy(c.Cy)), c.Text) << c.Cy;
    const struct {
        double R8;
        const char* Text;
    } doubles[] = {{3.8, "3.800"},
                   {3.799, "3.799"},
                   {0.0, "0.000"},
                   {100.0, "100.000"},
                   {-0.08, "-0.080"},
                   {0.025, "0.025"},
                   {3800000.0, "3800000.000"},
                   {-0.0000001, "0.000"},
                   {1.234567, "1.234567"},
                   {1.2345678, "1.234568"}};
    for (const auto& c : doubles)
        EXPECT_EQ(kvhost::VariantText(r8(c.R8)), c.Text) << c.R8;
}

TEST(KvhostVariantText, OtherKindsReadAsTheirValues)
{
    // A value the item does not hold, Empty and Null apart.
    com::VARIANT v{};
    EXPECT_EQ(kvhost::VariantText(v), "empty");
    v.vt = com::VT_NULL;
    EXPECT_EQ(kvhost::VariantText(v), "null");
    // A date as its calendar day, with the time of day when it has one.
    v.vt = com::VT_DATE;
    v.date = 46384.0;
    EXPECT_EQ(kvhost::VariantText(v), "2026-12-28");
    v.date = 46384.5;
    EXPECT_EQ(kvhost::VariantText(v), "2026-12-28 12:00:00");
    // Day 0, 1899-12-30: a date never set.
    v.date = 0;
    EXPECT_EQ(kvhost::VariantText(v), "unset");
    v.vt = com::VT_I4;
    v.lVal = -42;
    EXPECT_EQ(kvhost::VariantText(v), "-42");
    v.vt = com::VT_BOOL;
    v.boolVal = com::VARIANT_TRUE;
    EXPECT_EQ(kvhost::VariantText(v), "true");
    v.vt = com::VT_BSTR;
    // A text in quotes, so that an empty or blank one reads apart from a
    // missing one, and a code's own backslash ('ALL\') from the line's end.
    const struct {
        const char16_t* Text;
        const char* Shown;
    } texts[] = {{u"ACC1", "'ACC1'"}, {u"", "''"}, {u" ", "' '"}, {u"ALL\\", "'ALL\\'"}, {u"it's", "'it\\x27s'"}};
    for (const auto& t : texts) {
        v.bstrVal = com::bstrFrom(t.Text);
        EXPECT_EQ(kvhost::VariantText(v), t.Shown);
        com::SysFreeString(v.bstrVal);
    }
    // A one-character code never set, and bytes that are no text.
    v.bstrVal = com::bstrFrom(std::u16string_view(u"\0", 1));
    EXPECT_EQ(kvhost::VariantText(v), "unset");
    com::SysFreeString(v.bstrVal);
    v.bstrVal = com::bstrFrom(u"A\nB");
    EXPECT_EQ(kvhost::VariantText(v), "'A\\x0aB'");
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

com::VARIANT i4(com::LONG n)
{
    com::VARIANT v{};
    v.vt = com::VT_I4;
    v.lVal = n;
    return v;
}

// A field's value by what the field is: its enumeration's name (the type
// library's enumeration named after it), an order status by the word
// wyvcomhost prints too, a count whole, others as VariantText.
TEST(KvhostVariantText, FieldsReadByWhatTheyAre)
{
    const struct {
        const char* Field;
        com::VARIANT Value;
        const char* Text;
    } cases[] = {
        {"AccountAggregationType", i4(kvtlb::kvAccountAggregationType_All), "All"},
        {"AccountAggregationType", i4(kvtlb::kvAccountAggregationType_Account), "Account"},
        {"Side", i4(kvtlb::kvSide_Sell), "Sell"},
        {"ListChangeType", i4(kvtlb::kvListChangeType_AfterAdd), "AfterAdd"},
        {"ChangeType", i4(kvtlb::kvListChangeType_BeforeRemove), "BeforeRemove"},
        // The status-names data file's words, as wyvcomhost's OrdStatus=PartiallyFilled.
        {"OrderStatus", i4(kvtlb::kvOrderStatus_PartiallyFilled), "PartiallyFilled"},
        {"OrderStatus", i4(kvtlb::kvOrderStatus_PendingReplace), "PendingReplaced"},
        {"OrderStatus", i4(kvtlb::kvOrderStatus_AcceptedByOms), "AcceptedByOMS"},
        // One the file lacks, by its value's name.
        {"OrderStatus", i4(kvtlb::kvOrderStatus_RequestComplete), "RequestComplete"},
        {"Volume", r8(100.0), "100"},
        {"TotalClassIssue", cy(10000000000), "1000000"},
        {"Last", r8(4.0), "4.000"},
        {"Change", cy(0), "0.000"},
        {"Count", i4(5), "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvhost::FieldText(c.Field, c.Value), c.Text) << c.Field;
}

TEST(KvhostVariantText, AnEventsArgumentsAreNamedAfterItsObject)
{
    com::VARIANT args[] = {i4(5), i4(0), i4(kvtlb::kvListChangeType_AfterAdd), com::VARIANT{}}; // last first
    com::DISPPARAMS params{args, nullptr, 4, 0};
    EXPECT_EQ(kvhost::EventLine(kvtlb::DIID_IKvOrdersEvents, 0xCC, &params),
              "OnListChange ListChangeType=AfterAdd OrderIdx=0 Count=5");
    EXPECT_EQ(kvhost::EventLine(kvtlb::DIID_IKvOrdersEvents, 0xC9, nullptr), "OnBeginChanges");
    EXPECT_EQ(kvhost::EventLine(kvtlb::DIID_IKvOrdersEvents, 0x999, nullptr), "event2457");
}

} // namespace
