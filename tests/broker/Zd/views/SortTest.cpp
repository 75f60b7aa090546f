// The comparators of the result views, run through the views' own quicksort
// over records built here. No store: the shared lookups stay unbound, so
// lookup keys answer "missing".
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "broker/Zd/containers/ReferenceArrays.h"
#include "broker/Zd/common/SharedLookups.h"
#include "broker/Zd/views/Comparators.h"
#include "broker/Zd/common/Records.h"
#include "broker/Zd/common/Text.h"

using namespace zd;

namespace {

// Sorts the records by (kind, code, direction) and answers their ids in order.
template <class R>
std::vector<std::int32_t> Sorted(std::deque<R>& records, TSortKind kind, std::uint8_t code, std::uint8_t direction)
{
    // The rows hold pointers to the records, so the caller's deque must outlive the sort.
    TFilterReference rows(10);
    rows.Unique = false;
    for (R& r : records)
        rows.Add(&r, 0);
    // Without a second argument the sort hands bare records to the comparator. The code must be a
    // valid one, as RecordComparator answers an empty function for others.
    rows.Sort(RecordComparator(kind, code, direction));
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(rows.Count()));
    for (std::int32_t i = 0; i < rows.Count(); ++i)
        ids.push_back(rows.Entry(i).Id);
    return ids;
}

class ZdSort : public ::testing::Test {
protected:
    // The lookups are shared state, so they are unbound before each test; lookups left bound by
    // another test would change the orders expected here.
    void SetUp() override { UnbindSharedLookups(); }
};

using Ids = std::vector<std::int32_t>;

} // namespace

TEST_F(ZdSort, OrderPriceTimePriorityAndTheFallingCodes)
{
    struct TSpec {
        std::uint32_t Id;
        float Price;
        std::int64_t IssueTime;
        std::uint32_t Parent;
    };
    std::deque<ZdEOrderRecord> orders;
    for (TSpec s : {TSpec{1, 1.5f, 300, 5}, TSpec{2, 1.6f, 200, 9}, TSpec{3, 1.5f, 100, 5}, TSpec{4, 1.6f, 200, 1}}) {
        ZdEOrderRecord o{};
        o.OrderId = s.Id;
        o.Price = s.Price;
        // The record keeps the time as raw bytes, so the eight bytes are copied instead of
        // assigned.
        std::memcpy(o.IssueTime, &s.IssueTime, 8);
        o.ParentOrderId = s.Parent;
        orders.push_back(o);
    }
    // The best price first, among equal prices the earliest, then the lower id.
    EXPECT_EQ(Sorted(orders, skOrder, 12, 0), (Ids{2, 4, 3, 1}));
    // Direction 1 is the exact reverse, ties included: 4 now stands before 2.
    EXPECT_EQ(Sorted(orders, skOrder, 12, 1), (Ids{1, 3, 4, 2}));
    // Parents are 9 for order 2, 5 for both 3 and 1, and 1 for order 4. The tie puts 3 before 1,
    // the opposite of the id rule in code 12.
    EXPECT_EQ(Sorted(orders, skOrder, 14, 0), (Ids{2, 3, 1, 4})) << "largest parent first, then the higher id";
    EXPECT_EQ(Sorted(orders, skOrder, 3, 0), (Ids{1, 2, 3, 4}));
    // Codes start at 1. Outside the range the result is an empty function, which a caller must
    // test for before sorting.
    EXPECT_FALSE(RecordComparator(skOrder, 16, 0)) << "no code 16";
    EXPECT_FALSE(RecordComparator(skOrder, 0, 0));
}

TEST_F(ZdSort, InstrumentCodesKeepRisingIdsForEqualKeysInBothDirections)
{
    struct TSpec {
        std::uint32_t Id;
        const char16_t* Symbol;
        std::uint32_t Ticks;
    };
    std::deque<ZdEInstrumentRecord> instruments;
    // The ticks 0xFFFFFFF0 would be -16 as a signed number and sort as the oldest. Read as
    // unsigned they are the largest, so instrument 2 counts as the latest change.
    for (TSpec s : {TSpec{1, u"B", 10}, TSpec{2, u"a", 0xFFFFFFF0u}, TSpec{3, u"A", 10}}) {
        instruments.emplace_back();
        ZdEInstrumentRecord& r = instruments.back();
        // Must come before the assignments, since it wipes the whole record.
        std::memset(&r, 0, sizeof r);
        r.InstrumentId = s.Id;
        r.DisplaySymbol.Assign(s.Symbol);
        r.ChangeTicks = s.Ticks;
    }
    EXPECT_EQ(Sorted(instruments, skInstrument, 1, 0), (Ids{2, 3, 1})) << "a and A are equal: rising id";
    // Only the key turns round: B now leads, but 2 stays before 3. Unlike the orders above, this
    // result is not the reverse of direction 0.
    EXPECT_EQ(Sorted(instruments, skInstrument, 1, 1), (Ids{1, 2, 3}));
    // The most recently changed (largest unsigned ticks) first; last in direction 1.
    EXPECT_EQ(Sorted(instruments, skInstrument, 5, 0), (Ids{2, 1, 3}));
    // Instruments 1 and 3 share the ticks 10 and keep rising ids here too.
    EXPECT_EQ(Sorted(instruments, skInstrument, 5, 1), (Ids{1, 3, 2}));
    // Without quote information every pair is equal.
    for (std::uint8_t code = 11; code <= 22; ++code) {
        // The answer is 0 although the two ids differ, so these codes add no id tie-break when the
        // quote is missing.
        EXPECT_EQ(RecordComparator(skInstrument, code, 0)(&instruments[0], &instruments[1]), 0) << int{code};
    }
}

TEST_F(ZdSort, TextsIgnoreTheCaseOfAToZOnlyAndAccentsKeepTheirCodePageOrder)
{
    struct TSpec {
        std::int32_t Id;
        const char16_t* Login;
    };
    std::deque<ZdEPositionRecord> positions;
    for (TSpec s : {TSpec{5, u"abc"}, TSpec{3, u"ABC"}, TSpec{1, u"\u00e1bc"}, TSpec{2, u"abd"}, TSpec{4, u"ab"}}) {
        ZdEPositionRecord p{};
        p.PositionId = s.Id;
        p.Login.Assign(s.Login);
        positions.push_back(p);
    }
    // The shorter "ab" leads, then ABC and abc as equals by rising id, then abd. The accented word
    // is last because its first letter is a byte above the ASCII letters in the code page.
    EXPECT_EQ(Sorted(positions, skPosition, 1, 0), (Ids{4, 3, 5, 2, 1}));
    EXPECT_EQ(CompareAnsiText(u"abc", u"ABC"), 0);
    EXPECT_LT(CompareAnsiText(u"ab", u"abc"), 0);
    EXPECT_GT(CompareAnsiText(u"\u00e9", u"z"), 0);
    // The euro sign has the byte 0x80 in the code page. A character the code page lacks becomes a
    // question mark, so different ones of that sort turn into the same text.
    EXPECT_EQ(AnsiText(u"\u20ac\u4e00"), std::string("\x80?"));
    // CompareAnsiText folds A to Z only; this variant also folds accented letters.
    EXPECT_EQ(CompareAnsiUpperText(u"\u00e9cole", u"\u00c9COLE"), 0) << "the locale's upper case of the code page";
    EXPECT_EQ(CompareWideTextNoCase(u"Group", u"gROUP"), 0);
    EXPECT_NE(CompareWideText(u"Group", u"gROUP"), 0);
}

TEST_F(ZdSort, PositionCodeTenWithoutItsLookupOrdersByFallingId)
{
    std::deque<ZdEPositionRecord> positions;
    // Added as 2, 3, 1, so neither the order of adding nor a rising order could pass as the
    // expected falling one.
    for (std::int32_t id : {2, 3, 1}) {
        ZdEPositionRecord p{};
        p.PositionId = id;
        positions.push_back(p);
    }
    EXPECT_EQ(Sorted(positions, skPosition, 10, 0), (Ids{3, 2, 1}));
}

TEST_F(ZdSort, RequestsForQuoteCompareTheWrappedProductOfLotsAndLotSize)
{
    struct TSpec {
        std::uint32_t Id, Lots, LotSize;
    };
    std::deque<ZdERaqRecord> raqs;
    // 70000 x 100000 wraps to 2705032704; 100000 x 50000 to 705032704.
    for (TSpec s : {TSpec{1, 70000, 100000}, TSpec{2, 3000, 1000}, TSpec{3, 100000, 50000}}) {
        ZdERaqRecord r{};
        r.RaqId = s.Id;
        r.LotsQty = s.Lots;
        r.LotSize = s.LotSize;
        raqs.push_back(r);
    }
    // The products compare as unsigned 32-bit numbers: 3000000, then 705032704, then 2705032704.
    // Read as signed, the last would be -1589934592 and request 1 would lead.
    EXPECT_EQ(Sorted(raqs, skRaq, 6, 0), (Ids{2, 3, 1}));
}

TEST_F(ZdSort, EveryAggregateOrderCodeReversesExactlyInDirectionOne)
{
    std::deque<ZdEAggregateOrderRecord> orders;
    for (std::uint32_t i = 0; i < 7; ++i) {
        orders.emplace_back();
        ZdEAggregateOrderRecord& a = orders.back();
        std::memset(&a, 0, sizeof a);
        a.AggregateOrderId = 10 + i;
        // For i from 0 to 6 this gives 100, 103, 106, 102, 105, 101, 104. The other keys repeat on
        // purpose, so most comparisons there are settled by the tie-break.
        a.AccountId = 100 + (i * 3) % 7; // distinct, so every order is total
        a.Side = static_cast<std::uint8_t>(1 + i % 2);
        a.LotsQty = i % 3;
        a.Price = 1.0 + (i % 2) * 0.5;
        // The values differ by at most 2e-12, so a sort on this field must fall through to the
        // tie-break instead of following the tiny differences.
        a.Price2 = 1.0 + (i % 3) * 1e-12; // equal within the tolerance
        a.Status = i % 2;
        a.AggValue2 = i % 4;
        a.AggValue3 = 7 - i;
    }
    for (std::uint8_t code = 1; code <= SortCodeCount(skAggregateOrder); ++code) {
        Ids forward = Sorted(orders, skAggregateOrder, code, 0);
        Ids backward = Sorted(orders, skAggregateOrder, code, 1);
        // The lists match only if ties are reversed along with the keys. A tie-break that kept its
        // direction, as the instrument codes do, would fail here.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward) << "code " << int{code};
    }
}

TEST_F(ZdSort, OffsetPositionValuePerUnitIsZeroWithoutTieBreakForAZeroAmount)
{
    ZdEOffsetPositionRecord a{1, 10, 100, 0.0, 50.0};
    ZdEOffsetPositionRecord b{1, 20, 100, 2.0, 50.0};
    ZdEOffsetPositionRecord c{1, 30, 100, -4.0, 40.0};
    TRowCompare unit = RecordComparator(skOffsetPosition, 3, 0);
    // With amount 0 there is no value per unit, so the comparator answers equal at once and does
    // not divide.
    EXPECT_EQ(unit(&a, &b), 0) << "no instrument tie-break either";
    // The first is 50 / 2 = 25. The second is 40 over an amount of 4, the sign of -4 being
    // dropped.
    EXPECT_GT(unit(&b, &c), 0) << "25 per unit against 10";
    EXPECT_LT(RecordComparator(skOffsetPosition, 3, 1)(&b, &c), 0);
}

TEST_F(ZdSort, CompositeRowsReadTheFieldOfTheirOwnKind)
{
    ZdEPositionRecord sell{};
    sell.PositionId = 7;
    sell.Side = 2;
    sell.AbsAmount = 300;
    ZdETicketRecord buy{};
    buy.TicketId = 4;
    buy.Amount = 500;
    ZdETicketRecord sold{};
    sold.TicketId = 9;
    sold.Amount = -100;
    TFilterReference rows(10);
    // The second argument is the kind of the row: 1 for a position, 0 for a ticket. The comparator
    // needs it to know which record layout to read.
    rows.Add(&sell, 1);
    rows.Add(&buy, 0);
    rows.Add(&sold, 0);
    auto order = [&](std::uint8_t code, std::uint8_t direction) {
        // The true flag makes the sort pass whole entries instead of bare records, because the
        // kind is stored in the entry. The same rows are sorted again on each call.
        rows.Sort(CompositeComparator(code, direction), true);
        Ids ids;
        for (std::int32_t i = 0; i < rows.Count(); ++i)
            ids.push_back(rows.Entry(i).Id);
        return ids;
    };
    EXPECT_EQ(order(3, 0), (Ids{4, 7, 9})) << "side: a ticket above 0 buys (1), others sell (2)";
    // The keys are -100 for ticket 9, 300 for position 7 and 500 for ticket 4. If the selling
    // position counted as -300, it would come first.
    EXPECT_EQ(order(4, 0), (Ids{9, 7, 4})) << "a ticket's signed amount, a position's absolute one";
    EXPECT_EQ(order(4, 1), (Ids{4, 7, 9}));
    EXPECT_FALSE(CompositeComparator(11, 0));
}

// The key sort must give exactly the order of the comparator's own sort, ties
// and all, or decline. Random records of every table kind, every code and both
// directions: narrow values (many equal keys), wide ones (NaN, -0, far-apart
// integers) and distinct ids; with and without a dropped row.
TEST_F(ZdSort, TheKeySortGivesTheComparatorsOrderOrDeclines)
{
    struct TKind {
        TSortKind Kind;
        std::size_t Size;
    };
    const TKind kinds[] = {{skPosition, sizeof(ZdEPositionRecord)},
                           {skFMPosition, sizeof(ZdEFMPositionRecord)},
                           {skTicket, sizeof(ZdETicketRecord)},
                           {skOrder, sizeof(ZdEOrderRecord)},
                           {skRaq, sizeof(ZdERaqRecord)},
                           {skAggregateOrder, sizeof(ZdEAggregateOrderRecord)},
                           {skOffsetOrder, sizeof(ZdEOffsetOrderRecord)},
                           {skOH, sizeof(ZdEOHRecord)}};
    // A fixed seed gives the same records on every run, so a reported kind, code and row can be
    // reproduced.
    std::mt19937 random(17);
    int keyed = 0, declined = 0;
    for (const TKind& kind : kinds) {
        // Regime 0 uses byte values 0 to 2 for many ties, regime 1 uses full random bytes with ids
        // 1 to 300, and regime 2 adds ids spread over the whole 32-bit range.
        for (int regime = 0; regime < 3; ++regime) {
            const int count = 300;
            std::vector<std::vector<std::uint8_t>> records(count, std::vector<std::uint8_t>(kind.Size));
            for (int i = 0; i < count; ++i) {
                for (std::uint8_t& b : records[i])
                    b = static_cast<std::uint8_t>(regime == 0 ? random() % 3 : random());
                // Distinct ids, close together or not.
                std::int32_t id = regime == 2 ? static_cast<std::int32_t>(random()) : i + 1;
                // The id occupies the first four bytes of every record kind used here. It is
                // written after the random fill, which would otherwise overwrite it.
                std::memcpy(records[i].data(), &id, 4);
            }
            for (std::uint8_t code = 1; code <= SortCodeCount(kind.Kind); ++code) {
                for (std::uint8_t direction : {0, 1}) {
                    for (bool dropOne : {false, true}) {
                        const void* dropped = records[count / 2].data();
                        auto live = [&](const TReferenceEntry& e) { return !dropOne || e.Record != dropped; };
                        TRowCompare compare = RecordComparator(kind.Kind, code, direction);
                        TFilterReference theirs(10), ours(10);
                        theirs.Unique = ours.Unique = false;
                        for (auto& r : records) {
                            theirs.Add(r.data(), 0);
                            ours.Add(r.data(), 0);
                        }
                        // The reference order: a dropped row sorts behind every live one, two
                        // dropped rows are equal, and only live pairs reach the real comparator.
                        theirs.Sort(
                            [&](const void* a, const void* b) {
                                const auto* x = static_cast<const TReferenceEntry*>(a);
                                const auto* y = static_cast<const TReferenceEntry*>(b);
                                bool lx = live(*x), ly = live(*y);
                                if (!lx || !ly)
                                    return lx == ly ? 0 : (lx ? -1 : 1);
                                return compare(x->Record, y->Record);
                            },
                            true);
                        std::function<bool(const TReferenceEntry&)> liveTest;
                        // Without a dropped row the function stays empty, which covers the case
                        // where the key sort gets no test and must treat every row as live.
                        if (dropOne)
                            liveTest = live;
                        // SortInPlace lends the row array to the callback and passes on its
                        // answer: true if the key sort did the work, false if it declined.
                        bool done = ours.SortInPlace([&](TReferenceEntry* rows, std::int32_t n) {
                            return SortEntriesByKey(compare, rows, n, liveTest);
                        });
                        if (!done) {
                            ++declined;
                            // Declining must leave the rows exactly as they were added, so that a
                            // caller can still run the comparator's sort on them.
                            for (std::int32_t i = 0; i < count; ++i)
                                ASSERT_EQ(ours.Entry(i).Record, records[i].data());
                            continue;
                        }
                        ++keyed;
                        for (std::int32_t i = 0; i < count; ++i) {
                            // Compares record pointers, not keys, so equal rows that come out in
                            // another order fail as well.
                            ASSERT_EQ(ours.Entry(i).Record, theirs.Entry(i).Record)
                                << "kind " << int(kind.Kind) << " code " << int(code) << " direction " << int(direction)
                                << " regime " << regime << " row " << i;
                        }
                    }
                }
            }
        }
    }
    // Without these two counts, a key sort that declined everything would pass the loop above, as
    // would one that never declined.
    EXPECT_GT(keyed, 50) << "the key sort takes the usual orders";
    EXPECT_GT(declined, 50) << "and declines where it cannot be sure";
}
