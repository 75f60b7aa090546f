// The equity check, counterparties and their quotes, offset accounts, user
// and instrument groups.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/broker/Zd/TestSupport.h"

using namespace zdtest;

namespace {

// Sends one property as an array of length one. Code 525 with the text TRUE is what makes an
// account count as an offset account further down.
void SetProperty(std::int32_t account, std::int32_t code, const char* value)
{
    ZdIAccountPropertyRecord r{};
    r.Code = code;
    r.Value.Assign(W(value));
    ZdAPI_PD_UpdateAccountProperties(account, &r, 1);
}

// Notional accounts can stand where a user id is expected: the cases below use 500 as the trader
// of an account and 600 as the owner of one.
void FillNotional(std::uint32_t id, const char* name)
{
    ZdINotionalAccount na{};
    na.NAId = id;
    na.NAName.Assign(W(name));
    ZdAPI_PD_FillNotionalAccounts(&na, 1);
}

// Account 100 short 5000 EUR/USD with a floating loss of 1000.
void ShortWithLoss()
{
    // Selling 5000 brought in 5001. Buying them back at the ask of 1.2002 costs 6001, so the loss
    // is 5001 - 6001 = -1000.
    auto p = Position(1, 100, 1, 10, -5000, 5001, 1);
    ZdAPI_PD_UpdatePosition(&p);
}

ZdICPQuote Quote(std::uint32_t cp, std::uint32_t instrument, double bid, double ask, double minAmount)
{
    ZdICPQuote q{};
    q.CounterpartyId = cp;
    q.InstrumentId = instrument;
    q.CPBid = bid;
    q.CPAsk = ask;
    q.MinAmount = minAmount;
    q.MaxAmount = 1000;
    return q;
}

} // namespace

class ZdChecks : public TZdStoreTest {};

TEST_F(ZdChecks, EquityEnough)
{
    // One row per case: Setup changes a freshly filled world, then the check is asked about
    // instrument 10. Side 1 buys and side 2 sells.
    struct TCase {
        const char* Name;
        std::function<void()> Setup;
        std::int32_t Account;
        std::uint8_t Side;
        std::int32_t Lots;
        bool Expected;
    };
    const TCase cases[] = {
        {"unknown account", [] {}, 999, 1, 1, false},
        {"notional trader",
         [] {
             // The trader of account 300 is the notional account 500 and not a user, and the check
             // refuses such an account.
             FillNotional(500, "fund");
             auto a = UserAccount(1, 300, 1, 500, "alice");
             ZdAPI_PD_FillAccounts(&a, 1);
         },
         300, 1, 1, false},
        // Sizes on the sell side count as sizes: buying 3000 against a short
        // of 5000 only reduces it.
        {"a buy against a larger short",
         [] {
             SetProperty(100, 1, "1000");
             ShortWithLoss();
         },
         100, 1, 3, true},
        {"a sell without equity",
         [] {
             // The setup is that of the buy above; only the side differs. Selling 3000 more would
             // take the short from 5000 to 8000, and the account has no equity left to cover it.
             SetProperty(100, 1, "1000");
             ShortWithLoss();
         },
         100, 2, 3, false},
        {"instrument out of the portfolio",
         [] {
             // The same buy was allowed two cases earlier because it reduces the short. With the
             // status of instrument 10 set to 0 it is refused, so reducing a position does not
             // outweigh the portfolio status.
             SetProperty(100, 1, "1000");
             ShortWithLoss();
             std::int32_t id = 10;
             ZdAPI_PD_SetInstrumentsPortfolioStatus(&id, 1, 0);
         },
         100, 1, 3, false},
        {"equity covers the margin", [] {}, 100, 1, 1, true},
        // Lots times lot size in 64 bits: 30000 lots of 100000 cannot wrap
        // into a negative amount that every exposure would cover.
        {"a huge order without equity", ShortWithLoss, 100, 2, 30000, false},
        {"credit account without credit line",
         [] {
             // Type N with a notional account as owner makes this a credit account. CreditLine is
             // left at zero here; the next case differs only in setting it to 1000, and that alone
             // turns the answer to true.
             FillNotional(600, "owner fund");
             auto a = UserAccount(1, 400, 600, 1, "alice");
             a.AccountType.Assign(u"N");
             ZdAPI_PD_FillAccounts(&a, 1);
         },
         400, 1, 1, false},
        {"credit account with credit line",
         [] {
             FillNotional(600, "owner fund");
             auto a = UserAccount(1, 400, 600, 1, "alice");
             a.AccountType.Assign(u"N");
             a.CreditLine = 1000;
             ZdAPI_PD_FillAccounts(&a, 1);
         },
         400, 1, 1, true},
    };
    for (const auto& c : cases) {
        // Each case needs a new store, since several of them set property 1 and a position on
        // account 100, and these would carry over into the next case.
        Restart();
        FillWorld();
        c.Setup();
        EXPECT_EQ(ZdAPI_BL_EquityEnough(c.Account, 10, c.Side, c.Lots), c.Expected) << c.Name;
    }
    // This reads the store left by the last case, the only one still loaded. A case added at the
    // end of the table that does not create account 400 would break it. Kind 3 stands for an
    // account owned by a notional account and traded by a user.
    EXPECT_EQ(V(ZdAPI_PD_GetAccount(400)->Kind), 3);
}

TEST_F(ZdChecks, CounterpartyQuotesAndTheBestOfThem)
{
    FillWorld();
    EXPECT_EQ(ZdAPI_PD_GetLastCPQuoteSeqNumber(), -1) << "no quotes yet";
    // The third quote has the best price on both sides, a bid of 1.9 and an ask of 1.4, but
    // applies only from an amount of 100. The amounts asked for below decide whether it takes
    // part.
    ZdICPQuote entries[] = {Quote(1, 10, 1.5, 1.7, 0), Quote(2, 10, 1.5, 1.6, 0), Quote(3, 10, 1.9, 1.4, 100)};
    ZdICPQuotes header{5, 3, entries};
    ZdAPI_PD_FillCPQuotes(&header);
    EXPECT_EQ(ZdAPI_PD_GetLastCPQuoteSeqNumber(), 5);
    // At 99.9 the third quote is out, which leaves two bids of 1.5, and only a strictly higher bid
    // replaces the one found first. At exactly 100 the minimum is met and 1.9 wins. For the sell
    // side at 50 the lower ask counts, 1.6 against 1.7.
    EXPECT_EQ(V(ZdAPI_PD_GetCPBestBuyQuote(10, 99.9)->CounterpartyId), 1u) << "equal bids keep the earlier quote";
    EXPECT_EQ(V(ZdAPI_PD_GetCPBestBuyQuote(10, 100)->CounterpartyId), 3u);
    EXPECT_EQ(V(ZdAPI_PD_GetCPBestSellQuote(10, 50)->CounterpartyId), 2u);
    // An amount of 0 finds nothing, even though two of the quotes have a minimum of 0.
    EXPECT_EQ(ZdAPI_PD_GetCPBestSellQuote(10, 0), nullptr);
    EXPECT_TRUE(ZdAPI_PD_CPQuoteExists(2, 10));
    // The key holds the instrument in the upper 16 bits and the counterparty in the lower 16: 10
    // is 0x000A and 2 is 0x0002. Both ids must therefore fit into 16 bits.
    EXPECT_EQ(V(ZdAPI_PD_GetCPQuote(2, 10)->CPQuoteKey), 0x000A0002u);

    ZdICPQuote refresh = Quote(1, 10, 1.55, 1.7, 0);
    ZdICPQuotes second{6, 1, &refresh};
    ZdAPI_PD_FillCPQuotes(&second);
    // A newer quote for the same pair moves the old bid to PrevCPBid and records the difference,
    // 1.55 - 1.5 = 0.05. That difference is not exact in binary, hence the tolerance.
    const ZdECPQuoteRecord* q = ZdAPI_PD_GetCPQuote(1, 10);
    EXPECT_DOUBLE_EQ(q->PrevCPBid, 1.5);
    EXPECT_NEAR(q->BidChange, 0.05, 1e-12);
    EXPECT_TRUE(ZdAPI_PD_CPQuoteExists(3, 10)) << "quotes absent from a fill are kept";

    // A fill with a bad entry keeps the sequence number, so that the quotes are asked for again.
    ZdICPQuote withBad[] = {Quote(4, 10, 1.5, std::numeric_limits<double>::infinity(), 0), Quote(5, 10, 1.5, 1.6, 0)};
    // The infinite ask drops only its own entry: the quote of counterparty 5 behind it is still
    // stored. The header's 7 is not taken over, so the number stays at 6.
    ZdICPQuotes third{7, 2, withBad};
    ZdAPI_PD_FillCPQuotes(&third);
    EXPECT_FALSE(ZdAPI_PD_CPQuoteExists(4, 10));
    EXPECT_TRUE(ZdAPI_PD_CPQuoteExists(5, 10));
    EXPECT_EQ(ZdAPI_PD_GetLastCPQuoteSeqNumber(), 6);
    // 70000 is above 65535 and does not fit the lower half of the key. Unlike a bad price, which
    // is passed over quietly, this ends the fill with an exception, and again the sequence number
    // does not move.
    ZdICPQuote outOfRange = Quote(70000, 10, 1.5, 1.6, 0);
    ZdICPQuotes fourth{8, 1, &outOfRange};
    EXPECT_THROW(ZdAPI_PD_FillCPQuotes(&fourth), EZdException);
    EXPECT_EQ(ZdAPI_PD_GetLastCPQuoteSeqNumber(), 6);
    bool exceptionLogged = false;
    for (const auto& line : LogLines()) {
        exceptionLogged = exceptionLogged || line.rfind("Zd EXCEPTION: GNE : Exception: GetCompositeId failed", 0) == 0;
    }
    EXPECT_TRUE(exceptionLogged) << "every raise is logged with its stack";

    ZdAPI_PD_ClearCPQuotes();
    EXPECT_FALSE(ZdAPI_PD_CPQuoteExists(1, 10));
    EXPECT_EQ(ZdAPI_PD_GetLastCPQuoteSeqNumber(), 6) << "clearing keeps the sequence number";
}

TEST_F(ZdChecks, CounterpartiesByNameAndOffsetAccounts)
{
    FillWorld();
    ZdICounterparty cps[2]{};
    cps[0].CounterpartyId = 1;
    cps[0].CounterpartyName.Assign(u"Big Bank");
    cps[1].CounterpartyId = 2;
    cps[1].CounterpartyName.Assign(u"Small Bank");
    ZdAPI_PD_FillCounterParties(cps, 2);
    // Names are compared without regard to case and to blanks or tabs around them. No match and a
    // null name both give -1.
    EXPECT_EQ(ZdAPI_PD_CounterpartyIdByName(u"  big bank \t"), 1);
    EXPECT_EQ(ZdAPI_PD_CounterpartyIdByName(u"other"), -1);
    EXPECT_EQ(ZdAPI_PD_CounterpartyIdByName(nullptr), -1);

    std::vector<ZdIUserAccountRecord> accounts;
    for (std::int32_t id = 101; id <= 105; ++id)
        accounts.push_back(UserAccount(1, id, 1, 1, "alice"));
    ZdAPI_PD_FillAccounts(accounts.data(), 5);
    for (std::int32_t id = 101; id <= 105; ++id)
        SetProperty(id, 525, "TRUE");
    EXPECT_EQ(ZdAPI_PD_GetOffsetAccountsCount(), 5);
    // Five accounts qualify, but the buffer announces room for two, so only the first two ids may
    // be written and the third slot must stay 0. Count starts at -1 to show that the call sets it.
    std::uint32_t ids[4] = {0, 0, 0, 77};
    ZdOffsetAccountsBuffer buffer{ids, -1, 2};
    ZdAPI_PD_GetOffsetAccounts(&buffer);
    EXPECT_EQ(buffer.Count, 2);
    EXPECT_EQ(ids[0], 101u);
    EXPECT_EQ(ids[1], 102u);
    EXPECT_EQ(ids[2], 0u);
}

TEST_F(ZdChecks, UserAndInstrumentGroups)
{
    FillWorld();
    std::int32_t userGroups[2] = {9, 12};
    auto a = UserAccount(2, 200, 2, 2, "bob");
    // The record only points to the group ids, so the array has to live until the fill has run.
    a.GroupIds = userGroups;
    a.GroupCount = 2;
    ZdAPI_PD_FillAccounts(&a, 1);
    std::int32_t asked[2] = {3, 12};
    // One common group is enough: bob is in 9 and 12, and 12 is among those asked for. With a
    // count of 1 only group 3 is looked at, and the answer turns to false.
    EXPECT_TRUE(ZdAPI_PD_IsUserInGroup(2, asked, 2));
    EXPECT_FALSE(ZdAPI_PD_IsUserInGroup(2, asked, 1));
    EXPECT_FALSE(ZdAPI_PD_IsUserInGroup(1, asked, 2)) << "alice has no groups";
    EXPECT_FALSE(ZdAPI_PD_IsUserInGroup(0, asked, 2));

    ZdIGroup group{};
    group.GroupId = 12;
    ZdAPI_PD_FillGroups(&group, 1);
    EXPECT_NE(ZdAPI_PD_GetGroup(12), nullptr);
    // Drops the notices of the first fill, so that the empty list below speaks for the emptying
    // fill alone.
    Forget();
    ZdAPI_PD_FillGroups(nullptr, 0);
    EXPECT_EQ(ZdAPI_PD_GetGroup(12), nullptr);
    EXPECT_TRUE(Take().empty()) << "emptied without a notice";
    EXPECT_TRUE(Logged("Zd message: TProcessingData.FillGroups"));

    // No instrument groups were filled in this test; the one of type 1 comes with instrument 10 of
    // the world and carries its name.
    EXPECT_EQ(ZdAPI_PD_GetInsGroupsCount(1), 1);
    const ZdEInsGroupRecord* underlying = ZdAPI_PD_GetInstrumentGroup(10, 1);
    ASSERT_NE(underlying, nullptr);
    EXPECT_EQ(V(underlying->MainInstrumentId), 10u);
    EXPECT_EQ(ZdAPI_PD_GetInstrumentGroup(10, 2), nullptr);
    ZdEInsGroupRecord copies[3]{};
    // Count works both ways: it goes in as the room in the array, 3, and comes back as the number
    // of groups copied, 1.
    ZdInsGroupsBuffer buffer{copies, 3};
    ZdAPI_PDGA_GetInsGroups(&buffer, 0);
    EXPECT_EQ(buffer.Count, 1);
    EXPECT_EQ(copies[0].Name.Str(), u"EUR/USD");
}
