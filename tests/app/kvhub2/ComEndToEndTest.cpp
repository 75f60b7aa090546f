// kvhub2's COM objects end to end: a host thread with its message loop, the
// connection, login and security objects, the engine with the gateway login,
// the real WyvClient against wyvsim (its reference lists too) and WyvComApi
// loaded through the COM runtime.
#include "app/kvhub2/com/market/KvDepthUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/login/KvMainLoginUnit.h"
#include "app/kvhub2/com/market/KvBrokersUnit.h"
#include "app/kvhub2/com/market/KvEndOfDayHistoryUnit.h"
#include "app/kvhub2/com/login/KvPermissionsUnit.h"
#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "app/kvhub2/com/market/KvCourseOfSalesUnit.h"
#include "app/kvhub2/com/news/KvNewsUnit.h"
#include "app/kvhub2/com/market/KvTradeActivityUnit.h"
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

using namespace kvcom;
using namespace wyv::test;
using kvtest::TKvSink;

namespace {

const char USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=0x188140F markets=ASX,CLI\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice TradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice HistoricalTradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice NewsListQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderBookFullQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice BrokerActivityReportQryReq subs=50 filter=None address=*\n"
    "permit alice StockActivityReportQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice DABrokerGroupQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice HistoricalPriceQryReq subs=50 filter=None address=*.*.*\n";

const char SCENARIO[] =
    "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 "
    "trades=300 ticks=45.10,45.20,45.15\n"
    "brokergroup 9 Nine Broker Nine\n"
    "history EQ100001.EQ.ASX 2026-12-14 44.00 44.60 43.90 44.50 90000\n"
    "history EQ100001.EQ.ASX 2026-12-15 44.50 45.10 44.20 44.90 110000\n"
    "symbol EQ100001.EQ.ASX First Equity Ltd\n"
    "symbol EQ1.ISS.ASX First Issuer\n";

template <class T, class I>
I* create()
{
    I* out = nullptr;
    EXPECT_EQ(T::_CreatorCreateInstance(nullptr, com::uuidof<I>(), reinterpret_cast<void**>(&out)), com::S_OK);
    return out;
}

std::vector<long long> states(const TKvSink& sink, bool withConnection = true)
{
    std::vector<long long> out;
    for (const auto& e : sink.Events)
        if (e.Id == 0xC9)
            out.push_back(e.Ints[withConnection ? 1 : 0]);
    return out;
}

class KvComEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite({USERS, SCENARIO, {"MKTST.ASX", "MKTST.CLI", "NWSST.AUS"}, false}); }
    void SetUp() override
    {
        // Each engine starts with the engine's permissions of the gateway's user.
        MainConnection().Dialogs().ClearShown();
    }
    // A connection object logged in as the gateway's user, with the session's market-data rights.
    kvtlb::IKvMainConnection* LoggedIn(TKvSink& sink)
    {
        auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
        LogIn(c, sink);
        if (!HasFatalFailure()) {
            GrantMarketData();
            MainConnection().Engine()->Services().Permissions().AsxNews = true;
        }
        return c;
    }
    // The session's permissions, as the engine's own end-to-end test gives them.
    static void GrantMarketData()
    {
        auto& permissions = MainConnection().Engine()->Services().Permissions();
        permissions.AsxEquitiesData = permissions.AsxEtoData = true;
    }
};

TEST_F(KvComEndToEnd, WithoutCredentialsAndDialogsAnsweringCancelTheLoginIsAborted)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    TKvSink sink;
    sink.Advise(c, kvtlb::DIID_IKvConnectionEvents);
    c->put_DialogEnableds(127);
    kvtlb::kvConnectState state{};
    ASSERT_EQ(c->Connect(&state), com::S_OK);
    ASSERT_TRUE(PumpUntil([&] { return State(c) == kvtlb::kvConnectState_Disconnected; }));
    EXPECT_EQ(ErrorText(c), "Login Aborted.  Username/Password not provided");
    EXPECT_EQ(states(sink), (std::vector<long long>{1, 2, 6, 0}));
    ASSERT_EQ(sink.Count(0xCA), 1);
    // The host was asked first, then the dialog, which answered cancel.
    EXPECT_EQ(sink.Count(0xCC), 1);
    const auto& shown = MainConnection().Dialogs().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].Kind, TKvDialogKind::WendrixUsernamePassword);
    EXPECT_FALSE(shown[0].Ok);
    c->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}

TEST_F(KvComEndToEnd, AHostsCredentialsLogInAndASecurityFollowsWyvsim)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    TKvSink sink;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, sink)); // the host's sink alone answers
    EXPECT_EQ(states(sink), (std::vector<long long>{1, 2, 5}));

    // A second connection object and a login object see the same state and settings.
    auto* second = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    auto* login = create<TKvMainLogin, kvtlb::IKvMainLogin>();
    EXPECT_EQ(State(second), kvtlb::kvConnectState_Connected);
    com::VARIANT_BOOL connected = com::VARIANT_FALSE;
    login->get_Connected(&connected);
    EXPECT_EQ(connected, com::VARIANT_TRUE);
    com::BSTR user = nullptr;
    login->get_WendrixUsername(&user);
    EXPECT_EQ(com::bstrView(user), u"alice");
    com::SysFreeString(user);
    second->Release();
    login->Release();

    GrantMarketData();

    // The security object's events bracket each update from wyvsim.
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    TKvSink events;
    events.Advise(security, kvtlb::DIID_IKvSecurityEvents);
    ASSERT_TRUE(PumpUntil([&] { return events.Count(201) >= 3; })) << events.Events.size() << " " << [&] {
        com::BSTR text = nullptr;
        security->get_ErrorText(&text);
        std::string out = com::wideToAnsi(com::bstrView(text));
        com::SysFreeString(text);
        return out;
    }();
    // Read once the item holds its complete data.
    ASSERT_TRUE(PumpUntil([&] {
        kvtlb::kvDataStatus status{};
        security->get_DataStatus(&status);
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        security->HasValue(kvtlb::kvField_Volume, &has);
        return status == kvtlb::kvDataStatus_Synchronised && has;
    }));
    int open = 0, named = 0;
    for (const auto& e : events.Events) {
        if (e.Id == 202)
            ++open;
        if (e.Id == 201) {
            EXPECT_EQ(open, 1) << "a values change outside its bracket";
            ASSERT_EQ(e.Arrays.size(), 1u);
            named += !e.Arrays[0].empty();
        }
        if (e.Id == 203)
            --open;
        EXPECT_GE(open, 0);
        EXPECT_LE(open, 1);
    }
    EXPECT_GT(named, 0);
    // Values in both Int64Supported forms.
    std::int64_t volume = 0;
    ASSERT_EQ(security->get_Volume(&volume), com::S_OK);
    com::VARIANT v{};
    InternalServices().Int64Supported = true;
    ASSERT_EQ(security->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, volume * 10000);
    InternalServices().Int64Supported = false;
    ASSERT_EQ(security->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, static_cast<double>(volume));
    InternalServices().Int64Supported = true;
    ASSERT_EQ(security->get_Values(kvtlb::kvField_Last, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_R8);
    EXPECT_GT(v.dblVal, 0.0);
    com::CY last{};
    security->get_Last(&last);
    EXPECT_EQ(last.int64, static_cast<std::int64_t>(std::llround(v.dblVal * 10000)));

    // Releasing the connection object leaves it to the security; the last release frees the engine.
    c->Release();
    EXPECT_TRUE(MainConnection().EngineExists());
    security->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
}

TEST_F(KvComEndToEnd, ACourseOfSalesAndTheNewsOfASourceShowWyvsimsData)
{
    TKvSink connectionEvents;
    kvtlb::IKvMainConnection* c = LoggedIn(connectionEvents);
    ASSERT_EQ(State(c), kvtlb::kvConnectState_Connected);

    // The course of sales: events bracket each change, records read wyvsim's trades.
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    com::VARIANT noDate{};
    com::VariantInit(&noDate);
    noDate.vt = com::VT_NULL;
    com::IDispatch* object = nullptr;
    ASSERT_EQ(c->SubscribeCourseOfSales(symbol, kvtlb::kvSymbolSourceId_Asx, 5, noDate, com::VARIANT_FALSE, &object),
              com::S_OK);
    com::SysFreeString(symbol);
    kvtlb::IKvCourseOfSales* sales = nullptr;
    object->QueryInterface(kvtlb::IID_IKvCourseOfSales, reinterpret_cast<void**>(&sales));
    object->Release();
    ASSERT_NE(sales, nullptr);
    TKvSink events;
    events.Advise(sales, kvtlb::DIID_IKvCourseOfSalesEvents);
    ASSERT_TRUE(PumpUntil([&] {
        kvtlb::kvDataStatus status{};
        sales->get_DataStatus(&status);
        com::LONG count = 0;
        sales->get_Count(&count);
        return (status == kvtlb::kvDataStatus_Synchronised && count > 0) || status == kvtlb::kvDataStatus_Error;
    })) << events.Events.size();
    com::LONG count = 0, first = 0;
    sales->get_Count(&count);
    sales->get_NegativeCapacity(&first);
    ASSERT_GT(count, 0);
    int open = 0, inserts = 0;
    for (const auto& e : events.Events) {
        open += e.Id == 0xCC;
        open -= e.Id == 0xCD;
        if (e.Id == 0xCA) {
            EXPECT_EQ(open, 1) << "a list change outside its bracket";
            ++inserts;
        }
        EXPECT_GE(open, 0);
    }
    EXPECT_GT(inserts, 0);
    for (com::LONG i = 0; i < count; ++i) {
        kvtlb::IKvCourseOfSalesRec* rec = nullptr;
        ASSERT_EQ(sales->get_Recs(first + i, &rec), com::S_OK);
        com::LONG seq = 0, volume = 0, index = -1;
        rec->get_TradeSequenceNumber(&seq);
        rec->get_Volume(&volume);
        rec->get_Index(&index);
        EXPECT_GT(seq, 0);
        EXPECT_EQ(volume % 100, 0);
        EXPECT_EQ(index, i);
        com::CY price{};
        rec->get_Price(&price);
        EXPECT_GT(price.int64, 0);
        // Values in both Int64Supported forms.
        com::VARIANT v{};
        InternalServices().Int64Supported = true;
        rec->get_Values(kvtlb::kvField_BuyMarketOrderId, &v);
        EXPECT_EQ(v.vt, com::VT_I8);
        InternalServices().Int64Supported = false;
        rec->get_Values(kvtlb::kvField_BuyMarketOrderId, &v);
        EXPECT_EQ(v.vt, com::VT_BSTR);
        com::VariantClear(&v);
        InternalServices().Int64Supported = true;
        rec->get_Values(kvtlb::kvField_Price, &v);
        ASSERT_EQ(v.vt, com::VT_CY);
        EXPECT_EQ(v.cyVal.int64, price.int64);
        rec->Release();
    }

    // The news of the ASX: wyvsim's ten headlines, each with its reference and document.
    ASSERT_EQ(c->SubscribeRecentNewsItems(kvtlb::kvNewsSourceId_Asx, &object), com::S_OK);
    kvtlb::IKvRecentNewsItems* news = nullptr;
    object->QueryInterface(kvtlb::IID_IKvRecentNewsItems, reinterpret_cast<void**>(&news));
    object->Release();
    ASSERT_NE(news, nullptr);
    TKvSink newsEvents;
    newsEvents.Advise(news, kvtlb::DIID_IKvRecentNewsItemsEvents);
    ASSERT_TRUE(PumpUntil([&] {
        kvtlb::kvDataStatus status{};
        news->get_DataStatus(&status);
        return status == kvtlb::kvDataStatus_Synchronised || status == kvtlb::kvDataStatus_Error;
    }));
    // The snapshot's ten, and any item wyvsim has pushed since.
    news->get_Count(&count);
    EXPECT_GE(count, 10);
    int added = 0;
    for (const auto& e : newsEvents.Events)
        added += e.Id == 0xC9 && e.Ints.size() == 4 && e.Ints[1] == kvtlb::kvListChangeType_AfterAdd;
    EXPECT_EQ(added, count);
    kvtlb::IKvNewsItemRec* rec = nullptr;
    ASSERT_EQ(news->get_Recs(-1, &rec), com::S_OK);
    com::VARIANT_BOOL moved = com::VARIANT_FALSE;
    int walked = 0;
    while (rec->Next(&moved) == com::S_OK && moved) {
        ++walked;
        com::VARIANT v{};
        ASSERT_EQ(rec->get_Values(kvtlb::kvField_NewsItemRef, &v), com::S_OK);
        ASSERT_EQ(v.vt, com::VT_BSTR);
        EXPECT_FALSE(com::bstrView(v.bstrVal).empty());
        com::VariantClear(&v);
        kvtlb::kvNewsSourceId source{};
        rec->get_SourceId(&source);
        EXPECT_EQ(source, kvtlb::kvNewsSourceId_Asx);
    }
    EXPECT_EQ(walked, count);
    rec->Release();

    news->Release();
    sales->Release();
    c->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}

// The depth's orders as wyvsim prints a book: "B|S position price volume id"
// a line (prices in wyvsim's tenths of a cent), buy side first; each record's position
// must be its place in its list.
std::string DepthAsBook(kvtlb::IKvDepth* depth, std::vector<std::string>& problems)
{
    std::string out;
    for (int side = 0; side < 2; ++side) {
        com::LONG count = 0;
        side == 0 ? depth->get_BuyOrderCount(&count) : depth->get_SellOrderCount(&count);
        for (com::LONG i = 0; i < count; ++i) {
            kvtlb::IKvDepthOrderRec* rec = nullptr;
            side == 0 ? depth->get_BuyOrderRecs(i, &rec) : depth->get_SellOrderRecs(i, &rec);
            com::LONG position = 0, quantity = 0;
            com::CY price{};
            std::int64_t id = 0;
            rec->get_PositionOfOrderInMarket(&position);
            rec->get_Quantity(&quantity);
            rec->get_Price(&price);
            rec->get_MarketOrderId(&id);
            rec->Release();
            if (position != i + 1)
                problems.push_back("order " + std::to_string(i) + " at position " + std::to_string(position));
            out += std::string(side == 0 ? "B " : "S ") + std::to_string(position) + " " +
                   std::to_string(price.int64 / 10) + " " + std::to_string(quantity) + " " + std::to_string(id) + ";";
        }
    }
    return out;
}

TEST_F(KvComEndToEnd, ADepthObjectsRecordsEqualWyvsimsBookAfterItsUpdates)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    TKvSink sink;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, sink));
    GrantMarketData();

    com::IDispatch* object = nullptr;
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(c->SubscribeDepth(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT_FALSE, com::VARIANT_FALSE, &object),
              com::S_OK);
    com::SysFreeString(symbol);
    kvtlb::IKvDepth* depth = nullptr;
    ASSERT_EQ(object->QueryInterface(kvtlb::IID_IKvDepth, reinterpret_cast<void**>(&depth)), com::S_OK);
    object->Release();
    TKvSink events;
    events.Advise(depth, kvtlb::DIID_IKvDepthEvents);
    auto status = [&] {
        kvtlb::kvDataStatus s{};
        depth->get_DataStatus(&s);
        return s;
    };
    ASSERT_TRUE(PumpUntil(
        [&] { return status() == kvtlb::kvDataStatus_Synchronised || status() == kvtlb::kvDataStatus_Error; }));
    ASSERT_EQ(status(), kvtlb::kvDataStatus_Synchronised) << [&] {
        com::BSTR text = nullptr;
        depth->get_ErrorText(&text);
        std::string out = com::wideToAnsi(com::bstrView(text));
        com::SysFreeString(text);
        return out;
    }();
    // wyvsim's increments: new, amended and deleted orders.
    ASSERT_TRUE(PumpUntil([&] { return events.Count(0xCA) >= 20; }));

    // Every list and record event inside a bracket.
    int open = 0, inside = 0;
    for (const auto& e : events.Events) {
        if (e.Id == 0xC9)
            ++open;
        else if (e.Id == 0xCA)
            --open;
        else if (e.Id != 0xCB) {
            EXPECT_EQ(open, 1) << "event " << e.Id << " outside its bracket";
            ++inside;
        }
    }
    EXPECT_GT(inside, 20);

    // No pumping from here: the records are the book after some event of wyvsim's walk.
    std::vector<std::string> problems;
    const std::string ours = DepthAsBook(depth, problems);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    int matched = -1;
    std::string line, near;
    for (int n = 0; n <= 2000 && matched < 0; ++n) {
        s_sim->writeLine("book EQ100001.EQ.ASX " + std::to_string(n));
        ASSERT_TRUE(s_sim->readUntil("ok ", line)) << line;
        if (line.substr(3) == ours)
            matched = n;
        else if (n < 2)
            near += line + "\n";
    }
    // Twenty brackets: the snapshot and at least nineteen of wyvsim's events.
    EXPECT_GE(matched, 19) << "ours: " << ours << "\nwyvsim's first: " << near;
    // Its levels: wyvsim's first five a side, price and volume.
    s_sim->writeLine("levels EQ100001.EQ.ASX " + std::to_string(std::max(matched, 0)));
    ASSERT_TRUE(s_sim->readUntil("ok ", line)) << line;
    std::string levels;
    for (int side = 0; side < 2; ++side) {
        com::LONG count = 0;
        side == 0 ? depth->get_BuyPriceCount(&count) : depth->get_SellPriceCount(&count);
        for (com::LONG i = 0; i < std::min<com::LONG>(count, 5); ++i) {
            kvtlb::IKvDepthPriceRec* rec = nullptr;
            side == 0 ? depth->get_BuyPriceRecs(i, &rec) : depth->get_SellPriceRecs(i, &rec);
            com::CY price{};
            com::LONG total = 0;
            rec->get_Price(&price);
            rec->get_TotalQuantity(&total);
            rec->Release();
            levels += std::string(side == 0 ? "B " : "S ") + std::to_string(i + 1) + " " +
                      std::to_string(price.int64 / 10) + " " + std::to_string(total) + ";";
        }
    }
    EXPECT_EQ(line.substr(3), levels);

    // MarketOrderId in both Int64Supported forms.
    kvtlb::IKvDepthOrderRec* first = nullptr;
    ASSERT_EQ(depth->get_BuyOrderRecs(0, &first), com::S_OK);
    std::int64_t id = 0;
    first->get_MarketOrderId(&id);
    com::VARIANT v{};
    InternalServices().Int64Supported = true;
    ASSERT_EQ(first->get_Values(kvtlb::kvField_MarketOrderId, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_UI8);
    EXPECT_EQ(v.ullVal, static_cast<std::uint64_t>(id));
    InternalServices().Int64Supported = false;
    ASSERT_EQ(first->get_Values(kvtlb::kvField_MarketOrderId, &v), com::S_OK);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(com::wideToAnsi(com::bstrView(v.bstrVal)), hex);
    com::VariantClear(&v);
    InternalServices().Int64Supported = true;
    first->Release();

    c->Release();
    EXPECT_EQ(depth->Unsubscribe(), com::S_OK);
    depth->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}

TEST_F(KvComEndToEnd, TradeActivityReportsShowWyvsimsRowsPartByPart)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    TKvSink sink;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, sink));

    com::IDispatch* object = nullptr;
    ASSERT_EQ(c->SubscribeBrokerActivity(9, 0, 0, &object), com::S_OK);
    kvtlb::IKvBrokerBuySellTradeActivity* broker = nullptr;
    object->QueryInterface(kvtlb::IID_IKvBrokerBuySellTradeActivity, reinterpret_cast<void**>(&broker));
    object->Release();
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(c->SubscribeStockActivity(symbol, kvtlb::kvSymbolSourceId_Asx, 0, 0, &object), com::S_OK);
    com::SysFreeString(symbol);
    kvtlb::IKvStockBuySellTradeActivity* stock = nullptr;
    object->QueryInterface(kvtlb::IID_IKvStockBuySellTradeActivity, reinterpret_cast<void**>(&stock));
    object->Release();
    ASSERT_NE(broker, nullptr);
    ASSERT_NE(stock, nullptr);
    TKvSink brokerEvents, stockEvents;
    brokerEvents.Advise(broker, kvtlb::DIID_IKvBrokerBuySellTradeActivityEvents);
    stockEvents.Advise(stock, kvtlb::DIID_IKvStockBuySellTradeActivityEvents);
    auto settled = [](kvtlb::IKvDataItem* item) {
        kvtlb::kvDataStatus s{};
        item->get_DataStatus(&s);
        return s == kvtlb::kvDataStatus_Synchronised || s == kvtlb::kvDataStatus_Error;
    };
    ASSERT_TRUE(PumpUntil([&] { return settled(broker) && settled(stock); }));
    for (kvtlb::IKvTableDataItem* report :
         {static_cast<kvtlb::IKvTableDataItem*>(broker), static_cast<kvtlb::IKvTableDataItem*>(stock)}) {
        kvtlb::kvDataStatus s{};
        report->get_DataStatus(&s);
        com::BSTR text = nullptr;
        report->get_ErrorText(&text);
        EXPECT_EQ(s, kvtlb::kvDataStatus_Synchronised) << com::wideToAnsi(com::bstrView(text));
        com::SysFreeString(text);
        com::LONG count = 0;
        report->get_Count(&count);
        EXPECT_EQ(count, 600);
    }
    // Each of wyvsim's three parts in its own bracket; no list or record event.
    for (const TKvSink* events : {&brokerEvents, &stockEvents}) {
        EXPECT_EQ(events->Count(0xCC), 3);
        EXPECT_EQ(events->Count(0xCD), 3);
        EXPECT_GE(events->Count(0xCE), 1);
        EXPECT_EQ(events->Count(0xCA) + events->Count(0xCB), 0);
    }

    // The rows as wyvsim makes them: codes from EQ100001, broker ids from 1, buy trades from 3.
    kvtlb::IKvStockBuySellTradeActivityItem* securityRow = nullptr;
    kvtlb::IKvBrokerBuySellTradeActivityItem* brokerRow = nullptr;
    ASSERT_EQ(broker->get_Stocks(-1, &securityRow), com::S_OK);
    ASSERT_EQ(stock->get_Brokers(-1, &brokerRow), com::S_OK);
    int rows = 0;
    for (com::VARIANT_BOOL more = com::VARIANT_TRUE;;) {
        securityRow->Next(&more);
        if (!more)
            break;
        brokerRow->Next(&more);
        ASSERT_TRUE(more);
        com::BSTR code = nullptr;
        securityRow->get_Symbol(&code);
        EXPECT_EQ(com::wideToAnsi(com::bstrView(code)), "EQ" + std::to_string(100001 + rows));
        com::SysFreeString(code);
        com::LONG id = 0;
        brokerRow->get_BrokerId(&id);
        EXPECT_EQ(id, 1 + rows % 999);
        std::int64_t trades = 0;
        brokerRow->get_BuyNumberOfTrades(&trades);
        EXPECT_EQ(trades, 3 + rows);
        ++rows;
    }
    EXPECT_EQ(rows, 600);
    // Values in both Int64Supported forms.
    brokerRow->put_Index(7);
    com::VARIANT v{};
    InternalServices().Int64Supported = true;
    ASSERT_EQ(brokerRow->get_Values(kvtlb::kvField_BuyNumberOfTrades, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(v.llVal, 10);
    InternalServices().Int64Supported = false;
    ASSERT_EQ(brokerRow->get_Values(kvtlb::kvField_BuyNumberOfTrades, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, 100000);
    InternalServices().Int64Supported = true;
    securityRow->Release();
    brokerRow->Release();

    c->Release();
    broker->Release();
    stock->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}

// The session's rights, wyvsim's broker list and its stored daily history
// through the permissions, brokers and end-of-day history objects.
TEST_F(KvComEndToEnd, PermissionsBrokersAndDailyHistoryShowWyvsimsData)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    com::IDispatch* d = nullptr;
    ASSERT_EQ(c->get_Permissions(&d), com::S_OK);
    kvtlb::IKvPermissions* permissions = nullptr;
    d->QueryInterface(com::uuidof<kvtlb::IKvPermissions>(), reinterpret_cast<void**>(&permissions));
    d->Release();
    com::VARIANT_BOOL own = com::VARIANT_FALSE, equities = com::VARIANT_TRUE;
    permissions->get_UsersOrdersOnly(&own);
    permissions->get_AsxEquitiesData(&equities);
    EXPECT_EQ(own, com::VARIANT_TRUE); // nothing has come yet
    EXPECT_EQ(equities, com::VARIANT_FALSE);

    TKvSink sink;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, sink));

    // The object fetched before the login answers the session's rights.
    permissions->get_UsersOrdersOnly(&own);
    permissions->get_AsxEquitiesData(&equities);
    EXPECT_EQ(own, com::VARIANT_FALSE);
    EXPECT_EQ(equities, com::VARIANT_TRUE);
    permissions->Release();

    // The broker list arrives bracketed by the object's events.
    ASSERT_EQ(c->SubscribeBrokers(&d), com::S_OK);
    kvtlb::IKvBrokers* brokers = nullptr;
    d->QueryInterface(com::uuidof<kvtlb::IKvBrokers>(), reinterpret_cast<void**>(&brokers));
    d->Release();
    TKvSink brokerEvents;
    brokerEvents.Advise(brokers, kvtlb::DIID_IKvBrokersEvents);
    const auto synchronised = [](kvtlb::IKvDataItem* item) {
        kvtlb::kvDataStatus status{};
        item->get_DataStatus(&status);
        return status == kvtlb::kvDataStatus_Synchronised || status == kvtlb::kvDataStatus_Error;
    };
    ASSERT_TRUE(PumpUntil([&] { return synchronised(brokers); }));
    com::BSTR text = nullptr;
    brokers->get_ErrorText(&text);
    EXPECT_EQ(com::bstrView(text), u"");
    com::SysFreeString(text);
    com::LONG count = 0;
    brokers->get_Count(&count);
    ASSERT_GT(count, 0);
    EXPECT_GT(brokerEvents.Count(0xCB), 0);
    EXPECT_EQ(brokerEvents.Count(0xCB), brokerEvents.Count(0xCC));
    EXPECT_EQ(brokerEvents.Count(0xC9), 0);
    kvtlb::IKvBrokerRec* broker = nullptr;
    brokers->get_Recs(-1, &broker);
    bool found = false;
    com::VARIANT_BOOL more = com::VARIANT_FALSE;
    while (broker->Next(&more) == com::S_OK && more) {
        com::LONG id = 0;
        broker->get_Id(&id);
        if (id == 9) {
            broker->get_Name(&text);
            EXPECT_FALSE(com::bstrView(text).empty());
            com::SysFreeString(text);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    broker->Release();
    brokers->Release();

    // The stored daily history of the first equity, from the gateway's history service.
    MainConnection().Engine()->Services().SetHistoryViaHistoryService(true);
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(c->SubscribeEndOfDayHistory(symbol, kvtlb::kvSymbolSourceId_Asx, 0, 0, 10, &d), com::S_OK);
    com::SysFreeString(symbol);
    kvtlb::IKvEndOfDayHistory* history = nullptr;
    d->QueryInterface(com::uuidof<kvtlb::IKvEndOfDayHistory>(), reinterpret_cast<void**>(&history));
    d->Release();
    TKvSink historyEvents;
    historyEvents.Advise(history, kvtlb::DIID_IKvEndOfDayHistoryEvents);
    ASSERT_TRUE(PumpUntil([&] { return synchronised(history); }, std::chrono::seconds(30)));
    history->get_ErrorText(&text);
    EXPECT_EQ(com::bstrView(text), u"");
    com::SysFreeString(text);
    history->get_Count(&count);
    ASSERT_GT(count, 0);
    EXPECT_GT(historyEvents.Count(203), 0);
    EXPECT_EQ(historyEvents.Count(201) + historyEvents.Count(202), 0);
    kvtlb::IKvEndOfDayHistoryRec* day = nullptr;
    history->get_Recs(count - 1, &day);
    com::CY close{};
    ASSERT_EQ(day->get_Close(&close), com::S_OK);
    EXPECT_GT(close.int64, 0);
    std::int64_t volume = 0;
    day->get_Volume(&volume);
    com::VARIANT v{};
    com::VariantInit(&v);
    InternalServices().Int64Supported = true;
    ASSERT_EQ(day->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(v.llVal, volume);
    InternalServices().Int64Supported = false;
    ASSERT_EQ(day->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, volume * 10000);
    InternalServices().Int64Supported = true;
    day->Release();
    history->Release();

    // A daily price history of the stored days and today's live values, and one interval per trade.
    struct Series {
        kvtlb::kvHistoryIntervalUnit Unit{};
        kvtlb::IKvPriceHistory* History = nullptr;
        TKvSink Events;
    };
    Series series[2];
    series[0].Unit = kvtlb::kvHistoryIntervalUnit_Day;
    series[1].Unit = kvtlb::kvHistoryIntervalUnit_Trade;
    for (Series& one : series) {
        symbol = com::bstrFrom(u"EQ100001");
        // Adjusted: the daily bars of the reference route come from the history service.
        ASSERT_EQ(c->SubscribePriceHistory(symbol, kvtlb::kvSymbolSourceId_Asx, one.Unit, 1, 0, 0, 10,
                                           com::VARIANT_TRUE, com::VARIANT_FALSE, com::VARIANT_FALSE, &d),
                  com::S_OK);
        com::SysFreeString(symbol);
        d->QueryInterface(com::uuidof<kvtlb::IKvPriceHistory>(), reinterpret_cast<void**>(&one.History));
        d->Release();
        one.Events.Advise(one.History, kvtlb::DIID_IKvPriceHistoryEvents);
    }
    for (Series& one : series) {
        SCOPED_TRACE(one.Unit);
        const bool settled = PumpUntil([&] { return synchronised(one.History); }, std::chrono::seconds(30));
        EXPECT_TRUE(settled);
        one.History->get_ErrorText(&text);
        EXPECT_EQ(com::bstrView(text), u"");
        com::SysFreeString(text);
        count = 0;
        one.History->get_Count(&count);
        EXPECT_GT(count, 0);
        // Each list change comes inside its bracket; the additions cover every interval.
        int open = 0;
        long long added = 0;
        for (const auto& e : one.Events.Events) {
            open += e.Id == 205;
            open -= e.Id == 206;
            if (e.Id == 203) {
                EXPECT_EQ(open, 1);
                // A rebuild may drop intervals too (the open day against its stored bar).
                if (e.Ints[1] == kvtlb::kvListChangeType_AfterAdd)
                    added += e.Ints[3];
                else if (e.Ints[1] == kvtlb::kvListChangeType_AfterRemove)
                    added -= e.Ints[3];
                else if (e.Ints[1] == kvtlb::kvListChangeType_AfterClear)
                    added = 0;
            }
        }
        EXPECT_EQ(open, 0);
        EXPECT_EQ(added, count);
        if (count > 0) {
            kvtlb::IKvPriceHistoryRec* interval = nullptr;
            one.History->get_Recs(count - 1, &interval);
            double last = 0;
            EXPECT_EQ(interval->get_Close(&last), com::S_OK);
            EXPECT_GT(last, 0);
            interval->Release();
        }
    }
    // Released before their sinks go.
    for (Series& one : series)
        one.History->Release();

    c->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
}
} // namespace

namespace {

// kvhost loads kvhub2 by its ProgID, logs in with credentials from the
// environment or a file, subscribes its securities and prints its events one
// a line; its password shows nowhere.
TEST_F(KvComEndToEnd, KvhostLogsInAndPrintsASecuritysEvents)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(
        RunKvhost({"--seconds", "3", "--sales", "EQ100001", "--history", "EQ100001", "EQ100001"}, "kvhost-data", run));
    const std::string& all = run.All;
    const bool connected = run.Has("connected");
    const bool subscribed = !run.Has("EQ100001 not subscribed") && !run.Has("EQ100001 history not subscribed");
    EXPECT_EQ(run.Exit, 0) << all;
    EXPECT_TRUE(connected) << all;
    EXPECT_TRUE(subscribed) << all;
    // The course of sales named with --sales is subscribed and reports its status (the session
    // kvhost opens has no market-data rights from wyvsim, so no trades reach it).
    EXPECT_EQ(all.find("EQ100001 sales not subscribed"), std::string::npos) << all;
    EXPECT_NE(all.find("EQ100001 sales subscribed, status "), std::string::npos) << all;
    // The gateway may still hold the earlier tests' session; when it asks, kvhost answers.
    EXPECT_EQ(all.find("WendrixConnection received unexpected Message"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;

    // Bad input: a credential file that cannot be read, an unknown option.
    CChildProcess missing({std::getenv("KVHOST"), "--credentials", *s_root + "/none.txt", "EQ100001"});
    EXPECT_EQ(missing.wait(20000), 2);
    CChildProcess unknown({std::getenv("KVHOST"), "--password", "x"});
    EXPECT_EQ(unknown.wait(20000), 2);
}

// kvhost subscribes a depth named on its command line and prints its events
// one a line (the depth's data is the in-process test's: a run of a fixed
// length may end before the first book).
TEST_F(KvComEndToEnd, KvhostSubscribesADepthNamedOnItsCommandLine)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvhost({"--seconds", "1", "--depth", "EQ100001"}, "kvhost-depth-data", run));
    const std::string& all = run.All;
    const bool subscribed = run.HasStarting("EQ100001 depth subscribed, status ");
    EXPECT_EQ(run.Exit, 0) << all;
    EXPECT_TRUE(subscribed) << all;
    EXPECT_EQ(all.find("depth not subscribed"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
}

} // namespace

namespace {

// kvhost builds an order request from a file, prints its events and state,
// sends it and follows the response; a request the gateway's user cannot
// complete still gets a response, which reports why.
TEST_F(KvComEndToEnd, KvhostBuildsChecksAndSendsAnOrderRequestFromAFile)
{
    if (HostProcessSkipped())
        GTEST_SKIP() << "kvhost under the address sanitizer";
    const std::string file = *s_root + "/order.txt";
    std::ofstream(file) << "# a limit buy\n"
                           "LoadBuy ACC1\n"
                           "SetSymbolAndSource EQ100001 1001\n"
                           "OrderType=1\n"
                           "LimitValue=45.10\n"
                           "TotalQuantity=100\n"
                           "Side=40\n"
                           "Send\n";
    kvtest::TKvhostRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvhost({"--seconds", "5", "--order", file}, "kvhost-order-data", run));
    const std::string& all = run.All;
    // The request stays invalid, and its response says why: it is incomplete. kvhost sends once
    // it is connected, and the engine is connected only after the gateway login stored the
    // session's rights, so alice's trading right is in: neither the product nor the order
    // command is refused for want of it.
    EXPECT_EQ(run.Exit, 1) << all;
    EXPECT_NE(all.find("connected\n"), std::string::npos) << all;
    EXPECT_NE(all.find("LoadBuy ACC1: ok\n"), std::string::npos) << all;
    EXPECT_NE(all.find("request OnValuesChange "), std::string::npos) << all;
    EXPECT_NE(all.find("Side=40: Invalid kvSide Value: 40\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Send ok\n"), std::string::npos) << all;
    EXPECT_NE(all.find("request Valid false\n"), std::string::npos) << all;
    EXPECT_NE(all.find("request invalid "), std::string::npos) << all; // which fields depends on what has come in
    EXPECT_EQ(all.find("request invalid ProductIdentificationType: "), std::string::npos) << all;
    EXPECT_NE(all.find("response DataStatus Error Invalid Order Request\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("Trading not enabled"), std::string::npos) << all;
    EXPECT_EQ(all.find("secret"), std::string::npos) << all;
}

} // namespace
