// The engine end to end: a test host thread runs the engine connection with
// its own timer on this thread's message loop; the real WyvClient against
// wyvsim, WyvComApi loaded through the COM runtime, the gateway's symbol
// lists and a stand-in for the reference-symbol feed.
#include "tests/app/WyvAPI/WyvComApi/ComFixture.h"

#include <map>
#include <regex>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/DataItemFactory.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/MarketMoversDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/NewsDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/TradeActivityDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/StandardDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/WendrixServiceStatusDataItem.h"
#include "app/WyvAPI/kvhub2/engine/WendrixFeedSvcs.h"
#include "tests/app/WyvAPI/kvhub2/support/EngineStandIns.h"

using namespace ulmar;
using namespace wyv::test;

namespace {

const char ENGINE_USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX,CLI\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice NewsListQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice VolumeMarketMoversQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice BrokerActivityReportQryReq subs=50 filter=None address=*\n"
    "permit alice StockActivityReportQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OptionSeriesTradeSummaryQryReq subs=50 filter=None address=*.*.*\n";

// The first equity of wyvsim's ASX list, with values of our own.
const char ENGINE_SCENARIO[] =
    "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 trades=300 "
    "ticks=45.10,45.20,45.15\n";

const char REFERENCE_FIXTURE[] = "8 EQ100001 First Equity Ltd\n12 EQ1 First Issuer\n";

std::unique_ptr<TInterfacedDataItem> Items(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    if (d->DataChannel == dcWendrixExtConnection)
        return std::make_unique<ulmar::test::TLoginStandIn>(s, t, std::move(d), p);
    return CreateStandardDataItem(s, t, std::move(d), p);
}

// The values-change calls and the messages behind them, in order.
struct TValues {
    struct TEvent {
        bool Message;
        TSecurityFieldIdSet Fields;
    };
    std::vector<TEvent> Events;
    std::map<int, TSecurityValue> Last; // the last value a message gave each field
    void Changed(TSecurity*, const TSecurityFieldIdSet& f) { Events.push_back({false, f}); }
    void Any(TDataItem*, const TDataMessage* m)
    {
        if (m->DataMessageType != dmtSecurity)
            return;
        const auto& s = static_cast<const TDataMessage_Security&>(*m);
        Events.push_back({true, s.Changed()});
        for (int id = 0; id < SecurityFieldIdCount; ++id)
            if (s.Assigned().Contains(id))
                Last[id] = s.Value(static_cast<TSecurityFieldId>(id));
    }
    int Messages() const
    {
        int n = 0;
        for (const auto& e : Events)
            n += e.Message && !e.Fields.Empty();
        return n;
    }
};

class EngineEndToEnd : public ComFixture {
protected:
    static void SetUpTestSuite()
    {
        ComFixture::SetUpTestSuite();
        std::smatch m;
        const std::string list = readFile(*s_root + "/data/IPList.xml");
        const std::string port = std::regex_search(list, m, std::regex("port=\"([0-9]+)\"")) ? m[1].str() : "";
        delete s_sim;
        std::ofstream(*s_root + "/sim/users.txt") << ENGINE_USERS;
        std::ofstream(*s_root + "/sim/scenario.txt") << ENGINE_SCENARIO;
        std::ofstream(*s_root + "/reference.txt") << REFERENCE_FIXTURE;
        s_sim = new CChildProcess({std::getenv("WYV_SIM"), "--users", *s_root + "/sim/users.txt", "--port", port,
                                   "--log", *s_root + "/sim/requests.log", "--scenario", *s_root + "/sim/scenario.txt",
                                   "--symbols", "5"});
        std::string line;
        ASSERT_TRUE(s_sim->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
        // The markets' time zone, which the serviced items wait for.
        for (const char* market : {"MKTST.ASX", "MKTST.CLI", "NWSST.AUS"}) {
            s_sim->writeLine(std::string("mktzone FEED.") + market + " AUS-East 600");
            ASSERT_TRUE(s_sim->readUntil("ok mktzone", line)) << line;
        }
    }

    EngineEndToEnd()
        : Conn(Items, [](TDataMgr& mgr, int id) -> std::unique_ptr<TFeedSvc> {
              if (id == 3)
                  return std::make_unique<ulmar::test::TReferenceSymbolsStandIn>(mgr.Services(),
                                                                                 *s_root + "/reference.txt");
              if (id == ExtServiceIdToFeedSvcId(wsiNewsBodies))
                  return std::make_unique<ulmar::test::TNewsBodyStandIn>(mgr.Services(), id);
              return CreateWendrixFeedSvc(mgr, id);
          })
    {
        auto login = std::make_unique<TDataDefinition_WendrixExtConnection>();
        login->ApplicationId = "Host";
        login->Version = "2.0";
        login->UserName = "alice";
        login->Password = "secret";
        Conn.SetLoginDefinition(std::move(login));
        Conn.SetExerciseInterval(10);
        auto& p = Conn.Services().Permissions();
        p.AsxEquitiesData = p.AsxEtoData = p.AsxNews = p.AsxBrokerReports = true;
    }
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            winmsg::PumpMessages(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Log()
    {
        std::string out;
        if (Conn.IsConnected()) {
            for (std::uint8_t id : {5, 6}) {
                auto* st = static_cast<TWendrixServiceStatusDataItem*>(
                    Conn.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(id), false));
                out += "status " + std::to_string(id) + ": " + std::to_string(int(st->Status())) + " online " +
                       std::to_string(st->StateData().Online) + " zone " + std::to_string(st->StateData().TimezoneId) +
                       "\n";
            }
            for (std::uint8_t id : {1, 3, 4, 5, 6, 8, 9, 10, 11, 12}) {
                auto* l = Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(id), false);
                out += "list " + std::to_string(id) + ": " + std::to_string(int(l->Status())) + " " + l->ErrorText() +
                       "\n";
                if (id == 1)
                    Conn.UnsubscribeDataItem(*l);
            }
        }
        for (const auto& e : Conn.Services().TakeLog())
            out += e.Text + "\n";
        return out;
    }

    TUlmarConnection Conn;
};

TEST_F(EngineEndToEnd, AnAsxSecurityResolvesThroughTheCompositeAndFollowsWyvsim)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();

    auto* security = dynamic_cast<TSecurity*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Security>("EQ100001", 1), false));
    ASSERT_NE(security, nullptr);
    TValues values;
    security->SubscribeValuesChangeEvent(MethodDelegate<&TValues::Changed>(&values));
    security->SubscribeAnyChangeEvent(MethodDelegate<&TValues::Any>(&values));
    ASSERT_TRUE(PumpUntil([&] { return security->Status() == TDataItemStatus::Synchronised || security->HasError(); },
                          std::chrono::seconds(20)))
        << Log();
    ASSERT_EQ(security->Status(), TDataItemStatus::Synchronised) << security->ErrorText() << "\n" << Log();
    EXPECT_EQ(security->LeafSymbolSourceId(), 3);
    // Later updates: each message that changes fields fires exactly one values-change, just
    // before its observers see it, naming its fields (the derived indicative change aside).
    const int seen = values.Messages();
    ASSERT_TRUE(PumpUntil([&] { return values.Messages() >= seen + 3; })) << Log();
    TSecurityFieldIdSet indicative;
    indicative.Include(siIndicativePriceChange);
    indicative.Include(siIndicativePricePercentChange);
    for (std::size_t i = 0; i < values.Events.size(); ++i) {
        const auto& e = values.Events[i];
        if (!e.Message || e.Fields.Empty())
            continue;
        ASSERT_GT(i, 0u);
        const auto& fired = values.Events[i - 1];
        ASSERT_FALSE(fired.Message) << "a message without its values-change at " << i;
        for (int id = 0; id < SecurityFieldIdCount; ++id) {
            if (!indicative.Contains(id)) {
                EXPECT_EQ(fired.Fields.Contains(id), e.Fields.Contains(id)) << "field " << id << " event " << i;
            }
        }
    }
    // The item holds what wyvsim sent last.
    for (int id : {siOpen, siHigh, siLow, siClose, siLast, siVolume, siNrTrades, siBuyQuantity, siSellQuantity}) {
        const auto it = values.Last.find(id);
        if (it != values.Last.end() && security->IsFieldAssigned(id)) {
            EXPECT_DOUBLE_EQ(security->GetDouble(static_cast<TSecurityFieldId>(id)), SecurityValueAsDouble(it->second))
                << id;
        }
    }
    EXPECT_FALSE(values.Last.empty());

    Conn.UnsubscribeDataItem(*security);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
    EXPECT_EQ(ulmar::test::TLoginStandIn::Closes, 1);
    EXPECT_TRUE(Conn.DataMgr().IsIdle());
}

TEST_F(EngineEndToEnd, NewsWithABodyTradeActivityAndMarketMoversFollowWyvsim)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();
    auto settled = [](TDataItem* item) {
        return [item] { return item->Status() == TDataItemStatus::Synchronised || item->HasError(); };
    };

    // The news of one source, then the body of its first headline.
    auto* news = dynamic_cast<TRecentNewsItemsDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_RecentNewsItems>(2), false));
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(PumpUntil(settled(news))) << Log();
    ASSERT_EQ(news->Status(), TDataItemStatus::Synchronised) << news->ErrorText() << "\n" << Log();
    ASSERT_EQ(news->Items().Count(), 10) << Log();
    ASSERT_EQ(news->Index().Count(), 10);
    EXPECT_EQ(news->Items().Item(news->Index()[0]).Ref, "R1");
    for (int i = 0; i < news->Items().Count(); ++i)
        EXPECT_EQ(news->Items().Item(i).SourceId, 2);
    const std::string url = news->Items().Item(0).Uri.empty() ? news->Items().Item(0).Ref : news->Items().Item(0).Uri;
    auto* body =
        dynamic_cast<TNewsBodyDataItem*>(Conn.SubscribeDataItem(std::make_unique<TDataDefinition_NewsBody>(url), true));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(PumpUntil(settled(body))) << Log();
    ASSERT_EQ(body->Status(), TDataItemStatus::Synchronised) << body->ErrorText();
    const std::string expected = "body of " + url;
    EXPECT_EQ(std::string(body->Stream().begin(), body->Stream().end()), expected);
    EXPECT_EQ(body->Max(), static_cast<std::int64_t>(expected.size()));

    // A market movers list: wyvsim's twenty codes, cut before their first dot.
    auto* movers = dynamic_cast<TMarketMoversSymbolListDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_MarketMoversSymbolList>(1, 0, 0), false));
    ASSERT_NE(movers, nullptr);
    ASSERT_TRUE(PumpUntil(settled(movers))) << Log();
    ASSERT_EQ(movers->Status(), TDataItemStatus::Synchronised) << movers->ErrorText() << "\n" << Log();
    ASSERT_GE(movers->Count(), 19);
    for (int i = 0; i < movers->Count(); ++i)
        EXPECT_EQ(movers->Items(i).Code.find('.'), std::string::npos) << movers->Items(i).Code;
    EXPECT_EQ(movers->Items(movers->Count() - 1).Code.substr(0, 1), "M");

    // Trade activity: queries only, answered in wyvsim's three parts of 200 rows.
    EXPECT_THROW(
        {
            try {
                Conn.SubscribeDataItem(std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(9), false);
            } catch (const EUlmarConnectionException& e) {
                EXPECT_STREQ(e.what(), "BuySellTradeActivities only support Query subscriptions");
                throw;
            }
        },
        EUlmarConnectionException);
    auto* broker = dynamic_cast<TBrokerBuySellTradeActivityDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(9), true));
    auto* stock = dynamic_cast<TStockBuySellTradeActivityDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_StockBuySellTradeActivity>("EQ100001", 1), true));
    auto* market = dynamic_cast<TMarketBuySellTradeActivityDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_MarketBuySellTradeActivity>(1), true));
    ASSERT_NE(broker, nullptr);
    ASSERT_NE(stock, nullptr);
    ASSERT_NE(market, nullptr);
    ASSERT_TRUE(PumpUntil(settled(market))) << Log();
    EXPECT_EQ(market->Status(), TDataItemStatus::Synchronised) << market->ErrorText();
    EXPECT_EQ(market->Rows().size(), 600u);
    ASSERT_TRUE(PumpUntil(settled(broker))) << Log();
    ASSERT_TRUE(PumpUntil(settled(stock))) << Log();
    ASSERT_EQ(broker->Status(), TDataItemStatus::Synchronised) << broker->ErrorText() << "\n" << Log();
    ASSERT_EQ(stock->Status(), TDataItemStatus::Synchronised) << stock->ErrorText() << "\n" << Log();
    ASSERT_EQ(broker->Rows().size(), 600u);
    ASSERT_EQ(stock->Rows().size(), 600u);
    for (std::size_t i = 0; i < broker->Rows().size(); ++i) {
        EXPECT_EQ(broker->Rows()[i].Code, "EQ" + std::to_string(100001 + i));
        EXPECT_EQ(stock->Rows()[i].BrokerId, static_cast<int>(1 + i % 999));
        EXPECT_EQ(stock->Rows()[i].Buy.NumberOfTrades, static_cast<std::int64_t>(3 + i));
    }

    // The options market's totals with both movers lists.
    auto* summary = dynamic_cast<TOptionsSummaryDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_OptionsSummary>(), false));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        return summary->HasError() ||
               (summary->HasCalls && !summary->CallsMovers.Movers.empty() && !summary->PutsMovers.Movers.empty());
    })) << Log();
    EXPECT_EQ(summary->Status(), TDataItemStatus::Synchronised) << summary->ErrorText();
    EXPECT_TRUE(summary->HasPuts);

    for (TDataItem* item : std::initializer_list<TDataItem*>{summary, market, stock, broker, movers, body, news})
        Conn.UnsubscribeDataItem(*item);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
    EXPECT_TRUE(Conn.DataMgr().IsIdle());
}

} // namespace
