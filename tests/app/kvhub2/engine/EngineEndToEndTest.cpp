// The engine end to end: a test host thread runs the engine connection with
// its own timer on this thread's message loop; the real WyvClient against
// wyvsim, WyvComApi loaded through the COM runtime, the gateway's symbol
// lists and reference lists, and a stand-in for the news-body feed.
#include <map>
#include <set>

#include "app/kvhub2/items/orders/AllOrdersDataItem.h"
#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/items/login/ExtConnectionDataItems.h"
#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/items/market/MarketMoversDataItems.h"
#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/items/market/TradeActivityDataItems.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/WendrixFeedSvcs.h"
#include "tests/app/kvhub2/support/DepthBook.h"
#include "tests/app/kvhub2/support/EngineStandIns.h"
#include "tests/app/kvhub2/support/GatewaySim.h"

using namespace ulmar;
using namespace wyv::test;

namespace {

// The user's rights come with the session: broker reports, trading, trading
// information, work orders in view, record of advice, ASX news, equities and options data.
const char ENGINE_USERS[] =
    "user alice password=secret id=1001 group=3 broker=9 features=0x188140E markets=ASX,CLI\n"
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
    "permit alice OptionSeriesTradeSummaryQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice DABrokerGroupQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SearchAccountQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice AccountLinksQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderGiverQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderBookFullQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice TradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice HistoricalTradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice HistoricalPriceQryReq subs=50 filter=None address=*.*.*\n";

// The first equity of wyvsim's ASX list, with values of our own.
const char ENGINE_SCENARIO[] =
    "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 trades=300 "
    "ticks=45.10,45.20,45.15\n"
    // The order system's database: two accounts, the user's link to one, its giver, the brokers.
    "account ACC1 Alice 9 C\n"
    "account ACC2 Bob\n"
    "accountlink account ACC1\n"
    "accountlink account FLOW1\n"
    "ordergiver ACC1 Giver 1\n"
    "brokergroup 9 Nine Broker Nine\n"
    // The reference names: the equity's own and its issuer's.
    "symbol EQ100001.EQ.ASX First Equity Ltd\n"
    "symbol EQ1.ISS.ASX First Issuer\n";

// The engine's gateway login item, counting how often it is given back.
class TCountedLogin : public TWendrixExtConnectionDataItem {
public:
    using TWendrixExtConnectionDataItem::TWendrixExtConnectionDataItem;
    // Counts the call before passing it on, so a test can tell that the connection gave its login
    // back exactly once.
    void Close() override
    {
        ++Closes;
        TWendrixExtConnectionDataItem::Close();
    }
    // Static, so it counts over every connection in the process. Two later tests compare with the
    // value they read at their start, while the first test expects 1 and so relies on no login
    // having been closed before it.
    static inline int Closes = 0;
};

// The item factory handed to the connection. The login channel gets the counting item and the
// other channels get the engine's standard items. DataChannel has to be read before the definition
// is moved on.
std::unique_ptr<TInterfacedDataItem> Items(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    if (d->DataChannel == dcWendrixExtConnection)
        return std::make_unique<TCountedLogin>(s, t, std::move(d), p);
    return CreateStandardDataItem(s, t, std::move(d), p);
}

// The values-change calls and the messages behind them, in order.
struct TValues {
    // Message tells the two kinds of entry apart. Both kinds share one list so that their relative
    // order is kept, which the check of calls against messages rests on.
    struct TEvent {
        bool Message;
        TSecurityFieldIdSet Fields;
    };
    std::vector<TEvent> Events;
    std::map<int, TSecurityValue> Last; // the last value a message gave each field
    void Changed(TSecurity*, const TSecurityFieldIdSet& f) { Events.push_back({false, f}); }
    // Receives messages of any type but records security messages only; the type test is what
    // makes the static_cast below valid.
    void Any(TDataItem*, const TDataMessage* m)
    {
        if (m->DataMessageType != dmtSecurity)
            return;
        const auto& s = static_cast<const TDataMessage_Security&>(*m);
        Events.push_back({true, s.Changed()});
        // The event stores Changed() while Last follows Assigned(), so a field that is assigned
        // but not among the changed ones still updates Last.
        for (int id = 0; id < SecurityFieldIdCount; ++id)
            if (s.Assigned().Contains(id))
                Last[id] = s.Value(static_cast<TSecurityFieldId>(id));
    }
    int Messages() const
    {
        int n = 0;
        // Adds 1 for a message entry that names at least one changed field. Values-change calls
        // and messages without a changed field add 0.
        for (const auto& e : Events)
            n += e.Message && !e.Fields.Empty();
        return n;
    }
};

// Each depth message as the item saw it, applied to a book of our own and compared after it.
struct TDepthCheck {
    // Must be set before Any is subscribed, as each depth message reads the item through it.
    TDepth* Depth = nullptr;
    ulmar::test::TReferenceBook Book;
    int Snapshots = 0, Increments = 0;
    std::vector<std::string> Mismatches;
    void Any(TDataItem*, const TDataMessage* m)
    {
        if (m->DataMessageType != dmtDepth)
            return;
        const auto& d = static_cast<const TDataMessage_Depth&>(*m);
        // The message goes into the reference book first, then both sides of the item are compared
        // with it. This needs the item to have applied the message before it calls its observers.
        Book.Apply(d);
        (d.ReplacementSnapshot ? Snapshots : Increments)++;
        // The counter above has already moved, so the number in the text counts from 1, over
        // snapshots and increments together.
        for (int side = 0; side < 2; ++side)
            if (ulmar::test::DepthLevels(*Depth, side) != Book.Levels(side))
                Mismatches.push_back("side " + std::to_string(side) + " after message " +
                                     std::to_string(Snapshots + Increments));
        // The item is also checked for agreement within itself, which the comparison with the book
        // does not cover; an empty text means nothing was found.
        const std::string problem = ulmar::test::DepthInconsistency(*Depth);
        if (!problem.empty())
            Mismatches.push_back(problem);
    }
};

// One wyvsim serves the whole suite, while each test gets a fresh connection that logs in as
// alice. A test connects, subscribes, pumps messages until a state is reached, then unsubscribes
// and disconnects. As the simulator is shared, a test that stops it must start it again.
class EngineEndToEnd : public ComFixture {
protected:
    static void SetUpTestSuite()
    {
        // The base set-up comes first because the root folder used below comes from it. The files
        // are written before StartSim so that they are in place when the process starts.
        ComFixture::SetUpTestSuite();
        *s_port = kvtest::RoutePort(*s_root);
        // Gives up a simulator that is already held, if there is one; deleting a null pointer does
        // nothing.
        delete s_sim;
        kvtest::WriteWyvsimFiles(*s_root, Sim());
        StartSim();
    }
    // Also used by the test that takes wyvsim away. Port and setup are the same on each start, so
    // a connection that is still running can find the simulator again.
    static void StartSim() { kvtest::StartWyvsim(*s_root, *s_port, Sim(), s_sim); }
    static const kvtest::TWyvsimSetup& Sim()
    {
        // Built on the first call and returned by reference, so writing the files and each start
        // use the same users and scenario.
        static const kvtest::TWyvsimSetup sim{
            ENGINE_USERS, ENGINE_SCENARIO, {"MKTST.ASX", "MKTST.CLI", "MKTST.HST", "NWSST.AUS"}, true};
        return sim;
    }
    static inline std::string* s_port = new std::string;

    EngineEndToEnd()
        : Conn(Items, [](TDataMgr& mgr, int id) -> std::unique_ptr<TFeedSvc> {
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
        // The connection takes over the login definition here, before a test calls Connect.
        Conn.SetLoginDefinition(std::move(login));
        Conn.SetExerciseInterval(10);
    }
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        // The engine works on this thread's message loop, so a plain sleep would stop the very
        // work being waited for. The condition is tried until it holds or the timeout passes, and
        // callers assert the result.
        return kvtest::PumpUntil(done, timeout);
    }
    std::string Log()
    {
        std::string out;
        // Log is called from assertion messages, whose operands GoogleTest evaluates only on
        // failure. That matters, because it subscribes items of its own on the connection and
        // would disturb a passing test. Without a connection it gives the log entries alone.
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

    // The order requests the order system has received, as the decoder prints them, one a frame.
    static std::vector<std::string> OrderFrames()
    {
        // WYV_SOURCE_DIR and WYV_PYTHON must both be set, as a std::string cannot be built from a
        // null pointer.
        const std::string source = std::getenv("WYV_SOURCE_DIR");
        const std::string data = source + "/src/da/message/data/";
        const std::string out = *s_root + "/sim/orders.txt";
        // Each call decodes the whole of orders.bin again and overwrites orders.txt, so the result
        // is every frame so far, not just the new ones. In the order test the first request is
        // therefore frame 0, the amend frame 1 and the cancel frame 2.
        const std::string cmd = std::string(std::getenv("WYV_PYTHON")) + " " + source + "/tests/tools/wyvdecode.py " +
                                *s_root + "/sim/orders.bin " + data + "system_fields.csv " + data +
                                "main_fields.csv > " + out + " 2>&1";
        // A failed decode looks like no frames yet, so a caller waiting in PumpUntil simply tries
        // again on the next round.
        if (std::system(cmd.c_str()) != 0)
            return {};
        std::vector<std::string> frames;
        std::istringstream in(readFile(out));
        for (std::string l; std::getline(in, l);) {
            // A header line opens a new frame, and it and the lines after it are added to that
            // frame. Output before the first header belongs to no frame and is dropped.
            if (l.rfind("frame type=", 0) == 0)
                frames.emplace_back();
            if (!frames.empty())
                frames.back() += l + "\n";
        }
        return frames;
    }
    static bool Has(const std::string& frame, const std::string& line)
    {
        // The line break closes the match, so "Price = 45100" does not match a line ending in
        // 451000. The start is open: a name also matches the tail of a longer one, as OrderQty
        // would in OrderQtyData.OrderQty.
        return frame.find(line + "\n") != std::string::npos;
    }
    // Why a request is not valid: each invalid field with its reason.
    static std::string Invalid(const TOrderRequest& r)
    {
        std::string s;
        // With no bit set the result is an empty text. The callers print it when the wait for a
        // valid request has timed out.
        const auto bad = r.GetInvalidFields();
        for (int f = 0; f < TOrderRequest::FieldCount; ++f)
            if (bad.test(f))
                s += std::string(TOrderRequest::FieldInfos[f].Name) + ": " +
                     TOrderRequest::FieldStatusReasonText(
                         r.GetFieldStatusReason(static_cast<TOrderRequest::TFieldId>(f))) +
                     "\n";
        return s;
    }
    // Sends a snapshot of the request as a private order-response item.
    TOrderResponseDataItem* Send(const TOrderRequest& r)
    {
        // Works from a snapshot, so the request itself can be sent again later, as the order test
        // does after taking the trading right away. The caller holds a plain pointer to the item
        // and gives it back through UnsubscribeDataItem.
        auto snapshot = r.CreateSnapshot();
        auto* item = dynamic_cast<TOrderResponseDataItem*>(
            Conn.SubscribeDataItem(snapshot->CreateOrderResponseDefinition(), true));
        EXPECT_NE(item, nullptr);
        return item;
    }

    TUlmarConnection Conn;
};

TEST_F(EngineEndToEnd, AnAsxSecurityResolvesThroughTheCompositeAndFollowsWyvsim)
{
    Conn.Connect();
    // Waits for either outcome. A login that ends in the disconnected state stops the wait at
    // once, and the next line reports its error without using up the timeout.
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();

    auto* security = dynamic_cast<TSecurity*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Security>("EQ100001", 1), false));
    ASSERT_NE(security, nullptr);
    TValues values;
    // Both handlers write to the same TValues and are in place before the next pump, so the log
    // keeps calls and messages in the order in which they came.
    security->SubscribeValuesChangeEvent(MethodDelegate<&TValues::Changed>(&values));
    security->SubscribeAnyChangeEvent(MethodDelegate<&TValues::Any>(&values));
    ASSERT_TRUE(PumpUntil([&] { return security->Status() == TDataItemStatus::Synchronised || security->HasError(); },
                          std::chrono::seconds(20)))
        << Log();
    ASSERT_EQ(security->Status(), TDataItemStatus::Synchronised) << security->ErrorText() << "\n" << Log();
    // The definition asks for source 1, and the item reports 3 as the leaf source it resolved to.
    EXPECT_EQ(security->LeafSymbolSourceId(), 3);
    // The name composed from the reference lists, which came through the gateway.
    EXPECT_EQ(security->Name(), "First Issuer First Equity Ltd") << Log();
    // wyvsim's equity properties carry a real classification.
    ASSERT_TRUE(PumpUntil([&] { return !security->GetGicsText(siGicsSector).empty(); })) << Log();
    EXPECT_EQ(security->GetGicsText(siGicsSector), "Materials");
    EXPECT_EQ(security->GetGicsText(siGicsIndustryGroup), "Materials");
    // Later updates: each message that changes fields fires exactly one values-change, just
    // before its observers see it, naming its fields (the derived indicative change aside).
    const int seen = values.Messages();
    // Three further messages are needed, so the check below also covers updates that came after
    // the first full state.
    ASSERT_TRUE(PumpUntil([&] { return values.Messages() >= seen + 3; })) << Log();
    TSecurityFieldIdSet indicative;
    indicative.Include(siIndicativePriceChange);
    indicative.Include(siIndicativePricePercentChange);
    // Runs over the whole log from its start. For a message at i that changes, say, last and
    // volume, entry i - 1 must be a values-change call naming the same two fields. The indicative
    // pair may differ, as it is left out of the comparison.
    for (std::size_t i = 0; i < values.Events.size(); ++i) {
        const auto& e = values.Events[i];
        if (!e.Message || e.Fields.Empty())
            continue;
        // Guards the i - 1 below, and fails if the log opens with a message that had no call
        // before it.
        ASSERT_GT(i, 0u);
        const auto& fired = values.Events[i - 1];
        ASSERT_FALSE(fired.Message) << "a message without its values-change at " << i;
        // Compares in both directions: a field missing from the call and a field named by the call
        // alone are both errors.
        for (int id = 0; id < SecurityFieldIdCount; ++id) {
            if (!indicative.Contains(id)) {
                EXPECT_EQ(fired.Fields.Contains(id), e.Fields.Contains(id)) << "field " << id << " event " << i;
            }
        }
    }
    // The item holds what wyvsim sent last.
    for (int id : {siOpen, siHigh, siLow, siClose, siLast, siVolume, siNrTrades, siBuyQuantity, siSellQuantity}) {
        // Fields that no message has given a value, or that the item does not hold, are skipped.
        const auto it = values.Last.find(id);
        if (it != values.Last.end() && security->IsFieldAssigned(id)) {
            EXPECT_DOUBLE_EQ(security->GetDouble(static_cast<TSecurityFieldId>(id)), SecurityValueAsDouble(it->second))
                << id;
        }
    }
    // Without a single recorded value the loop above would have compared nothing and still passed.
    EXPECT_FALSE(values.Last.empty());

    Conn.UnsubscribeDataItem(*security);
    // Disconnect returns false because closing is not finished yet; it completes while the
    // messages are pumped.
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
    EXPECT_EQ(TCountedLogin::Closes, 1);
    EXPECT_TRUE(Conn.DataMgr().IsIdle());
}

TEST_F(EngineEndToEnd, NewsWithABodyTradeActivityAndMarketMoversFollowWyvsim)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();
    // Makes a wait condition for one item. An error ends the wait as well, so the status check
    // after it can print the error text.
    auto settled = [](TDataItem* item) {
        return [item] { return item->Status() == TDataItemStatus::Synchronised || item->HasError(); };
    };

    // The news of one source, then the body of its first headline.
    auto* news = dynamic_cast<TRecentNewsItemsDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_RecentNewsItems>(2), false));
    ASSERT_NE(news, nullptr);
    ASSERT_TRUE(PumpUntil(settled(news))) << Log();
    ASSERT_EQ(news->Status(), TDataItemStatus::Synchronised) << news->ErrorText() << "\n" << Log();
    // wyvsim's ten headlines, and any it published since (ten a second).
    ASSERT_GE(news->Items().Count(), 10) << Log();
    ASSERT_EQ(news->Index().Count(), news->Items().Count());
    const std::set<std::string> ten = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10"};
    std::set<std::string> seen;
    std::string leading; // the first of the ten in the index's order
    for (int i = 0; i < news->Index().Count(); ++i) {
        // Index()[i] is a position in Items(), so the loop visits the headlines in the index's
        // order, not in the order they are stored.
        const auto& item = news->Items().Item(news->Index()[i]);
        EXPECT_EQ(item.SourceId, 2);
        // The membership test comes first, so headlines published since do not enter seen.
        // insert().second is true only for a reference's first appearance, and leading keeps the
        // first of those: with a newer headline ahead of R1, leading is still R1.
        if (ten.count(item.Ref) && seen.insert(item.Ref).second && leading.empty())
            leading = item.Ref;
    }
    EXPECT_EQ(seen, ten);
    EXPECT_EQ(leading, "R1");
    // The body is asked for by the headline's Uri, or by its reference when the Uri is empty.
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
    // Asserted, as the last check reads the entry at Count() - 1.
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
                // The text is checked here and the exception thrown on, so that EXPECT_THROW still
                // sees its type.
                EXPECT_STREQ(e.what(), "BuySellTradeActivities only support Query subscriptions");
                throw;
            }
        },
        EUlmarConnectionException);
    // The three queries run side by side. Each answer is put together from three parts of 200
    // rows: a part that replaced the one before it would leave 200 rows, not 600.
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
    // The parts must be joined in order: row 0 is EQ100001 with broker 1 and 3 trades, row 599 is
    // EQ100600 with broker 600 and 602 trades. One index serves both lists because both sizes were
    // asserted above.
    for (std::size_t i = 0; i < broker->Rows().size(); ++i) {
        EXPECT_EQ(broker->Rows()[i].Code, "EQ" + std::to_string(100001 + i));
        EXPECT_EQ(stock->Rows()[i].BrokerId, static_cast<int>(1 + i % 999));
        EXPECT_EQ(stock->Rows()[i].Buy.NumberOfTrades, static_cast<std::int64_t>(3 + i));
    }

    // The options market's totals with both movers lists.
    auto* summary = dynamic_cast<TOptionsSummaryDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_OptionsSummary>(), false));
    ASSERT_NE(summary, nullptr);
    // The wait asks for the call totals and for both movers lists, as a synchronised status alone
    // would not show that each of them has been filled.
    ASSERT_TRUE(PumpUntil([&] {
        return summary->HasError() ||
               (summary->HasCalls && !summary->CallsMovers.Movers.empty() && !summary->PutsMovers.Movers.empty());
    })) << Log();
    EXPECT_EQ(summary->Status(), TDataItemStatus::Synchronised) << summary->ErrorText();
    EXPECT_TRUE(summary->HasPuts);

    // Released in the reverse order of subscription. The list is spelled out with base pointers
    // because the items have different types.
    for (TDataItem* item : std::initializer_list<TDataItem*>{summary, market, stock, broker, movers, body, news})
        Conn.UnsubscribeDataItem(*item);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
    EXPECT_TRUE(Conn.DataMgr().IsIdle());
}

TEST_F(EngineEndToEnd, OrderManagementItemsReachSynchronisedWithWyvsimsData)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();

    auto accountsDefinition = std::make_unique<TDataDefinition_BrokerageAccounts>();
    accountsDefinition->Clear();
    auto* accounts =
        dynamic_cast<TBrokerageAccountsDataItem*>(Conn.SubscribeDataItem(std::move(accountsDefinition), false));
    auto* aggregations = dynamic_cast<TBrokerageAccountAggregationsDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_BrokerageAccountAggregations>(), false));
    auto* brokers =
        dynamic_cast<TBrokersDataItem*>(Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Brokers>(), false));
    auto giversDefinition = std::make_unique<TDataDefinition_AccountOrderGivers>();
    giversDefinition->AccountId = "ACC1";
    giversDefinition->BrokerId = 9;
    auto* givers =
        dynamic_cast<TAccountOrderGiversDataItem*>(Conn.SubscribeDataItem(std::move(giversDefinition), false));
    auto* schedules = dynamic_cast<TBrokerageScheduleDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_BrokerageSchedule>(), true));
    auto* declarations = dynamic_cast<TRoaDeclarationDefinitionsDataItem*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_RoaDeclarationDefinitions>(), false));
    auto holdingsDefinition = std::make_unique<TDataDefinition_Holdings>();
    holdingsDefinition->AccountId = "ACC1";
    auto* holdings = dynamic_cast<THoldingsDataItem*>(Conn.SubscribeDataItem(std::move(holdingsDefinition), true));
    auto reportsDefinition = std::make_unique<TDataDefinition_OrderExecReport>();
    reportsDefinition->Referencable = true;
    reportsDefinition->AggregationId = "ACC1";
    auto* reports =
        dynamic_cast<TInterfacedOrderExecReportDataItem*>(Conn.SubscribeDataItem(std::move(reportsDefinition), false));
    auto allDefinition = std::make_unique<TDataDefinition_OrderExecReport>();
    allDefinition->Referencable = true;
    // With agAll the item covers the orders of all aggregations. It draws them from the items of
    // the single aggregations, which the checks on Sources() below rely on.
    allDefinition->AggregationType = agAll;
    auto* all =
        dynamic_cast<TInterfacedAllOrderExecReportDataItem*>(Conn.SubscribeDataItem(std::move(allDefinition), false));
    auto flowDefinition = std::make_unique<TDataDefinition_OrderExecReport>();
    flowDefinition->Referencable = true;
    flowDefinition->AggregationId = "FLOW1";
    auto* flow =
        dynamic_cast<TInterfacedOrderExecReportDataItem*>(Conn.SubscribeDataItem(std::move(flowDefinition), false));
    const std::vector<TDataItem*> items = {accounts,     aggregations, brokers, givers, schedules,
                                           declarations, holdings,     reports, flow,   all};
    // The order's life as the FLOW1 item announces it: its status after each change.
    struct TLife {
        TInterfacedOrderExecReportDataItem* Item;
        std::vector<std::string> Steps;
        void Inserted(IOrderExecReportDataItem*, std::uint8_t type, int idx, int)
        {
            // Other kinds of list change are passed over. A row that arrives with a status already
            // set is recorded here, and its later statuses through Changed.
            if (type == 1)
                Record(idx);
        }
        void Changed(IOrderExecReportDataItem*, int idx) { Record(idx); }
        // Reads the row at the moment of the event, so each step is the status as it was then.
        // Rows of orders other than SN1 are ignored.
        void Record(int idx)
        {
            const TOrderViewData& row = *Item->GetOrders().at(idx)->Order;
            if (RowText(row, TOrderViewData::fOmsOrderId) == "SN1")
                Steps.push_back(std::to_string(RowInt(row, TOrderViewData::fOrderStatus, -1)));
        }
    } life{flow, {}};
    // Subscribed before the next pump: a status announced earlier would be missing from Steps, and
    // the exact comparison further down would fail.
    flow->SubscribeOrderListChangeEvent(MethodDelegate<&TLife::Inserted>(&life));
    flow->SubscribeOrderAfterRecChangeEvent(MethodDelegate<&TLife::Changed>(&life));
    // A holdings update changes only the fields it carries.
    struct THeld {
        THoldingsDataItem* Item;
        THolding Before;
        std::vector<std::string> Changed;
        int Updates = 0;
        // A copy, not a reference: the row is about to change and Compare needs the old values.
        // The pair relies on each before event being followed by the after event of the same row.
        void Take(THoldingsDataItem*, int idx) { Before = *Item->Holdings().at(idx); }
        void Compare(THoldingsDataItem*, int idx)
        {
            const THolding& after = *Item->Holdings().at(idx);
            ++Updates;
            // A field counts as changed when its value or its presence differs, so one that was
            // only set or cleared is found too. Field numbers are kept as text so that they can
            // share the list with the "texts" marker.
            for (int f = 0; f < THolding::FieldCount; ++f)
                if (after.Ints[f] != Before.Ints[f] || after.Has(f) != Before.Has(f))
                    Changed.push_back(std::to_string(f));
            if (after.Isin != Before.Isin || after.TradeDate != Before.TradeDate)
                Changed.push_back("texts");
        }
    } held{holdings, {}, {}};
    holdings->SubscribeBeforeRecChangeEvent(MethodDelegate<&THeld::Take>(&held));
    holdings->SubscribeAfterRecChangeEvent(MethodDelegate<&THeld::Compare>(&held));
    for (TDataItem* item : items)
        ASSERT_NE(item, nullptr);
    const auto states = [&] {
        std::string out;
        for (TDataItem* item : items)
            out +=
                item->GetDataChannelName() + " " + std::to_string(int(item->Status())) + " " + item->ErrorText() + "\n";
        return out;
    };
    // Ends when every item has settled one way or the other. An item that fails does not hold the
    // wait up to the timeout; the loop after it reports the error.
    ASSERT_TRUE(PumpUntil([&] {
        for (TDataItem* item : items)
            if (item->Status() != TDataItemStatus::Synchronised && !item->HasError())
                return false;
        return true;
    })) << states()
        << Log();
    for (TDataItem* item : items)
        ASSERT_EQ(item->Status(), TDataItemStatus::Synchronised) << states() << Log();

    // The lambda in the message is called only if the count is wrong, and then lists the account
    // ids and names.
    ASSERT_EQ(accounts->Count(), 2) << [&] {
        std::string ids;
        for (int i = 0; i < accounts->Count(); ++i)
            ids += accounts->Items(i).AccountId() + ":" + accounts->Items(i).Name() + " ";
        return ids;
    }() << Log();
    const TBrokerageAccount* acc1 = nullptr;
    // The lookup ignores case: acc1 finds ACC1. Its broker 9 is the one on the scenario's account
    // line.
    ASSERT_TRUE(accounts->TryGetAccount("acc1", acc1));
    EXPECT_EQ(acc1->BrokerId, 9);
    // One for each accountlink line of the scenario, ACC1 and FLOW1. These are not the two
    // accounts: ACC2 has an account line but no link, and FLOW1 has a link but no account line.
    ASSERT_EQ(aggregations->Count(), 2);
    EXPECT_EQ(aggregations->Items(0).Code(), "ACC1");
    const TBroker* broker = nullptr;
    ASSERT_TRUE(brokers->TryGetBroker(9, broker));
    ASSERT_EQ(givers->OrderGivers().size(), 1u);
    EXPECT_EQ(givers->OrderGivers()[0]->Name, "Giver");
    ASSERT_GE(schedules->Count(), 3);
    // wyvsim's own schedules (an update of another band may follow them).
    int calculated = -1;
    // Looked up by its code, not by position, since the schedules may change while the test runs.
    ASSERT_TRUE(schedules->IndexOfCode("C", calculated));
    EXPECT_EQ(schedules->Items(calculated).Description, "Calculated");
    ASSERT_NE(schedules->Brokerage(), nullptr);
    EXPECT_EQ(declarations->InitiallySelectedMask(), 2);
    const auto& rows = holdings->Holdings();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& h) { return h->SecurityCode == "BHP"; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& h) { return h->SecurityCode == "ANZ"; }));
    // The all-orders item lists the account's orders once each, the same objects.
    ASSERT_FALSE(reports->GetOrders().empty());
    // The all-orders item uses the very items subscribed above for ACC1 and FLOW1, in that order,
    // and not private ones of its own.
    ASSERT_EQ(all->Sources().size(), 2u);
    EXPECT_EQ(all->Sources()[0], reports);
    EXPECT_EQ(all->Sources()[1], flow);
    // The order's new, part-filled and cancelled states, in order, in both items.
    ASSERT_TRUE(PumpUntil([&] { return life.Steps.size() >= 3; })) << testing::PrintToString(life.Steps) << Log();
    std::uint8_t newStatus = 0, partStatus = 0, cancelled = 0;
    // The engine's own conversion turns wyvsim's statuses into the numbers the rows hold, so the
    // expected steps do not fix how the engine numbers them.
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderStatus(wyvcom::eTOrdStatus_NEW, newStatus));
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderStatus(wyvcom::eTOrdStatus_PARTIALLY_FILLED, partStatus));
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderStatus(wyvcom::eTOrdStatus_CANCELED, cancelled));
    // Compared whole, so an extra step or one out of order fails too; the wait before it ends at
    // three or more.
    EXPECT_EQ(life.Steps, (std::vector<std::string>{std::to_string(newStatus), std::to_string(partStatus),
                                                    std::to_string(cancelled)}));
    // SN1 was followed through the FLOW1 item, so its link names flow as the source, and the row
    // reached through the link shows the last status.
    const auto* link = all->TryGetLink("SN1");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Source, flow);
    EXPECT_EQ(RowInt(*link->Order->Order, TOrderViewData::fOrderStatus), cancelled);
    // Every order is listed once, as the object of the source that delivered
    // it first (which source that is depends on arrival).
    std::set<std::string> ids;
    // Builds the union of both sources. An order listed by both enters ids once, and the merged
    // list has to equal this set.
    for (auto* source : {reports, flow})
        for (TOrderExecReportOrder* o : source->GetOrders())
            ids.insert(RowText(*o->Order, TOrderViewData::fOmsOrderId));
    std::set<std::string> merged;
    for (TOrderExecReportOrder* o : all->GetOrders()) {
        const std::string& id = RowText(*o->Order, TOrderViewData::fOmsOrderId);
        // insert().second is false for an id already seen, so a repeated order fails here.
        EXPECT_TRUE(merged.insert(id).second) << id;
        const auto* l = all->TryGetLink(id);
        ASSERT_NE(l, nullptr) << id;
        EXPECT_EQ(l->Order, o);
        // The pointer must be found in its source's own list: the merged item refers to the
        // source's order and does not hold a copy.
        const auto& owned = l->Source->GetOrders();
        EXPECT_NE(std::find(owned.begin(), owned.end(), o), owned.end()) << id;
    }
    EXPECT_EQ(merged, ids);
    EXPECT_EQ(all->OrderIndex().size(), all->GetOrders().size());
    // wyvsim's BHP updates carry its total and balance only.
    ASSERT_TRUE(PumpUntil([&] { return held.Updates >= 1; })) << Log();
    // Changed may be empty if an update repeats the values already held; the rule is only that no
    // other field moves.
    for (const auto& f : held.Changed)
        EXPECT_TRUE(f == std::to_string(THolding::fTotalHolding) || f == std::to_string(THolding::fBalance)) << f;

    // The gateway's link lost and back: the views go Offline, return
    // Synchronised with what wyvsim holds, and no row is duplicated.
    const std::size_t reportRows = reports->Rows().size();
    const std::size_t allOrders = all->GetOrders().size();
    std::vector<TDataItemStatus> seen;
    struct TStatuses {
        std::vector<TDataItemStatus>* Seen;
        void Changed(TDataItem* item) { Seen->push_back(item->Status()); }
    } statuses{&seen};
    reports->SubscribeStatusChangeEvent(MethodDelegate<&TStatuses::Changed>(&statuses));
    std::string reply;
    s_sim->writeLine("close");
    // The reply shows that wyvsim took the command before the wait for its effect starts.
    ASSERT_TRUE(s_sim->readUntil("ok close", reply)) << reply;
    // Offline has to be seen first. Right after the close command the items may still be
    // Synchronised, so a wait on that status alone could end before the loss was noticed.
    ASSERT_TRUE(PumpUntil([&] {
        return std::find(seen.begin(), seen.end(), TDataItemStatus::Offline) != seen.end() &&
               reports->Status() == TDataItemStatus::Synchronised && all->Status() == TDataItemStatus::Synchronised;
    })) << states()
        << Log();
    // Equal counts show that the rows delivered after the return were matched with the old ones:
    // none was added twice and none was lost.
    EXPECT_EQ(reports->Rows().size(), reportRows);
    EXPECT_EQ(all->GetOrders().size(), allOrders);
    EXPECT_EQ(all->OrderIndex().size(), allOrders);
    reports->UnsubscribeStatusChangeEvent(MethodDelegate<&TStatuses::Changed>(&statuses));

    for (TDataItem* item : items)
        Conn.UnsubscribeDataItem(*item);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
}

TEST_F(EngineEndToEnd, LinkedOrdersGatherUnderTheirWorkOrderAndAChildWhoseLinkChangesMoves)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();
    auto definition = std::make_unique<TDataDefinition_AccountLinkedOrders>();
    definition->Referencable = true;
    definition->AggregationId = "LINKS1";
    auto* linked = dynamic_cast<TAccountLinkedOrdersDataItem*>(Conn.SubscribeDataItem(std::move(definition), false));
    ASSERT_NE(linked, nullptr);
    struct TMoves {
        std::vector<std::string> Log;
        void Changed(TAccountLinkedOrdersDataItem*, int work, std::uint8_t type, int idx, int)
        {
            // Stored as work order index, change type and child index, parted by spaces. The type
            // is the only number with a space on both sides, which the searches below use.
            Log.push_back(std::to_string(work) + " " + std::to_string(type) + " " + std::to_string(idx));
        }
    } moves;
    linked->SubscribeLinkedListChangeEvent(MethodDelegate<&TMoves::Changed>(&moves));
    // Each work order's linked orders by their OMS order ids.
    const auto children = [&](const std::string& work) {
        std::vector<std::string> out;
        // The index is negative while the work order is not there, and the list is then empty, so
        // the wait can call this at any time.
        const int idx = linked->IndexOfWorkOrderByOmsOrderId(work);
        if (idx >= 0)
            for (const TOrderViewData* row : linked->WorkOrders()[idx]->LinkedOrders)
                out.push_back(RowText(*row, TOrderViewData::fOmsOrderId));
        return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return linked->Synchronised() || linked->HasError(); })) << Log();
    ASSERT_FALSE(linked->HasError()) << linked->ErrorText();
    // Waits for the state after the move, in which CO2 stands alone under WO2. The link change may
    // come later than the synchronised status, so that status is not enough.
    ASSERT_TRUE(PumpUntil([&] { return children("WO2") == std::vector<std::string>{"CO2"}; }))
        << testing::PrintToString(children("WO1")) << testing::PrintToString(children("WO2")) << Log();
    EXPECT_EQ(linked->WorkOrders().size(), 2u);
    EXPECT_EQ(children("WO1"), (std::vector<std::string>{"CO1"}));
    // The move: out of the first work order's list, into the second's.
    ASSERT_GE(moves.Log.size(), 2u);
    // The size check above makes end() - 2 valid. The last two changes must be the remove followed
    // by the insert, so the child leaves its old list before it enters the new one.
    const std::vector<std::string> last(moves.Log.end() - 2, moves.Log.end());
    EXPECT_NE(last[0].find(" " + std::to_string(blctAfterRemove) + " "), std::string::npos) << last[0];
    EXPECT_NE(last[1].find(" " + std::to_string(blctAfterInsert) + " "), std::string::npos) << last[1];
    linked->UnsubscribeLinkedListChangeEvent(MethodDelegate<&TMoves::Changed>(&moves));
    Conn.UnsubscribeDataItem(*linked);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
}

// The event brings no item with it, so Item must be set before Changed is subscribed. A status is
// added on each values-change, even when it equals the one before, so the size counts events and
// not distinct statuses.
struct TResponseLog {
    std::vector<std::uint8_t> Statuses;
    TOrderResponseDataItem* Item = nullptr;
    void Changed() { Statuses.push_back(Item->OrderStatus()); }
};

TEST_F(EngineEndToEnd, AnOrderRequestBecomesValidIsSentAmendedAndCancelled)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();
    // The session's facts: the user, its broker and the rights its permission words grant.
    auto& p = Conn.Services().Permissions();
    // p refers to the connection's live permissions and is not a copy; the last part of the test
    // takes the trading right away through it.
    EXPECT_TRUE(p.AsxTrading && p.AsxTradingInfo && p.RecordOfAdvice && p.AsxEquitiesData && p.AsxEtoData);
    EXPECT_FALSE(p.NsxData || p.AsxTmcTrading || p.SelectBrokerage || p.StopOrderRequests);
    // These values match the user line that alice logs in with, broker=9 and id=1001, so they came
    // from the session and not from the login definition, which holds neither.
    EXPECT_EQ(Conn.Services().BrokerId(), 9);
    EXPECT_EQ(Conn.Services().GatewayUserId(), 1001u);
    EXPECT_EQ(Conn.Services().UserName(), "alice");

    // The engine's own order-management items, filled from wyvsim's order system.
    auto request = Conn.CreateOrderRequest();
    ASSERT_NE(dynamic_cast<TBrokerageAccountsDataItem*>(request->AccountsItem()), nullptr);
    ASSERT_NE(dynamic_cast<TBrokerageScheduleDataItem*>(request->BrokerageScheduleItem()), nullptr);
    ASSERT_NE(dynamic_cast<TRoaDeclarationDefinitionsDataItem*>(request->RoaDeclarationDefinitionsItem()), nullptr);
    ASSERT_NE(dynamic_cast<TIsAsxIndexEtoDataItem*>(request->IndexEtoItem()), nullptr);

    // The account's orders, as the engine's execution-report item shows them.
    auto reportsDefinition = std::make_unique<TDataDefinition_OrderExecReport>();
    reportsDefinition->Referencable = true;
    reportsDefinition->AggregationId = "ACC1";
    auto* reports =
        dynamic_cast<TInterfacedOrderExecReportDataItem*>(Conn.SubscribeDataItem(std::move(reportsDefinition), false));
    ASSERT_NE(reports, nullptr);

    // Valid only once every required field is set, each step on the way not.
    request->LoadBuy("ACC1");
    // Each step sets one more field, and the request must still be invalid before each of the
    // eight. No shorter run of these steps is therefore enough to make it valid.
    const std::vector<std::function<void()>> steps = {
        [&] { request->SetMarketId(omkAsx); },   [&] { request->SetSymbolAndSource("EQ100001", 3); },
        [&] { request->SetOrderType(otLimit); }, [&] { request->SetTriggerTypeId(ttImmediate); },
        [&] { request->SetTimeInForce(1); },     [&] { request->SetTotalQuantity(300); },
        [&] { request->SetLimitValue(451000); }, [&] { request->SetRoaNoAdvice(true); }};
    for (const auto& step : steps) {
        EXPECT_FALSE(request->Valid());
        step();
    }
    // Validity may still depend on data arriving from the order system after the last step, so
    // messages are pumped instead of checking at once. On a timeout the invalid fields are printed
    // with their reasons.
    ASSERT_TRUE(PumpUntil([&] { return request->Valid(); }, std::chrono::seconds(30))) << Invalid(*request) << "\n"
                                                                                       << Log();
    // Quantity times limit, in the limit's own scale: 300 * 451000 = 135300000.
    EXPECT_EQ(request->Int(TOrderRequest::orfiCalculatedConsideration), 300 * 451000);
    EXPECT_EQ(request->Text(TOrderRequest::orfiBrokerageCode), "C");

    // Sent: a private order-response item; wyvsim's statuses update it.
    TOrderResponseDataItem* sent = Send(*request);
    TResponseLog log{{}, sent};
    sent->SubscribeValuesChangeEvent(MethodDelegate<&TResponseLog::Changed>(&log));
    ASSERT_TRUE(PumpUntil([&] { return !sent->RequestId().empty() || sent->HasError(); })) << Log();
    ASSERT_FALSE(sent->HasError()) << sent->ErrorText() << "\n" << Log();
    EXPECT_TRUE(sent->Private());
    // Read only after the wait above has seen it filled. It is the key that later finds the
    // order's row and that the amend and cancel frames must name as their original.
    const std::string clOrdId = sent->RequestId();
    ASSERT_TRUE(PumpUntil([&] { return log.Statuses.size() >= 2; })) << Log();
    EXPECT_EQ(sent->Status(), TDataItemStatus::Synchronised);
    ASSERT_TRUE(PumpUntil([] { return OrderFrames().size() >= 1; })) << Log();
    // The limit set as 451000 appears here as Price = 45100, while the execution-report row below
    // shows 451000 again: the price is rescaled on the way out and on the way back.
    for (const char* line :
         {"AccountCode = \"ACC1\"", "Instrument.Symbol = \"EQ100001\"", "Instrument.SecurityExchange = \"ASX\"",
          "OrderQtyData.OrderQty = 300", "Price = 45100", "Side = 49", "OrdType = 50", "BrokerageScheduleCode = \"C\""})
        EXPECT_TRUE(Has(OrderFrames().at(0), line)) << line << "\n" << OrderFrames().at(0);

    // The order's row as the account's execution-report item holds it: an amend and a cancel loaded from it.
    const TOrderViewData* found = nullptr;
    // A row can be there before its quantity, so the wait asks for both the request id and
    // fQuantity. An amend loaded from a row without a quantity would start from incomplete data.
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& r : reports->Rows())
            if (RowText(*r, TOrderViewData::fRequestId) == clOrdId && r->Has(TOrderViewData::fQuantity))
                found = r.get();
        return found != nullptr;
    })) << Log();
    // A copy, because further reports can change the row while the amend and the cancel are
    // prepared from it.
    const TOrderViewData row = *found;
    EXPECT_EQ(RowText(row, TOrderViewData::fAccountId), "ACC1");
    EXPECT_EQ(RowText(row, TOrderViewData::fSymbol), "EQ100001");
    EXPECT_EQ(RowInt(row, TOrderViewData::fQuantity), 300);
    EXPECT_EQ(RowInt(row, TOrderViewData::fPrice), 451000);
    auto amend = Conn.CreateOrderRequest();
    amend->LoadAmendFromOrderData(row);
    amend->SetTotalQuantity(200);
    amend->SetRoaNoAdvice(true);
    ASSERT_TRUE(PumpUntil([&] { return amend->Valid(); }, std::chrono::seconds(30))) << Invalid(*amend);
    TOrderResponseDataItem* amended = Send(*amend);
    // An error ends the wait too. The amend is the second order sent, so it is read at position 1.
    ASSERT_TRUE(PumpUntil([&] { return OrderFrames().size() >= 2 || amended->HasError(); })) << Log();
    const std::string original = "OrigClOrdID = \"" + clOrdId + "\"";
    EXPECT_TRUE(Has(OrderFrames().at(1), original)) << OrderFrames().at(1);
    EXPECT_TRUE(Has(OrderFrames().at(1), "OrderQtyData.OrderQty = 200")) << OrderFrames().at(1);

    auto cancel = Conn.CreateOrderRequest();
    // Loaded from the same copy as the amend, so it names the first request's id as its original,
    // not the amend's.
    cancel->LoadCancelFromOrderData(row);
    cancel->SetRoaNoAdvice(true); // the record of advice applies to a cancel too
    ASSERT_TRUE(PumpUntil([&] { return cancel->Valid(); }, std::chrono::seconds(30))) << Invalid(*cancel);
    TOrderResponseDataItem* cancelled = Send(*cancel);
    ASSERT_TRUE(PumpUntil([&] { return OrderFrames().size() >= 3 || cancelled->HasError(); })) << Log();
    EXPECT_TRUE(Has(OrderFrames().at(2), original)) << OrderFrames().at(2);

    // Without trading rights: the refusal in the item and nothing more at wyvsim.
    p.AsxTrading = false;
    // The same request was accepted before, so the missing trading right is the only difference.
    TOrderResponseDataItem* refused = Send(*request);
    ASSERT_TRUE(PumpUntil([&] { return refused->HasError(); })) << Log();
    EXPECT_EQ(refused->ErrorText(), "Cannot subscribe to OrderCommand as Trading not enabled");
    // Twenty rounds of 10 ms, about 200 ms in all, give an order sent in spite of the refusal time
    // to reach wyvsim. Counting the frames at once would prove little.
    for (int i = 0; i < 20; ++i)
        winmsg::PumpMessages(std::chrono::milliseconds(10));
    EXPECT_EQ(OrderFrames().size(), 3u);
    p.AsxTrading = true;

    sent->UnsubscribeValuesChangeEvent(MethodDelegate<&TResponseLog::Changed>(&log));
    for (TOrderResponseDataItem* i : {sent, amended, cancelled, refused})
        Conn.UnsubscribeDataItem(*i);
    Conn.UnsubscribeDataItem(*reports);
    // The requests use items of the connection, so they are given up before it is closed.
    request.reset();
    amend.reset();
    cancel.reset();
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
}

TEST_F(EngineEndToEnd, ADepthFollowsWyvsimsBookMessageByMessage)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();

    auto* depth = dynamic_cast<TDepth*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Depth>("EQ100001", 1, false), false));
    ASSERT_NE(depth, nullptr);
    TDepthCheck check;
    // Depth is set and the handler subscribed before the next pump, so the book sees the opening
    // snapshot. Increments applied without it would have no base.
    check.Depth = depth;
    depth->SubscribeAnyChangeEvent(MethodDelegate<&TDepthCheck::Any>(&check));
    ASSERT_TRUE(PumpUntil([&] { return depth->Status() == TDataItemStatus::Synchronised || depth->HasError(); },
                          std::chrono::seconds(20)))
        << Log();
    ASSERT_EQ(depth->Status(), TDataItemStatus::Synchronised) << depth->ErrorText() << "\n" << Log();
    EXPECT_EQ(depth->LeafSymbolSourceId(), 3);
    EXPECT_EQ(depth->SecurityAddress(), "EQ100001.EQ.ASX");
    // wyvsim's increments: new, amended and deleted orders, each checked as it comes.
    ASSERT_TRUE(PumpUntil([&] { return check.Increments >= 30 || !check.Mismatches.empty(); })) << Log();
    // Exactly one: a second snapshot would replace the contents of the reference book and could
    // hide an increment that went wrong before it.
    EXPECT_EQ(check.Snapshots, 1);
    EXPECT_TRUE(check.Mismatches.empty()) << testing::PrintToString(check.Mismatches) << "\n" << Log();
    // Two empty books would also agree with each other, so each side must hold at least one price.
    EXPECT_GT(depth->BuyPrices().Count(), 0);
    EXPECT_GT(depth->SellPrices().Count(), 0);
    EXPECT_EQ(depth->Status(), TDataItemStatus::Synchronised);

    // The handler's target is a local variable, so the handler comes off before check goes out of
    // scope.
    depth->UnsubscribeAnyChangeEvent(MethodDelegate<&TDepthCheck::Any>(&check));
    Conn.UnsubscribeDataItem(*depth);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
}

TEST_F(EngineEndToEnd, CourseOfSalesAndPriceHistoryReachWyvsimsDataAndDisconnectGivesTheLoginBack)
{
    // Logins closed by earlier tests are already in the count, so the check at the end compares
    // with this value plus one.
    const int closes = TCountedLogin::Closes;
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();

    auto* sales = dynamic_cast<TCourseOfSales*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Sales>("EQ100001", 1, 0, 5), false));
    ASSERT_NE(sales, nullptr);
    auto history = std::make_unique<TDataDefinition_PriceHistory>("EQ100001", 1);
    history->IntervalUnit = phiOneMinute;
    history->TimezoneMode = phzUtc;
    history->HistoryAmount = 10;
    auto* bars = dynamic_cast<TPriceHistory*>(Conn.SubscribeDataItem(std::move(history), false));
    ASSERT_NE(bars, nullptr);
    const auto settled = [](const TDataItem* i) {
        return i->Status() == TDataItemStatus::Synchronised || i->HasError();
    };
    ASSERT_TRUE(PumpUntil([&] { return settled(sales) && settled(bars); }, std::chrono::seconds(30))) << Log();
    ASSERT_EQ(sales->Status(), TDataItemStatus::Synchronised) << sales->ErrorText() << "\n" << Log();
    ASSERT_EQ(bars->Status(), TDataItemStatus::Synchronised) << bars->ErrorText() << "\n" << Log();
    EXPECT_EQ(sales->LeafSymbolSourceId(), 3);
    EXPECT_EQ(bars->GetServiceId(), 7);
    // wyvsim's trades: ids from 1, volumes in hundreds, prices above 0.
    ASSERT_GT(sales->Count(), 0);
    // The bounds come from the list itself, both ends included, so the loop does not assume that
    // the first index is 0.
    for (int i = sales->FirstIdx(); i <= sales->LastIdx(); ++i) {
        EXPECT_GT(sales->GetTradeSequenceNumber(i), 0u);
        EXPECT_EQ(sales->GetVolume(i) % 100, 0);
        EXPECT_GT(sales->GetPrice(i), 0);
    }
    ASSERT_GT(bars->GetDataArray().Count(), 0);
    // Starts at 1 to compare each bar with the one before it. The comparison is strict, so two
    // bars with the same time fail as well as bars out of order.
    for (int i = 1; i < bars->GetDataArray().Count(); ++i)
        EXPECT_LT(bars->GetDataArray()[i - 1].DateTime, bars->GetDataArray()[i].DateTime);
    // Read while the connection is still up; the last line of the test only requires that it was
    // not empty.
    const std::string asked = requestLog();

    // Disconnect: Finalise, then Disconnected; the login item given back once, no item left active.
    Conn.UnsubscribeDataItem(*sales);
    Conn.UnsubscribeDataItem(*bars);
    std::vector<TConnectState> states;
    // Installed only after the connection is up, so the states passed while connecting are not in
    // the list and the comparison below can be exact.
    Conn.OnConnectStateChange = [&](TConnectState s) { states.push_back(s); };
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
    EXPECT_EQ(states, (std::vector<TConnectState>{TConnectState::Finalise, TConnectState::Disconnected}));
    EXPECT_EQ(TCountedLogin::Closes, closes + 1);
    EXPECT_TRUE(Conn.DataMgr().IsIdle());
    EXPECT_FALSE(asked.empty());
}

TEST_F(EngineEndToEnd, ACourseOfSalesGoesOfflineWhileWyvsimIsAwayAndBackToSynchronisedAlone)
{
    Conn.Connect();
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsConnected() || Conn.IsDisconnected(); })) << Log();
    ASSERT_TRUE(Conn.IsConnected()) << Conn.ConnectErrorText() << "\n" << Log();
    auto* sales = dynamic_cast<TCourseOfSales*>(
        Conn.SubscribeDataItem(std::make_unique<TDataDefinition_Sales>("EQ100001", 1, 0, 5), false));
    ASSERT_NE(sales, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sales->Status() == TDataItemStatus::Synchronised || sales->HasError(); }))
        << Log();
    ASSERT_EQ(sales->Status(), TDataItemStatus::Synchronised) << sales->ErrorText();
    std::vector<TDataItemStatus> seen;
    struct TStatusLog {
        std::vector<TDataItemStatus>* Seen;
        void Changed(TDataItem* i) { Seen->push_back(i->Status()); }
    } statusLog{&seen};
    sales->SubscribeStatusChangeEvent(MethodDelegate<&TStatusLog::Changed>(&statusLog));
    // Taken before the loss. The same count at the end shows that the existing item recovered,
    // without a second subscription in its place.
    const int items = Conn.DataMgr().ItemCount();

    // Ends the simulator. The pointer is cleared so that nothing deletes it a second time before
    // StartSim sets a new one.
    delete s_sim;
    s_sim = nullptr;
    // Offline must be reached before the restart; otherwise the next wait could be met by the old
    // Synchronised state, before the loss was even noticed.
    ASSERT_TRUE(PumpUntil([&] { return sales->Status() == TDataItemStatus::Offline; })) << Log();
    StartSim();
    ASSERT_TRUE(PumpUntil([&] { return sales->Status() == TDataItemStatus::Synchronised || sales->HasError(); }))
        << Log();
    EXPECT_EQ(sales->Status(), TDataItemStatus::Synchronised) << sales->ErrorText();
    EXPECT_GT(sales->Count(), 0);
    EXPECT_EQ(seen.front(), TDataItemStatus::Offline);
    EXPECT_EQ(Conn.DataMgr().ItemCount(), items); // nothing new subscribed
    sales->UnsubscribeStatusChangeEvent(MethodDelegate<&TStatusLog::Changed>(&statusLog));
    Conn.UnsubscribeDataItem(*sales);
    EXPECT_FALSE(Conn.Disconnect());
    ASSERT_TRUE(PumpUntil([&] { return Conn.IsDisconnected(); })) << Log();
}

TEST_F(EngineEndToEnd, AConnectionLeftConnectedClosesWhenItGoes)
{
    const int closes = TCountedLogin::Closes;
    {
        // Uses a connection of its own, because the fixture's Conn is destroyed only after the
        // test body, too late to check the count.
        auto conn = std::make_unique<TUlmarConnection>(
            Items, [](TDataMgr& mgr, int id) { return CreateWendrixFeedSvc(mgr, id); });
        auto login = std::make_unique<TDataDefinition_WendrixExtConnection>();
        login->ApplicationId = "Host";
        login->Version = "2.0";
        login->UserName = "alice";
        login->Password = "secret";
        conn->SetLoginDefinition(std::move(login));
        conn->SetExerciseInterval(10);
        conn->Connect();
        ASSERT_TRUE(PumpUntil([&] { return conn->IsConnected() || conn->IsDisconnected(); }));
        ASSERT_TRUE(conn->IsConnected()) << conn->ConnectErrorText();
        conn->SubscribeDataItem(std::make_unique<TDataDefinition_Security>("EQ100001", 1), false);
        // A short pump lets the subscription get under way, so the connection is destroyed with
        // work still open instead of idle.
        winmsg::PumpMessages(std::chrono::milliseconds(50));
    }
    // The scope has ended here: destroying the connection gave the login back once, with neither
    // an unsubscribe nor a Disconnect call before it.
    EXPECT_EQ(TCountedLogin::Closes, closes + 1);
}

} // namespace
