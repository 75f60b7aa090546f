// The accounts, holdings, adviser holdings and account aggregations objects
// over an engine whose gateway feeds are scripted: the values their records
// read, the events that bracket each answer, sharing and private items,
// records kept across a new snapshot or after Unsubscribe, bad sources and
// types, and the record cursor of every record class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/com/accounts/KvAccountAggregationsUnit.h"
#include "app/kvhub2/com/accounts/KvAdviserHoldingsUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/types/KvRegistration.h"
#include "app/kvhub2/model/SymbolSources.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/RecCursorCases.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using kvtest::errorText;
using kvtest::Text;
using kvtest::TKvSink;
using ulmar::test::TScriptedFeed;

namespace {

// Runs one getter and returns its text. The getter's HRESULT is dropped, so a caller compares text
// alone; tests that care about the failure itself call the getter directly.
template <class Get>
std::string textOf(Get&& get)
{
    // Starts null so that a getter which writes nothing leaves a defined value to turn into text.
    com::BSTR b = nullptr;
    get(&b);
    return Text(b);
}

// Copies a record's field list into a vector so that it can be compared with ==, which checks the
// order of the fields as well as their presence. The getter hands over an array that the caller
// owns, so it is destroyed here.
std::vector<int> fieldsOf(kvtlb::IKvRec* rec)
{
    com::SAFEARRAY* a = nullptr;
    rec->get_Fields(&a);
    std::vector<int> out;
    // A getter that gives no array counts as an empty list, so a comparison with a real list fails
    // instead of crashing on a null pointer.
    if (!a)
        return out;
    // Reads the array as one-dimensional with 32-bit elements. Nobody else holds it, so pvData is
    // read without locking it.
    for (com::LONG i = 0; i < static_cast<com::LONG>(a->rgsabound[0].cElements); ++i)
        out.push_back(static_cast<const std::int32_t*>(a->pvData)[i]);
    com::SafeArrayDestroy(a);
    return out;
}

// Events as text lines: "begin", "end", "status", "list <type> <idx> <count>", "before <idx>", "after <idx>".
std::vector<std::string> lines(const TKvSink& sink)
{
    std::vector<std::string> out;
    for (const auto& e : sink.Events) {
        // An id outside these six adds no line. For the list and row events Ints[0] is left out of
        // the text; the numbers shown start at Ints[1].
        switch (e.Id) {
            case 0xC9: out.push_back("begin"); break;
            case 0xCA: out.push_back("end"); break;
            case 0xCB: out.push_back("status"); break;
            case 0xCC:
                out.push_back("list " + std::to_string(e.Ints[1]) + " " + std::to_string(e.Ints[2]) + " " +
                              std::to_string(e.Ints[3]));
                break;
            case 0xCD: out.push_back("after " + std::to_string(e.Ints[1])); break;
            case 0xCE: out.push_back("before " + std::to_string(e.Ints[1])); break;
        }
    }
    return out;
}
using TLines = std::vector<std::string>;

// Builds an account whose name follows from its id: "9" gets the name "Name 9". The caller owns it
// until SendAccounts moves it into a message.
std::unique_ptr<ulmar::TBrokerageAccount> account(const std::string& id, const std::string& surname = "")
{
    auto a = std::make_unique<ulmar::TBrokerageAccount>();
    a->SetText(ulmar::bafAccountId, id);
    a->SetText(ulmar::bafName, "Name " + id);
    a->SetText(ulmar::bafSurname, surname);
    return a;
}

// Builds a holding of account ACC1. The two texts are assigned to plain members, so each needs its
// own Mark to count as received; the numbers go through SetInt without one. Totals are in
// ten-thousandths, the scale of a CY: a total of 10 is stored as 100000.
ulmar::THolding holding(const std::string& symbol, std::int64_t total)
{
    ulmar::THolding h;
    h.AccountId = "ACC1";
    h.Mark(ulmar::THolding::fAccountId);
    h.SecurityCode = symbol;
    h.Mark(ulmar::THolding::fSecurityCode);
    h.SetInt(ulmar::THolding::fMarketId, 1);
    h.SetInt(ulmar::THolding::fSymbolSourceId, 1);
    h.SetInt(ulmar::THolding::fTotalHolding, total * 10000);
    return h;
}

// Holds one engine with two scripted feeds in place of the gateway. A test subscribes a COM
// object, sends an answer to the id of the object's data item, and lets the engine run a pass; the
// object then fires its events and its records read the new rows. All of this happens on the
// calling thread, so a test can check results as soon as a Send helper returns.
class KvAccountObjects : public ::testing::Test {
protected:
    // The order matters: the data folder is redirected before anything that may look for it
    // exists, the internal services come before the engine, and both feeds are registered before
    // ServiceOnline sends through Raw.
    void SetUp() override
    {
        DataHome = std::make_unique<wyv::test::ScopedEnv>("XDG_DATA_HOME", (Dir + "/data").c_str());
        InitInternalServices();
        // Collects the failures that the objects swallow, so that tests can look for their texts
        // in Reports. The callback holds this, so the services must be freed before the fixture
        // goes, as TearDown does.
        InternalServices().SetReportLog([this](const std::string& t) { Reports += t + "\n"; });
        Engine = std::make_unique<ulmar::TUlmarConnection>(ulmar::CreateStandardDataItem, nullptr);
        for (int id : {1, 2}) {
            // The plain pointer is taken before the move, since the engine owns the feed
            // afterwards. Feed 1 becomes Session and feed 2 becomes Raw.
            auto feed = std::make_unique<TScriptedFeed>(Engine->Services(), id);
            (id == 1 ? Session : Raw) = feed.get();
            Engine->DataMgr().RegisterFeedSvc(std::move(feed));
        }
        auto& services = Engine->Services();
        services.Permissions().AsxTrading = services.Permissions().AsxTradingInfo = true;
        services.SetGatewayUserId(57);
        services.SetBrokerId(12);
        // The accounts test expects its object to reach Synchronised in a single pass after the
        // answer, so the services are reported open before any test subscribes.
        for (std::uint8_t service : {ulmar::wsiOms, ulmar::wsiUserManager})
            ServiceOnline(service);
    }
    // Takes things down in reverse: the engine with its feeds and items first, then the cleanups
    // queued for the end of a pass, and the internal services last. Session and Raw dangle once
    // the engine is gone.
    void TearDown() override
    {
        Engine.reset();
        KvRunPassEndCleanups();
        // Puts the flag back whatever a test left in it. It lives in the internal services, so
        // this has to come before they are freed.
        InternalServices().InternalExceptionHandling = true;
        FreeInternalServices();
    }

    // Subscribes the status item of one service and answers it with an open state. The
    // subscription comes first because a message is addressed by the item's id. It is not ended
    // here, so the item stays with the engine for the whole test.
    void ServiceOnline(std::uint8_t serviceId)
    {
        auto* status =
            Engine->SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_WendrixServiceStatus>(serviceId), false);
        auto m = std::make_unique<ulmar::TDataMessage_ExtServiceStatus>(ulmar::NowDateTime());
        m->SetStateInfo(ulmar::test::OpenServiceState(Engine->Services()));
        Raw->Send(status->Id(), std::move(m));
        Pass();
    }
    // A sent message takes effect when the data manager is exercised. Code that calls Send
    // directly has to call this before it checks anything.
    void Pass() { Engine->DataMgr().Exercise(ulmar::NowDateTime()); }

    // Creates a COM object bound to the fixture's engine. As in ATL, CreateInstance hands out an
    // object with a reference count of zero, so the AddRef makes the first reference, which the
    // caller gives back with Drop. SetOwner has to come before Subscribe, which needs the engine.
    template <class T>
    T* Make()
    {
        com::CComObject<T>* o = nullptr;
        EXPECT_EQ(com::CComObject<T>::CreateInstance(&o), com::S_OK);
        o->AddRef();
        o->SetOwner(Engine.get(), nullptr, kvtlb::kvTimezoneConversion_Source);
        return o;
    }
    // Gives back the reference taken in Make. The object may live on after this if a record still
    // holds it, so the pointer must not be used again.
    template <class T>
    static void Drop(T* o)
    {
        o->Self()->Release();
    }

    // Answers an accounts item through Raw and runs a pass. With replacement set, the message is a
    // new snapshot that takes the place of the rows, otherwise it adds to or updates them.
    void SendAccounts(const ulmar::TDataItem& item, std::vector<std::unique_ptr<ulmar::TBrokerageAccount>> accounts,
                      bool replacement = false)
    {
        auto m = std::make_unique<ulmar::TDataMessage_BrokerageAccounts>(ulmar::NowDateTime());
        m->Items = std::move(accounts);
        m->ReplacementSnapshot = replacement;
        Raw->Send(item.Id(), std::move(m));
        Pass();
    }
    // The same for a holdings item, except that these answers travel through Session. A
    // replacement clears the old rows first, which frees them under any record that still points
    // at one.
    void SendHoldings(const ulmar::TDataItem& item, std::vector<ulmar::THolding> holdings, bool replacement = false)
    {
        auto m = std::make_unique<ulmar::TDataMessage_Holdings>(ulmar::NowDateTime());
        m->Holdings = std::move(holdings);
        m->ReplacementSnapshot = replacement;
        Session->Send(item.Id(), std::move(m));
        Pass();
    }

    std::string Dir = wyv::test::freshFolder("kvaccounts");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    std::string Reports;
    std::unique_ptr<ulmar::TUlmarConnection> Engine;
    // Neither pointer owns its feed; the engine does, from RegisterFeedSvc until TearDown resets
    // it.
    TScriptedFeed* Session = nullptr;
    TScriptedFeed* Raw = nullptr;
};

TEST_F(KvAccountObjects, AccountsShowTheirListWithBracketedEventsAndRecordsReadEveryKindOfValue)
{
    auto* accounts = Make<TKvAccounts>();
    accounts->Subscribe();
    TKvSink sink;
    // Advised after Subscribe, so the lines checked below hold what the answer caused and nothing
    // from the subscribing itself.
    sink.Advise(accounts->Self(), kvtlb::DIID_IKvAccountsEvents);
    auto full = account("123", "Smith");
    full->SetText(ulmar::bafAdviserName, "Adviser One");
    full->SetText(ulmar::bafBrokerScheduleCode, "SCH1");
    full->SetConsTaxPayable('Y');
    full->SetWarrantsTrading(true);
    std::vector<std::unique_ptr<ulmar::TBrokerageAccount>> list;
    list.push_back(std::move(full));
    list.push_back(account("AB7"));
    SendAccounts(*accounts->Item(), std::move(list));
    // Online and not synchronised, then synchronised: one status event each.
    EXPECT_EQ(lines(sink), (TLines{"begin", "list 2 0 2", "status", "status", "end"}));

    com::LONG count = 0;
    accounts->get_Count(&count);
    EXPECT_EQ(count, 2);
    // The enum getters write through these variables; starting them at zero keeps a getter that
    // writes nothing from passing on leftover stack contents.
    kvtlb::kvDataItemType type{};
    accounts->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Accounts);
    kvtlb::kvExtServiceId service{};
    accounts->get_ExtServiceId(&service);
    EXPECT_EQ(service, kvtlb::kvExtServiceId_Oms);
    kvtlb::kvDataStatus status{};
    accounts->get_DataStatus(&status);
    EXPECT_EQ(status, kvtlb::kvDataStatus_Synchronised);

    kvtlb::IKvAccountRec* rec = nullptr;
    ASSERT_EQ(accounts->get_Recs(0, &rec), com::S_OK);
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_AccountId(b); }), "123");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_Surname(b); }), "Smith");
    // BrokerageCode reads the field that was filled as the broker schedule code, hence SCH1.
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_BrokerageCode(b); }), "SCH1");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_ConsTaxPayable(b); }), "Y");
    // Each flag starts with the opposite of the expected value, so a getter that returns without
    // writing fails the check.
    com::VARIANT_BOOL warrants = com::VARIANT_FALSE, options = com::VARIANT_TRUE;
    rec->get_WarrantsTrading(&warrants);
    rec->get_OptionsTrading(&options);
    EXPECT_EQ(warrants, com::VARIANT_TRUE);
    EXPECT_EQ(options, com::VARIANT_FALSE);
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->ValueAsDisplay(kvtlb::kvField_WarrantsTrading, b); }), "Enabled");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->ValueAsDisplay(kvtlb::kvField_OptionsTrading, b); }), "Disabled");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->ValueAsDisplay(kvtlb::kvField_AdviserName, b); }), "Adviser One");
    // Symbol is not a field of an account. Asking for its display text gives an empty text, not a
    // failure.
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->ValueAsDisplay(kvtlb::kvField_Symbol, b); }), "");
    com::VARIANT v{};
    com::VariantInit(&v);
    rec->get_Values(kvtlb::kvField_WarrantsTrading, &v);
    EXPECT_EQ(v.vt, com::VT_BOOL);
    // The variant can be reused without clearing because a VT_BOOL owns no memory. The BSTR it
    // receives now does, so it is cleared afterwards.
    rec->get_Values(kvtlb::kvField_Surname, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"Smith");
    com::VariantClear(&v);
    // The numbers are written out to pin the order too: 258 stands between 224 and 225. The
    // comparison with GetFieldArray below could not notice a change of the class's own list, as
    // both sides would change together.
    EXPECT_EQ(fieldsOf(rec), (std::vector<int>{148, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224,
                                               258, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234}));
    EXPECT_EQ(fieldsOf(rec), TKvAccountRec::GetFieldArray());
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    // Client status was not set on this account, yet HasValue is true. Holdings differ: there a
    // field that was never received has no value.
    rec->HasValue(kvtlb::kvField_ClientStatus, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);

    // At EOF a member has no account to read: it fails, and the cursor stays.
    com::VARIANT_BOOL moved = com::VARIANT_TRUE;
    // The record stands on row 0 of 2. The first Next moves it to row 1, the second to 2, which is
    // past the end and answers VARIANT_FALSE.
    rec->Next(&moved);
    rec->Next(&moved);
    EXPECT_EQ(moved, com::VARIANT_FALSE);
    // The flag chooses how a failing member ends. Off, the caller gets a failed HRESULT and the
    // error text; on, the member returns S_OK, leaves its output as it was, and the text goes to
    // the report log. Both ways are checked here on the same call.
    InternalServices().InternalExceptionHandling = false;
    com::BSTR id = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_AccountId(&id)));
    EXPECT_EQ(errorText(), u"KvAccountRec: no current account");
    InternalServices().InternalExceptionHandling = true;
    EXPECT_EQ(rec->get_AccountId(&id), com::S_OK);
    EXPECT_EQ(id, nullptr);
    EXPECT_NE(Reports.find("KvAccountRec: no current account"), std::string::npos) << Reports;
    com::LONG index = 0;
    // Past the end, the index equals the row count.
    rec->get_Index(&index);
    EXPECT_EQ(index, 2);
    rec->Release();
    Drop(accounts);
}

TEST_F(KvAccountObjects, TwoAccountsObjectsShareOneItemAndUnsubscribingOneLeavesTheOthersEvents)
{
    auto* first = Make<TKvAccounts>();
    auto* second = Make<TKvAccounts>();
    first->Subscribe();
    second->Subscribe();
    // Both objects hold the same item, so a single answer sent to it would reach both. This is
    // what makes the silence of the first sink below meaningful.
    ASSERT_EQ(first->Item(), second->Item());
    TKvSink a, b;
    a.Advise(first->Self(), kvtlb::DIID_IKvAccountsEvents);
    b.Advise(second->Self(), kvtlb::DIID_IKvAccountsEvents);
    kvtlb::IKvAccountRec* kept = nullptr;
    // Position -1 stands before the first row, so this record can be taken while the list is still
    // empty.
    first->get_Recs(-1, &kept);
    // Fetched while the first object is still subscribed. The item outlives that subscription
    // because the second object holds one as well.
    ulmar::TBrokerageAccountsDataItem* item = first->Item();

    // Unsubscribe ends the subscription once; a second call finds nothing to do.
    EXPECT_EQ(first->Unsubscribe(), com::S_OK);
    EXPECT_EQ(first->Unsubscribe(), com::S_OK);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    first->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    std::vector<std::unique_ptr<ulmar::TBrokerageAccount>> list;
    list.push_back(account("9"));
    SendAccounts(*item, std::move(list));
    // The sink is still advised; only the subscription has ended, and that alone stops the events.
    EXPECT_TRUE(a.Events.empty());
    EXPECT_EQ(lines(b), (TLines{"begin", "list 2 0 1", "status", "status", "end"}));

    // The members that read the item fail; a kept record fails naming its class, whatever it is asked.
    InternalServices().InternalExceptionHandling = false;
    com::LONG count = 0;
    EXPECT_TRUE(com::FAILED(first->get_Count(&count)));
    EXPECT_EQ(errorText(), u"KvAccounts is not subscribed");
    com::VARIANT_BOOL moved = com::VARIANT_FALSE;
    EXPECT_TRUE(com::FAILED(kept->Next(&moved)));
    EXPECT_EQ(errorText(), u"KvAccountRec: the data object is no longer subscribed");
    EXPECT_EQ(kept->put_Index(0), com::S_OK); // stored unchecked
    com::BSTR id = nullptr;
    EXPECT_TRUE(com::FAILED(kept->get_AccountId(&id)));
    EXPECT_EQ(errorText(), u"KvAccountRec: the data object is no longer subscribed");
    InternalServices().InternalExceptionHandling = true;
    // The record keeps its object alive until it goes.
    Drop(first);
    kept->Release();
    Drop(second);
}

TEST_F(KvAccountObjects, HoldingsFireRowEventsForUpdatesAndRecordsKeptAcrossASnapshotFailUntilMoved)
{
    auto* holdings = Make<TKvHoldings>();
    holdings->Subscribe("ACC1", 0);
    // Sent before the sink is advised, so B is already row 0 and its append is missing from the
    // events checked later.
    SendHoldings(*holdings->Item(), {holding("B", 10)});
    TKvSink sink;
    sink.Advise(holdings->Self(), kvtlb::DIID_IKvHoldingsEvents);
    kvtlb::IKvHoldingRec* rec = nullptr;
    ASSERT_EQ(holdings->get_Recs(0, &rec), com::S_OK);

    // New A, existing B (only its total), new C: appends, then the row events, then the last append.
    ulmar::THolding b;
    // The account id is left out on purpose: the update carries the code, the market and the new
    // total, and still has to land on the existing row B.
    b.SecurityCode = "B";
    b.Mark(ulmar::THolding::fSecurityCode);
    b.SetInt(ulmar::THolding::fMarketId, 1);
    b.SetInt(ulmar::THolding::fTotalHolding, std::int64_t{30} * 10000);
    SendHoldings(*holdings->Item(), {holding("A", 1), b, holding("C", 2)});
    // B is row 0, so A is appended as row 1 and C as row 2. Neighbouring appends can share one
    // list event, as the two accounts of the first test do with "list 2 0 2", but the update of B
    // lies between these two and splits them into "list 2 1 1" and "list 2 2 1".
    EXPECT_EQ(lines(sink), (TLines{"begin", "list 2 1 1", "before 0", "after 0", "list 2 2 1", "end"}));
    com::CY total{};
    ASSERT_EQ(rec->get_TotalHolding(&total), com::S_OK);
    EXPECT_EQ(total.int64, 30 * 10000); // the same row, updated in place

    // A new snapshot frees the rows: the kept record fails naming its class, also inside the clear's events.
    sink.Events.clear();
    // Stays empty if the event never comes or if the read succeeds, so the one comparison after
    // the pass catches both cases.
    std::string insideClear;
    // Runs inside the engine's pass, while the objects are firing. Failures are turned into
    // HRESULTs just for this one read, and the flag is back on before control returns to the code
    // that fires the event.
    sink.OnEvent = [&](const kvtest::TEvent& e) {
        if (e.Id == 0xCC && e.Ints[1] == kvtlb::kvListChangeType_AfterClear) {
            InternalServices().InternalExceptionHandling = false;
            com::BSTR s = nullptr;
            if (com::FAILED(rec->get_Symbol(&s)))
                insideClear = com::wideToAnsi(errorText());
            InternalServices().InternalExceptionHandling = true;
        }
    };
    SendHoldings(*holdings->Item(), {holding("Z", 5)}, true);
    EXPECT_EQ(insideClear, "KvHoldingRec: the rows were cleared since the record moved");
    // The clear shows as two list events that carry -1 for both index and count, since they
    // concern no particular rows. Z then arrives as an ordinary append at row 0, all within one
    // begin and end.
    EXPECT_EQ(lines(sink), (TLines{"begin", "list 5 -1 -1", "list 6 -1 -1", "list 2 0 1", "end"}));
    InternalServices().InternalExceptionHandling = false;
    com::BSTR symbol = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_Symbol(&symbol)));
    EXPECT_EQ(errorText(), u"KvHoldingRec: the rows were cleared since the record moved");
    InternalServices().InternalExceptionHandling = true;
    // Moved with Index, it reads the current rows.
    ASSERT_EQ(rec->put_Index(0), com::S_OK);
    // The record stood on row 0 before the snapshot as well. So it is the act of setting Index,
    // not a changed value, that ties it to the new rows.
    EXPECT_EQ(textOf([&](com::BSTR* s) { rec->get_Symbol(s); }), "Z");
    rec->Release();
    Drop(holdings);
}

TEST_F(KvAccountObjects, HoldingValuesTheirFieldListAndSharingBySummaryTime)
{
    auto* holdings = Make<TKvHoldings>();
    // The summary time is a DATE: whole days with the time as a fraction, so .5 means noon.
    holdings->Subscribe("ACC1", 46000.5);
    ulmar::THolding h = holding("BHP", 500);
    h.SetInt(ulmar::THolding::fCostPrice, 150000000); // 1.5 in units of 10^-8
    h.SetInt(ulmar::THolding::fBalance, 12345);
    h.SetInt(ulmar::THolding::fTotalManaged, 7);
    SendHoldings(*holdings->Item(), {h});
    kvtlb::IKvHoldingRec* rec = nullptr;
    holdings->get_Recs(0, &rec);
    com::CY cy{};
    rec->get_CostPrice(&cy);
    // As a currency, the cost price carries the raw stored number as its amount: 150000000 becomes
    // a CY of 150000000 with the CY's own factor of 10000 on top. Only the double getter divides
    // by 10^8 and gives 1.5.
    EXPECT_EQ(cy.int64, 150000000LL * 10000);
    double asDouble = 0;
    rec->get_CostPriceAsDbl(&asDouble);
    EXPECT_DOUBLE_EQ(asDouble, 1.5);
    rec->get_Balance(&cy);
    // Balance passes through unscaled, unlike the cost price: 12345 stored is 12345 in the CY, an
    // amount of 1.2345.
    EXPECT_EQ(cy.int64, 12345);
    com::LONG managed = 0;
    rec->get_TotalManaged(&managed);
    EXPECT_EQ(managed, 7);
    kvtlb::kvMarketId market{};
    rec->get_MarketId(&market);
    EXPECT_EQ(market, kvtlb::kvMarketId_Asx);

    // One row states what the three ways of asking about a field must answer. They are
    // independent: Isin is a known field without a value, and get_Values still returns its proper
    // type, while Balance has a value that get_Values does not hand out.
    struct TCase {
        kvtlb::kvField Field;
        bool HasField, HasValue;
        com::VARTYPE Type;
    };
    const TCase cases[] = {
        {kvtlb::kvField_Balance, true, true, com::VT_NULL}, // outside the list
        {kvtlb::kvField_Isin, true, false, com::VT_BSTR},   // never received
        {kvtlb::kvField_CostPrice, true, true, com::VT_CY},    {kvtlb::kvField_TradeDate, true, false, com::VT_DATE},
        {kvtlb::kvField_TotalManaged, true, true, com::VT_I4}, {kvtlb::kvField_IsCash, true, false, com::VT_BOOL},
        {kvtlb::kvField_Surname, false, false, com::VT_NULL},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        rec->HasField(c.Field, &has);
        EXPECT_EQ(has != com::VARIANT_FALSE, c.HasField);
        rec->HasValue(c.Field, &has);
        EXPECT_EQ(has != com::VARIANT_FALSE, c.HasValue);
        // A fresh variant for each case, cleared at the end of the round, because some of the
        // cases return a BSTR that would leak otherwise.
        com::VARIANT v{};
        com::VariantInit(&v);
        rec->get_Values(c.Field, &v);
        EXPECT_EQ(v.vt, c.Type);
        com::VariantClear(&v);
    }
    const std::vector<int> fields = fieldsOf(rec);
    // The count guards the list's size separately, since the comparison with GetFieldArray only
    // shows that the record and its class agree.
    EXPECT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields, TKvHoldingRec::GetFieldArray());
    com::DATE summary = 0;
    holdings->get_SummaryTime(&summary);
    EXPECT_EQ(summary, 46000.5);
    EXPECT_EQ(textOf([&](com::BSTR* b) { holdings->get_AccountId(b); }), "ACC1");

    // The same account and summary time share the item; another summary time does not.
    auto* same = Make<TKvHoldings>();
    auto* other = Make<TKvHoldings>();
    same->Subscribe("ACC1", 46000.5);
    other->Subscribe("ACC1", 0);
    EXPECT_EQ(same->Item(), holdings->Item());
    EXPECT_NE(other->Item(), holdings->Item());
    rec->Release();
    for (auto* o : {holdings, same, other})
        Drop(o);
}

TEST_F(KvAccountObjects, AdviserHoldingsCombineBothViewsAndRefuseSourcesWithoutAnEngineValue)
{
    auto* adviser = Make<TKvAdviserHoldings>();
    adviser->Subscribe("BHP", kvtlb::kvSymbolSourceId_Asx, "", kvtlb::kvSymbolSourceId_Asx);
    auto m = std::make_unique<ulmar::TDataMessage_AdviserHoldings>(ulmar::NowDateTime());
    auto h = std::make_unique<ulmar::TAdviserHolding>();
    h->SetAccountId("HOLDER");
    // The holding's own account id differs from that of the account record nested in it, ACCT-REC.
    // Each read below thereby shows which of the two it came from.
    h->SetSecurityCode("BHP");
    h->SetTotalHolding(ulmar::TCurrency{std::int64_t{500} * 10000});
    h->SetCount(ulmar::hfTotalManaged, 3);
    h->Account = account("ACCT-REC", "Jones");
    m->Items.push_back(std::move(h));
    Raw->Send(adviser->Item()->Id(), std::move(m));
    Pass();

    kvtlb::IKvAdviserHoldingRec* rec = nullptr;
    ASSERT_EQ(adviser->get_Recs(0, &rec), com::S_OK);
    std::vector<int> fields = fieldsOf(rec);
    // The account record lists 22 fields and the holding record 20. The joint list has 41 instead
    // of 42, with AccountId in it once.
    ASSERT_EQ(fields.size(), 41u);
    EXPECT_EQ(fields[0], kvtlb::kvField_AccountId);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), kvtlb::kvField_AccountId), 1);
    EXPECT_EQ(fields, TKvAdviserHoldingRec::GetFieldArray());
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasField(kvtlb::kvField_Surname, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    rec->HasField(kvtlb::kvField_Balance, &has);
    // As with plain holdings, Balance is known as a field, but get_Values answers VT_NULL for it.
    EXPECT_EQ(has, com::VARIANT_TRUE);
    com::VARIANT v{};
    com::VariantInit(&v);
    rec->get_Values(kvtlb::kvField_Surname, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"Jones");
    com::VariantClear(&v);
    rec->get_Values(kvtlb::kvField_Balance, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    com::LONG managed = 0;
    rec->get_TotalManaged(&managed);
    EXPECT_EQ(managed, 3);
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_AccountId(b); }), "HOLDER");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_Surname(b); }), "Jones");
    // The account view of the same record.
    kvtlb::IKvAccountData* asAccount = nullptr;
    // QueryInterface adds a reference of its own, so this pointer needs its own Release besides
    // that of rec.
    ASSERT_EQ(rec->QueryInterface(kvtlb::IID_IKvAccountData, reinterpret_cast<void**>(&asAccount)), com::S_OK);
    EXPECT_EQ(textOf([&](com::BSTR* b) { asAccount->get_AccountId(b); }), "HOLDER");
    EXPECT_EQ(textOf([&](com::BSTR* b) { asAccount->get_Surname(b); }), "Jones");
    // The holding does have the symbol BHP, but seen through the account interface the record
    // answers for account fields alone.
    EXPECT_EQ(textOf([&](com::BSTR* b) { asAccount->ValueAsDisplay(kvtlb::kvField_Symbol, b); }), "");
    // Here the display text comes from the nested account record, whereas get_AccountId on the
    // same interface returned the holding's HOLDER.
    EXPECT_EQ(textOf([&](com::BSTR* b) { asAccount->ValueAsDisplay(kvtlb::kvField_AccountId, b); }), "ACCT-REC");
    asAccount->Release();
    rec->Release();

    // A private item each: identical arguments give two items.
    auto* twin = Make<TKvAdviserHoldings>();
    twin->Subscribe("BHP", kvtlb::kvSymbolSourceId_Asx, "", kvtlb::kvSymbolSourceId_Asx);
    EXPECT_NE(twin->Item(), adviser->Item());
    kvtlb::kvDataItemType type{};
    twin->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_AdviserHoldings);
    Drop(twin);
    Drop(adviser);

    // Both sources are checked before anything is subscribed, the excluded one even without a symbol.
    struct TBad {
        std::int32_t Source, Excluded;
        const char16_t* Text;
    };
    // Each case has one wrong source and one valid one, so the message shows which argument was
    // refused. The second case passes an empty excluded symbol and must fail all the same.
    for (const TBad& bad : {TBad{999, kvtlb::kvSymbolSourceId_Asx, u"Invalid SymbolSource: 999"},
                            TBad{kvtlb::kvSymbolSourceId_Asx, 77, u"Invalid AccountExcludedSymbolSource: 77"}}) {
        auto* o = Make<TKvAdviserHoldings>();
        // Subscribe is called on the C++ class here, so the failure arrives as an exception, not
        // as an HRESULT.
        try {
            o->Subscribe("BHP", bad.Source, "", bad.Excluded);
            ADD_FAILURE() << "no failure";
        } catch (const KvException& e) {
            EXPECT_EQ(com::ansiToWide(e.what()), bad.Text);
        }
        // No item means that the refusal came before the engine was asked for anything.
        EXPECT_EQ(o->Item(), nullptr);
        Drop(o);
    }
}

TEST_F(KvAccountObjects, TheMainConnectionHandsOutAnUnsubscribedAdviserHoldingsObjectOnlyWhileItSwallowsFailures)
{
    // Has to run before the connection object is created, and is undone by FreeMainConnection at
    // the end, while the internal services still exist.
    InitMainConnection();
    kvtlb::IKvMainConnection* c = nullptr;
    ASSERT_EQ(
        TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection, reinterpret_cast<void**>(&c)),
        com::S_OK);
    com::BSTR bhp = com::bstrFrom(u"BHP");
    com::IDispatch* result = nullptr;
    EXPECT_EQ(
        c->SubscribeAdviserHoldings(bhp, kvtlb::kvSymbolSourceId_Asx, nullptr, kvtlb::kvSymbolSourceId(77), &result),
        com::S_OK);
    // The failure was swallowed, so the caller gets S_OK and a usable object. The only signs of
    // trouble are Subscribed being false and the text in the report log.
    ASSERT_NE(result, nullptr);
    kvtlb::IKvAdviserHoldings* object = nullptr;
    ASSERT_EQ(result->QueryInterface(kvtlb::IID_IKvAdviserHoldings, reinterpret_cast<void**>(&object)), com::S_OK);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    object->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_NE(Reports.find("Invalid AccountExcludedSymbolSource: 77"), std::string::npos) << Reports;
    // The object is held twice by now, once through result and once through the queried interface,
    // so both are released.
    object->Release();
    result->Release();
    InternalServices().InternalExceptionHandling = false;
    // Reset because the pointer was released above; the check after the failed call would
    // otherwise see the stale address.
    result = nullptr;
    EXPECT_TRUE(com::FAILED(
        c->SubscribeAdviserHoldings(bhp, kvtlb::kvSymbolSourceId(999), nullptr, kvtlb::kvSymbolSourceId_Asx, &result)));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(errorText(), u"Invalid SymbolSource: 999");
    InternalServices().InternalExceptionHandling = true;
    com::SysFreeString(bhp);
    c->Release();
    FreeMainConnection();
}

TEST_F(KvAccountObjects, AggregationsListEverythingSortedWithCaseFreeLookups)
{
    // The aggregations object opens its private item at once: its sources are the shared
    // accounts item and the shared aggregations item.
    auto* aggregations = Make<TKvAccountAggregations>();
    aggregations->Subscribe();
    TKvSink sink;
    sink.Advise(aggregations->Self(), kvtlb::DIID_IKvAccountAggregationsEvents);
    auto* accounts = Make<TKvAccounts>();
    accounts->Subscribe();
    std::vector<std::unique_ptr<ulmar::TBrokerageAccount>> list;
    list.push_back(account("123"));
    list.push_back(account("AB7"));
    list.push_back(account("ab7")); // one upper-case code with the one above
    SendAccounts(*accounts->Item(), std::move(list));
    // Subscribing the same definition from the test yields the shared aggregations item, the one
    // the object reads from. Its id is the address for the answer below.
    auto* groups = static_cast<ulmar::TBrokerageAccountAggregationsDataItem*>(
        Engine->SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_BrokerageAccountAggregations>(), false));
    auto m = std::make_unique<ulmar::TDataMessage_BrokerageAccountAggregations>(ulmar::NowDateTime());
    auto g = std::make_unique<ulmar::TBrokerageAccountAggregation>();
    g->Type = ulmar::baatAdviser;
    g->SetCode("X1");
    g->SetName("Adviser X");
    m->Items.push_back(std::move(g));
    Raw->Send(groups->Id(), std::move(m));
    Pass();

    std::vector<std::string> codes;
    com::LONG count = 0;
    ASSERT_EQ(aggregations->get_Count(&count), com::S_OK);
    kvtlb::IKvAccountAggregationRec* rec = nullptr;
    // Starts before the first row, so that the first Next in the loop lands on row 0 and no row is
    // skipped.
    aggregations->get_Recs(-1, &rec);
    com::VARIANT_BOOL more = com::VARIANT_FALSE;
    while (rec->Next(&more) == com::S_OK && more)
        codes.push_back(textOf([&](com::BSTR* b) { rec->get_Code(b); }));
    EXPECT_EQ(codes, (TLines{"ALL\\", "ADV\\X1", "123", "AB7", "ab7"}));
    EXPECT_EQ(static_cast<int>(codes.size()), count);
    std::string log;
    for (const auto& line : ulmar::test::TakeLogTexts(Engine->Services()))
        log += line + "\n";
    EXPECT_NE(log.find("Duplicate Account or Aggregation Code: ab7"), std::string::npos) << log;
    // The number of event rounds is left open, as the two sources answer in separate passes. What
    // must hold is that each begin has its end.
    EXPECT_GE(sink.Count(0xC9), 1);
    EXPECT_EQ(sink.Count(0xC9), sink.Count(0xCA));
    kvtlb::kvExtServiceId service{};
    aggregations->get_ExtServiceId(&service);
    EXPECT_EQ(service, kvtlb::kvExtServiceId_Oms);

    // At EOF the record reads nothing; put back on the all entry it reads its own texts.
    com::BSTR code = nullptr;
    // The loop left the record at index 5, one past the last of the five rows, which is the number
    // in the error text.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_TRUE(com::FAILED(rec->get_Code(&code)));
    EXPECT_EQ(errorText(), u"KvAccountAggregationRec: List index out of bounds (5)");
    InternalServices().InternalExceptionHandling = true;
    rec->put_Index(0);
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_UppercaseName(b); }), "All");
    EXPECT_EQ(textOf([&](com::BSTR* b) { rec->get_Id(b); }), "All");
    com::VARIANT v{};
    com::VariantInit(&v);
    rec->get_Values(kvtlb::kvField_AccountAggregationType, &v);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, kvtlb::kvAccountAggregationType_All);
    rec->Release();

    // Lookups ignore case; the duplicate stays out of the code index, so its code finds the first.
    com::BSTR adv = com::bstrFrom(u"adv\\x1"), ab7 = com::bstrFrom(u"ab7"), x1 = com::bstrFrom(u"X1"),
              any = com::bstrFrom(u"whatever");
    com::LONG idx = -1;
    aggregations->IndexOfCode(adv, &idx);
    EXPECT_EQ(idx, 1);
    // AB7 is row 3 and ab7 is row 4. The search text matches the second exactly, and the answer is
    // still 3.
    aggregations->IndexOfCode(ab7, &idx);
    EXPECT_EQ(idx, 3);
    com::BSTR id = nullptr;
    // Starts as Group, which neither lookup below is expected to return. That makes it visible
    // whether a lookup wrote the type or left it alone.
    kvtlb::kvAccountAggregationType type = kvtlb::kvAccountAggregationType_Group;
    com::VARIANT_BOOL found = com::VARIANT_FALSE;
    aggregations->TryCodeToIdAndType(adv, &id, &type, &found);
    EXPECT_EQ(found, com::VARIANT_TRUE);
    EXPECT_EQ(Text(id), "X1");
    EXPECT_EQ(type, kvtlb::kvAccountAggregationType_Adviser);
    type = kvtlb::kvAccountAggregationType_Group;
    aggregations->TryCodeToIdAndType(any, &id, &type, &found);
    EXPECT_EQ(found, com::VARIANT_FALSE);
    EXPECT_EQ(type, kvtlb::kvAccountAggregationType_Group); // left as passed
    com::SysFreeString(id);
    // For the type All the id plays no part: the text "whatever" still gives the code of the all
    // entry.
    aggregations->TryIdAndTypeToCode(any, kvtlb::kvAccountAggregationType_All, &code, &found);
    EXPECT_EQ(Text(code), "ALL\\");
    aggregations->TryIdAndTypeToCode(x1, kvtlb::kvAccountAggregationType_Adviser, &code, &found);
    EXPECT_EQ(Text(code), "ADV\\X1");
    InternalServices().InternalExceptionHandling = false;
    // A type outside the enumeration is a failure with an error text, not a lookup that merely
    // finds nothing.
    EXPECT_TRUE(com::FAILED(aggregations->IndexOfIdAndType(x1, kvtlb::kvAccountAggregationType(7), &idx)));
    EXPECT_EQ(errorText(), u"Invalid AggregationType: 7");
    InternalServices().InternalExceptionHandling = true;
    for (com::BSTR b : {adv, ab7, x1, any})
        com::SysFreeString(b);
    Drop(aggregations);
    Drop(accounts);
}

TEST_F(KvAccountObjects, EveryRecordClassFollowsTheCursorTable)
{
    auto* accounts = Make<TKvAccounts>();
    accounts->Subscribe();
    // Taken before any accounts are sent, as the empty-list case needs a list without rows.
    kvtlb::IKvAccountRec* empty = nullptr;
    accounts->get_Recs(-1, &empty);
    kvtest::RunKvEmptyListCursorCase(empty);
    std::vector<std::unique_ptr<ulmar::TBrokerageAccount>> list;
    for (const char* id : {"1", "2", "3"})
        list.push_back(account(id));
    SendAccounts(*accounts->Item(), std::move(list));
    auto* holdings = Make<TKvHoldings>();
    holdings->Subscribe("ACC1", 0);
    SendHoldings(*holdings->Item(), {holding("A", 1), holding("B", 2), holding("C", 3), holding("D", 4)});
    auto* adviser = Make<TKvAdviserHoldings>();
    adviser->Subscribe("BHP", kvtlb::kvSymbolSourceId_Asx, "", kvtlb::kvSymbolSourceId_Asx);
    // The holdings are left blank, because the cursor cases depend on the number of rows and not
    // on their contents.
    auto m = std::make_unique<ulmar::TDataMessage_AdviserHoldings>(ulmar::NowDateTime());
    for (int i = 0; i < 3; ++i)
        m->Items.push_back(std::make_unique<ulmar::TAdviserHolding>());
    Raw->Send(adviser->Item()->Id(), std::move(m));
    Pass();
    auto* aggregations = Make<TKvAccountAggregations>();
    aggregations->Subscribe();
    auto* groups =
        Engine->SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_BrokerageAccountAggregations>(), false);
    // An answer without aggregations. The list then holds the three accounts sent above and the
    // all entry, which makes the count of 4 used in the table.
    Raw->Send(groups->Id(), std::make_unique<ulmar::TDataMessage_BrokerageAccountAggregations>(ulmar::NowDateTime()));
    Pass();

    // Describes one record class for the shared cursor cases: how to get a record at a given
    // position, how many rows its list has, and a field that lies outside its field list. A new
    // record class is covered by adding a row, with a Count that matches the data sent above.
    struct TClass {
        const char* Name;
        std::function<kvtlb::IKvRec*(int)> Make;
        int Count;
        kvtlb::kvField Outside;
    };
    const TClass classes[] = {
        {"KvAccountRec",
         [&](int i) {
             kvtlb::IKvRec* r = nullptr;
             accounts->get_TableRecs(i, &r);
             return r;
         },
         3, kvtlb::kvField_Symbol},
        {"KvHoldingRec",
         [&](int i) {
             kvtlb::IKvRec* r = nullptr;
             holdings->get_TableRecs(i, &r);
             return r;
         },
         4, kvtlb::kvField_Surname},
        {"KvAdviserHoldingRec",
         [&](int i) {
             kvtlb::IKvRec* r = nullptr;
             adviser->get_TableRecs(i, &r);
             return r;
         },
         3, kvtlb::kvField_Last},
        {"KvAccountAggregationRec",
         [&](int i) {
             kvtlb::IKvRec* r = nullptr;
             aggregations->get_TableRecs(i, &r);
             return r;
         },
         4, kvtlb::kvField_Symbol},
    };
    // The same cases run for each class through the common record interface. The trace names the
    // class, since a failure inside the shared cases would not tell which one it was.
    for (const TClass& c : classes) {
        SCOPED_TRACE(c.Name);
        kvtest::RunRecCursorCases(c.Make, c.Count, std::nullopt, c.Outside);
    }
    Drop(accounts);
    Drop(holdings);
    Drop(adviser);
    Drop(aggregations);
}

} // namespace

namespace {

// Library start enters the four data-item types with their records' field lists.
TEST(KvAccountDataItemTypes, LibraryStartRegistersTheFourRows)
{
    // Clears away services that may be left in this process, so that the rows found below come
    // from the library start and not from earlier code.
    FreeInternalServices();
    KvLibraryStartUp();
    struct TRow {
        std::int32_t Type;
        const char* Name;
        TFieldArray Fields;
    };
    const TRow rows[] = {
        {kvtlb::kvDataItemType_Accounts, "Accounts", TKvAccountRec::GetFieldArray()},
        {kvtlb::kvDataItemType_Holdings, "Holdings", TKvHoldingRec::GetFieldArray()},
        {kvtlb::kvDataItemType_AdviserHoldings, "AdviserHoldings", TKvAdviserHoldingRec::GetFieldArray()},
        {kvtlb::kvDataItemType_AccountAggregations, "AccountAggregations", TKvAccountAggregationRec::GetFieldArray()},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        // at() throws when a type was not registered, which fails the test, where a lookup by
        // operator[] on a map would quietly add an empty row.
        const auto& info = DataItemTypeKvInfos().at(r.Type);
        EXPECT_EQ(info.Name, r.Name);
        EXPECT_EQ(info.Display, r.Name);
        EXPECT_EQ(info.Description, r.Name);
        EXPECT_EQ(info.Fields, r.Fields);
    }
    // Written as a number because the row's field list was compared only with the class's own
    // list, which would change along with it.
    EXPECT_EQ(DataItemTypeKvInfos().at(kvtlb::kvDataItemType_AdviserHoldings).Fields.size(), 41u);
    FreeInternalServices();
}

} // namespace
