// Deep copies of the host's records: same content, no shared block at any
// depth, the per-record rules for missing lists, and a clean release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/flat/FlatCopies.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/flat/RifBuilders.h"

using namespace kolapi;
using kolapi::test::BlankIds;
using kolapi::test::MakeFilled;
using kolapi::test::SameWire;

namespace {

void* PtrAt(const void* rec, std::size_t off)
{
    void* p;
    std::memcpy(&p, static_cast<const std::uint8_t*>(rec) + off, sizeof p);
    return p;
}

// Every block address reachable from a record.
void Blocks(const FlatRecordDesc& d, const void* rec, std::set<const void*>& out)
{
    for (int i = 0; i < d.FieldCount; ++i) {
        const FlatFieldDesc& f = d.Fields[i];
        for (int k = 0; k < f.Count; ++k) {
            const std::size_t off = f.Offset + static_cast<std::size_t>(k) * f.Width;
            switch (f.Enc) {
                case FlatEnc::List:
                case FlatEnc::SubList:
                case FlatEnc::BalanceList:
                    if (auto* h = static_cast<const TFlatList*>(PtrAt(rec, off))) {
                        out.insert(h);
                        void* items = PtrAt(h, 4);
                        std::int32_t n;
                        std::memcpy(&n, h, 4);
                        if (items) {
                            out.insert(items);
                            for (int e = 0; e < n; ++e)
                                Blocks(*f.Target, static_cast<std::uint8_t*>(items) + std::size_t(e) * f.Target->Size,
                                       out);
                        }
                    }
                    break;
                case FlatEnc::Block:
                    if (void* p = PtrAt(rec, off)) {
                        out.insert(p);
                        Blocks(*f.Target, p, out);
                    }
                    break;
                case FlatEnc::InlineInt32s:
                case FlatEnc::InlineTexts:
                case FlatEnc::TextBlock:
                case FlatEnc::InlineRecords:
                case FlatEnc::InlineRecordsNil:
                    if (void* p = PtrAt(rec, off))
                        out.insert(p);
                    break;
                case FlatEnc::Inline: Blocks(*f.Target, static_cast<const std::uint8_t*>(rec) + off, out); break;
                default: break;
            }
        }
    }
}

struct CopyCase {
    const char* record;
    std::function<void*(const void*)> copy;
    std::function<void(void*)> release;
};

// The case of one record type: its copy and the release of that copy.
template <class Record, Record* (*Copy)(const Record*), void (*Release)(Record*)>
CopyCase CaseOf(const char* record)
{
    return {record, [](const void* s) -> void* { return Copy(static_cast<const Record*>(s)); },
            [](void* c) { Release(static_cast<Record*>(c)); }};
}

TEST(FlatCopies, DeepCopiesShareNothing)
{
    KolapiStartBlockRegistry();
    const CopyCase cases[] = {
        CaseOf<TFlatOrder7, CopyOrder7Record, ReleaseOrder7Copy>("TFlatOrder7"),
        CaseOf<TFlatProfile, CopyProfileRecord, ReleaseProfileCopy>("TFlatProfile"),
        // Its copy takes an optional destination too.
        {"TFlatAccountDetails2",
         [](const void* s) -> void* { return CopyAccountDetails2Record(static_cast<const TFlatAccountDetails2*>(s)); },
         [](void* c) { ReleaseAccountDetails2Copy(static_cast<TFlatAccountDetails2*>(c)); }},
        CaseOf<TFlatUserDetails4, CopyUserDetails4Record, ReleaseUserDetails4Copy>("TFlatUserDetails4"),
        CaseOf<TFlatNAGui, CopyNAGuiRecord, ReleaseNAGuiCopy>("TFlatNAGui"),
        CaseOf<TFlatWeekHours, CopyWeekHoursRecord, ReleaseWeekHoursCopy>("TFlatWeekHours"),
    };
    for (const CopyCase& c : cases) {
        const FlatRecordDesc& d = *FindFlatRecord(c.record);
        std::unique_ptr<TRifTypeWrapper> rif(MakeFilled(*d.Source, 5));
        void* source = FlatBlockFromRif(d, rif.get());
        void* copy = c.copy(source);
        ASSERT_NE(copy, nullptr) << c.record;
        std::set<const void*> a, b;
        a.insert(source);
        b.insert(copy);
        Blocks(d, source, a);
        Blocks(d, copy, b);
        EXPECT_EQ(a.size(), b.size()) << c.record;
        for (const void* p : b)
            EXPECT_EQ(a.count(p), 0u) << c.record;
        std::unique_ptr<TRifTypeWrapper> ra(d.Source->Create()), rb(d.Source->Create());
        RifFillFromFlat(d, source, static_cast<TRifUserTypeWrapper&>(*ra));
        RifFillFromFlat(d, copy, static_cast<TRifUserTypeWrapper&>(*rb));
        BlankIds(ra.get());
        BlankIds(rb.get());
        EXPECT_TRUE(SameWire(ra.get(), rb.get())) << c.record;
        c.release(copy);
        FlatReleaseCopy(d, source);
        EXPECT_EQ(KolapiNotedBlocks(), 0) << c.record;
        EXPECT_EQ(c.copy(nullptr), nullptr) << c.record;
    }
    KolapiStopBlockRegistry();
}

TEST(FlatCopies, RulesForMissingParts)
{
    KolapiStartBlockRegistry();
    TFlatProfile profile{};
    TFlatProfile* p = CopyProfileRecord(&profile);
    const FlatRecordDesc& pd = *FindFlatRecord("TFlatProfile");
    std::size_t listAt = 0;
    for (int i = 0; i < pd.FieldCount; ++i)
        if (pd.Fields[i].Enc == FlatEnc::List)
            listAt = pd.Fields[i].Offset;
    auto* header = static_cast<TFlatList*>(PtrAt(p, listAt));
    ASSERT_NE(header, nullptr); // a header even without a source list
    EXPECT_EQ(PtrAt(header, 4), nullptr);
    ReleaseProfileCopy(p);

    TFlatNAGui na{};
    TFlatNAGui* n = CopyNAGuiRecord(&na);
    EXPECT_NE(PtrAt(n, offsetof(TFlatNAGui, F12Items)), nullptr); // allocated even for 0
    ReleaseNAGuiCopy(n);

    TFlatUserDetails4 user{};
    TFlatUserDetails4* u = CopyUserDetails4Record(&user);
    auto* profiles = static_cast<const std::uint8_t*>(PtrAt(u, offsetof(TFlatUserDetails4, F30)));
    ASSERT_NE(profiles, nullptr); // always a new, zero user-profiles block
    EXPECT_TRUE(std::all_of(profiles, profiles + sizeof(TFlatUserProfiles), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(PtrAt(u, offsetof(TFlatUserDetails4, F31Items)), nullptr); // value lists: nil for none
    ReleaseUserDetails4Copy(u);

    TFlatOrder7 order{};
    TFlatOrder7* o = CopyOrder7Record(&order);
    EXPECT_EQ(PtrAt(o, offsetof(TFlatOrder7, F33)), nullptr);
    ReleaseOrder7Copy(o);

    TFlatExecutionReport host{};
    host.F7 = 0.1;
    TFlatExecutionReport kept{};
    CopyExecutionReportRecord(&host, &kept);
    double price;
    std::memcpy(&price, reinterpret_cast<std::uint8_t*>(&kept) + 536, 8);
    EXPECT_EQ(price, 0.1);
    EXPECT_EQ(KolapiNotedBlocks(), 0);
    KolapiStopBlockRegistry();
}

} // namespace
