// The accounts and holdings objects end to end: a host thread with its
// message loop, the main connection logged in through the real WyvClient
// against wyvsim (WyvComApi loaded through the COM runtime), wyvsim's
// accounts and holdings shown through the objects and their records.
#include "app/kvhub2/com/accounts/KvAccountAggregationsUnit.h"
#include "app/kvhub2/com/accounts/KvAdviserHoldingsUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

using namespace kvcom;
using namespace wyv::test;
using kvtest::TKvSink;

namespace {

const char USERS[] = "user alice password=secret id=1001 group=3 broker=42 features=5 markets=ASX\n";

using kvtest::as;
using kvtest::text;

class KvAccountsEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite({USERS, nullptr, {}, false}); }
    static kvtlb::kvDataStatus Status(kvtlb::IKvDataItem* item)
    {
        kvtlb::kvDataStatus s{};
        item->get_DataStatus(&s);
        return s;
    }
    static int Count(kvtlb::IKvTableDataItem* item)
    {
        com::LONG n = 0;
        item->get_Count(&n);
        return n;
    }
    static std::int64_t Id(kvtlb::IKvDataItem* item)
    {
        std::int64_t id = 0;
        item->get_Id(&id);
        return id;
    }
};

TEST_F(KvAccountsEndToEnd, AccountsAndHoldingsShowWyvsimsDataAndEqualSubscriptionsShareOneItem)
{
    kvtlb::IKvMainConnection* c = nullptr;
    ASSERT_EQ(
        TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection, reinterpret_cast<void**>(&c)),
        com::S_OK);
    TKvSink sink;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, sink));
    auto& permissions = MainConnection().Engine()->Services().Permissions();
    permissions.AsxTrading = permissions.AsxTradingInfo = true;
    const std::size_t before = MainConnection().DataItemCount();

    // Accounts: wyvsim's two, read through a record; a second object shares the engine item.
    com::IDispatch* d = nullptr;
    ASSERT_EQ(c->SubscribeAccounts(&d), com::S_OK);
    auto* accounts = as<kvtlb::IKvAccounts>(d);
    ASSERT_NE(accounts, nullptr);
    TKvSink accountEvents;
    accountEvents.Advise(accounts, kvtlb::DIID_IKvAccountsEvents);
    ASSERT_TRUE(PumpUntil([&] { return Status(accounts) == kvtlb::kvDataStatus_Synchronised; }))
        << Status(accounts) << " " << [&] {
               com::BSTR e = nullptr;
               accounts->get_ErrorText(&e);
               return text(e);
           }();
    ASSERT_EQ(Count(accounts), 2);
    kvtlb::IKvAccountRec* rec = nullptr;
    accounts->get_Recs(0, &rec);
    com::BSTR b = nullptr;
    rec->get_AccountId(&b);
    EXPECT_EQ(text(b), "ACC1");
    rec->get_Surname(&b);
    EXPECT_EQ(text(b), "Smith");
    com::VARIANT_BOOL warrants = com::VARIANT_FALSE;
    rec->get_WarrantsTrading(&warrants);
    EXPECT_EQ(warrants, com::VARIANT_TRUE);
    rec->Release();
    EXPECT_GE(accountEvents.Count(0xCC), 1);
    EXPECT_EQ(accountEvents.Count(0xC9), accountEvents.Count(0xCA));
    ASSERT_EQ(c->SubscribeAccounts(&d), com::S_OK);
    auto* again = as<kvtlb::IKvAccounts>(d);
    EXPECT_EQ(Id(again), Id(accounts));
    EXPECT_EQ(Count(again), 2);

    // Holdings of ACC1: the snapshot, then wyvsim's updates of BHP as row events.
    com::BSTR acc1 = com::bstrFrom(u"ACC1");
    ASSERT_EQ(c->SubscribeHoldings(acc1, 0, &d), com::S_OK);
    auto* holdings = as<kvtlb::IKvHoldings>(d);
    ASSERT_EQ(c->SubscribeHoldings(acc1, 0, &d), com::S_OK);
    auto* holdingsAgain = as<kvtlb::IKvHoldings>(d);
    com::SysFreeString(acc1);
    ASSERT_NE(holdings, nullptr);
    EXPECT_EQ(Id(holdings), Id(holdingsAgain));
    TKvSink holdingEvents;
    holdingEvents.Advise(holdings, kvtlb::DIID_IKvHoldingsEvents);
    ASSERT_TRUE(PumpUntil([&] { return Count(holdings) == 3; }));
    std::vector<std::string> symbols;
    kvtlb::IKvHoldingRec* h = nullptr;
    holdings->get_Recs(-1, &h);
    com::VARIANT_BOOL more = com::VARIANT_FALSE;
    int bhp = -1;
    while (h->Next(&more) == com::S_OK && more) {
        h->get_Symbol(&b);
        symbols.push_back(text(b));
        if (symbols.back() == "BHP")
            h->get_Index(reinterpret_cast<com::LONG*>(&bhp));
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"abc", "BHP", "ANZ"}));
    ASSERT_GE(bhp, 0);
    ASSERT_TRUE(PumpUntil([&] { return holdingEvents.Count(0xCD) >= 1; }));
    int before_ = 0;
    for (const auto& e : holdingEvents.Events) {
        if (e.Id == 0xCE)
            ++before_;
        if (e.Id == 0xCD) {
            EXPECT_EQ(before_, 1) << "an after-row event without its before";
            EXPECT_EQ(e.Ints[1], bhp);
            --before_;
        }
    }
    h->put_Index(bhp);
    com::CY total{};
    h->get_TotalHolding(&total);
    EXPECT_NE(total.int64, 500 * 10000); // the update's total
    h->Release();

    // Unsubscribe, the last release and the connection's close each end a subscription once.
    EXPECT_EQ(MainConnection().DataItemCount(), before + 4);
    EXPECT_EQ(holdingsAgain->Unsubscribe(), com::S_OK);
    EXPECT_EQ(holdingsAgain->Unsubscribe(), com::S_OK);
    EXPECT_EQ(MainConnection().DataItemCount(), before + 3);
    again->Release();
    EXPECT_EQ(MainConnection().DataItemCount(), before + 2);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    holdings->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_TRUE);
    kvtlb::kvConnectState state{};
    ASSERT_EQ(c->Close(com::VARIANT_TRUE, &state), com::S_OK);
    holdings->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    accounts->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    holdingsAgain->Release();
    holdings->Release();
    accounts->Release();
    c->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}

} // namespace

namespace {

// kvhost lists the user's accounts and an account's holdings, their events and rows one a line.
TEST_F(KvAccountsEndToEnd, KvhostListsAccountsAndHoldings)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(
        RunKvhost({"--seconds", "3", "--accounts", "--aggregations", "--holdings", "ACC1"}, "kvhost-data", run));
    const std::string& all = run.All;
    const bool account = run.HasStarting("accounts row 0: AccountId='ACC1'");
    const bool holding = run.Any([](const std::string& line) {
        return line.rfind("holdings ACC1 row ", 0) == 0 && line.find("Symbol='BHP'") != std::string::npos;
    });
    EXPECT_EQ(run.Exit, 0) << all;
    EXPECT_TRUE(account) << all;
    EXPECT_TRUE(holding) << all;
    EXPECT_NE(all.find("aggregations rows"), std::string::npos) << all;
    EXPECT_EQ(all.find("not subscribed"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
}

} // namespace
