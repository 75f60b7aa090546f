// Valuation of positions and tickets at the current price, the account and
// user totals by credit mode, price updates, summaries, rates, margins and
// lot sizes.
#include <thread>

#include "tests/broker/Zd/TestSupport.h"

using namespace zdtest;

namespace {

// A profile of `type` holding one property (key, value), filled with an id of its own.
void FillProfile(std::int32_t id, std::int32_t type, std::int32_t key, const char* value)
{
    // The property refers to its profile by id, and both go in with one call. The profile has no
    // effect until GiveProfile assigns it to an owner.
    const ZdIProfileRecord profile = Profile(id, type);
    ZdEProfilePropertyRecord property = ProfileProperty(id, key, W(value));
    // Deriving the property id from the profile id keeps it distinct between profiles: profile 7
    // gets 70, profile 8 gets 80.
    property.PropertyId = id * 10;
    ZdAPI_PD_FillProfilesAndProperties(&profile, &property, 1, 1);
}

void GiveProfile(bool user, std::int32_t owner, std::int32_t profileId)
{
    // The version is fixed at 1, so a second call for the same owner in one store would be
    // refused. The id pointer refers to the parameter and is valid just for the duration of this
    // call.
    ZdIProfileListRecord list{owner, 1, &profileId, 1};
    if (user) {
        ZdAPI_PD_FillUsersProfiles(&list, 1);
    } else {
        ZdAPI_PD_FillAccountsProfiles(&list, 1);
    }
}

// Sends the whole property set of an account in one call. Properties from an earlier call that are
// not listed again are gone afterwards.
void SetProperties(std::int32_t account, const std::vector<std::pair<std::int32_t, const char*>>& codes)
{
    std::vector<ZdIAccountPropertyRecord> records;
    for (auto [code, value] : codes) {
        // Clearing the record leaves its key at 0, so a property set this way is read back with
        // key 0.
        ZdIAccountPropertyRecord r{};
        r.Code = code;
        r.Value.Assign(W(value));
        records.push_back(r);
    }
    ZdAPI_PD_UpdateAccountProperties(account, records.data(), static_cast<std::int32_t>(records.size()));
}

void AddInstrument(std::uint32_t id, const char* symbol, std::uint32_t type, std::int32_t decimals, double bid,
                   double ask)
{
    // The instrument has to exist before the price call, which looks it up by id and ignores an
    // unknown one.
    ZdIInstrument i = Instrument(id, symbol, type, decimals);
    ZdAPI_PD_UpdateInstrument(&i);
    ZdAPI_PD_UpdateInstrumentPrice(static_cast<std::int32_t>(id), bid, ask, 45000.0);
}

} // namespace

class ZdRecalc : public TZdStoreTest {};

// The margin helper subtracts the credit line and stops at 0: 100 - 30 = 70, while 20 - 30 gives
// 0. The profit and loss helper lifts just a loss, up to 0 at most: -50 + 30 = -20, -10 becomes 0
// and 15 stays 15. Input reported as negative is logged and yields 0.
TEST_F(ZdRecalc, CreditHelpers)
{
    struct {
        bool Imr;
        double Amount, CreditLine, Expected;
        const char* Error;
    } cases[] = {
        {true, 100, 30, 70, nullptr},   {true, 20, 30, 0, nullptr},
        {true, 0, 30, 0, nullptr},      {true, -5, 30, 0, "Zd ERROR: ApplyIMRCredit: IMR or CL is negative !"},
        {false, -50, 30, -20, nullptr}, {false, -10, 30, 0, nullptr},
        {false, 15, 30, 15, nullptr},   {false, -5, -1, 0, "Zd ERROR: ApplyFPLCredit: CL is negative"},
    };
    for (auto c : cases) {
        Forget();
        double got =
            c.Imr ? Store().ApplyIMRCredit(c.Amount, c.CreditLine) : Store().ApplyFPLCredit(c.Amount, c.CreditLine);
        EXPECT_DOUBLE_EQ(got, c.Expected) << c.Amount << " / " << c.CreditLine;
        if (c.Error != nullptr) {
            EXPECT_TRUE(Logged(c.Error)) << c.Error;
        }
    }
}

// Profit and loss is amount * close + value term, and the open price is -value term / amount. For
// the long case: 1000 * 1.2 - 1100 = 100, opened at 1.1. For the short: -5 * 1.2002 + 6.5 = 0.499,
// opened at 1.3. With amount 0 there is nothing to divide by, so the open price equals the mid and
// the value term is the whole result.
TEST_F(ZdRecalc, PositionsAreValuedAtTheirClosePrice)
{
    struct {
        const char* Name;
        double Amount, ValueTerm;
        // A setting of 4 moves the close price by 0.0001 against the holder. The long closes at
        // 1.1999, giving 99.9, and the short at 1.2003, giving 0.4985.
        const char* Spread; // points of user profile 5051, "" for none
        std::uint8_t Side;
        std::int64_t Abs;
        double Close, FPL, Open;
    } cases[] = {
        {"long at the bid", 1000, -1100, "", 1, 1000, 1.2, 100, 1.1},
        {"short at the ask", -5, 6.5, "", 2, 5, 1.2002, 0.499, 1.3},
        {"no amount at the mid", 0, 5, "", 0, 0, 1.2001, 5, 1.2001},
        {"long with spread", 1000, -1100, "4", 1, 1000, 1.1999, 99.9, 1.1},
        {"short with spread", -5, 6.5, "4", 2, 5, 1.2003, 0.4985, 1.3},
    };
    for (auto c : cases) {
        Restart();
        FillWorld();
        if (*c.Spread != 0) {
            // The profile is in place before the position arrives, because the position is valued
            // while it is being stored.
            FillProfile(7, 5051, 10, c.Spread);
            GiveProfile(true, 1, 7);
        }
        auto p = Position(1, 100, 1, 10, c.Amount, c.ValueTerm, 1);
        ZdAPI_PD_UpdatePosition(&p);
        const ZdEPositionRecord* stored = ZdAPI_PD_GetPosition(1);
        ASSERT_NE(stored, nullptr) << c.Name;
        EXPECT_EQ(V(stored->Side), c.Side) << c.Name;
        EXPECT_EQ(V(stored->AbsAmount), c.Abs) << c.Name;
        EXPECT_NEAR(stored->ClosePrice, c.Close, 1e-9) << c.Name;
        EXPECT_NEAR(stored->FPL, c.FPL, 1e-9) << c.Name;
        EXPECT_NEAR(stored->OpenPrice, c.Open, 1e-9) << c.Name;
        EXPECT_EQ(stored->Login.Str(), u"alice");
        EXPECT_NEAR(ZdAPI_PD_GetUser(1)->FPL, c.FPL, 1e-9) << c.Name << ": the user's totals follow";
    }
}

// A cash position carries a currency id, 30002, where others carry an instrument. Both its figures
// are converted at 2: amount 100 becomes a balance of 200 and value term 10 becomes 20. The
// account's equity is their sum, 220.
TEST_F(ZdRecalc, CashPositionsCountAsCashAndUnrealizedOnly)
{
    FillWorld();
    auto p = Position(3, 100, 1, 30002, 100, 10, 1);
    p.CashFlag = 1;
    ZdAPI_PD_UpdatePosition(&p);
    const ZdEPositionRecord* cash = ZdAPI_PD_GetPosition(3);
    ASSERT_NE(cash, nullptr);
    EXPECT_DOUBLE_EQ(cash->CashBalance, 200);
    EXPECT_DOUBLE_EQ(cash->CashUPL, 20);
    // The position can be found by its id but is left out of this count.
    EXPECT_EQ(ZdAPI_PD_GetGamePositionsCount(), 0);
    const ZdEDealerAccountRecord* a = ZdAPI_PD_GetAccount(100);
    EXPECT_DOUBLE_EQ(a->Cash, 200);
    EXPECT_DOUBLE_EQ(a->UPL, 20);
    EXPECT_DOUBLE_EQ(a->Equity, 220);
}

// The full margin is 10 * 110 * 0.1 = 110. A loss limit caps it at what can still be lost. Opened
// at 100 with limit 99, that is 1 * 10 = 10. Opened at 120 with limit 100, it is 200 less the 100
// already lost, so 100. With limit 115 the loss of 100 already exceeds the 50 allowed, so the
// margin is 0.
TEST_F(ZdRecalc, TicketMarginIsCappedByTheLossLimit)
{
    struct {
        double Open, LossLimit, Margin, FPL;
    } cases[] = {{100, 0, 110, 100}, {100, 99, 10, 100}, {120, 115, 0, -100}, {120, 100, 100, -100}};
    for (auto c : cases) {
        Restart();
        FillWorld();
        AddInstrument(20, "GOLD", 2, 2, 110, 110.5);
        // The key is the instrument id and the value a percentage, so "10" becomes the rate 0.1
        // checked below.
        FillProfile(8, 5001, 20, "10");
        GiveProfile(false, 100, 8);
        auto t = Ticket(5, 100, 20, 10, c.Open, 1);
        // The limit must be set before the update, since the margin is worked out when the ticket
        // is taken in.
        t.LossLimitPrice = c.LossLimit;
        ZdAPI_PD_UpdateTicket(&t);
        const ZdETicketRecord* stored = ZdAPI_PD_GetTicket(5);
        ASSERT_NE(stored, nullptr);
        EXPECT_DOUBLE_EQ(stored->MarginRate, 0.1);
        EXPECT_NEAR(stored->Margin, c.Margin, 1e-9) << c.Open << " / " << c.LossLimit;
        EXPECT_NEAR(stored->FPL, c.FPL, 1e-9);
        EXPECT_DOUBLE_EQ(stored->ClosePrice, 110);
    }
}

// Without a margin rate the ticket keeps the sentinel -1 as its rate and
// asks no margin, never a negative one that would add to the free equity.
TEST_F(ZdRecalc, ATicketWithoutAMarginRateAsksNoMargin)
{
    FillWorld();
    AddInstrument(20, "GOLD", 2, 2, 110, 110.5);
    auto t = Ticket(5, 100, 20, 10, 100, 1);
    ZdAPI_PD_UpdateTicket(&t);
    const ZdETicketRecord* stored = ZdAPI_PD_GetTicket(5);
    ASSERT_NE(stored, nullptr);
    EXPECT_DOUBLE_EQ(stored->MarginRate, -1.0);
    // Used as a plain factor, the -1 would give 10 * 110 * -1 = -1100.
    EXPECT_DOUBLE_EQ(stored->Margin, 0.0);
    EXPECT_NEAR(stored->FPL, 100, 1e-9);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetAccount(100)->TicketsMargin, 0.0);
}

// Equity is -10 and the margin 100 in every case. Without a credit mode, available equity is -10 -
// 100 = -110 and the ratio -10 / 100. "standart" cuts the margin to 50 and covers the loss up to
// 0, so -50 is left. "premier" adds the full line of 30 to equity, giving 20 - 50 = -30. In both
// credit modes the ratio is available equity divided by 30.
TEST_F(ZdRecalc, AccountTotalsFollowTheCreditMode)
{
    struct {
        const char* Mode;
        double AvEquity, WithCredit, IMUsed, VMUsed, Ratio;
        std::uint8_t Level;
        std::uint32_t UserColour;
    } cases[] = {
        {"", -110, -10, 0, 0, -0.1, 4, 0x008080FF},
        {"standart", -50, 0, 50, 10, -50.0 / 30, 3, 0x00A0FFFF},
        {"premier", -30, 20, 50, 30, -1, 3, 0x00A0FFFF},
        {"Premier", -110, -10, 0, 0, -0.1, 4, 0x008080FF}, // the mode text is case-sensitive
    };
    for (auto c : cases) {
        Restart();
        FillWorld();
        // Code 396 sets the mode, 4011 the credit of 50 against margin and 4017 the credit of 30
        // against losses. They are set first so that the position update computes the totals with
        // them.
        SetProperties(100, {{396, c.Mode}, {4011, "50"}, {4017, "30"}});
        auto p = Position(1, 100, 1, 10, 1000, -1210, 1); // FPL -10
        // A position brings its own margin with it, unlike a ticket, whose margin is computed from
        // a rate.
        p.Margin = 100;
        ZdAPI_PD_UpdatePosition(&p);
        const ZdEDealerAccountRecord* a = ZdAPI_PD_GetAccount(100);
        EXPECT_DOUBLE_EQ(a->Equity, -10) << c.Mode;
        EXPECT_DOUBLE_EQ(a->MarginReq, 100) << c.Mode;
        EXPECT_DOUBLE_EQ(a->AvEquity, c.AvEquity) << c.Mode;
        EXPECT_DOUBLE_EQ(a->EquityWithCredit, c.WithCredit) << c.Mode;
        EXPECT_DOUBLE_EQ(a->IMCreditUsed, c.IMUsed) << c.Mode;
        EXPECT_DOUBLE_EQ(a->VMCreditUsed, c.VMUsed) << c.Mode;
        EXPECT_DOUBLE_EQ(a->MarginRatio, c.Ratio) << c.Mode;
        EXPECT_EQ(V(a->MarginLevel), c.Level) << c.Mode;
        EXPECT_EQ(V(ZdAPI_PD_GetUser(1)->Colour), c.UserColour) << c.Mode;
        EXPECT_EQ(V(ZdAPI_PD_GetPosition(1)->Colour), V(a->MarginColour)) << "positions take the account's colour";
    }
}

TEST_F(ZdRecalc, PropertyDefaultsAndFlags)
{
    FillWorld();
    // A null array with count 0 is accepted: it is logged and resets the account to its defaults.
    ZdAPI_PD_UpdateAccountProperties(100, nullptr, 0);
    EXPECT_TRUE(
        Logged("Zd message: TProcessingData.FillAccountProperties for AccountId=100 called with not assigned "
               "array, Count=0. Default setttings will be set."));
    // The pointer is read again after later property calls, so the test relies on the account
    // record being updated in place.
    const ZdEDealerAccountRecord* a = ZdAPI_PD_GetAccount(100);
    EXPECT_EQ(V(a->Property1), 100000);
    EXPECT_EQ(V(a->IMCreditLine), 0);
    // Shows three kinds of code: a flag whose text is trimmed before it is read, a number with its
    // own field, and an unknown code that is kept as a general property.
    SetProperties(100, {{525, "  true "}, {1, "1000"}, {9999, "kept"}});
    EXPECT_EQ(V(a->OffsetFlag), 1);
    EXPECT_EQ(V(a->Property1), 1000);
    EXPECT_EQ(ZdAPI_PD_GetOffsetAccountsCount(), 1);
    EXPECT_EQ(V(ZdAPI_PD_GetUser(1)->HasOffsetAccount), 1);
    const ZdEAccountPropertyRecord* kept = ZdAPI_PD_GetAccountCommonProperty(100, 9999, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Value.Str(), u"kept");
    SetProperties(100, {}); // a call replaces every property
    EXPECT_EQ(ZdAPI_PD_GetAccountCommonProperty(100, 9999, 0), nullptr);
    EXPECT_EQ(ZdAPI_PD_GetOffsetAccountsCount(), 1) << "the offset flag is only changed by its own code";
    // An unknown account is reported in the log, and the call returns without creating it.
    ZdAPI_PD_UpdateAccountProperties(42, nullptr, 0);
    EXPECT_TRUE(Logged("Zd message: TProcessingData.FillAccountProperties called with unknown AccountId=42"));
}

TEST_F(ZdRecalc, AUserWithoutAccountsIsStillColouredAndNotified)
{
    FillWorld();
    ZdIUserDataRecord data{};
    data.UserId = 9;
    // This call creates user 9 with no account attached. The line after it depends on that, as it
    // writes straight to the stored record.
    ZdAPI_PD_FillUsersData(&data, 1);
    ZdAPI_PD_GetUser(9)->TradesForOthers = 1;
    // Drops the notices from creating the user, so that the single one expected below must come
    // from the recalculation.
    Forget();
    ZdAPI_PD_RecalculateUser(9);
    EXPECT_EQ(Take(), (TNotices{{802, 9, 1}}));
    EXPECT_EQ(V(ZdAPI_PD_GetUser(9)->Colour), 0x00CAF0A6u);
}

TEST_F(ZdRecalc, MarginLevelBoundaryInModeZero)
{
    FillWorld();
    // Gives 1000 * 1.2 - 1125 = 75, which against a margin of 100 hits the limit of 0.75 exactly.
    // A comparison that excluded equality would choose another level.
    auto p = Position(1, 100, 1, 10, 1000, -1125, 1); // FPL 75
    p.Margin = 100;
    ZdAPI_PD_UpdatePosition(&p);
    const ZdEDealerAccountRecord* a = ZdAPI_PD_GetAccount(100);
    EXPECT_DOUBLE_EQ(a->Equity, 75);
    EXPECT_EQ(V(a->MarginLevel), 0) << "equity of exactly 0.75 times the margin is level 0";
    EXPECT_EQ(V(a->MarginColour), 0xFF000005u);
}

// Position 1 goes to 1000 * 1.3 - 1100 = 200. Position 2 stays at 1000 * 1.5 - 1400 = 100 because
// its instrument was not priced. The user's total covers both, 300.
TEST_F(ZdRecalc, APriceUpdateRevaluesOnlyThatInstrumentsRecords)
{
    FillWorld();
    AddInstrument(11, "GBP/USD", 1, 4, 1.5, 1.5002);
    auto a = Position(1, 100, 1, 10, 1000, -1100, 1);
    auto b = Position(2, 100, 1, 11, 1000, -1400, 1);
    ZdAPI_PD_UpdatePosition(&a);
    ZdAPI_PD_UpdatePosition(&b);
    Forget();
    EXPECT_EQ(ZdAPI_PD_UpdateInstrumentPrice(10, 1.3, 1.3002, 45001.0), ZdAPI_PD_InstrumentById(10));
    // One notice with wParam 0 stands for all revalued positions, so the list is not told about
    // each id. The instrument and its user follow.
    EXPECT_EQ(Take(), (TNotices{{801, 0, 1}, {805, 10, 13}, {802, 1, 1}}));
    EXPECT_NEAR(ZdAPI_PD_GetPosition(1)->FPL, 200, 1e-9);
    EXPECT_NEAR(ZdAPI_PD_GetPosition(2)->FPL, 100, 1e-9);
    EXPECT_NEAR(ZdAPI_PD_GetUser(1)->FPL, 300, 1e-9);
    const ZdEInstrumentRecord* i = ZdAPI_PD_InstrumentById(10);
    EXPECT_DOUBLE_EQ(i->PrevBid, 1.2);
    EXPECT_DOUBLE_EQ(i->Mid, 1.3001);

    // An unknown id returns null, where a known one returns the instrument's record.
    EXPECT_EQ(ZdAPI_PD_UpdateInstrumentPrice(99, 1, 2, 3), nullptr);
    EXPECT_TRUE(Take().empty()) << "an unknown instrument changes nothing and sends nothing";
}

TEST_F(ZdRecalc, BatchPricesApplyTheNewestQuoteOfEachInstrument)
{
    FillWorld();
    AddInstrument(11, "GBP/USD", 1, 4, 1.5, 1.5002);
    Forget();
    // The last field is the quote time. Instrument 11 gets times 1, 2 and 0, so 1.62 wins even
    // though 1.60 comes last in the array. Instrument 10 has two quotes of time 5 and keeps the
    // first, 1.3.
    ZdIPriceRecord prices[] = {
        {11, 1.61, 1.6102, 1}, {10, 1.3, 1.3002, 5}, {10, 1.4, 1.4002, 5}, {11, 1.62, 1.6202, 2}, {11, 1.60, 1.6, 0}};
    ZdAPI_PD_UpdateInstrumentsPrices(prices, 5);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_InstrumentById(10)->Bid, 1.3) << "an equal time does not replace the first quote";
    EXPECT_DOUBLE_EQ(ZdAPI_PD_InstrumentById(11)->Bid, 1.62);
    // Each instrument is told once, however many quotes the batch held for it.
    EXPECT_EQ(Only(805), (TNotices{{805, 11, 13}, {805, 10, 13}})) << "in order of first appearance";
}

TEST_F(ZdRecalc, SummariesCountSidesAndAreCached)
{
    FillWorld();
    auto a = Position(1, 100, 1, 10, 1000, -1100, 1);
    auto b = Position(2, 100, 1, 10, -5, 6.5, 1);
    auto c = Position(3, 100, 1, 10, 0, 5, 1);
    for (auto* p : {&a, &b, &c})
        ZdAPI_PD_UpdatePosition(p);
    ZdPositionsSummary s{};
    // The first call computes the summary and starts the 500 ms during which later calls return
    // the same figures.
    ZdAPI_PD_GetGamePositionsSummary(&s);
    EXPECT_EQ(s.BoughtCount, 1);
    EXPECT_EQ(s.OtherCount, 2) << "an amount of 0 counts on the sold side";
    EXPECT_DOUBLE_EQ(s.BoughtAmount, 1000);
    // The amount is the sum of absolute values on that side: 5 from the short and 0 from the empty
    // position.
    EXPECT_DOUBLE_EQ(s.OtherAmount, 5);

    auto d = Position(4, 100, 1, 10, 7, -7, 1);
    ZdAPI_PD_UpdatePosition(&d);
    ZdAPI_PD_GetGamePositionsSummary(&s);
    // Position 4 is already stored, but the cached result is returned. This holds as long as the
    // steps since the first summary take under 500 ms.
    EXPECT_EQ(s.BoughtCount, 1) << "recomputed at most every 500 ms";
    // Waits a little longer than the cache lasts, so that the next call counts both 1000 and 7 as
    // bought.
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    ZdAPI_PD_GetGamePositionsSummary(&s);
    EXPECT_EQ(s.BoughtCount, 2);
    // A null target must be tolerated; there is no result to check, just that the call returns.
    ZdAPI_PD_GetGamePositionsSummary(nullptr);
}

TEST_F(ZdRecalc, DerivedConversionRates)
{
    // These checks run on an empty store. Two equal ids give 1.0 without any table entry, but
    // GetCR has no such shortcut and returns 0.0. An unknown account falls back to 1.0.
    EXPECT_EQ(ZdAPI_PD_GetDefaultConversionRate(5, 5), 1.0);
    EXPECT_EQ(ZdAPI_PD_GetDefaultConversionRate(30001, -1), 0.0) << "(A, A) is looked up in the table";
    EXPECT_EQ(ZdAPI_PD_GetCR(5, 5), 0.0);
    EXPECT_EQ(ZdAPI_PD_GetSourceToAccountToApplicationCR(30001, 999), 1.0);

    FillWorld();
    // Account 200 belongs to bob and is held in currency 30002, so amounts need a second step to
    // reach the application currency 30001.
    auto eur = UserAccount(2, 200, 2, 2, "bob", 30002);
    ZdAPI_PD_FillAccounts(&eur, 1);
    ZdAPI_PD_PutCRValue(30002, 30001, 0.8);
    ZdIAccountPropertyRecord custom{};
    // Code 4003 holds a rate of the account's own, with the source currency as the key.
    custom.Code = 4003;
    custom.Key = 30003;
    custom.Value.Assign(u"2.5");
    ZdAPI_PD_FillAccountProperties(200, &custom, 1);
    EXPECT_TRUE(ZdAPI_PD_AccountHaveCR(200, 30003));
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetCustomAccountCR(200, 30003), 2.5);
    // Two rates are chained: 2.5 from 30003 to the account's currency, then 0.8 to the
    // application's, which makes 2.0.
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetSourceToAccountToApplicationCR(30003, 200), 2.0);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetAccountToApplicationCR(200), 0.8);

    Forget();
    // Sending the stored rate once more must not start a recalculation, so this has to come before
    // the real change to 0.9.
    ZdAPI_PD_UpdateConversionRate(30002, 30001, 0.8);
    EXPECT_TRUE(Take().empty()) << "the stored rate again changes nothing";
    ZdAPI_PD_UpdateConversionRate(30002, 30001, 0.9);
    TNotices seen = Take();
    ASSERT_FALSE(seen.empty());
    // The rate's own notice comes last, after the recalculation, and its wParam packs both
    // currencies into one key.
    EXPECT_EQ(seen.back(), (TNotice{815, TDefaultConversionRatesStorage::PairKey(30002, 30001), 1}));
    // Searches the list because the position of bob's notice within it is not part of what is
    // promised here.
    EXPECT_NE(std::find(seen.begin(), seen.end(), TNotice{802, 2, 1}), seen.end()) << "bob is recalculated";
}

TEST_F(ZdRecalc, MarginRatesLotSizesAndScaling)
{
    FillWorld();
    AddInstrument(20, "GOLD", 2, 2, 110, 110.5);
    AddInstrument(30, "INDEX", 3, 1, 50, 51);
    EXPECT_EQ(ZdAPI_PD_GetMRPMultiplier(100, 20), -1.0) << "without a rate the sentinel stays -1";
    EXPECT_EQ(ZdAPI_PD_GetMRPMultiplier(100, 99), -1.0);
    // The default is a percentage: 3.0 gives the multiplier 0.03.
    ZdIDefaultMrp mrp{10, 3.0};
    ZdAPI_PD_FillDefaultMrps(&mrp, 1, 1);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetMRPMultiplier(100, 10), 0.03);
    ZdIAccountPropertyRecord rate{};
    rate.Code = 5001;
    // The account's own rate for instrument 10 takes precedence over the default just filled, so
    // "50" turns 0.03 into 0.5.
    rate.Key = 10;
    rate.Value.Assign(u"50");
    ZdAPI_PD_FillAccountProperties(100, &rate, 1);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetMRPMultiplier(100, 10), 0.5);

    EXPECT_EQ(ZdAPI_PD_GetLotSize(100, 30, 0), 1.0);
    // The lot size is given in hundredths: "250" becomes 2.5. Before the profile is assigned, this
    // instrument uses 1.0.
    FillProfile(9, 5035, 30, "250");
    GiveProfile(false, 100, 9);
    EXPECT_DOUBLE_EQ(ZdAPI_PD_GetLotSize(100, 30, 0), 2.5);
    EXPECT_EQ(ZdAPI_PD_GetLotSize(100, 10, 1), 1.0);
    EXPECT_EQ(ZdAPI_PD_GetLotSize(100, 10, 0), 100000.0);

    struct {
        std::int64_t Given, Stored;
    } scaled[] = {{150, 2}, {250, 2}, {350, 4}, {-150, -2}};
    // Each row uses the next id, moved on in the check below. With one id for all rows, the second
    // ticket would be refused for repeating version 1.
    std::int32_t id = 40;
    for (auto s : scaled) {
        auto t = Ticket(id, 100, 30, s.Given, 50, 1);
        ZdAPI_PD_UpdateTicket(&t);
        EXPECT_EQ(V(ZdAPI_PD_GetTicket(id++)->Amount), s.Stored) << s.Given;
    }
}

TEST_F(ZdRecalc, SymbolsAndFirstCurrencies)
{
    FillWorld();
    // With no text before the slash there is no first currency to find, so the result is expected
    // to be -1.
    ZdIInstrument slash = Instrument(12, "/USD");
    ZdAPI_PD_UpdateInstrument(&slash);
    // Called after the new instrument is in, so that both instruments checked below are covered.
    ZdAPI_PD_UpdateInstrumentsFirstCurrencies();
    EXPECT_EQ(V(ZdAPI_PD_InstrumentById(10)->FirstCurrencyId), 30002);
    EXPECT_EQ(V(ZdAPI_PD_InstrumentById(12)->FirstCurrencyId), -1);
    // The stored symbol is in upper case, so this and the next lookup show that case is ignored.
    EXPECT_EQ(ZdAPI_PD_InstrumentIdBySymbol(u"eur/usd"), 10);
    EXPECT_EQ(ZdAPI_PD_CurrencyIdBySymbol(u"eur"), 30002);
    EXPECT_EQ(ZdAPI_PD_GetInstrumentByCurrencyIds(30002, 30001), ZdAPI_PD_InstrumentById(10));

    // The name fills all 31 characters, leaving no room for a suffix. It must then stay whole,
    // without a cut name or part of a suffix.
    ZdIInstrument cfd = Instrument(13, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", 2); // 31 characters
    ZdAPI_PD_UpdateInstrument(&cfd);
    // Starts from the current properties, so that setting them back changes the suffix switch and
    // nothing else.
    TZdProperties props = Library().Properties;
    props.SymbolSuffixes = 1;
    ZdAPI_SetZdProperties(&props);
    EXPECT_EQ(ZdAPI_PD_InstrumentById(13)->DisplaySymbol.Str(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE")
        << "the suffix does not fit in 31 characters";
    // A short name of type 3, added with suffixes switched on, gets ".sb" appended.
    ZdIInstrument sb = Instrument(14, "FTSE", 3);
    ZdAPI_PD_UpdateInstrument(&sb);
    EXPECT_EQ(ZdAPI_PD_InstrumentById(14)->DisplaySymbol.Str(), u"FTSE.sb");
}
