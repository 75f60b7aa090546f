// Request parameters built from the host's flat records.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifAccessors.h"
#include "broker/Kolapi/flat/RifBuilders.h"
#include "broker/Kolapi/rif/RifRequests.h"

using namespace kolapi;
using kolapi::test::BlankIds;
using kolapi::test::FieldHex;
using kolapi::test::Hex;
using kolapi::test::MakeFilled;
using kolapi::test::SameWire;

namespace {

const FlatRecordDesc& Desc(const char* name) { return *FindFlatRecord(name); }

TEST(RifBuilders, EveryFlatRecordBuildsBackTheSameRecord)
{
    int checked = 0;
    for (int i = 0; i < kFlatAllRecordCount; ++i) {
        const FlatRecordDesc& d = *kFlatAllRecords[i];
        bool gathers = false;
        for (int f = 0; f < d.FieldCount; ++f)
            gathers |= d.Fields[f].Enc == FlatEnc::Gather;
        if (gathers)
            continue; // an output-only summary of several arrays
        std::unique_ptr<TRifTypeWrapper> source(MakeFilled(*d.Source, i));
        void* flat1 = FlatBlockFromRif(d, source.get());
        std::unique_ptr<TRifTypeWrapper> r1(d.Source->Create());
        RifFillFromFlat(d, flat1, static_cast<TRifUserTypeWrapper&>(*r1));
        void* flat2 = FlatBlockFromRif(d, r1.get());
        std::unique_ptr<TRifTypeWrapper> r2(d.Source->Create());
        RifFillFromFlat(d, flat2, static_cast<TRifUserTypeWrapper&>(*r2));
        BlankIds(r1.get());
        BlankIds(r2.get());
        EXPECT_TRUE(SameWire(r1.get(), r2.get())) << d.Name;
        for (void* f : {flat1, flat2}) {
            FlatReleaseFields(d, f);
            KolapiFree(f);
        }
        ++checked;
    }
    EXPECT_GT(checked, 80);
}

TEST(RifBuilders, OrdersFromFlatRecords)
{
    const FlatRecordDesc& od = Desc("TFlatOrder7");
    TFlatOrder7 flat{};
    const std::pair<std::int32_t, std::u16string> sides[] = {{1, u"B"}, {2, u"S"}, {0, u""}, {3, u""}};
    for (const auto& [code, text] : sides) {
        flat.F2 = code;
        auto o = RifFromFlat<TRifOrder7>(od, &flat);
        ASSERT_NE(o->Field(2), nullptr);
        EXPECT_EQ(RifStringValue(o->Field(2)), text) << code;
    }
    // 256 units without a zero, and A B then zeros.
    for (auto& u : flat.F24)
        u = u'z';
    flat.F25[0] = u'A';
    flat.F25[1] = u'B';
    // A child that has a child: three levels, each with its own identifier.
    TFlatOrder7 grandchild{};
    grandchild.F1 = 3;
    TFlatList gl{1, &grandchild};
    TFlatOrder7 child{};
    child.F1 = 2;
    child.F33 = &gl;
    TFlatList cl{1, &child};
    flat.F33 = &cl;
    TFlatOrderAction action{};
    std::memcpy(reinterpret_cast<std::uint8_t*>(&action) + 556, "\x07\0\0\0\x09\0\0\0", 8);
    TFlatList al{1, &action};
    flat.F36 = &al;
    auto a = RifFromFlat<TRifOrder7>(od, &flat);
    auto b = RifFromFlat<TRifOrder7>(od, &flat);
    EXPECT_EQ(RifStringValue(a->Field(24)).size(), 256u);
    EXPECT_EQ(RifStringValue(a->Field(25)), u"AB");
    auto* level2 = a->Get<TRifOrder7Array>(33)->Item(0);
    auto* level3 = level2->Get<TRifOrder7Array>(33)->Item(0);
    EXPECT_EQ(RifIntegerValue(level3->Field(1)), 3);
    const std::u16string ids[] = {RifStringValue(a->Field(23)), RifStringValue(level2->Field(23)),
                                  RifStringValue(level3->Field(23)), RifStringValue(b->Field(23))};
    for (const auto& id : ids)
        EXPECT_EQ(id.size(), 26u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[3]);
    EXPECT_FALSE(SameWire(a.get(), b.get()));
    BlankIds(a.get());
    BlankIds(b.get());
    EXPECT_TRUE(SameWire(a.get(), b.get())); // they differ only in the identifiers
    auto* act = a->Get<TRifOrderActionArray>(36)->Item(0);
    EXPECT_EQ(RifIntegerValue(act->Field(9)), 7);
    EXPECT_EQ(RifIntegerValue(act->Field(10)), 9);
    // A nil child list is an empty array, written as its id and count 0.
    TFlatOrder7 leaf{};
    auto l = RifFromFlat<TRifOrder7>(od, &leaf);
    EXPECT_EQ(FieldHex(*l->Field(33)), "FF FF FF 1E 00 00 00 00");

    auto none = RifOCOGroupsFromFlat(nullptr, 0);
    EXPECT_EQ(none->GetCount(), 0);
    TFlatOCOGroup group{&cl};
    auto groups = RifOCOGroupsFromFlat(&group, 1);
    ASSERT_EQ(groups->GetCount(), 1);
    EXPECT_EQ(groups->Item(0)->Get<TRifOrder7Array>(1)->GetCount(), 1);
    TFlatOCOGroup emptyGroup{nullptr};
    auto eg = RifOCOGroupsFromFlat(&emptyGroup, 1);
    EXPECT_EQ(eg->Item(0)->Get<TRifOrder7Array>(1)->GetCount(), 0);

    TRifIssueOrder3_Order7Request issue;
    issue.SetParams(1, nullptr, nullptr, RifFromFlat<TRifOrder7>(od, &leaf), false);
    EXPECT_EQ(issue.Param(1), nullptr);
    EXPECT_EQ(issue.Param(2), nullptr);
    EXPECT_NE(issue.Param(3), nullptr);
}

TEST(RifBuilders, AccountsProfilesAndLists)
{
    TFlatAccountDetails2 details{};
    details.F1.F1 = 7;
    details.F5.F1 = 9; // ignored: the pair list is nil
    auto d = RifFromFlat<TRifAccountDetails2>(Desc("TFlatAccountDetails2"), &details);
    EXPECT_EQ(RifIntegerValue(d->Get<TRifAccount>(1)->Field(1)), 7);
    TRifAccountProfiles fresh;
    EXPECT_TRUE(SameWire(d->Field(5), &fresh));

    TFlatProfileTypeId pairs[2] = {{1, 2}, {3, 4}};
    TFlatAccountProfiles profiles{};
    TFlatList pairList{2, pairs};
    profiles.F3 = &pairList;
    auto p = RifFromFlat<TRifAccountProfiles>(Desc("TFlatAccountProfiles"), &profiles);
    auto* list = p->Get<TRifProfileTypeIdArray>(3);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(RifIntegerValue(list->Item(1)->Field(1)), 3);
    EXPECT_EQ(RifIntegerValue(list->Item(1)->Field(2)), 4);

    TFlatNAGui na{};
    auto n = RifFromFlat<TRifNAGui>(Desc("TFlatNAGui"), &na);
    EXPECT_EQ(FieldHex(*n->Field(12)), "FF FF FF FB 00 00 00 00");
    std::int32_t values[] = {5, 6};
    na.F12Items = values;
    na.F12Count = 2;
    n = RifFromFlat<TRifNAGui>(Desc("TFlatNAGui"), &na);
    EXPECT_EQ(FieldHex(*n->Field(12)), "FF FF FF FB 00 00 00 02 00 00 00 05 00 00 00 06");

    TFlatAccount account{};
    for (auto& u : account.F6)
        u = u'n';
    auto acc = RifFromFlat<TRifAccount>(Desc("TFlatAccount"), &account);
    EXPECT_EQ(RifStringValue(acc->Field(6)).size(), 33u);
}

TEST(RifBuilders, ExecutionReportsKeepTheirDouble)
{
    TFlatExecutionReport host{};
    host.F7 = 0.1;
    auto r = RifFromFlat<TRifExecutionReport>(Desc("TFlatExecutionReport"), &host);
    EXPECT_EQ(RifDoubleValue(r->Field(7)), 0.1);
    // The narrowed copy would lose it.
    TFlatExecutionReportCopy copy{};
    copy.F7 = 0.1f;
    auto c = RifFromFlat<TRifExecutionReport>(Desc("TFlatExecutionReportCopy"), &copy);
    EXPECT_EQ(RifDoubleValue(c->Field(7)), static_cast<double>(0.1f));
    EXPECT_NE(RifDoubleValue(c->Field(7)), 0.1);
}

TEST(RifBuilders, WeekHoursAndRfqs)
{
    std::uint8_t interval[4] = {0x08, 0x1E, 0x11, 0x00};
    TFlatWeekHours week{};
    week.F3Count = 1;
    week.F3Items = reinterpret_cast<std::int32_t*>(interval);
    auto w = RifFromFlat<TRifWeekWorkingHours>(Desc("TFlatWeekHours"), &week);
    auto* day = w->Get<TRifDayTimeIntervalArray>(3)->Item(0);
    const int want[] = {8, 30, 17, 0};
    for (int f = 1; f <= 4; ++f)
        EXPECT_EQ(RifByteValue(day->Field(f)), want[f - 1]);
    TFlatWeekHours empty{};
    auto e = RifFromFlat<TRifWeekWorkingHours>(Desc("TFlatWeekHours"), &empty);
    std::string hex = FieldHex(*e);
    int lists = 0;
    for (std::size_t at = hex.find("FF FF FF 47 00 00 00 00"); at != std::string::npos;
         at = hex.find("FF FF FF 47 00 00 00 00", at + 1))
        ++lists;
    EXPECT_EQ(lists, 7);

    TFlatRfq3 rfq{};
    rfq.F1 = 5;
    auto r1 = RifRfq3FromFlat(&rfq);
    auto r2 = RifRfq3FromFlat(&rfq);
    EXPECT_EQ(RifStringValue(r1->Field(14)).size(), 26u);
    EXPECT_NE(RifStringValue(r1->Field(14)), RifStringValue(r2->Field(14)));
    EXPECT_EQ(RifRfq3FromFlat(nullptr), nullptr);
    TRifListQuoteHistory3Request q;
    std::vector<RifArg> args;
    for (int i = 0; i < q.GetParamCount(); ++i) {
        const RifClass* c = q.Method().Params[i];
        if (c == &RifClass_TRifInteger)
            args.emplace_back(std::int32_t(1));
        else if (c == &RifClass_TRifLong)
            args.emplace_back(std::int64_t(1));
        else if (c == &RifClass_TRifBoolean)
            args.emplace_back(true);
        else if (c == &RifClass_TRifDouble)
            args.emplace_back(1.0);
        else
            args.emplace_back(std::unique_ptr<TRifTypeWrapper>());
    }
    q.SetParamsFrom(args);
    EXPECT_EQ(q.Param(6), nullptr); // no week hours: written as 00 00 00 00
}

TEST(RifBuilders, UniqueNames)
{
    const std::string a = GenerateUniqueName(), b = GenerateUniqueName();
    EXPECT_EQ(a.size(), 26u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuv"), std::string::npos);
    EXPECT_LE(a[12], 'f'); // the 13th character of a half has only 4 bits
}

} // namespace

#include "broker/Kolapi/flat/RifLoginInfo.h"

namespace {

TEST(RifLoginInfo, ToRecord)
{
    TRifLoginInfo4 info;
    info.SetInteger(1, 42);
    info.SetString(2, std::u16string(300, u'h'));
    info.SetInteger(3, 8080);
    info.SetLong(4, (std::int64_t{1} << 32) + 5);
    auto* values = info.Get<TRifIntegerArray>(5);
    values->AddValue(1);
    values->Add(nullptr);
    values->AddValue(3);
    info.SetBoolean(7, true);
    info.SetString(8, u"q");
    info.SetInteger(9, 9);
    TFlatLoginInfo4Record r{};
    std::memset(static_cast<void*>(&r), 0xAA, sizeof r);
    RifLoginInfo4ToRecord(&info, &r);
    EXPECT_EQ(r.UserId, 42);
    char16_t last = 0;
    std::memcpy(&last, reinterpret_cast<std::uint8_t*>(&r) + 4 + 510, 2);
    EXPECT_EQ(last, u'h'); // 256 units, no terminator
    EXPECT_EQ(r.NotifyPort, 8080);
    EXPECT_EQ(r.OnlineId, 5);
    ASSERT_EQ(r.ValueCount, 3);
    std::int32_t* block = r.Values;
    std::int32_t got[3];
    std::memcpy(got, block, 12);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(r.Flag, 1);
    const std::int32_t port = r.QuotePort; // a packed field at an odd offset
    EXPECT_EQ(port, 9);
    KolapiFree(block);
    TRifLoginInfo4 empty;
    RifLoginInfo4ToRecord(&empty, &r);
    std::int32_t* none = r.Values;
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(r.ValueCount, 0);
}

} // namespace
