// Flat records: every record code converted from a fully set Rif value and
// released again with the block registry counting what is left; layouts of
// a few records checked byte by byte; the refusal of unknown codes; the
// error texts.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

using namespace kolapi;
using kolapi::test::MakeFilled;
using kolapi::test::RifLogCapture;

namespace {

// A new result header that holds `data` as records of `type`.
TKolapiResultHeader* Header(std::int32_t type, void* data)
{
    TKolapiResultHeader* h = NewResultHeader();
    h->RecordType = type;
    h->Data = data;
    return h;
}

class FlatRecords : public ::testing::Test {
protected:
    void SetUp() override { KolapiStartBlockRegistry(); }
    void TearDown() override
    {
        EXPECT_EQ(KolapiNotedBlocks(), 0);
        KolapiStopBlockRegistry();
    }
};

template <typename T>
T At(const void* p, std::size_t off)
{
    T v;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a pointer field is read as a pointer, its own size
    std::memcpy(&v, static_cast<const std::uint8_t*>(p) + off, sizeof v);
    return v;
}

TEST_F(FlatRecords, EveryCodeConvertsAndReleasesWithoutLeak)
{
    int checked = 0;
    for (int i = 0; i < kFlatRecordCodeCount; ++i) {
        const FlatCodeDesc& c = kFlatRecordCodes[i];
        const RifClass& src = *c.Record->Source;
        void* data = nullptr;
        if (c.Shape == FlatShape::Record) {
            std::unique_ptr<TRifTypeWrapper> r(MakeFilled(src, i));
            data = FlatBlockFromRif(*c.Record, r.get());
        } else {
            // A list of two filled elements and an absent one.
            auto arr = std::make_unique<TRifObjectArray>();
            arr->Add(MakeFilled(src, i));
            arr->Add(nullptr);
            arr->Add(MakeFilled(src, i + 1));
            data = c.Shape == FlatShape::List ? static_cast<void*>(FlatListFromRif(*c.Record, arr.get()))
                                              : static_cast<void*>(FlatQuoteListFromRif(*c.Record, arr.get()));
            ASSERT_NE(data, nullptr) << c.Code;
            const std::size_t countAt = c.Shape == FlatShape::List ? 0 : 8;
            EXPECT_EQ(At<std::int32_t>(data, countAt), 3) << c.Code;
            // The absent element's slot is all zero.
            auto* items = At<std::uint8_t*>(data, c.Shape == FlatShape::List ? 4 : 0);
            const std::uint8_t* slot = items + c.Record->Size;
            EXPECT_TRUE(std::all_of(slot, slot + c.Record->Size, [](std::uint8_t b) { return b == 0; })) << c.Code;
        }
        ASSERT_NE(data, nullptr) << c.Code;
        EXPECT_EQ(ReleaseResult(Header(c.Code, data)), 0) << c.Code << " " << c.Record->Name;
        EXPECT_EQ(KolapiNotedBlocks(), 0) << c.Code << " " << c.Record->Name;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(FlatRecords, OtherShapesOfRelease)
{
    const std::pair<std::int32_t, std::size_t> plain[] = {{8, 4}, {12, 8}, {16, 8}, {18, 2}, {224, 4}};
    for (auto [code, size] : plain) {
        EXPECT_EQ(ReleaseResult(Header(code, KolapiAlloc(size))), 0) << code;
    }
    for (std::int32_t code : {-9, -192}) {
        auto* list = static_cast<TFlatList*>(KolapiAlloc(sizeof(TFlatList)));
        list->Count = 2;
        list->Items = KolapiAlloc(code == -9 ? 8 : 1024);
        EXPECT_EQ(ReleaseResult(Header(code, list)), 0) << code;
    }
    // No data: the header alone, whatever Data holds.
    void* untouched = KolapiAlloc(4);
    for (std::int32_t code : {0, 9, 15, 19}) {
        EXPECT_EQ(ReleaseResult(Header(code, code == 0 ? nullptr : untouched)), 0) << code;
    }
    KolapiFree(untouched);
    EXPECT_EQ(ReleaseResult(nullptr), 0);
    // The paged result: two pages of -248 headers.
    void* outer = KolapiAlloc(12);
    void** pages = static_cast<void**>(KolapiAlloc(2 * sizeof(void*)));
    for (int p = 0; p < 2; ++p) {
        auto arr = std::make_unique<TRifUserAndAccountsArray>();
        arr->Add(MakeFilled(RifClass_TRifUserAndAccounts, p));
        pages[p] = Header(-248, FlatListFromRif(*FindFlatRecord("TFlatUserAndAccounts"), arr.get()));
    }
    const std::int32_t two = 2;
    std::memcpy(outer, &two, 4);
    std::memcpy(static_cast<std::uint8_t*>(outer) + 4, &pages, sizeof pages);
    EXPECT_EQ(ReleaseResult(Header(254, outer)), 0);
}

TEST_F(FlatRecords, UnknownCodesAreRefusedWithTheirText)
{
    RifLogCapture log;
    for (std::int32_t code : {2, 300, -254, 10}) {
        void* data = KolapiAlloc(8);
        EXPECT_EQ(KolapiReleaseData(Header(code, data)), code);
        KolapiFree(data); // left alone by the release
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("ERROR on ReleaseData - destructor not found for type 300"), std::string::npos);
}

TEST_F(FlatRecords, OrderLayout)
{
    TRifOrder7 o;
    o.SetInteger(1, 77);
    o.SetString(2, u"S");
    o.SetInteger(12, 1000);
    o.SetDouble(15, 2.5);
    o.SetString(24, std::u16string(300, u'x'));
    o.SetString(25, u"AB");
    o.SetBoolean(26, true);
    o.SetInteger(40, -4);
    auto* child = new TRifOrder7();
    child->SetInteger(1, 78);
    o.Get<TRifOrder7Array>(33)->Add(child);
    void* block = FlatBlockFromRif(*FindFlatRecord("TFlatOrder7"), &o);
    const auto& r = *static_cast<TFlatOrder7*>(block);
    EXPECT_EQ(r.F1, 77);
    EXPECT_EQ(r.F2, 2);
    EXPECT_EQ(At<std::int32_t>(block, 44), 1000);
    EXPECT_EQ(At<double>(block, 64), 2.5);
    EXPECT_EQ(At<char16_t>(block, 112 + 510), u'x'); // 256 units, no terminator
    EXPECT_EQ(At<char16_t>(block, 624), u'A');
    EXPECT_EQ(At<char16_t>(block, 628), 0);
    EXPECT_EQ(At<std::uint8_t>(block, 1136), 1);
    // The nested list at 1177 (8-byte pointer), then fields shift by 4 per pointer before them.
    auto* list = At<TFlatList*>(block, 1177);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count, 1);
    EXPECT_EQ(At<std::int32_t>(At<void*>(list, 4), 0), 78);
    EXPECT_EQ(At<TFlatList*>(block, 1193), nullptr); // empty actions: nil
    EXPECT_EQ(At<std::int32_t>(block, 1209 + 12 - 4), -4);
    EXPECT_EQ(ReleaseResult(Header(239, block)), 0);
}

TEST_F(FlatRecords, DeclarationOrderAndListForms)
{
    TRifPosition p;
    p.SetBoolean(13, true);
    p.SetLong(12, 5);
    void* block = FlatBlockFromRif(*FindFlatRecord("TFlatPosition"), &p);
    // In the flat record the boolean sits last, where it is declared.
    EXPECT_EQ(At<std::uint8_t>(block, 80), 1);
    EXPECT_EQ(At<std::int64_t>(block, 72), 5);
    KolapiFree(block);

    TRifAccountDetails2 d; // empty arrays: sublists with count 0
    void* det = FlatBlockFromRif(*FindFlatRecord("TFlatAccountDetails2"), &d);
    auto* props = At<TFlatList*>(det, 128);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(At<std::int32_t>(props, 0), 0);
    EXPECT_EQ(At<void*>(props, 4), nullptr);
    EXPECT_EQ(ReleaseResult(Header(166, det)), 0);

    TRifAccountDataChanged4 changed; // balance list: header always
    changed.SetField(4, nullptr);
    const FlatRecordDesc& cd = *FindFlatRecord("TFlatAccountDataChanged4");
    void* c = FlatBlockFromRif(cd, &changed);
    std::size_t balanceAt = 0;
    for (int i = 0; i < cd.FieldCount; ++i)
        if (cd.Fields[i].Enc == FlatEnc::BalanceList)
            balanceAt = cd.Fields[i].Offset;
    auto* balance = At<TFlatList*>(c, balanceAt);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(At<std::int32_t>(balance, 0), 0);
    EXPECT_EQ(At<void*>(balance, 4), nullptr);
    EXPECT_EQ(ReleaseResult(Header(231, c)), 0);

    TRifOrder7Array empty;
    EXPECT_EQ(FlatListFromRif(*FindFlatRecord("TFlatOrder7"), &empty), nullptr);
    EXPECT_EQ(FlatBlockFromRif(*FindFlatRecord("TFlatOrder7"), nullptr), nullptr);
    EXPECT_THROW(FlatBlockFromRif(*FindFlatRecord("TFlatOrder7"), &p), std::invalid_argument);
}

TEST(FlatLayouts, WidenedSizesAreListedOnce)
{
    int widened = 0;
    for (int i = 0; i < kFlatAllRecordCount; ++i) {
        const FlatRecordDesc& d = *kFlatAllRecords[i];
        if (d.Size != d.HostSize)
            ++widened;
    }
    EXPECT_EQ(widened, kFlatWidenedCount);
    EXPECT_EQ(sizeof(TFlatInstrument9), FindFlatRecord("TFlatInstrument9")->Size);
    EXPECT_EQ(FindFlatRecord("TFlatInstrument9")->HostSize, 6799u);
}

TEST(ErrorTexts, Descriptions)
{
    const std::tuple<int, int, const char*> cases[] = {
        {3, -35, "Server error message: Sorry, you have insufficient equity"},
        {3, 7, "Server error message: Error code: 7"},
        {3, -44, "Server error message: Error code: -44"},
        {2, 99, "Connectivity error message: 99. Relogin is highly recommended"},
        {2, 2, "Connectivity error message: Transport error. Relogin is highly recommended"},
        {2, 4, "Connectivity error message: Connection refused. Relogin is highly recommended"},
        {4, 1, "Socket error message: Channel closed. Relogin is highly recommended"},
        {5, 0, "Unknown Server error message."},
        {-1, 0, "Unknown Server error message."},
        {0, 0, "No error"},
        {1, 0, "Internal error"},
    };
    for (auto [kind, detail, text] : cases)
        EXPECT_EQ(ErrorDescription(kind, detail), text);
    KolapiStartBlockRegistry();
    TKolapiResultHeader* h = BuildErrorDescription(3, -7026);
    EXPECT_EQ(h->RecordType, 18);
    const std::u16string want =
        u"Server error message: Search result has too many users to display. Please specify additional search "
        u"parameters.";
    EXPECT_EQ(std::u16string(At<const char16_t*>(h, 16)), want);
    EXPECT_EQ(ReleaseResult(h), 0);
    EXPECT_EQ(KolapiNotedBlocks(), 0);
    KolapiStopBlockRegistry();
}

TEST(BlockRegistry, DumpsWhatWasNeverGivenBack)
{
    RifLogCapture log;
    KolapiStartBlockRegistry();
    void* freed = KolapiAlloc(8);
    KolapiFree(freed);
    void* kept = KolapiAlloc(24);
    EXPECT_EQ(KolapiNotedBlocks(), 1);
    KolapiStopBlockRegistry();
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("; Index=2; Size=24; Time="), std::string::npos) << lines[0];
    KolapiFree(kept); // still valid after the registry is gone
}

} // namespace

namespace {

TEST_F(FlatRecords, ExtendedNotificationRecords)
{
    struct Case {
        std::int32_t kind, code;
        std::vector<std::int32_t> values;
    };
    const Case cases[] = {
        {-34, 130, {11, 13, 12}}, {-6, 121, {12, 11}}, {-30, 189, {12}}, {-3, 143, {11}}, {-29, 128, {11, 12, 15}}};
    for (const Case& c : cases) {
        const std::int32_t rec[8] = {c.kind, 11, 12, 13, 14, 15, 16, 17};
        std::int32_t code = 0;
        void* block = FlatNotificationRecord(rec, &code);
        ASSERT_NE(block, nullptr) << c.kind;
        EXPECT_EQ(code, c.code);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(At<std::int32_t>(block, i * 4), c.values[i]) << c.kind;
        EXPECT_EQ(ReleaseResult(Header(code, block)), 0) << c.kind;
    }
    for (std::int32_t kind : {-32, -5, -38, 3}) {
        const std::int32_t rec[8] = {kind};
        std::int32_t code = 0;
        EXPECT_EQ(FlatNotificationRecord(rec, &code), nullptr) << kind;
    }
}

} // namespace
