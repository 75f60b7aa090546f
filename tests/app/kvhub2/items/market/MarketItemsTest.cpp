// News, news body, trade activity and the small market items over scripted
// feeds: what they subscribe, how they apply their messages, their error
// texts and their edge cases; and the engine's start-up table checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"
#include "app/kvhub2/items/market/MarketMoversDataItems.h"
#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/items/market/TradeActivityDataItems.h"
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/engine/EngineTables.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"
#include "app/kvhub2/model/SymbolSources.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Keeps news events in arrival order as kind and index, leaving out the time and the sender, so a
// test can compare a whole sequence with one equality check.
struct TNewsLog {
    std::vector<std::pair<TNewsModifiedType, int>> Calls;
    void Modified(double, TNewsItemsDataItem*, TNewsModifiedType kind, int idx) { Calls.push_back({kind, idx}); }
};

// Three handlers write to one vector, so the order between list changes and record changes is
// checked too. An entry is L with kind, index and count, or B or A with index and count: "L2:2,2"
// is a list change of kind 2 at index 2 covering 2 rows.
struct TListLog {
    std::vector<std::string> Calls;
    void List(TBasicListChangeType kind, int index, int count)
    {
        Calls.push_back("L" + std::to_string(int(kind)) + ":" + std::to_string(index) + "," + std::to_string(count));
    }
    void Before(int index, int count) { Calls.push_back("B" + std::to_string(index) + "," + std::to_string(count)); }
    void After(int index, int count) { Calls.push_back("A" + std::to_string(index) + "," + std::to_string(count)); }
};

// Counts change brackets opened by an item. A message that alters nothing can then be told from
// one that does, without looking at the data.
struct TBracketLog {
    int Begins = 0;
    void Begin(TDataItem*) { ++Begins; }
};

// An empty ref leaves HasRef false, which gives a row that cannot be matched to an earlier one.
// The default source 2 is one whose permission the fixture grants.
TNewsItem Headline(const std::string& ref, std::uint8_t sensitivity = 0, std::uint8_t source = 2)
{
    TNewsItem n;
    if (!ref.empty()) {
        n.Ref = ref;
        n.HasRef = true;
    }
    n.Headline = "H " + ref;
    n.HasHeadline = true;
    n.Sensitivity = sensitivity;
    n.HasSensitivity = true;
    n.SourceId = source;
    n.ReleaseDateTime = 46000.5;
    n.Announcers = {"ANN"};
    return n;
}

class MarketItemsTest : public ::testing::Test, public TEngineFixture {
protected:
    // Permissions are granted before the test body subscribes, as items check them on
    // subscription. AsxNewsPdfBodies is not granted here, and the address test relies on that:
    // with it, source 2 moves from LST.NWS.ASX to LST.NWS.AUS.
    MarketItemsTest()
    {
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = p.AsxNews = p.AapNews = p.AsxBrokerReports = p.OrderBookQuote = true;
    }
    // Gives null when the manager returns an item of another class, so tests assert on the pointer
    // before using it. The pointer is not owned by the caller; a test ends the subscription
    // through Mgr.UnsubscribeDataItem.
    template <class T>
    T* Subscribe(TDataDefinitionPtr d, bool isPrivate = false)
    {
        return dynamic_cast<T*>(Mgr.SubscribeDataItem(std::move(d), isPrivate));
    }
    // Builds one message from the rows, sends it to the item and runs a pass. That pass also
    // handles messages queued earlier with a bare Send, which some tests use to put a bad message
    // ahead of a good one.
    void News(TNewsItemsDataItem& item, const std::vector<TNewsItem>& rows, bool snapshot = false)
    {
        auto m = std::make_unique<TDataMessage_NewsItems>(NowDateTime());
        for (const auto& r : rows) {
            const int i = m->Items.AddItem();
            // The reference is set on condition, so a row without one reaches the item that way.
            // Sensitivity below is set without a condition, so a 0 is really sent and the merge
            // rule for it is put to the test.
            if (r.HasRef)
                m->Items.SetRef(i, r.Ref);
            if (r.HasHeadline)
                m->Items.SetHeadline(i, r.Headline);
            m->Items.SetSensitivity(i, r.Sensitivity);
            m->Items.SetSourceId(i, r.SourceId);
            m->Items.SetReleaseDateTime(i, r.ReleaseDateTime);
            for (const auto& a : r.Announcers)
                m->Items.AddAnnouncer(i, a);
        }
        m->ReplacementSnapshot = snapshot;
        Raw->Send(item.Id(), std::move(m));
        Pass();
    }
    // A leaf list of source with symbols, each listed in the given sources.
    void Symbols(std::uint8_t source, const std::vector<std::string>& symbols)
    {
        // The list is subscribed first because the message has to carry its id. The service must
        // be online, and for source 8 the reference name lists loaded, before this is called.
        auto* list = Subscribe<TDataItem_Symbols>(std::make_unique<TDataDefinition_Symbols>(source));
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const auto& s : symbols) {
            // Append returns the row index that the setters need. The address set here, such as
            // BHP.EQ.ASX, is what symbol-based items later subscribe with.
            const int i = m->Symbols->Append(s);
            m->Symbols->SetName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityAddress(i, s + ".EQ.ASX");
            m->Symbols->SetWendrixSecurityType(i, 1);
        }
        // Sent as a full snapshot so the list is complete after one message. Sources 8, 12 and 17
        // are answered by the reference feed Ref, the others by Raw.
        m->ReplacementSnapshot = true;
        (source == 8 || source == 12 || source == 17 ? Ref : Raw)->Send(list->Id(), std::move(m));
        Pass();
    }
};

// ---- news ----

TEST_F(MarketItemsTest, RecentNewsMergesByRefKeepsSensitivityAndNotifiesInOrder)
{
    ServiceOnline(8);
    auto* news = Subscribe<TRecentNewsItemsDataItem>(std::make_unique<TDataDefinition_RecentNewsItems>(2));
    ASSERT_NE(news, nullptr);
    const auto* sub = Raw->Of(8);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Address, "LST.NWS.ASX");
    EXPECT_FALSE(sub->QueryOnly);
    // The log is attached after subscribing, so it starts with the events of the first message and
    // not with those of the subscription itself.
    TNewsLog log;
    news->SubscribeNewsModifiedEvent(MethodDelegate<&TNewsLog::Modified>(&log));

    News(*news, {Headline("B", 1), Headline("A", 2), Headline("")}, true);
    EXPECT_EQ(news->Status(), S::Synchronised);
    ASSERT_EQ(news->Items().Count(), 3);
    ASSERT_EQ(news->Index().Count(), 2); // the one without a reference is not indexed
    // The index is sorted by reference while the items stay in arrival order: B is item 0 and A is
    // item 1, so Index()[0] points to item 1.
    EXPECT_EQ(news->Items().Item(news->Index()[0]).Ref, "A");
    // A snapshot clears first, then brackets its additions with the row count 3, and reports the
    // possible status change last. Events without a row carry index -1.
    const std::vector<std::pair<TNewsModifiedType, int>> first = {
        {nmtCleared, -1},       {nmtBeginMultipleAdd, 3},     {nmtAdded, 0}, {nmtAdded, 1}, {nmtAdded, 2},
        {nmtEndMultipleAdd, 3}, {nmtPossibleStatusChange, -1}};
    EXPECT_EQ(log.Calls, first);

    // Updates of existing rows keep their place; 0 never lowers a sensitivity, 2 is final.
    log.Calls.clear();
    // B and A match by reference and are updated in place. The row without a reference has nothing
    // to match, so it is added again as item 3 and the count goes from 3 to 4.
    News(*news, {Headline("B", 0), Headline("A", 1), Headline("")});
    ASSERT_EQ(news->Items().Count(), 4);
    // B holds 1 and receives 0, so it stays at 1; A holds 2 and receives 1, so it stays at 2.
    EXPECT_EQ(news->Items().Item(0).Sensitivity, 1);
    EXPECT_EQ(news->Items().Item(1).Sensitivity, 2);
    EXPECT_EQ(log.Calls[1], std::make_pair(nmtUpdated, 0));
    EXPECT_EQ(log.Calls[2], std::make_pair(nmtUpdated, 1));
    EXPECT_EQ(log.Calls[3], std::make_pair(nmtAdded, 3));
    // B rises from 1 to 2 here, and the following message with 1 must not bring it down again.
    News(*news, {Headline("B", 2)});
    News(*news, {Headline("B", 1)});
    EXPECT_EQ(news->Items().Item(0).Sensitivity, 2);
    EXPECT_EQ(news->Items().Item(0).SourceId, 2);
    EXPECT_EQ(news->AnnouncerDisplay(0), "ANN");

    // A message of another class fails alone, with the unit's assertion text; the pump goes on.
    Lines();
    // Sent without a pass of its own, so the next News call handles this message and the headline
    // C in one go. The count of 5 afterwards shows that the failure did not hold up the message
    // behind it.
    Raw->Send(news->Id(), std::make_unique<TDataMessage_Security>(NowDateTime()));
    News(*news, {Headline("C")});
    EXPECT_EQ(news->Items().Count(), 5);
    const auto lines = Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("DataItem ProcessDataMessage: ") == 0 &&
               l.find("Tessaron.Ulmar.Connection.StandardDataItems") != std::string::npos;
    })) << (lines.empty() ? "" : lines[0]);

    // The address one past log is never dereferenced; it just makes a delegate with a different
    // target. Unsubscribing a handler that was not registered throws, and the real one stays in
    // place for the next call.
    EXPECT_THROW(news->UnsubscribeNewsModifiedEvent(MethodDelegate<&TNewsLog::Modified>(&log + 1)),
                 EUlmarConnectionException);
    news->UnsubscribeNewsModifiedEvent(MethodDelegate<&TNewsLog::Modified>(&log));
    Mgr.UnsubscribeDataItem(*news);
    // A live subscription is cancelled at the feed, unlike the query of the historical item, which
    // leaves this list empty.
    EXPECT_EQ(Raw->Unsubscribed.size(), 1u);
}

TEST_F(MarketItemsTest, NewsSourceAddressPermissionsAndSupport)
{
    ServiceOnline(8);
    // Must be granted before subscribing, since the address is picked at that point.
    Services.Permissions().AsxNewsPdfBodies = true;
    auto* pdf = Subscribe<TRecentNewsItemsDataItem>(std::make_unique<TDataDefinition_RecentNewsItems>(2));
    EXPECT_EQ(pdf->SourceAddress(), "LST.NWS.AUS");
    EXPECT_EQ(Raw->Of(8)->Address, "LST.NWS.AUS");

    // A refused subscription still yields an item, in Error with its text, so there is no null
    // check here. The recent item gives the bare text; the historical one below adds the name of
    // the source.
    auto* dj = Subscribe<TRecentNewsItemsDataItem>(std::make_unique<TDataDefinition_RecentNewsItems>(7));
    EXPECT_EQ(dj->Status(), S::Error);
    EXPECT_EQ(dj->ErrorText(), "Insufficient Permissions");

    auto history = std::make_unique<TDataDefinition_HistoricalNewsItems>();
    // Sources is a bit set indexed by source id: bits 2 and 7 give 4 + 128 = 132. Source 2 is
    // permitted, yet the missing permission for source 7 refuses the whole request.
    history->Sources = (1u << 2) | (1u << 7);
    auto* hist = Subscribe<THistoricalNewsItemsDataItem>(std::move(history));
    EXPECT_EQ(hist->Status(), S::Error);
    EXPECT_EQ(hist->ErrorText(), "Insufficient Permissions: NewsSource: DowJones");
    const auto lines = Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("; Unpermissioned News Source: DowJones") != std::string::npos;
    }));

    // Set before the subscription so the feed turns it down. The permission for this source is
    // granted by the fixture, so the request gets past that check and fails on support instead.
    Raw->Unsupported[10] = true;
    ServiceOnline(10);
    auto* aap = Subscribe<TRecentNewsItemsDataItem>(std::make_unique<TDataDefinition_RecentNewsItems>(5));
    EXPECT_EQ(aap->ErrorText(), "Source not supported");
}

TEST_F(MarketItemsTest, HistoricalNewsDropsSourcesWhoseServiceIsNotHeldAndSortsBySource)
{
    // Service 7 carries the history query itself, while holding service 8 decides that rows of
    // source 2 are kept. Both are needed for this answer to have any rows.
    ServiceOnline(7);
    ServiceOnline(8);
    auto history = std::make_unique<TDataDefinition_HistoricalNewsItems>();
    history->Sources = 1u << 2;
    auto* hist = Subscribe<THistoricalNewsItemsDataItem>(std::move(history));
    // The request was accepted but has no answer yet, so the item waits in Offline rather than
    // Error.
    ASSERT_EQ(hist->Status(), S::Offline) << hist->ErrorText();
    EXPECT_TRUE(Raw->Of(7)->QueryOnly);
    // Source 2 (service 8 held), source 5 (service 10 not held).
    News(*hist, {Headline("Z", 0, 2), Headline("A", 0, 5), Headline("A", 0, 2)}, true);
    // Three rows are sent and the one from source 5 is dropped. Z and A of source 2 remain, and A
    // comes first in the index although Z arrived first.
    ASSERT_EQ(hist->Items().Count(), 2);
    EXPECT_EQ(hist->Items().Item(hist->Index()[0]).Ref, "A");
    Mgr.UnsubscribeDataItem(*hist);
    EXPECT_TRUE(Raw->Unsubscribed.empty()); // a query is not unsubscribed
}

TEST_F(MarketItemsTest, NewsBodyIsUnsupportedWithoutItsFeedAndDownloadsThroughAStandIn)
{
    // No feed for news bodies is registered at this point, so the item comes back in Error. It is
    // released before the feed is added and a new item is tried.
    auto* none = Subscribe<TNewsBodyDataItem>(std::make_unique<TDataDefinition_NewsBody>("doc/1.pdf"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Status(), S::Error);
    // The news body's own text for a service its feed does not serve.
    EXPECT_EQ(none->ErrorText(), "Wendrix Service not supported");
    Mgr.UnsubscribeDataItem(*none);

    auto feed = std::make_unique<TScriptedFeed>(Services, ExtServiceIdToFeedSvcId(wsiNewsBodies));
    // The plain pointer is taken before the move, because the manager owns the feed from the next
    // line on and the unique_ptr is empty afterwards.
    TScriptedFeed* bodies = feed.get();
    Mgr.RegisterFeedSvc(std::move(feed));
    auto* body = Subscribe<TNewsBodyDataItem>(std::make_unique<TDataDefinition_NewsBody>("doc/2.pdf"));
    // An assertion and not an expectation, as the next line reads element 0.
    ASSERT_EQ(bodies->Subscriptions.size(), 1u) << body->ErrorText();
    EXPECT_TRUE(bodies->Subscriptions[0].QueryOnly);
    std::vector<std::pair<int, int>> progress;
    // Carries a pointer to the vector, so the handler writes to the test's local list. Both must
    // outlive the subscription's last event.
    struct TP {
        std::vector<std::pair<int, int>>* Out;
        void On(TNewsBodyDataItem*, int p, int m) { Out->push_back({p, m}); }
    } p{&progress};
    body->SubscribeProgressEvent(MethodDelegate<&TP::On>(&p));
    // The progress step and the finished body are both sent before the single pass, so they are
    // handled in the order sent.
    auto step = std::make_unique<TDataMessage_Progress>(NowDateTime());
    step->Position = 10;
    step->Max = 20;
    bodies->Send(body->Id(), std::move(step));
    auto done = std::make_unique<TDataMessage_NewsBody>(NowDateTime());
    done->Stream = {'%', 'P', 'D', 'F'};
    bodies->Send(body->Id(), std::move(done));
    Pass();
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{10, 20}}));
    EXPECT_EQ(body->Status(), S::Synchronised);
    EXPECT_EQ(body->Stream().size(), 4u);
    // A position beyond the integer range is a range error of that message alone.
    auto huge = std::make_unique<TDataMessage_Progress>(NowDateTime());
    // 2 to the power 40 is 1,099,511,627,776, far above the 2,147,483,647 of a 32-bit integer. The
    // LL suffix is needed, as shifting a plain int by 40 is undefined.
    huge->Position = 1LL << 40;
    bodies->Send(body->Id(), std::move(huge));
    // Called between Send and Pass to drop earlier log text, so that lines[0] below is the first
    // line written for this message.
    Lines();
    Pass();
    // Still one entry: the range error comes before the progress handler is called. The body
    // loaded earlier also keeps its Synchronised status.
    EXPECT_EQ(progress.size(), 1u);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("DataItem ProcessDataMessage: Range check error", 0), 0u) << lines[0];
    EXPECT_EQ(body->Status(), S::Synchronised);
    EXPECT_THROW(body->UnsubscribeProgressEvent(MethodDelegate<&TP::On>(&p + 1)), EUlmarConnectionException);
}

// ---- trade activity ----

TEST_F(MarketItemsTest, TradeActivityIsQueryOnlyAndAppendsIncrements)
{
    ServiceOnline(5);
    // EXPECT_THROW checks the type alone, so the inner catch compares the text and throws again
    // for the outer check. The false argument asks for a shared subscription, which this item
    // refuses.
    EXPECT_THROW(
        {
            try {
                Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(9), false);
            } catch (const EUlmarConnectionException& e) {
                EXPECT_STREQ(e.what(), "BuySellTradeActivities only support Query subscriptions");
                throw;
            }
        },
        EUlmarConnectionException);

    auto* broker = Subscribe<TBrokerBuySellTradeActivityDataItem>(
        std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(9, 46000, 46001), true);
    ASSERT_NE(broker, nullptr);
    ASSERT_TRUE(Raw->Of(5)->QueryOnly);
    // Sends one part of a report. The increment flag decides between appending and replacing, even
    // though snapshot is true in all the calls below; the preliminary flag tells that more is to
    // come.
    auto part = [&](const std::vector<std::string>& codes, bool snapshot, bool increment, bool preliminary) {
        auto m = std::make_unique<TDataMessage_BrokerBuySellTradeActivity>(NowDateTime());
        for (const auto& c : codes)
            m->Items[m->AddItem()].Code = c;
        m->TrimItems();
        m->ReplacementSnapshot = snapshot;
        m->ReplacementIncrement = increment;
        m->Preliminary = preliminary;
        Raw->Send(broker->Id(), std::move(m));
        Pass();
    };
    // One row has arrived, but the part is preliminary, so the item must not claim to be complete
    // yet.
    part({"BHP"}, true, false, true);
    EXPECT_EQ(broker->Status(), S::NotSynchronised);
    // The two increments add to the first part: 1 + 2 + 1 = 4 rows, with RIO last at index 3. The
    // final part is not preliminary and brings the status to Synchronised.
    part({"CBA", "NAB"}, true, true, true);
    part({"RIO"}, true, true, false);
    ASSERT_EQ(broker->Rows().size(), 4u);
    EXPECT_EQ(broker->Rows()[3].Code, "RIO");
    EXPECT_EQ(broker->Status(), S::Synchronised);
    part({"WBC"}, true, false, false); // a new answer replaces
    ASSERT_EQ(broker->Rows().size(), 1u);

    auto error = std::make_unique<TDataMessage_BrokerBuySellTradeActivity>(NowDateTime());
    error->SetError("no report");
    Raw->Send(broker->Id(), std::move(error));
    Pass();
    EXPECT_EQ(broker->Status(), S::Error);

    // Affects subscriptions made from here on. The same refusal by the feed reads differently by
    // class: the market item and the broker item each have their own text.
    Raw->Unsupported[5] = true;
    auto* market = Subscribe<TMarketBuySellTradeActivityDataItem>(
        std::make_unique<TDataDefinition_MarketBuySellTradeActivity>(1), true);
    EXPECT_EQ(market->ErrorText(), "Source not supported");
    auto* other = Subscribe<TBrokerBuySellTradeActivityDataItem>(
        std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(10), true);
    EXPECT_EQ(other->ErrorText(), "Wendrix Service not supported");
}

TEST_F(MarketItemsTest, StockActivityPicksItsServiceFromTheLeafSource)
{
    // Service 0 marks a case where no service can be chosen, so the error text is checked and the
    // service id is not.
    struct TCase {
        std::uint8_t Source;
        std::uint8_t Service;
        const char* Error;
    };
    for (const TCase& c : {TCase{3, 5, ""}, TCase{8, 5, ""}, TCase{17, 19, ""},
                           TCase{12, 0, "No realtime or reference Leaf SymbolSource found"}}) {
        // Names the source in any failure inside the loop. The cast is needed because a
        // std::uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.Source));
        if (c.Service)
            ServiceOnline(c.Service);
        if (c.Source == 8)
            ReferenceNameLists();
        // The code holds the source number, such as S3 or S17, so symbols of earlier rounds, still
        // known to the same manager, cannot satisfy a later lookup.
        Symbols(c.Source, {"S" + std::to_string(c.Source)});
        auto* stock = Subscribe<TStockBuySellTradeActivityDataItem>(
            std::make_unique<TDataDefinition_StockBuySellTradeActivity>("S" + std::to_string(c.Source), c.Source),
            true);
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(stock->ErrorText(), c.Error);
        if (c.Service) {
            EXPECT_EQ(stock->GetServiceId(), c.Service);
        }
    }
}

// ---- market movers list ----

TEST_F(MarketItemsTest, MarketMoversListActionsStringsAndBadPositions)
{
    ServiceOnline(5);
    auto* list = Subscribe<TMarketMoversSymbolListDataItem>(std::make_unique<TDataDefinition_MarketMoversSymbolList>());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(Raw->Of(5)->QueryOnly);
    TListLog log;
    list->SubscribeListChangeEvent(MethodDelegate<&TListLog::List>(&log));
    list->SubscribeBeforeRecChangeEvent(MethodDelegate<&TListLog::Before>(&log));
    list->SubscribeAfterRecChangeEvent(MethodDelegate<&TListLog::After>(&log));
    // Sends list actions as pairs of action and position. As the tests below show, 1 builds up the
    // list, 2 removes and 3 inserts. The code is made from the position, so an entry's origin can
    // be read off after it has moved.
    auto send = [&](const std::vector<std::pair<int, int>>& actions, bool snapshot) {
        auto m = std::make_unique<TDataMessage_MarketMoversSymbolList>(NowDateTime());
        for (auto [action, position] : actions)
            m->ListActions.push_back({static_cast<std::uint8_t>(action), position, "C" + std::to_string(position), 0});
        m->ReplacementSnapshot = snapshot;
        Raw->Send(list->Id(), std::move(m));
        Pass();
    };
    send({{1, 0}, {1, 1}, {1, 2}}, true);
    // Each added entry gives its own pair of events, L0 before and L1 after, with a count of 1; a
    // snapshot of three is not joined into one range.
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"L0:0,1", "L1:0,1", "L0:1,1", "L1:1,1", "L0:2,1", "L1:2,1"}));
    EXPECT_EQ(list->Status(), S::Synchronised);
    // Inserting at 1 turns C0, C1, C2 into C0, C1, C1, C2, so the old entries are now found at 2
    // and 3.
    send({{3, 1}}, false);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Items(2).Code, "C1");
    EXPECT_EQ(list->Items(3).Code, "C2");
    send({{3, 4}}, false); // at Count: valid
    ASSERT_EQ(list->Count(), 5);
    // The first removal leaves 4 entries, positions 0 to 3, so position 4 is invalid. The count
    // stays at 4 and not 3: the actions before the bad one hold, and the one after it is not
    // applied.
    send({{2, 0}, {2, 4}, {2, 0}}, false); // the second is past the end
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Status(), S::Error);
    // The start of the text and the position are looked for separately, so the list description
    // between them is not fixed by this test.
    EXPECT_NE(list->ErrorText().find("MarketMoversSymbolList invalid Remove. List: "), std::string::npos);
    EXPECT_NE(list->ErrorText().find(" Position: 4"), std::string::npos);

    // Strings: 2 on 4 removes (2, 2) and changes (0, 2); 5 on 2 changes (0, 2) and inserts (2, 3).
    auto strings = [&](int n) {
        auto m = std::make_unique<TDataMessage_MarketMoversSymbolList>(NowDateTime());
        m->HasStrings = true;
        for (int i = 0; i < n; ++i)
            m->Strings.push_back("S" + std::to_string(i));
        Raw->Send(list->Id(), std::move(m));
        Pass();
    };
    log.Calls.clear();
    strings(2);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"L2:2,2", "L3:2,2", "B0,2", "A0,2"}));
    // A valid strings message brings the item back from the Error left by the bad removal.
    EXPECT_EQ(list->Status(), S::Synchronised);
    log.Calls.clear();
    strings(5);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"B0,2", "A0,2", "L0:2,3", "L1:2,3"}));
    // The list has 5 entries, so 5 would be the last valid insert position and 7 is refused.
    send({{3, 7}}, false);
    EXPECT_NE(list->ErrorText().find("MarketMoversSymbolList invalid Insert."), std::string::npos);

    EXPECT_THROW(list->UnsubscribeAfterRecChangeEvent(MethodDelegate<&TListLog::After>(&log + 1)),
                 EUlmarConnectionException);
    Mgr.UnsubscribeDataItem(*list);
}

// ---- options summary ----

TEST_F(MarketItemsTest, OptionsSummaryAppliesTotalsAndEitherMoversList)
{
    ServiceOnline(6);
    auto* summary = Subscribe<TOptionsSummaryDataItem>(std::make_unique<TDataDefinition_OptionsSummary>());
    ASSERT_NE(summary, nullptr);
    TBracketLog brackets;
    summary->SubscribeBeginChangesEvent(MethodDelegate<&TBracketLog::Begin>(&brackets));
    auto totals = std::make_unique<TDataMessage_OptionSeriesTradeSummary>(NowDateTime());
    // Sets the calls side alone, so HasPuts must stay false even after the movers message for
    // puts. Turnover is 5000 and trades 10, as checked below.
    totals->SetCalls(5000, 100, 10);
    totals->CalculatedTime = 46000.5;
    totals->CalculatedFromTime = 46000.25;
    // No pass here: the totals wait for the one inside the first movers call, which handles both
    // messages.
    Raw->Send(summary->Id(), std::move(totals));
    auto movers = [&](bool puts, const std::vector<std::tuple<int, int, std::int64_t>>& actions, bool snapshot) {
        auto m = std::make_unique<TDataMessage_VolumeMarketMovers>(NowDateTime());
        m->Puts = puts;
        m->ReplacementSnapshot = snapshot;
        for (auto [action, position, volume] : actions) {
            auto& a = m->Action(m->AddListAction());
            a.Action = static_cast<std::uint8_t>(action);
            a.Position = position;
            a.Code = "P" + std::to_string(position);
            a.Volume = volume;
        }
        Raw->Send(summary->Id(), std::move(m));
        Pass();
    };
    movers(true, {{1, 0, 100}, {1, 1, 90}}, true);
    EXPECT_TRUE(summary->HasCalls);
    EXPECT_FALSE(summary->HasPuts);
    EXPECT_EQ(summary->CallsTurnover, 5000);
    EXPECT_EQ(summary->CalculatedFromTime, 46000.25);
    EXPECT_EQ(summary->PutsMovers.Movers.size(), 2u);
    EXPECT_TRUE(summary->CallsMovers.Movers.empty());
    EXPECT_EQ(summary->Status(), S::Synchronised);
    // Both messages open a bracket, so two is the least; the exact number is left open.
    EXPECT_GE(brackets.Begins, 2);
    // A volume update keeps the code; positions outside the list are ignored with a warning.
    Lines();
    // The list is P0, P1. Position 1 gets volume 95; removing 5, updating 9 and inserting at 3
    // fall outside a list of 2 and give one warning each. Inserting at 2, the end, is valid and
    // makes 3 entries. Unlike the market movers list, a bad position neither stops the later
    // actions nor sets an error.
    movers(true, {{4, 1, 95}, {2, 5, 0}, {4, 9, 1}, {3, 3, 1}, {3, 2, 80}}, false);
    ASSERT_EQ(summary->PutsMovers.Movers.size(), 3u);
    EXPECT_EQ(summary->PutsMovers.Movers[1].Code, "P1");
    EXPECT_EQ(summary->PutsMovers.Movers[1].Volume, 95);
    EXPECT_EQ(summary->PutsMovers.Movers[2].Volume, 80);
    const auto lines = Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("outside the list") != std::string::npos; }),
              3);
    // Another message class is logged and ignored.
    Raw->Send(summary->Id(), std::make_unique<TDataMessage_Security>(NowDateTime()));
    Pass();
    const auto other = Lines();
    EXPECT_NE(std::find(other.begin(), other.end(),
                        "Message \"TDataMessage_Security\" not supported in TOptionsSummaryDataItem"),
              other.end());
    EXPECT_EQ(summary->Status(), S::Synchronised);
    // Copy into a private item.
    auto* copy = Subscribe<TOptionsSummaryDataItem>(std::make_unique<TDataDefinition_OptionsSummary>(), true);
    // No message is sent to the private item; its rows and totals come from the shared one that
    // already holds them.
    EXPECT_EQ(copy->PutsMovers.Movers.size(), 3u);
    EXPECT_EQ(copy->CallsTrades, 10);
}

// ---- broker research and order-book quote ----

TEST_F(MarketItemsTest, BrokerResearchNeedsAnAsxSourceAndCopiesIntoAPrivateItem)
{
    ServiceOnline(16);
    // The symbol must be loaded first, as the item takes its address from the security address
    // stored there.
    Symbols(3, {"BHP"});
    auto* research = Subscribe<TBrokerResearchDataItem>(std::make_unique<TDataDefinition_BrokerResearch>("BHP", 3));
    ASSERT_NE(research, nullptr);
    ASSERT_EQ(research->ErrorText(), "");
    const auto* sub = Raw->Of(16);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->QueryOnly);
    EXPECT_EQ(sub->Address, "BHP.EQ.ASX");
    auto m = std::make_unique<TDataMessage_BrokerResearch>(NowDateTime());
    m->Analyst = "An Analyst";
    // The estimates are left at their defaults, since the test compares how many there are and not
    // what they hold.
    m->Estimates.resize(2);
    Raw->Send(research->Id(), std::move(m));
    Pass();
    EXPECT_EQ(research->Status(), S::Synchronised);
    // The copy holds the analyst and estimates instead of failing.
    auto* copy = Subscribe<TBrokerResearchDataItem>(std::make_unique<TDataDefinition_BrokerResearch>("BHP", 3), true);
    EXPECT_EQ(copy->Analyst(), "An Analyst");
    EXPECT_EQ(copy->Estimates().size(), 2u);

    ServiceOnline(19);
    // The symbol is loaded under source 14, so the refusal below is about the source not being an
    // ASX one.
    Symbols(14, {"NZX1"});
    auto* nz = Subscribe<TBrokerResearchDataItem>(std::make_unique<TDataDefinition_BrokerResearch>("NZX1", 14));
    EXPECT_EQ(nz->ErrorText(), "No ASX realtime or reference Leaf SymbolSource found");
}

TEST_F(MarketItemsTest, OrderBookQuoteSucceedsOnceAndKeepsItsQuery)
{
    ServiceOnline(5);
    Symbols(3, {"BHP"});
    auto* quote = Subscribe<TOrderBookQuoteDataItem>(
        std::make_unique<TDataDefinition_OrderBookQuote>("BHP", 3, true, 500, 1), true);
    ASSERT_NE(quote, nullptr);
    ASSERT_EQ(quote->ErrorText(), "");
    EXPECT_EQ(Raw->Of(5)->Address, "BHP.EQ.ASX");
    // Attached once the subscription is in place, so the count covers the two answers alone.
    TBracketLog brackets;
    quote->SubscribeBeginChangesEvent(MethodDelegate<&TBracketLog::Begin>(&brackets));
    for (int i = 0; i < 2; ++i) {
        auto m = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
        m->Success = true;
        Raw->Send(quote->Id(), std::move(m));
        Pass();
    }
    EXPECT_TRUE(quote->Success());
    EXPECT_EQ(quote->Status(), S::Synchronised);
    // The same success arrives twice but opens one bracket: the second answer finds the item
    // already successful and changes nothing.
    EXPECT_EQ(brackets.Begins, 1);
    Mgr.UnsubscribeDataItem(*quote);
    EXPECT_TRUE(Raw->Unsubscribed.empty());
}

// ---- the gateway subscriptions of these items ----

TEST(MarketItemAddressesTest, DefinitionsMapToTheirPhysicalSubscriptions)
{
    // Declared before subs, which works with it, and so destroyed after it.
    TServices services;
    TFeedSvc_Wendrix_Subscriptions subs(services);
    // Pairs a definition with the address passed in and the physical subscriptions expected, in
    // order. The unique_ptr makes a case movable but not copyable, which is why the vector is
    // filled by push_back and not from an initializer list.
    struct TCase {
        std::unique_ptr<TDataDefinition> d;
        std::string address;
        std::vector<std::pair<std::string, int>> expected;
    };
    auto history = std::make_unique<TDataDefinition_HistoricalNewsItems>();
    // 4 is bit 2, which stands for source 2; the same number must come out in the parameters
    // below.
    history->Sources = 4;
    history->HeadlineWord = "gold";
    std::vector<TCase> cases;
    cases.push_back(
        {std::make_unique<TDataDefinition_RecentNewsItems>(2), "LST.NWS.AUS", {{"LST.NWS.AUS", wyvstNewsItems}}});
    cases.push_back({std::move(history), "LST.NWS.HST", {{"LST.NWS.HST", wyvstNewsItemsHistory}}});
    // One logical subscription fans out into three physical ones. Calls and puts movers share a
    // type and differ by address.
    cases.push_back({std::make_unique<TDataDefinition_OptionsSummary>(),
                     "",
                     {{"ETO.MKTSUM.CLI", wyvstOptionSeriesTradeSummary},
                      {"CL.MKTMVR.CLI", wyvstVolumeMarketMovers},
                      {"PT.MKTMVR.CLI", wyvstVolumeMarketMovers}}});
    cases.push_back({std::make_unique<TDataDefinition_BrokerBuySellTradeActivity>(123, 46000, 46001),
                     "",
                     {{"123", wyvstBrokerActivityReport}}});
    cases.push_back({std::make_unique<TDataDefinition_StockBuySellTradeActivity>("BHP", 1),
                     "",
                     {{"BHP.EQ.ASX", wyvstStockActivityReport}}});
    // The market part of the address follows the source: 1 gives EQ.ASX above and 15 gives EQ.NSX
    // here.
    cases.push_back({std::make_unique<TDataDefinition_StockBuySellTradeActivity>("NSX1", 15),
                     "",
                     {{"NSX1.EQ.NSX", wyvstStockActivityReport}}});
    cases.push_back({std::make_unique<TDataDefinition_MarketBuySellTradeActivity>(2),
                     "",
                     {{"*.EQ.NSX", wyvstStockActivityReport}}});
    cases.push_back(
        {std::make_unique<TDataDefinition_BrokerResearch>("BHP", 3), "", {{"BHP.REC.ABN", wyvstBrokerResearch}}});
    cases.push_back({std::make_unique<TDataDefinition_OrderBookQuote>("BHP", 3, false, 700, 1),
                     "BHP.EQ.ASX",
                     {{"BHP.EQ.ASX", wyvstQuote}}});
    // Raised before use, so ids match the cases counted from 1: 2 is the history, 4 the broker
    // report and 9 the quote. The lookups below rely on this, so a new case belongs at the end.
    std::int64_t id = 0;
    for (auto& c : cases) {
        std::vector<int> offline;
        // An assertion, because the lookup that follows needs the logical subscription to exist.
        ASSERT_TRUE(subs.AddLogical(0, *c.d, 1, c.address, 3, true, ++id, -1, 46000.0, offline))
            << c.d->GetDescription();
        std::vector<std::pair<std::string, int>> got;
        for (int p : subs.Logical(subs.FindLogical(id)).Physicals)
            got.emplace_back(subs.Physical(p).Address, subs.Physical(p).SubscriptionType);
        EXPECT_EQ(got, c.expected) << c.d->GetDescription();
    }
    // Returns the parameters of an item's first physical subscription. They stay owned by subs,
    // and at(0) throws if there is none instead of reading past the end.
    const auto physical = [&](std::int64_t item) {
        return subs.Physical(subs.Logical(subs.FindLogical(item)).Physicals.at(0)).Params.get();
    };
    const auto* news = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory*>(physical(2));
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->Sources, 4);
    EXPECT_EQ(news->HeadlineWord, "gold");
    const auto* range = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes*>(physical(4));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->From, 46000);
    EXPECT_EQ(range->To, 46001);
    // The quantity goes only with its flag.
    const auto* quote = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote*>(physical(9));
    ASSERT_NE(quote, nullptr);
    // The definition asked for 700 with the flag false, so the quantity goes out as 0 while the
    // side is still sent.
    EXPECT_EQ(quote->Quantity, 0u);
    EXPECT_EQ(quote->Side, 1);

    // A stock report from a source without reports is refused with its text.
    std::vector<int> offline;
    EXPECT_THROW(subs.AddLogical(0, TDataDefinition_StockBuySellTradeActivity("X", 30), 1, "", 30, true, 99, -1,
                                 46000.0, offline),
                 std::exception);
    // The exception is checked by type alone, so the wording is read from the last log entry, by
    // its start.
    const auto log = services.TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().Text.rfind("FeedSvc Wendrix: Broker Reports not available from Source: ", 0), 0u);
}

// ---- start-up tables ----

TEST(EngineTablesTest, TablesAreInOrderAndASwapFailsWithTheTableText)
{
    EXPECT_NO_THROW(RunEngineStartUpChecks());
    // A copy, so the swap does not disturb the shared table that other tests in the process use.
    TNewsSourceInfos swapped = NewsSourceInfos();
    std::swap(swapped[3], swapped[4]);
    try {
        CheckNewsSourceInfos(swapped);
        FAIL() << "no failure";
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "TNewsItemsDataItem WendrixSecurityAddresses out of order");
    }
    std::vector<TSymbolNameFieldInfoRec> names(SymbolNameFieldInfos().begin(), SymbolNameFieldInfos().end());
    std::swap(names[0], names[1]);
    EXPECT_THROW(CheckSymbolNameFieldInfos(names), EUlmarConnectionException);
    // The order request's tables (from their data files) and the intervaliser's units.
    const auto fails = [](const auto& check, const std::string& text) {
        // ADD_FAILURE records a missing exception and carries on, so the remaining tables are
        // still checked. Any standard exception is accepted, and the text must match in full.
        try {
            check();
            ADD_FAILURE() << "no failure: " << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    using OR = TOrderRequest;
    std::vector<OR::TFieldInfo> fields(std::begin(OR::FieldInfos), std::end(OR::FieldInfos));
    // Fixes the table size, so adding or removing a field has to be matched here. It also
    // guarantees that the indexes used below exist.
    ASSERT_EQ(fields.size(), 67u);
    EXPECT_STREQ(fields[OR::orfiAccountId].Name, "AccountId");
    std::swap(fields[10], fields[11]);
    fails([&] { OR::CheckFieldInfos(fields); }, "Order Request FieldInfos out of order");
    std::vector<OR::TFieldStatusReasonInfo> reasons(std::begin(OR::FieldStatusReasonInfos),
                                                    std::end(OR::FieldStatusReasonInfos));
    ASSERT_EQ(reasons.size(), 66u);
    EXPECT_STREQ(OR::FieldStatusReasonText(OR::TFieldStatusReason::TmcOnlySupportNewRequestType),
                 "TMC only support \"New\" Request Type");
    // With 66 entries, 64 and 65 are the last two, so this shows that the order check reaches the
    // end of the table.
    std::swap(reasons[64], reasons[65]);
    fails([&] { OR::CheckFieldStatusReasonInfos(reasons); }, "Order Request FieldStatusReaonInfos out of order");
    std::vector<THistoryIntervalUnitInfo> units(HistoryIntervalUnitInfos().begin(), HistoryIntervalUnitInfos().end());
    ASSERT_EQ(units.size(), 6u);
    // Units 2 and 5 are not neighbours, unlike the other swaps, and 5 is the last of the six.
    std::swap(units[2], units[5]);
    fails([&] { CheckHistoryIntervalUnitInfos(units); }, "Bad HistoryIntervalUnitInfo order");

    const auto& sets = SecurityFieldSets();
    EXPECT_TRUE(sets.All.Contains(77));
    // Cleared is narrower than All: it leaves out the symbol and the call-or-put field and
    // includes siLast.
    EXPECT_FALSE(sets.Cleared.Contains(siSymbol));
    EXPECT_FALSE(sets.Cleared.Contains(siCallOrPut));
    EXPECT_TRUE(sets.Cleared.Contains(siLast));
}

} // namespace
} // namespace ulmar::test
