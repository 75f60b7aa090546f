// The items that serve engine clients directly, over stand-in feed services
// registered under the back-office (6), customer-management (7),
// fundamentals (4) and session-service (8) feed ids: the back-office login
// state, the customer-management messages and token, the fundamentals
// report and the server watch list with its cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/kvhub2/items/client/BackOfficeDataItems.h"
#include "app/kvhub2/items/client/Kemf1DataItems.h"
#include "app/kvhub2/items/client/WatchItemDefinitionListDataItem.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Drives client-facing data items through the data manager while scripted feeds play the services,
// so a test decides exactly which message comes when. A test subscribes an item, looks up the
// subscription it opened on its feed, sends messages to the item's id and lets a pass deliver them
// before reading the item. TListLog records the notifications, a list change as "type:index,count"
// and a state change as "state", and Take empties it so that a check sees just what came since the
// previous one. The watch-list tests add cache files in a folder made for the running test.
struct TListLog {
    std::vector<std::string> Lines;
    void Change(int type, int idx, int count)
    {
        Lines.push_back(std::to_string(type) + ":" + std::to_string(idx) + "," + std::to_string(count));
    }
    void State() { Lines.push_back("state"); }
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};

// Holds what the tests share: scripted feeds, a data folder and helpers that end with a pass, so
// that their effect is visible when they return.
class ClientFeedItemsTest : public ::testing::Test, public TEngineFixture {
protected:
    ClientFeedItemsTest()
    {
        for (int id : {4, 6, 7, 8}) {
            auto feed = std::make_unique<TScriptedFeed>(Services, id);
            // The raw pointer is taken before the move; from then on the manager owns the feed and
            // the map merely refers to it.
            Feeds[id] = feed.get();
            Mgr.RegisterFeedSvc(std::move(feed));
        }
        // Process id and test name together keep parallel runs apart. The folder is removed before
        // it is created, so that cache files left by an earlier run under the same name cannot be
        // read.
        Folder =
            std::filesystem::temp_directory_path() / ("kvhub2-clientfeeds-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        Services.SetDataFolder(Folder.string());
    }
    ~ClientFeedItemsTest() override { std::filesystem::remove_all(Folder); }

    // The manager returns the base type; a different item class makes the cast null, which fails
    // the test without ending it. The pass lets the item open its feed subscription, so SubOf can
    // find it straight afterwards. An item that is refused still comes back, with the reason in
    // its error text.
    template <class Item>
    Item* Subscribe(TDataDefinitionPtr d, bool isPrivate = false)
    {
        auto* item = dynamic_cast<Item*>(Mgr.SubscribeDataItem(std::move(d), isPrivate));
        EXPECT_NE(item, nullptr);
        Pass();
        return item;
    }
    template <class M>
    static std::unique_ptr<M> Msg()
    {
        return std::make_unique<M>(NowDateTime());
    }
    // `feed` has to be 4, 6, 7 or 8: for any other number the map's operator[] would add a null
    // pointer and the call would go through it.
    void Send(int feed, TDataItem& item, TDataMessagePtr m)
    {
        Feeds[feed]->Send(item.Id(), std::move(m));
        Pass();
    }
    // The status item of a service served by one of the stand-in feeds, online.
    void Online(std::uint8_t service)
    {
        // The pass comes before the message so that the status item has subscribed to its feed by
        // the time the state is sent. The service id has to map to one of the feeds registered in
        // the constructor.
        TWendrixServiceStatusDataItem* status = StatusItem(service);
        Pass();
        auto m = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        m->SetStateInfo(OnlineState());
        Feeds[ExtServiceIdToFeedSvcId(service)]->Send(status->Id(), std::move(m));
        Pass();
        ASSERT_EQ(status->Status(), S::Synchronised);
    }
    // The feed subscription of an item, or null.
    const TScriptedFeed::TSubscription* SubOf(int feed, const TDataItem& item) const
    {
        // Searched from the back, so an item that subscribed more than once yields its latest
        // subscription. The result points into the feed's own list; read it before further
        // subscriptions change that list.
        const auto& subs = Feeds.at(feed)->Subscriptions;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (it->ItemId == item.Id())
                return &*it;
        return nullptr;
    }
    // Repeats the item's own file layout, one text file per list name, so that a test can plant a
    // cache file or look for one.
    std::string CacheFile(const std::string& list) const
    {
        return (Folder / "SymbolAndSourceServerWatchItemDefinitionList" / (list + ".txt")).string();
    }

    // Non-owning; the feeds live as long as the manager that holds them.
    std::map<int, TScriptedFeed*> Feeds;
    std::filesystem::path Folder;
    TListLog Log;
};

// Follows one connection item through login states, an error, recovery and closing, and counts its
// state events on the way.
TEST_F(ClientFeedItemsTest, TheBackOfficeItemFollowsTheLoginState)
{
    auto* bo =
        Subscribe<TBackOfficeConnectionDataItem>(std::make_unique<TDataDefinition_BackOfficeConnection>("u", "p"));
    const auto* sub = SubOf(6, *bo);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(static_cast<const TDataDefinition_BackOfficeConnection&>(*sub->Definition).UserName, "u");
    // The search starts at character 20, so a 'p' in the fixed opening of the description does not
    // count as the password.
    EXPECT_EQ(bo->DataDefinition().GetDescription().find('p', 20), std::string::npos) << "no password shown";
    bo->SubscribeConnectStateChangeEvent(MethodDelegate<&TListLog::State>(&Log));

    // One message to send and whether it should raise the state event.
    struct TStep {
        bool Connected;
        std::uint8_t State;
        double Retry;
        bool Notified;
    };
    // The third step repeats state 3 and moves just the retry time from 45000.5 to 45000.7: the
    // item takes over the new time but raises no event.
    for (const TStep& step : {TStep{false, 1, 0, true}, TStep{false, 3, 45000.5, true}, TStep{false, 3, 45000.7, false},
                              TStep{true, 4, 0, true}}) {
        auto m = Msg<TDataMessage_BackOfficeConnection>();
        m->Connected = step.Connected;
        m->LoginState = step.State;
        m->RetryTime = step.Retry;
        Send(6, *bo, std::move(m));
        EXPECT_EQ(bo->Connected(), step.Connected);
        EXPECT_EQ(bo->LoginState(), step.State);
        EXPECT_EQ(bo->RetryTime(), step.Retry);
        EXPECT_EQ(Log.Take().size(), step.Notified ? 1u : 0u) << int(step.State);
        EXPECT_EQ(bo->Status(), S::Synchronised);
    }
    auto e = Msg<TDataMessage_BackOfficeConnection>();
    // Neither this error nor the good message after it changes the connection values, and neither
    // raises a state event. The log is not emptied in between, so the single "state" expected
    // after closing covers them too.
    e->SetErrorCode(1, "token refused", false);
    Send(6, *bo, std::move(e));
    EXPECT_EQ(bo->Status(), S::Error);
    auto ok = Msg<TDataMessage_BackOfficeConnection>();
    ok->Connected = true;
    ok->LoginState = 4;
    Send(6, *bo, std::move(ok));
    EXPECT_EQ(bo->Status(), S::Synchronised) << "every good message clears the error";

    // Closing in state 4 drops the login once.
    Mgr.UnsubscribeDataItem(*bo);
    Pass();
    EXPECT_EQ(Log.Take(), std::vector<std::string>{"state"});
    EXPECT_EQ(Feeds[6]->Unsubscribed.size(), 1u);
    // One that never left state 0 calls nothing at close.
    auto* idle =
        Subscribe<TBackOfficeConnectionDataItem>(std::make_unique<TDataDefinition_BackOfficeConnection>("v", "q"));
    idle->SubscribeConnectStateChangeEvent(MethodDelegate<&TListLog::State>(&Log));
    Mgr.UnsubscribeDataItem(*idle);
    Pass();
    EXPECT_TRUE(Log.Take().empty());
    // The idle item raised no event but still gave up its feed subscription: one from the first
    // item and one from this makes two.
    EXPECT_EQ(Feeds[6]->Unsubscribed.size(), 2u);
}

// Covers merging by id, the behaviour after an error, clearing, the token request and a service
// that is not supported.
TEST_F(ClientFeedItemsTest, CustomerManagementMessagesKeepOneOfEachIdButEveryRenewal)
{
    // The service's status has to be online before the item is subscribed; the feed subscription
    // is checked right after it.
    Online(24);
    auto* cm =
        Subscribe<TCustomerManagementMessagesDataItem>(std::make_unique<TDataDefinition_CustomerManagementMessages>());
    ASSERT_NE(SubOf(7, *cm), nullptr);
    EXPECT_FALSE(SubOf(7, *cm)->QueryOnly);
    cm->SubscribeListChangeEvent(MethodDelegate<&TListLog::Change>(&Log));
    // Makes a message from pairs of id and class. Without `snapshot` it continues the list; with
    // it, it replaces the list.
    const auto batch = [](const std::vector<std::pair<int, int>>& idClass, bool snapshot = false) {
        auto m = Msg<TDataMessage_CustomerManagementMessages>();
        for (auto [id, c] : idClass)
            m->Messages.push_back({id, static_cast<std::uint8_t>(c), "text " + std::to_string(id), "http://x/"});
        m->ReplacementSnapshot = snapshot;
        return m;
    };
    Send(7, *cm, batch({{1, 1}, {2, 1}, {3, 2}, {4, 3}, {7, 2}}, true));
    // Five rows inserted at index 0, reported by a single event of type 1, after the insert.
    EXPECT_EQ(Log.Take(), std::vector<std::string>{"1:0,5"});
    // Id 7 Information again: kept once; three new ones: one after-insert (5, 3), none before.
    Send(7, *cm, batch({{7, 2}, {8, 0}, {8, 0}, {9, 1}}));
    EXPECT_EQ(Log.Take(), std::vector<std::string>{"1:5,3"});
    EXPECT_EQ(cm->Count(), 8);
    // Ids 8, 8 and 9 went to rows 5, 6 and 7; the lookup by id returns the first of the two equal
    // ones.
    EXPECT_EQ(cm->IndexOfId(8), 5);
    EXPECT_EQ(cm->Message(6).Id, 8) << "a renewal repeats";
    EXPECT_EQ(cm->Status(), S::Synchronised);

    // An error stands until a snapshot that is not a continuation.
    auto e = Msg<TDataMessage_CustomerManagementMessages>();
    e->SetErrorCode(1, "service down", false);
    Send(7, *cm, std::move(e));
    EXPECT_EQ(cm->ErrorText(), "service down");
    Send(7, *cm, batch({{10, 1}}));
    // The continuation sent during the error is dropped entirely: id 10 is not added and no event
    // is raised.
    EXPECT_EQ(cm->Count(), 8);
    EXPECT_TRUE(Log.Take().empty());
    Send(7, *cm, batch({{1, 1}, {2, 1}, {3, 1}, {4, 1}}, true));
    // The old eight rows go before the new four come. Both clear events, type 4 before and type 5
    // after, carry the old count of 8.
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"4:0,8", "5:0,8", "1:0,4"}));
    EXPECT_EQ(cm->Status(), S::Synchronised);
    cm->ClearData(NowDateTime());
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"4:0,4", "5:0,4"}));

    // The token item: a query-only request; a cleared item keeps its token.
    auto* token = Subscribe<TCustomerManagementGenerateTokenDataItem>(
        std::make_unique<TDataDefinition_CustomerManagementGenerateToken>("https://target/"));
    ASSERT_NE(SubOf(7, *token), nullptr);
    EXPECT_TRUE(SubOf(7, *token)->QueryOnly);
    auto t = Msg<TDataMessage_CustomerManagementGenerateToken>();
    t->Token = "tok-1";
    Send(7, *token, std::move(t));
    EXPECT_EQ(token->Token(), "tok-1");
    EXPECT_EQ(token->Status(), S::Synchronised);
    token->ClearData(NowDateTime());
    EXPECT_EQ(token->Token(), "tok-1");

    // From here on the feed declares service 24 unsupported. The item is still created and reports
    // the refusal as its error text.
    Feeds[7]->Unsupported[24] = true;
    auto* refused = Subscribe<TCustomerManagementMessagesDataItem>(
        std::make_unique<TDataDefinition_CustomerManagementMessages>(), true);
    EXPECT_EQ(refused->ErrorText(), "Wendrix Service not supported");
}

// The item asks for a report only if its symbol leads to a reference source. WAR is first put into
// the list of source 9 and succeeds; RTO exists only in the list of source 3 and is refused.
TEST_F(ClientFeedItemsTest, FundamentalsComeOnlyForAsxReferenceSources)
{
    Online(21);
    ReferenceNameLists();
    // The symbol list has to be filled before the fundamentals item is subscribed, because the
    // item finds its source through it.
    auto* list =
        dynamic_cast<TDataItem_Symbols*>(Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(9), false));
    auto s = Msg<TDataMessage_Symbols>();
    s->Symbols = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
    s->Symbols->Append("WAR");
    s->ReplacementSnapshot = true;
    Ref->Send(list->Id(), std::move(s));
    Pass();
    auto* k = Subscribe<TKemf1DataItem>(std::make_unique<TDataDefinition_Kemf1>("WAR", 9));
    const auto* sub = SubOf(4, *k);
    ASSERT_NE(sub, nullptr) << k->ErrorText();
    // The source resolved from the symbol list, passed on with the request.
    EXPECT_EQ(sub->Source, 9);
    EXPECT_TRUE(sub->QueryOnly);

    auto report = [](const std::string& body, std::uint8_t aspect) {
        auto m = Msg<TDataMessage_Kemf1>();
        m->ReportData = std::make_unique<TReportData>(TReportData{"text/xml", body});
        m->AspectTemplate = aspect;
        return m;
    };
    Send(4, *k, report("<first/>", 2));
    ASSERT_NE(k->ReportData(), nullptr);
    EXPECT_EQ(k->ReportData()->Body, "<first/>");
    EXPECT_EQ(k->AspectTemplate(), 2);
    EXPECT_EQ(k->Status(), S::Synchronised);
    // A later report replaces the earlier one, body and aspect template alike.
    Send(4, *k, report("<second/>", 0));
    EXPECT_EQ(k->ReportData()->Body, "<second/>");
    auto e = Msg<TDataMessage_Kemf1>();
    e->SetError("download failed");
    Send(4, *k, std::move(e));
    EXPECT_EQ(k->Status(), S::Error);
    EXPECT_EQ(k->ReportData()->Body, "<second/>") << "an error keeps the report";

    // A copy holds its own report.
    auto copy = std::make_unique<TKemf1DataItem>(Services, 0, std::make_unique<TDataDefinition_Kemf1>("WAR", 9), true);
    copy->AssignValues(*k);
    ASSERT_NE(copy->ReportData(), nullptr);
    // Different pointers and equal bodies together show a deep copy; the body check alone would
    // also pass if both items shared one report.
    EXPECT_NE(copy->ReportData(), k->ReportData());
    EXPECT_EQ(copy->ReportData()->Body, "<second/>");

    // A realtime-only symbol has no reference source; the key-measures item shares the rule.
    ServiceOnline(5);
    // This list is served by the realtime feed, so its symbols are sent through Raw and not
    // through Ref as for WAR.
    auto* rt =
        dynamic_cast<TDataItem_Symbols*>(Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(3), false));
    auto r = Msg<TDataMessage_Symbols>();
    r->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
    r->Symbols->Append("RTO");
    r->ReplacementSnapshot = true;
    Raw->Send(rt->Id(), std::move(r));
    Pass();
    EXPECT_EQ(Subscribe<TKemf1DataItem>(std::make_unique<TDataDefinition_Kemf1>("RTO", 3))->ErrorText(),
              "No reference Leaf SymbolSource found");
    EXPECT_EQ(Subscribe<TKemf1_KeyMeasuresDataItem>(std::make_unique<TDataDefinition_Kemf1KeyMeasures>("RTO", 3))
                  ->ErrorText(),
              "No reference Leaf SymbolSource found");
}

// Adds the server watch list: a list may arrive in several parts, is cached once complete, and
// falls back to its cache file after a time-out or a server error.
class WatchListTest : public ClientFeedItemsTest {
protected:
    // With `online` false the service's status is left alone, so the item keeps waiting and its
    // start time-out can be tested. The change handler is attached after the subscribing pass;
    // events from that pass are not in the log.
    TSymbolAndSourceServerWatchItemDefinitionListDataItem* List(const std::string& name, bool online = true)
    {
        if (online)
            Online(26);
        auto* l = Subscribe<TSymbolAndSourceServerWatchItemDefinitionListDataItem>(
            std::make_unique<TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList>(name));
        l->SubscribeListChangeEvent(MethodDelegate<&TListLog::Change>(&Log));
        return l;
    }
    // `snapshot` starts the list afresh and `last` completes it. A list in two parts is sent as
    // (true, false) and then (false, true); a single complete one as (true, true).
    static std::unique_ptr<TDataMessage_SymbolAndSourceWatchItemDefinitionList> Part(TSymbolAndSourceRecs recs,
                                                                                     bool snapshot, bool last)
    {
        auto m = Msg<TDataMessage_SymbolAndSourceWatchItemDefinitionList>();
        m->Records = std::move(recs);
        m->ReplacementSnapshot = snapshot;
        m->Preliminary = !last;
        return m;
    }
    // Runs the pump as if 16 seconds had passed.
    void PassTimeout() { Mgr.Exercise(NowDateTime() + 16.0 / 86400.0); }
    // Taking the log empties it, so a call returns the warnings since the previous call; entries
    // of other kinds are discarded with it.
    std::vector<std::string> Warnings()
    {
        std::vector<std::string> out;
        for (const auto& e : Services.TakeLog())
            if (e.MessageType == lmtWarning)
                out.push_back(e.Text);
        return out;
    }
};

TEST_F(WatchListTest, AServerListInTwoPartsIsCachedOnceComplete)
{
    auto* l = List("Mine");
    ASSERT_NE(SubOf(8, *l), nullptr);
    // The first part is shown to clients at once, but the list stays unsynchronised and no file is
    // written, so a partial list cannot later pass for a cached one.
    Send(8, *l, Part({{"BHP", 3}, {"CBA", 3}}, true, false));
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"0:0,2", "1:0,2"}));
    EXPECT_EQ(l->Status(), S::NotSynchronised);
    EXPECT_FALSE(std::filesystem::exists(CacheFile("Mine")));
    Send(8, *l, Part({{"XJO", 11}}, false, true));
    // The second part is appended: one row at index 2, with an event before and one after.
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"0:2,1", "1:2,1"}));
    EXPECT_EQ(l->Status(), S::Synchronised);
    EXPECT_EQ(l->Count(), 3);
    struct stat st {};
    ASSERT_EQ(::stat(CacheFile("Mine").c_str(), &st), 0);
    // The mask drops the file-type bits; what remains has to be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TSymbolAndSourceRecs back;
    std::ifstream in(CacheFile("Mine"));
    std::stringstream text;
    text << in.rdbuf();
    // Reads the file back with the item's own parser and compares records, so the test does not
    // depend on the exact text.
    ASSERT_TRUE(TextToSymbolAndSourceRecs(text.str(), back));
    EXPECT_EQ(back, l->Records());
    // A second snapshot clears, then inserts.
    Send(8, *l, Part({{"NAB", 3}}, true, true));
    // The event after clearing carries the new count of 0, unlike the customer-management list,
    // which repeats the old count there.
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"4:0,3", "5:0,0", "0:0,1", "1:0,1"}));
    EXPECT_EQ(std::filesystem::directory_iterator(Folder / "SymbolAndSourceServerWatchItemDefinitionList")->path(),
              CacheFile("Mine"))
        << "no temporary file left";
}

TEST_F(WatchListTest, TheCacheStandsInForASlowOrFailingServer)
{
    // An output stream does not create directories, so the cache folder has to exist before the
    // file is planted.
    std::filesystem::create_directories(Folder / "SymbolAndSourceServerWatchItemDefinitionList");
    // The stream is a temporary: it is flushed and closed at the end of the statement, before the
    // item can read the file.
    std::ofstream(CacheFile("Cached")) << SymbolAndSourceRecsToText({{"BHP", 3}, {"RIO", 3}});
    // No answer within 15 seconds (the service never comes up): the cache, a warning.
    auto* slow = List("Cached", false);
    PassTimeout();
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "SymbolAndSourceServerWatchItemDefinitionListDataItem Start Timeout - List: Cached"});
    EXPECT_EQ(slow->Count(), 2);
    EXPECT_EQ(slow->Status(), S::Synchronised);

    // A server error with a cache: the cached list, no error; without one: the error, once.
    auto* failing = List("Cached2");
    // Written after the item was subscribed and before the error is sent, so the records found
    // below show that the cache is read when the error arrives.
    std::ofstream(CacheFile("Cached2")) << SymbolAndSourceRecsToText({{"ANZ", 3}});
    auto e = Part({}, false, true);
    e->SetErrorCode(1, "no such list", false);
    Send(8, *failing, std::move(e));
    EXPECT_FALSE(failing->HasError());
    EXPECT_EQ(failing->Records(), (TSymbolAndSourceRecs{{"ANZ", 3}}));
    auto* none = List("Absent");
    // The second error does not replace the first: the item keeps the text "first".
    for (int i = 0; i < 2; ++i) {
        auto err = Part({}, false, true);
        err->SetErrorCode(1, i == 0 ? "first" : "second", false);
        Send(8, *none, std::move(err));
    }
    EXPECT_EQ(none->ErrorText(), "first");
    EXPECT_EQ(none->Count(), 0);
}

// A damaged cache file costs a warning and leaves the list empty; the item must not fail because
// of it.
TEST_F(WatchListTest, ABadCacheFileStartsTheListEmptyAndNotInError)
{
    std::filesystem::create_directories(Folder / "SymbolAndSourceServerWatchItemDefinitionList");
    const std::string good = SymbolAndSourceRecsToText({{"BHP", 3}, {"RIO", 3}});
    struct TCase {
        std::string Name;
        std::string Text;
    };
    // The cases differ in what is wrong: "Cut" loses its last three characters, "Foreign" has no
    // list header, "Short" announces three records but holds one, and "BadSource" names a source
    // that is not accepted.
    for (const TCase& c :
         {TCase{"Cut", good.substr(0, good.size() - 3)}, TCase{"Empty", ""},
          TCase{"Foreign", "<html>not a list</html>\n"}, TCase{"Short", "SymbolAndSourceList 3\n3\tBHP\n"},
          TCase{"BadSource", "SymbolAndSourceList 1\n99\tBHP\n"}}) {
        std::ofstream(CacheFile(c.Name), std::ios::binary) << c.Text;
        auto* l = List(c.Name, false);
        PassTimeout();
        const auto warnings = Warnings();
        // The time-out warning comes first and the one about the file second. The lists of earlier
        // rounds are still subscribed, so the count of two also shows that they do not time out
        // again.
        ASSERT_EQ(warnings.size(), 2u) << c.Name;
        EXPECT_NE(warnings[1].find("Watch list cache file ignored"), std::string::npos) << c.Name;
        EXPECT_EQ(l->Count(), 0) << c.Name;
        EXPECT_FALSE(l->HasError()) << c.Name;
    }
    // A start time-out with no cache file: the warning, empty, not in error.
    auto* l = List("NoFile", false);
    PassTimeout();
    // One warning instead of two: a missing file is not reported, whereas an empty one counts as
    // damaged.
    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_FALSE(l->HasError());
}

// The names hold path separators, parent-folder steps or control characters, or are empty. Such a
// list still works for its clients and is merely not written to disk.
TEST_F(WatchListTest, ANameThatCannotNameAFileIsNotCached)
{
    // The explicit length of 5 keeps the embedded zero character and the 'x' after it; built from
    // the pointer alone, the string would end at "nul".
    for (const std::string& name :
         std::vector<std::string>{"../escape", "a/b", "a\\b", "..", std::string("nul\0x", 5), "tab\there", ""}) {
        auto* l = List(name);
        // A complete snapshot in one part, which for an ordinary name would write the cache file.
        Send(8, *l, Part({{"BHP", 3}}, true, true));
        EXPECT_EQ(l->Status(), S::Synchronised);
        const auto warnings = Warnings();
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_NE(warnings[0].find("Watch list not cached"), std::string::npos);
        EXPECT_FALSE(IsCacheableListName(name));
    }
    // Joined to the cache folder, "../escape" would resolve to this path, one level up.
    EXPECT_FALSE(std::filesystem::exists(Folder / "escape.txt"));
    // The cache folder itself is absent too, so the names are turned down before anything is
    // created on disk.
    EXPECT_FALSE(std::filesystem::exists(Folder / "SymbolAndSourceServerWatchItemDefinitionList"));
}

} // namespace
} // namespace ulmar::test
