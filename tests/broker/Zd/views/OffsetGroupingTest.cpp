// The offset-instrument grouping over a real store, and the view that drives
// it from the store's notices.
#include <cmath>
#include <limits>

#include "broker/Zd/views/OffsetViews.h"
#include "broker/Zd/views/OffsetGrouping.h"
#include "tests/broker/Zd/ViewTestSupport.h"

using namespace zdtest;

namespace {

// Expected ExposureValue of a group whose value is not computed. As infinity it compares above
// every finite value, which decides its place when rows are sorted by that column.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each test fills the store through the ZdAPI_PD calls, changes FParamsOI or FFilter in place,
// rebuilds the grouping and then reads its records. The grouping does not follow the store by
// itself here: a change shows only after a Rebuild or a RecomputeInstruments call. The last test
// goes through the view instead, which turns messages into those calls.
class ZdOffsetGrouping : public TZdViewTest {
protected:
    void SetUp() override
    {
        TZdViewTest::SetUp();
        FillWorld(); // user 1, account 100; rates 30002 -> 30001 of 2
        // The params hold a pointer to the fixture's filter, so a test that edits FFilter changes
        // what these params select without assigning them again.
        FParamsOI.Filter = &FFilter;
        FParamsOI.GroupingType = 1;
        FParamsOI.IncludeType1 = FParamsOI.IncludeTypes23 = 1;
        FParamsOI.IncludePositions = FParamsOI.IncludeType2Tickets = FParamsOI.IncludeType3Tickets = 1;
    }

    // An instrument whose underlying is `main` (0: its own group's main).
    void AddInstrument(std::uint32_t id, const char* symbol, std::uint32_t main = 0, std::uint32_t type = 1,
                       std::uint32_t currency = 30001, std::int32_t contractSize = 1, std::uint32_t subType = 0)
    {
        ZdIInstrument i = Instrument(id, symbol, type, 4, currency);
        i.UnderlyingInstrumentId = main;
        i.ContractSize = contractSize;
        i.InstrumentSubType = subType;
        ZdAPI_PD_UpdateInstrument(&i);
        // Bid and ask are both 1.0, so the mid is 1 and an exposure value has the same magnitude
        // as the exposure: 150 units give -150.
        ZdAPI_PD_UpdateInstrumentPrice(static_cast<std::int32_t>(id), 1.0, 1.0, 45000.0);
    }
    void Positions(std::vector<ZdIPositionRecord> positions)
    {
        ZdAPI_PD_FillPositions(positions.data(), static_cast<std::int32_t>(positions.size()));
    }
    TOIProcessor& Grouping()
    {
        // Built on first use, so a test can prepare the store and the params first. After a
        // Restart the pointer must be reset, so that the next call binds a new processor to the
        // current Store().
        if (!FGrouping)
            FGrouping = std::make_unique<TOIProcessor>(&Store(), &FParamsOI);
        return *FGrouping;
    }
    std::vector<std::uint32_t> RowSources()
    {
        std::vector<std::uint32_t> ids;
        ids.reserve(static_cast<std::size_t>(Grouping().GroupCount()));
        // GroupCount and GroupAt cover the rows only, in their present order. A group that is not
        // a row is left out here, though GroupOf still finds it.
        for (std::int32_t i = 0; i < Grouping().GroupCount(); ++i)
            ids.push_back(V(Grouping().GroupAt(i)->SourceId));
        return ids;
    }
    const TOIRecord* GroupOf(std::int32_t instrumentId)
    {
        // Goes from the instrument's record to its group by GroupId, so it works for members as
        // well as mains. It answers null for an instrument the grouping does not hold; the tests
        // dereference the result directly, so they may ask only for included instruments.
        const TOIRecord* r = Grouping().FindInstrument(instrumentId);
        return r != nullptr ? Grouping().FindGroup(V(r->GroupId)) : nullptr;
    }
    std::string RebuildError()
    {
        try {
            // An empty result means that the rebuild succeeded. Only a std::exception is turned
            // into text; anything else would end the test.
            Grouping().Rebuild();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    TCPFilter FFilter;
    TOIParams FParamsOI;
    // Declared after the filter and the params because members are destroyed in reverse order: the
    // processor goes first, while the params it was given by pointer still exist.
    std::unique_ptr<TOIProcessor> FGrouping;
};

} // namespace

TEST_F(ZdOffsetGrouping, MembersOfOneGroupAddUpWithTheirAveragePrices)
{
    AddInstrument(20, "EUR/USD");
    AddInstrument(21, "EUR/USD.m", 20);
    AddInstrument(22, "EUR/USD.x", 20, 1, 30003); // no rate to the group's currency
    Positions(
        {Position(1, 100, 1, 20, 100, 120, 1), Position(2, 100, 1, 21, 50, 65, 1), Position(3, 100, 1, 22, 40, 50, 1)});
    // Before the first rebuild there are no rows, and an index outside the rows answers null
    // instead of failing.
    EXPECT_EQ(Grouping().GroupCount(), 0);
    EXPECT_EQ(Grouping().GroupAt(0), nullptr);

    Grouping().Rebuild();
    ASSERT_EQ(Grouping().GroupCount(), 1);
    EXPECT_EQ(Grouping().GroupAt(1), nullptr);
    const TOIRecord* g = Grouping().GroupAt(0);
    EXPECT_EQ(V(g->MemberCount), 3);
    EXPECT_EQ(V(g->IsRow), 1);
    EXPECT_EQ(V(g->ClientNet), 150) << "the member without a rate adds nothing";
    // The two convertible members add up to amount 100 + 50 = 150 and value 120 + 65 = 185, so the
    // price is 185 / 150, an average weighted by amount and not the mean of the two prices.
    EXPECT_NEAR(V(g->ClientNetPrice), 185.0 / 150, 1e-12);
    // The raw amount 40 is kept in ClientBoughtAmount, while the converted ClientBought stays 0.
    // The instrument therefore still counts as a member but cannot distort the group's sums.
    EXPECT_EQ(V(Grouping().FindInstrument(22)->ClientBought), 0);
    EXPECT_EQ(V(Grouping().FindInstrument(22)->ClientBoughtAmount), 40);
    EXPECT_EQ(V(g->Exposure), 150);
    // Exposure is client net minus offset net, here 150 - 0. Its value carries the opposite sign:
    // -(150 x 1.0).
    EXPECT_EQ(V(g->ExposureValue), -150) << "priced at the main instrument's mid";
    EXPECT_EQ(V(g->ExposureLots), 150);
}

TEST_F(ZdOffsetGrouping, GroupsBecomeRowsByTheirNetsAndTheAmountLimit)
{
    struct TCase {
        const char* Name;
        double Amount;
        std::uint32_t SubType;
        bool Row;
    };
    // The limit of 1000 is compared with the magnitude of the exposure value, and strictly: 1500
    // passes, 1000 does not. The sub type case passes with only 5.
    const TCase cases[] = {
        {"exposure value -1500 exceeds the limit", 1500, 0, true},
        {"999 does not", 999, 0, false},
        {"exactly 1000 does not", 1000, 0, false},
        {"a main instrument of another sub type always passes", 5, 1, true},
    };
    std::uint32_t id = 40;
    std::vector<ZdIPositionRecord> positions;
    for (const TCase& c : cases) {
        // Each case gets an instrument that is its own main, hence a group of its own. The ids run
        // from 40 in table order, and the check below relies on that when it adds the index to 40.
        AddInstrument(id, c.Name, 0, 1, 30001, 1, c.SubType);
        positions.push_back(
            Position(static_cast<std::int32_t>(id), 100, 1, static_cast<std::int32_t>(id), c.Amount, c.Amount, 1));
        ++id;
    }
    // A group whose buys and sells cancel.
    AddInstrument(60, "flat");
    positions.push_back(Position(60, 100, 1, 60, 100, 100, 1));
    positions.push_back(Position(61, 100, 1, 60, -100, 100, 1));
    Positions(positions);
    FParamsOI.UseAmountLimit = 1;
    FParamsOI.AmountLimit = 1000;
    Grouping().SetParamsAndRebuild(&FParamsOI);
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(V(GroupOf(static_cast<std::int32_t>(40 + i))->IsRow), cases[i].Row ? 1 : 0);
    }
    EXPECT_EQ(V(GroupOf(60)->IsRow), 0);
    // A floating-point -0 compares equal to 0, so the negated product of a zero net passes this
    // check.
    EXPECT_EQ(V(GroupOf(60)->ExposureValue), 0) << "-0 x mid";

    FParamsOI.UseAmountLimit = 0;
    FParamsOI.ShowAllGroups = 1;
    Grouping().SetParamsAndRebuild(&FParamsOI);
    // The six are 40 to 43, the flat 60 and the EUR/USD instrument that FillWorld adds.
    EXPECT_EQ(Grouping().GroupCount(), 6) << "every group is a row, EUR/USD's too";
    // Turned off again so that 60 is no row before the offset position arrives; otherwise the last
    // checks could not show what made it one.
    FParamsOI.ShowAllGroups = 0;
    Grouping().SetParamsAndRebuild(&FParamsOI);
    EXPECT_EQ(V(GroupOf(60)->IsRow), 0);
    ZdIOffsetPosition offset = OffsetPosition(1, 60, 100, 30, 33, 1);
    ZdAPI_PD_UpdateOffsetPosition(&offset);
    // The update changed only the store. Recomputing instrument 60 carries it into the group's
    // sums and its row flag without a full rebuild, giving exposure 0 - 30 = -30.
    Grouping().RecomputeInstruments({60});
    EXPECT_EQ(V(GroupOf(60)->IsRow), 1) << "an offset position makes the group a row";
    EXPECT_EQ(V(GroupOf(60)->OffsetNet), 30);
    EXPECT_EQ(V(GroupOf(60)->Exposure), -30);
}

TEST_F(ZdOffsetGrouping, TicketsCountInContractsOfTheMainInstrument)
{
    AddInstrument(50, "main", 0, 3, 30001, 1);
    AddInstrument(51, "member", 50, 3, 30001, 10);
    ZdITicketRecord ticket = Ticket(1, 100, 51, -300, 2.0, 1); // stored in hundreds: -3
    ZdAPI_PD_FillTickets(&ticket, 1);
    Grouping().Rebuild();
    const TOIRecord* member = Grouping().FindInstrument(51);
    // The 3 stored units times the member's contract size 10 make 30 contracts of the main
    // instrument, whose size is 1. The sold side holds a positive amount although the ticket is
    // negative.
    EXPECT_EQ(V(member->ClientSoldAmount), 30);
    EXPECT_EQ(V(member->ClientSellPrice), 2.0) << "30 x 2.0 over 30";
    EXPECT_EQ(V(GroupOf(51)->LotSize), 0.01) << "no lot-size profile: 1, per hundred for type 3";
}

TEST_F(ZdOffsetGrouping, ClientTradesCountOnlyWhenLoadedAndNotForNotionalTraders)
{
    AddInstrument(20, "EUR/USD");
    ZdIUserAccountRecord bob = UserAccount(2, 200, 2, 2, "bob");
    ZdAPI_PD_UpdateUser(&bob, 1);
    Positions({Position(1, 100, 1, 20, 100, 120, 1), Position(2, 200, 2, 20, 70, 84, 1)});
    // Written straight into the stored account, so it must follow the update that created it. Were
    // bob counted, the bought amount below would be 170 instead of 100.
    Store().GetAccount(200)->Kind = 2; // its trader is a notional account
    ZdIOffsetPosition offsets[] = {OffsetPosition(1, 20, 100, 10, 12, 1), OffsetPosition(2, 20, 100, 20, 26, 1)};
    ZdAPI_PD_FillOffsetPositions(offsets, 2);
    // An offset position of amount 0 adds its value to the sold side only.
    Store().OffsetPositions().Find(static_cast<const void*>(&offsets[1]))->Amount = 0;
    Grouping().Rebuild();
    const TOIRecord* r = Grouping().FindInstrument(20);
    EXPECT_EQ(V(r->ClientBoughtAmount), 100);
    EXPECT_EQ(V(r->OffsetBoughtAmount), 10);
    EXPECT_EQ(V(r->OffsetSoldAmount), 0);
    EXPECT_NEAR(V(r->OffsetNetPrice), (12.0 - 26.0) / 10, 1e-12);

    // With the group set on, client trades count only once accounts are loaded.
    Restart();
    FillWorld();
    AddInstrument(20, "EUR/USD");
    Store().SuspendNotifications();
    Positions({Position(1, 100, 1, 20, 100, 120, 1)});
    Store().ResumeNotifications();
    // Only the first offset position is loaded this time. Its 10 must survive the group filter,
    // which removes client trades but not offset positions.
    ZdAPI_PD_FillOffsetPositions(offsets, 1);
    FFilter.UseGroups = true;
    FFilter.AddGroup(5);
    FGrouping.reset();
    Grouping().Rebuild();
    EXPECT_EQ(V(Grouping().FindInstrument(20)->ClientBoughtAmount), 0) << "alice is in no group";
    EXPECT_EQ(V(Grouping().FindInstrument(20)->OffsetBoughtAmount), 10);
}

TEST_F(ZdOffsetGrouping, FailuresNameTheInstrument)
{
    AddInstrument(20, "EUR/USD");
    FParamsOI.GroupingType = 0;
    // SetParams does not rebuild, so the failure is raised inside RebuildError, where it is
    // caught.
    Grouping().SetParams(&FParamsOI);
    // Grouping type 0 takes the group from NameGroupId, and 0 there means that there is none.
    Store().InstrumentById(20)->NameGroupId = 0;
    EXPECT_EQ(RebuildError(), "TOIProcessor.AddIns: Instrument (id=20, symbol=EUR/USD) NoGroupId = 0");
    // A failed rebuild leaves no rows behind, not a partly filled list.
    EXPECT_EQ(Grouping().GroupCount(), 0);
    FParamsOI.IncludeType1 = 0;
    Grouping().SetParams(&FParamsOI);
    EXPECT_EQ(RebuildError(), "") << "skipped before its group is looked for";

    AddInstrument(30, "odd", 0, 4);
    FParamsOI.IncludeTypes23 = 0;
    Grouping().SetParams(&FParamsOI);
    // Both type switches are off by now, yet type 4 still fails: the switches skip only the types
    // they know.
    EXPECT_EQ(RebuildError(), "TOIProcessor.AddIns: Unsupported instrument type 4, for instrument_id =30");
    FParamsOI.GroupingType = 7;
    Grouping().SetParams(&FParamsOI);
    // Instrument 30 is still in the store, so this text also shows that the grouping type is
    // rejected before an instrument is looked at.
    EXPECT_EQ(RebuildError(), "Unknown Grouping type");
}

TEST_F(ZdOffsetGrouping, RowsStandInTheOrderGroupsWereMadeUntilSorted)
{
    AddInstrument(20, "B");
    AddInstrument(21, "A");
    AddInstrument(22, "C", 0, 1, 30001, 1, 1); // priced at no exposure value
    AddInstrument(23, "A2", 21);
    AddInstrument(24, "TwoWithAVeryLongSymbolOfThirtyUnits", 0, 2);
    // Group nets become 10 for 20, 30 + 5 = 35 for 21 and 20 for 22; groups 10 and 24 stay at 0.
    // That gives the sorted order 10, 24, 20, 22, 21 below.
    Positions({Position(1, 100, 1, 20, 10, 10, 1), Position(2, 100, 1, 21, 30, 30, 1),
               Position(3, 100, 1, 22, 20, 20, 1), Position(4, 100, 1, 23, 5, 5, 1)});
    FParamsOI.ShowAllGroups = 1;
    Grouping().SetParamsAndRebuild(&FParamsOI);
    EXPECT_EQ(RowSources(), (std::vector<std::uint32_t>{10, 20, 21, 22, 24}));
    EXPECT_EQ(V(Grouping().FindInstrument(24)->Name).Str().size(), 32u) << "a long name is cut to 32 units";

    Grouping().Sort(2, 0); // |ClientNet|
    EXPECT_EQ(RowSources(), (std::vector<std::uint32_t>{10, 24, 20, 22, 21})) << "equal keys by rising source";
    const TIntRMNode* first = V(GroupOf(23)->Members);
    EXPECT_EQ(V(first->Id), 23) << "members are sorted too: 5 before 30";
    Grouping().Sort(8, 0); // |ExposureValue|: not computed (+infinity) last
    EXPECT_EQ(RowSources().back(), 22u);
    EXPECT_EQ(V(GroupOf(22)->ExposureValue), kInf);
    // Direction 1 turns the order round, so the infinite value now leads.
    Grouping().Sort(8, 1);
    EXPECT_EQ(RowSources().front(), 22u);
    Grouping().Rebuild();
    EXPECT_EQ(RowSources(), (std::vector<std::uint32_t>{10, 20, 21, 22, 24})) << "a rebuild forgets the sort";
}

TEST_F(ZdOffsetGrouping, TheViewRecomputesExposedInstrumentsAndRefreshesPricedOnes)
{
    for (std::uint32_t id : {5u, 7u, 9u})
        AddInstrument(id, "I");
    Positions(
        {Position(5, 100, 1, 5, 10, 10, 1), Position(7, 100, 1, 7, 10, 10, 1), Position(9, 100, 1, 9, 10, 10, 1)});
    ZdIProfileRecord profile = Profile(55, 5035);
    profile.CommonMarker = -1;
    // A copy that differs in id and type code only, so the later checks show that the type code
    // decides whether a profile matters.
    ZdIProfileRecord other = profile;
    other.ProfileId = 56;
    other.TypeCode = 4000;
    ZdIProfileRecord profiles[] = {profile, other};
    ZdAPI_PD_FillProfilesAndProperties(profiles, nullptr, 2, 0);
    const TNotifyParams target = Target();
    std::int32_t h = ZdAPI_FR_OffsetInstrumentFR_Create(&target, nullptr);
    Refresh();
    EXPECT_EQ(Notified(h), std::vector<std::int32_t>{3});
    const TOIProcessor& grouping = static_cast<TOffsetInstrumentFR*>(View(h))->Grouping();
    // Looks the record up anew on each call, because a rebuild may replace the records.
    auto bought = [&](std::int32_t id) { return V(grouping.FindInstrument(id)->ClientBoughtAmount); };
    auto send = [&](std::uint32_t message, std::int32_t id, std::int32_t kind) {
        winmsg::SendMessage(View(h)->Window(), message, static_cast<winmsg::WPARAM>(id), kind);
    };
    // Writes the stored amounts directly and sends no notice. A record therefore keeps its old sum
    // until a message makes the view recompute it, which tells a recompute from a price refresh.
    auto change = [&](std::int32_t amount) {
        for (std::int32_t id : {5, 7, 9})
            Store().GetPosition(id)->Amount = amount;
    };

    // Instrument 7 gets both messages and must still be recomputed, while 9 gets only the price
    // message. Its leftover 10 against a stored 20 then serves as the probe for the profile
    // messages.
    change(20);
    send(806, 5, 0);
    send(806, 7, 0);
    send(805, 7, ckChanged);
    send(805, 9, ckChanged);
    Refresh();
    EXPECT_EQ(bought(5), 20);
    EXPECT_EQ(bought(7), 20);
    EXPECT_EQ(bought(9), 10) << "a new price refreshes prices only";
    EXPECT_EQ(Notified(h), std::vector<std::int32_t>{3}) << "one per batch";

    send(808, 56, ckChanged);
    Refresh();
    EXPECT_EQ(bought(9), 10) << "another profile changes nothing";
    send(808, 55, ckChanged);
    Refresh();
    EXPECT_EQ(bought(9), 20) << "the lot-size profile rebuilds every group";

    change(30);
    // No message names instrument 9, so its new sum of 30 can only come from rebuilding
    // everything.
    send(801, 0, ckReloaded);
    Refresh();
    EXPECT_EQ(bought(9), 30) << "a positions reload rebuilds every group";
}
