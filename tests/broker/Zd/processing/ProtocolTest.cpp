// The fill and update protocol: versioned acceptance with its refusal log
// lines, and the notices (message, wParam, lParam) each change sends through
// the window layer, host instrument-usage notices included.
#include <functional>

#include "tests/broker/Zd/TestSupport.h"

using namespace zdtest;

namespace {

// These are the message numbers the expected notices below are compared with. A change to the
// numbering has to be made here and in the bare numbers of the clearing test.
constexpr std::uint32_t kPositions = 801, kUsers = 802, kOrders = 803, kRaqs = 804, kInstruments = 805, kExposure = 806,
                        kTickets = 807, kOffsetPositions = 811, kOffsetOrders = 812;
constexpr std::uint32_t kHost = kHostMessage;

// Instrument 20 "GOLD": type 2, 2 decimals, priced 110 / 110.5.
void AddGold()
{
    // The instrument goes in before its price, because a price for an unknown instrument id
    // changes nothing. Tickets on instrument 20 are valued against this quote.
    ZdIInstrument gold = Instrument(20, "GOLD", 2, 2);
    ZdAPI_PD_UpdateInstrument(&gold);
    ZdAPI_PD_UpdateInstrumentPrice(20, 110, 110.5, 45000.0);
}

} // namespace

class ZdProtocol : public TZdStoreTest {};

// Runs all cases in one store without a restart, so each record kind uses ids or keys that no
// earlier case has taken. Every action builds its record anew with a fixed version, which makes
// the second run an equal-version repeat.
TEST_F(ZdProtocol, RefusedVersionsAreLoggedAndDropped)
{
    struct TCase {
        const char* Name;
        std::function<void()> Action; // runs twice: the second time is refused
        std::string Refusal;
    };
    const TCase cases[] = {
        {"position update",
         [] {
             auto p = Position(1, 100, 1, 10, 5, -6, 4);
             ZdAPI_PD_UpdatePosition(&p);
         },
         "Zd message: Missing position. Id: 1; Version: 4"},
        {"ticket fill",
         [] {
             // The version is wider than 32 bits: 0x700000005 is 7 * 2^32 + 5. The refusal line is
             // expected to show just the low part, 5.
             auto t = Ticket(2, 100, 10, 3, 1.1, 0x700000005ll);
             ZdAPI_PD_FillTickets(&t, 1);
         },
         "Zd message: Missing ticket. Id: 2; Version: 5. Because of version"},
        {"ticket update",
         [] {
             auto t = Ticket(3, 100, 10, 3, 1.1, 6);
             ZdAPI_PD_UpdateTicket(&t);
         },
         "Zd message: Missing ticket. Id: 3; Version: 6"},
        {"order fill",
         [] {
             // The last three arguments are the order type, the status and the version: here 3 for
             // a limit order, status 1 and version 7.
             auto o = Order(4, 100, 10, 3, 1, 7);
             ZdAPI_PD_FillOrders(&o, 1);
         },
         "Zd message: Missing order. Id: 4; Version: 7"},
        {"instrument fill",
         [] {
             auto i = Instrument(30, "USD/JPY", 1, 2, 30001, 8);
             ZdAPI_PD_FillInstruments(&i, 1);
         },
         "Zd message: Missing instrument. Id: 30; Version: 8"},
        {"profile fill",
         [] {
             ZdIProfileRecord p{};
             p.ProfileId = 5;
             p.Version = 9;
             ZdAPI_PD_FillProfilesAndProperties(&p, nullptr, 1, 0);
         },
         "Zd message: Missing profile. Id: 5; Version: 9"},
        {"account profiles",
         [] {
             // The list holds the owner, the version, the profile ids and their count. An empty
             // list still records its version, so the same call is refused the second time.
             ZdIProfileListRecord r{100, 10, nullptr, 0};
             ZdAPI_PD_FillAccountsProfiles(&r, 1);
         },
         "Zd message: Missing account profiles. AccountId: 100; Version: 10"},
        {"user profiles",
         [] {
             ZdIProfileListRecord r{1, 11, nullptr, 0};
             ZdAPI_PD_FillUsersProfiles(&r, 1);
         },
         "Zd message: Missing User profiles. UserId: 1; Version: 11"},
        {"offset order",
         [] {
             ZdIOffsetOrder o{};
             o.OffsetOrderId = 6;
             o.Version = 12;
             ZdAPI_PD_UpdateOffsetOrder(&o);
         },
         "Zd message: Missing offset order. Id: 6; Version: 12. Because of version"},
        {"offset position",
         [] {
             // The fields start with counterparty 3, instrument 10 and account 100, which together
             // identify the record, and end with the version. The log line names the instrument
             // first, so the order differs from the initializer.
             ZdIOffsetPosition p{3, 10, 100, 5.0, 1.0, 13};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         "Zd message: Missing offset Position. InstrumentId: 10; CpId: 3; AccId: 100; Version: 13. Because of version"},
    };
    FillWorld();
    for (const auto& c : cases) {
        // Dropping what was captured so far keeps the log lines and notices of the previous case
        // out of the checks for this one.
        Forget();
        c.Action();
        EXPECT_FALSE(Logged(c.Refusal)) << c.Name << ": the first version is taken";
        // Takes away the notices of the accepted run. Otherwise they would still be there when the
        // loop below inspects the refused run, and their record ids would fail its check.
        TNotices first = Take();
        c.Action();
        EXPECT_TRUE(Logged(c.Refusal)) << c.Name;
        // Only a fill's notices for the whole kind (id 0 or -1) go out.
        for (const TNotice& n : Take())
            EXPECT_TRUE(n.WParam == 0 || n.WParam == -1) << c.Name << " sent " << n;
        (void)first;
    }
}

// Follows one position through versions 4, 4 and 5. The repeat with amount 7 leaves 5 in place,
// and the same amount is taken once the version rises to 5.
TEST_F(ZdProtocol, AVersionOneGreaterIsApplied)
{
    FillWorld();
    auto p = Position(1, 100, 1, 10, 5, -6, 4);
    ZdAPI_PD_UpdatePosition(&p);
    p.Amount = 7;
    ZdAPI_PD_UpdatePosition(&p); // same version
    // Reading 5 here also shows that the store keeps its own copy: the caller's struct already
    // holds 7 at this point.
    EXPECT_EQ(V(ZdAPI_PD_GetPosition(1)->Amount), 5);
    p.Version = 5;
    ZdAPI_PD_UpdatePosition(&p);
    EXPECT_EQ(V(ZdAPI_PD_GetPosition(1)->Amount), 7);
}

// A refusal for a missing instrument still uses up the record's version. The position comes with
// version 3 before instrument 77 exists, and version 3 stays refused after the instrument has been
// filled.
TEST_F(ZdProtocol, ARecordWithoutItsInstrumentIsRefusedAgainUnderTheSameVersion)
{
    FillWorld();
    auto p = Position(1, 100, 1, 77, 5, -6, 3);
    ZdAPI_PD_UpdatePosition(&p);
    EXPECT_TRUE(
        Logged("Zd message: Missing position. Id: 1; Version: 3. InstrumentId: 77. Because Instrument has not "
               "been filled yet."));
    auto t = Ticket(2, 100, 77, 4, 1.0, 3);
    ZdAPI_PD_FillTickets(&t, 1);
    EXPECT_TRUE(
        Logged("Zd message: Missing ticket. Id: 2; Version: 3. InstrumentId: 77. Because Instrument has not "
               "been filled yet."));
    // Removes the first reason for refusal, so that the repeated position below can fail on its
    // version alone.
    auto i = Instrument(77, "AUD/USD");
    ZdAPI_PD_FillInstruments(&i, 1);
    ZdAPI_PD_UpdatePosition(&p);
    EXPECT_FALSE(ZdAPI_PD_ContainsPosition(1));
    // The text now ends after the version, without the part about the instrument, because the
    // version check is what turns the record away.
    EXPECT_TRUE(Logged("Zd message: Missing position. Id: 1; Version: 3"));
}

// Compares the full notice list of each change, so order, repeats and absent notices all count. In
// the lists of records, lParam 0 stands for new, 1 for changed, 2 for deleted and 3 for reload,
// while higher values mark special changes. For the host, wParam is the instrument and lParam
// tells whether it came into use (1) or went out of use (0).
TEST_F(ZdProtocol, EachChangeSendsItsNotices)
{
    struct TCase {
        const char* Name;
        // Brings the store into the state before the change. Its notices are discarded, and its
        // records need a lower version than those of the action, or the action would be refused.
        std::function<void()> Setup;
        std::function<void()> Action;
        TNotices Expected;
    };
    const TCase cases[] = {
        {"new position",
         [] {},
         [] {
             // The first record on instrument 10 brings it into use, hence the host notice with
             // flag 1. The position and user notices are each expected twice.
             auto p = Position(1, 100, 1, 10, 1000, -1100, 1);
             ZdAPI_PD_UpdatePosition(&p);
         },
         {{kHost, 10, 1},
          {kExposure, 10, 1},
          {kPositions, 1, 0},
          {kUsers, 1, 1},
          {kPositions, 1, 0},
          {kExposure, 10, 0},
          {kUsers, 1, 1}}},
        {"changed position",
         [] {
             auto p = Position(1, 100, 1, 10, 1000, -1100, 1);
             ZdAPI_PD_UpdatePosition(&p);
         },
         [] {
             // The instrument was already in use and stays so, which is why no host notice is
             // expected and each list hears of the change once.
             auto p = Position(1, 100, 1, 10, 2000, -2200, 2);
             ZdAPI_PD_UpdatePosition(&p);
         },
         {{kPositions, 1, 1}, {kExposure, 10, 0}, {kUsers, 1, 1}}},
        {"deleted position",
         [] {
             auto p = Position(1, 100, 1, 10, 1000, -1100, 1);
             ZdAPI_PD_UpdatePosition(&p);
         },
         [] {
             // A newer version with both amount and value term 0 deletes the position. The amount
             // alone is not enough: a position with amount 0 and value term 5 is stored and
             // valued.
             auto p = Position(1, 100, 1, 10, 0, 0, 2);
             ZdAPI_PD_UpdatePosition(&p);
         },
         {{kHost, 10, 0},
          {kPositions, 1, 2},
          {kExposure, 10, 0},
          {kExposure, 10, 1},
          {kPositions, 1, 2},
          {kUsers, 1, 1},
          {kUsers, 1, 1}}},
        {"zero position of an unknown id",
         [] {},
         [] {
             // There is nothing to delete and a zero record is not stored as a new one, so no list
             // and no host may hear of it.
             auto p = Position(9, 100, 1, 10, 0, 0, 1);
             ZdAPI_PD_UpdatePosition(&p);
         },
         {}},
        {"new ticket",
         AddGold,
         [] {
             // For a ticket the host notice comes after the first round of list notices, while a
             // new position sends it first. Exposure gets lParam 5 here in place of the position's
             // 1.
             auto t = Ticket(5, 100, 20, 10, 100, 1);
             ZdAPI_PD_UpdateTicket(&t);
         },
         {{kTickets, 5, 0},
          {kExposure, 20, 5},
          {kUsers, 1, 1},
          {kHost, 20, 1},
          {kTickets, 5, 0},
          {kExposure, 20, 0},
          {kUsers, 1, 1}}},
        // A deleted ticket stops using its instrument: the host hears flag 0.
        {"deleted ticket",
         [] {
             AddGold();
             auto t = Ticket(5, 100, 20, 10, 100, 1);
             ZdAPI_PD_UpdateTicket(&t);
         },
         [] {
             // Amount 0 deletes the ticket even though its price is still 100.
             auto t = Ticket(5, 100, 20, 0, 100, 2);
             ZdAPI_PD_UpdateTicket(&t);
         },
         {{kHost, 20, 0},
          {kTickets, 5, 2},
          {kExposure, 20, 0},
          {kTickets, 5, 2},
          {kExposure, 20, 5},
          {kUsers, 1, 1},
          {kUsers, 1, 1}}},
        {"new limit order",
         [] {},
         [] {
             // An order touches neither exposure nor user totals, so besides the host just the
             // order list is told.
             auto o = Order(7, 100, 10, 3, 1, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {{kHost, 10, 1}, {kOrders, 7, 0}}},
        // A deleted order stops using its instrument: the host hears flag 0.
        {"filled order",
         [] {
             auto o = Order(7, 100, 10, 3, 1, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         [] {
             // Status 6 takes the order out of the store, so the list gets the delete code 2 and
             // not a change code.
             auto o = Order(7, 100, 10, 3, 6, 2);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {{kHost, 10, 0}, {kOrders, 7, 2}}},
        {"stop order pending to working",
         [] {
             // Type 2 is a stop order; status 1 is pending, 2 working and 10 contingent. The
             // notice depends on both the old and the new status, so this case and the next three
             // each start from a stored order.
             auto o = Order(7, 100, 10, 2, 1, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         [] {
             auto o = Order(7, 100, 10, 2, 2, 2);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {{kOrders, 7, 8}}},
        {"stop order working again",
         [] {
             // Working to working is no transition, so the plain change code 1 is sent instead of
             // 8.
             auto o = Order(7, 100, 10, 2, 2, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         [] {
             auto o = Order(7, 100, 10, 2, 2, 2);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {{kOrders, 7, 1}}},
        {"stop order contingent to working",
         [] {
             // Going from contingent straight to working sends nothing at all, although the new
             // version is a valid update.
             auto o = Order(7, 100, 10, 2, 10, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         [] {
             auto o = Order(7, 100, 10, 2, 2, 2);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {}},
        {"stop order contingent to pending",
         [] {
             // Contingent to pending has a code of its own, 7.
             auto o = Order(7, 100, 10, 2, 10, 1);
             ZdAPI_PD_UpdateOrder(&o);
         },
         [] {
             auto o = Order(7, 100, 10, 2, 1, 2);
             ZdAPI_PD_UpdateOrder(&o);
         },
         {{kOrders, 7, 7}}},
        {"new offset position",
         [] {},
         [] {
             // An offset position has no single id, so its notices carry the instrument, 10, as
             // wParam.
             ZdIOffsetPosition p{3, 10, 100, 5.0, 1.0, 1};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         {{kHost, 10, 1}, {kOffsetPositions, 10, 0}, {kExposure, 10, 0}}},
        {"changed offset position",
         [] {
             ZdIOffsetPosition p{3, 10, 100, 5.0, 1.0, 1};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         [] {
             // Changing the amount from 5 to 6 sends code 12, not the 1 used for ordinary
             // positions.
             ZdIOffsetPosition p{3, 10, 100, 6.0, 1.0, 2};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         {{kOffsetPositions, 10, 12}, {kExposure, 10, 0}}},
        {"closed offset position",
         [] {
             ZdIOffsetPosition p{3, 10, 100, 5.0, 1.0, 1};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         [] {
             // Here the amount alone decides: 0.0 closes the record while the next field is still
             // 1.0.
             ZdIOffsetPosition p{3, 10, 100, 0.0, 1.0, 2};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         {{kHost, 10, 0}, {kOffsetPositions, 10, 2}, {kExposure, 10, 0}}},
        {"zero offset position of an unknown key",
         [] {},
         [] {
             ZdIOffsetPosition p{4, 10, 100, 0.0, 1.0, 1};
             ZdAPI_PD_UpdateOffsetPosition(&p);
         },
         {}},
        {"offset order deleted by status 12",
         [] {
             ZdIOffsetOrder o{};
             o.OffsetOrderId = 8;
             o.Version = 1;
             ZdAPI_PD_UpdateOffsetOrder(&o);
         },
         [] {
             // The record is cleared again, so apart from the id just the status and the higher
             // version differ from the stored one. No instrument is set, and no host notice is
             // expected.
             ZdIOffsetOrder o{};
             o.OffsetOrderId = 8;
             o.Status = 12;
             o.Version = 2;
             ZdAPI_PD_UpdateOffsetOrder(&o);
         },
         {{kOffsetOrders, 8, 2}}},
        {"user online and offline",
         [] {},
         [] {
             ZdAPI_PD_UpdateUserOnLineStatus(1, 1);
             ZdAPI_PD_UpdateUserOnLineStatus(1, 1); // no change, no notice
             ZdAPI_PD_UpdateUserOnLineStatus(1, 0);
         },
         {{kUsers, 1, 9}, {kUsers, 1, 10}}},
        {"portfolio status",
         [] {},
         [] {
             // Instrument 99 is unknown and is skipped without stopping the call. The second
             // identical call finds the status already set, so one notice remains.
             std::int32_t ids[2] = {10, 99};
             ZdAPI_PD_SetInstrumentsPortfolioStatus(ids, 2, 0);
             ZdAPI_PD_SetInstrumentsPortfolioStatus(ids, 2, 0);
         },
         {{kInstruments, 10, 11}}},
        {"fills",
         [] {},
         [] {
             // Null with a count of 0 is a valid fill and still sends its reload notices. The
             // positions fill also tells the user and exposure lists; orders and requests each
             // tell just their own.
             ZdAPI_PD_FillPositions(nullptr, 0);
             ZdAPI_PD_FillOrders(nullptr, 0);
             ZdAPI_PD_FillRaqs(nullptr, 0);
         },
         {{kPositions, 0, 3}, {kUsers, 0, 1}, {kExposure, -1, -1}, {kOrders, 0, 3}, {kRaqs, 0, 3}}},
    };
    for (const auto& c : cases) {
        // Cases reuse ids and start again at version 1, so each needs a fresh store. In a shared
        // one the version check would refuse most of them.
        Restart();
        FillWorld();
        c.Setup();
        Forget();
        c.Action();
        EXPECT_EQ(Take(), c.Expected) << c.Name;
    }
}

TEST_F(ZdProtocol, ClearingSendsEveryListItsReloadNotice)
{
    FillWorld();
    ZdAPI_PD_ClearAllData(0);
    // Clearing sends wParam -1 where a fill sends 0. Positions and exposure come first, and
    // exposure alone has lParam -1. The loop adds the other lists in the exact order they must
    // arrive, starting with 807.
    TNotices expected = {{801, -1, 3}, {806, -1, -1}};
    for (std::uint32_t m :
         {807u, 802u, 803u, 804u, 805u, 808u, 809u, 810u, 811u, 812u, 813u, 814u, 815u, 816u, 817u, 818u}) {
        expected.push_back({m, -1, 3});
    }
    // There is no Forget before this exact comparison, so FillWorld must leave no notices behind.
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(ZdAPI_PD_InstrumentById(10), nullptr);
    EXPECT_EQ(ZdAPI_PD_GetGamePositionsCount(), 0);
}

TEST_F(ZdProtocol, SuspendedNotificationsSendNothingAndNoWindowIsNoFault)
{
    FillWorld();
    // Suspension holds back the notices to the lists but not the host's, which would otherwise
    // miss that instrument 10 came into use.
    Store().SuspendNotifications();
    auto p = Position(1, 100, 1, 10, 1000, -1100, 1);
    ZdAPI_PD_FillPositions(&p, 1);
    TNotices seen = Take();
    ASSERT_EQ(seen.size(), 1u) << "only the host's usage notice goes out";
    EXPECT_EQ(seen[0], (TNotice{kHost, 10, 1}));
    // Notifications must be on again before the second half. Otherwise the silence there could
    // come from the suspension and not from the detached windows.
    Store().ResumeNotifications();

    // Detaches the window from every list by counting up to nlCount, which relies on the list
    // values running from 0 without gaps.
    for (int list = 0; list < nlCount; ++list)
        Store().DetachWindow(static_cast<TNotifyList>(list), FWindow);
    // Uses a new id, since versions are kept per record and version 1 of position 1 is already
    // taken.
    auto q = Position(2, 100, 1, 10, 10, -11, 1);
    ZdAPI_PD_UpdatePosition(&q);
    EXPECT_EQ(Only(801).size(), 0u);
    EXPECT_TRUE(ZdAPI_PD_ContainsPosition(2));
}
