// Every record class: round trips with every field set, and the records
// whose wire order or reading differs from their declaration.
#include <gtest/gtest.h>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/rif/RifAccessors.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

using namespace kolapi;
using kolapi::test::FieldHex;
using kolapi::test::FromHex;
using kolapi::test::Hex;
using kolapi::test::MakeFilled;
using kolapi::test::SameWire;

namespace {

TEST(RifRecords, EveryRegisteredRecordRoundTrips)
{
    int checked = 0;
    for (int i = 0; i < RifAllRecordClassCount; ++i) {
        const RifClass& c = *RifAllRecordClasses[i];
        if (&c == &RifClass_TRifNewsData)
            continue; // reads five values, below
        const bool registered = FindRifClassByTypeId(c.TypeId) == &c;
        std::unique_ptr<TRifTypeWrapper> filled(MakeFilled(c, i));
        TRifMemoryStream s;
        filled->WriteFull(s);
        s.SetPosition(0);
        std::unique_ptr<TRifTypeWrapper> back(RifStreamReader::ReadObject(s));
        if (!registered) {
            EXPECT_EQ(back, nullptr) << c.Name;
            continue;
        }
        ASSERT_NE(back, nullptr) << c.Name;
        EXPECT_EQ(&back->ClassType(), &c);
        EXPECT_EQ(s.Position(), s.Size()) << c.Name;
        EXPECT_TRUE(SameWire(filled.get(), back.get())) << c.Name;
        // Every field came back present and different from its default.
        std::unique_ptr<TRifTypeWrapper> fresh(c.Create());
        auto* r = static_cast<TRifUserTypeWrapper*>(back.get());
        auto* d = static_cast<TRifUserTypeWrapper*>(fresh.get());
        for (int f = 1; f <= r->FieldCount(); ++f) {
            ASSERT_NE(r->Field(f), nullptr) << c.Name << " field " << f;
            EXPECT_FALSE(SameWire(r->Field(f), d->Field(f))) << c.Name << " field " << f;
        }
        // Its array round-trips too.
        if (const RifClass* ac = FindRifClassByTypeId(-c.TypeId)) {
            std::unique_ptr<TRifTypeWrapper> arr(MakeFilled(*ac, i));
            TRifMemoryStream as;
            arr->WriteFull(as);
            as.SetPosition(0);
            std::unique_ptr<TRifTypeWrapper> arrBack(RifStreamReader::ReadObject(as));
            EXPECT_TRUE(SameWire(arr.get(), arrBack.get())) << ac->Name;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 102); // 103 registered, the news item aside
}

TEST(RifRecords, FreshRecordsHoldDefaults)
{
    TRifOrder7 order;
    EXPECT_EQ(RifIntegerValue(order.Field(1)), 0);
    ASSERT_NE(order.Get<TRifOrder7Array>(33), nullptr);
    EXPECT_EQ(order.Get<TRifOrder7Array>(33)->GetCount(), 0);
    TRifAccountDetails2 details; // nested records are created with their defaults
    ASSERT_NE(details.Get<TRifAccountProfiles>(5), nullptr);
    order.SetInteger(1, 5);
    order.Reset();
    EXPECT_EQ(RifIntegerValue(order.Field(1)), 0);
}

TEST(RifRecords, DeclaredOrderDiffersFromWireOrder)
{
    TRifPosition p;
    p.SetBoolean(13, true);
    // header, five integers, the string, the boolean, three doubles, integer, two longs
    const std::string zero4 = "00 00 00 00";
    std::string want = "00 00 00 67 00 00 00 01";
    for (int i = 0; i < 5; ++i)
        want += " " + zero4;
    want += " 00 00 00 09 00 00 00 00 01";
    for (int i = 0; i < 3; ++i)
        want.append(" ").append(zero4).append(" ").append(zero4);
    want += " " + zero4;
    for (int i = 0; i < 2; ++i)
        want.append(" ").append(zero4).append(" ").append(zero4);
    EXPECT_EQ(FieldHex(p), want);

    TRifForwardPoint fp;
    fp.SetDouble(4, 1.0);
    fp.SetDouble(5, 2.0);
    const std::string hex = FieldHex(fp);
    EXPECT_LT(hex.find("40 00 00 00 00 00 00 00"), hex.find("3F F0 00 00 00 00 00 00"));
}

TEST(RifRecords, NewsItemReadsFiveValuesAndWritesSix)
{
    const std::string received =
        "00 00 00 95 00 00 00 01 00 00 00 04 00 00 00 09 00 00 00 01 00 61 00 00 00 09 00 00 00 01 00 62 01 "
        "00 00 00 00 00 00 00 2A";
    auto bytes = FromHex(received);
    TRifMemoryStream s(bytes.data(), bytes.size());
    std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
    auto* n = RifCast<TRifNewsData>(o.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(RifIntegerValue(n->Field(1)), 4);
    EXPECT_EQ(RifIntegerValue(n->Field(2)), 10);
    EXPECT_EQ(RifStringValue(n->Field(3)), u"a");
    EXPECT_EQ(RifStringValue(n->Field(4)), u"b");
    EXPECT_TRUE(RifBooleanValue(n->Field(5)));
    EXPECT_EQ(RifLongValue(n->Field(6)), 42);
    // Written back: one more integer, 10, after field 1.
    const std::string written =
        "00 00 00 95 00 00 00 01 00 00 00 04 00 00 00 0A 00 00 00 09 00 00 00 01 00 61 00 00 00 09 00 00 00 01 "
        "00 62 01 00 00 00 00 00 00 00 2A";
    EXPECT_EQ(FieldHex(*n), written);
}

TEST(RifRecords, EmptyListsInsideRecords)
{
    TRifUniQuotePack pack;
    EXPECT_EQ(FieldHex(pack), "00 00 00 DE 00 00 00 01 FF FF FF 49 00 00 00 00");
    TRifQuoteUpdate update;
    EXPECT_EQ(FieldHex(update), "00 00 00 7A 00 00 00 01 00 00 00 00 00 00 00 00 FF FF FF 85 00 00 00 00");
}

TEST(RifRecords, TruncatedRecordsRaiseTheRangeError)
{
    std::unique_ptr<TRifTypeWrapper> filled(MakeFilled(RifClass_TRifInstrument9, 3));
    TRifMemoryStream s;
    filled->WriteFull(s);
    const auto& full = s.Bytes();
    for (std::size_t cut = 0; cut < full.size(); cut += 7) {
        TRifMemoryStream t(full.data(), cut);
        try {
            std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(t));
            ADD_FAILURE() << "cut at " << cut << " read";
        } catch (const ERifReadException& e) {
            EXPECT_STREQ(e.what(), "Read range checking failed");
        }
        EXPECT_LE(t.Position(), cut);
    }
}

} // namespace
