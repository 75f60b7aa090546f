// The data item base and the data manager: status rules, the change bracket,
// the delegate lists, sharing, activation limits and the pump's delivery.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// How many probe items are alive.
int g_liveProbes = 0;
// Counts its own living instances through the constructor and destructor. Copying is deleted
// because a copied probe would raise the destructor count without a matching construction and push
// g_liveProbes too low. As a member of TProbeItem it makes the items themselves non-copyable as
// well.
struct TLiveProbe {
    TLiveProbe() { ++g_liveProbes; }
    ~TLiveProbe() { --g_liveProbes; }
    TLiveProbe(const TLiveProbe&) = delete;
    TLiveProbe& operator=(const TLiveProbe&) = delete;
};

// A feed-backed item of channel 5 that records its life cycle.
class TProbeItem : public TInterfacedDataItem {
public:
    using TInterfacedDataItem::TInterfacedDataItem;
    TLiveProbe Alive;
    void Open() override { Log += "O"; }
    // Logs S before anything else, so a start that gives up early still shows in Log. There are
    // three ways out: not Ready leaves the item starting, an unsupported source puts it in error,
    // and otherwise it subscribes if it has to and finishes with StartDone.
    void Start() override
    {
        Log += "S";
        if (!Ready)
            return;
        TFeedSvc* feed = GetFeedSvc(5);
        if (!feed->IsSourceSupported(5)) {
            SetGeneralError("Source not supported");
            return;
        }
        // A private item that took its values from a synchronised share needs no feed request. All
        // other items subscribe, and a subscription number is drawn just for those, as the call
        // sits in the argument list.
        if (!(Private() && AssignedFromShared()))
            feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), 5, "X", 3, Private(),
                            Id());
        StartDone();
    }
    void Stop() override { Log += "T"; }
    void Close() override
    {
        Log += "C";
        // The feed subscription was made under this item's id, so the id is enough to cancel it.
        // The call is also made for an item whose Start never subscribed.
        if (TFeedSvc* feed = GetFeedSvc(5))
            feed->Unsubscribe(Id());
    }
    // The bracket spans both the status change and the base processing, so observers see one begin
    // and one end for the whole message. It closes in its destructor, which keeps the change depth
    // balanced even when a delegate throws from inside.
    void ProcessDataMessage(const TDataMessage& m, double time) override
    {
        TChangeBracket bracket(*this);
        if (m.Error)
            SetError(m.ErrorCode, m.ErrorText);
        else
            SetSynchronised(true);
        TInterfacedDataItem::ProcessDataMessage(m, time);
    }
    // Copied is set after the base has taken the values. The sharing test uses it to tell a
    // private item filled from a share from one that had to ask the feed.
    void AssignValues(const TDataItem& source) override
    {
        TInterfacedDataItem::AssignValues(source);
        Copied = true;
    }
    void Restart() { Start(); }
    void Bracket() { BeginChange(); }
    void Unbracket() { EndChange(); }
    // Set it to false before the first usage to hold the item in its starting state: Start then
    // returns without StartDone.
    bool Ready = true;
    bool Copied = false;
    std::string Log;
};

// Builds probe items for two channels and answers null for the rest, which the manager turns into
// its "No DataItem class" exception. The channel has to be read before the definition is moved
// into the item.
std::unique_ptr<TInterfacedDataItem> Factory(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    if (d->DataChannel != dcSecurity && d->DataChannel != dcSales)
        return nullptr;
    return std::make_unique<TProbeItem>(s, t, std::move(d), p);
}

// Records the notifications of one item in order: B, E, s<status>.
struct TObserver {
    std::string Seen;
    TDataItem* RemoveOnCall = nullptr;
    TObserver* Victim = nullptr;
    void Begin(TDataItem*) { Seen += "B"; }
    void End(TDataItem*) { Seen += "E"; }
    void Status(TDataItem* item)
    {
        // Writes the status as its enum number: 2 is Offline, 3 NotSynchronised and 4
        // Synchronised. Going online and then synchronised thus reads s3s4.
        Seen += "s" + std::to_string(static_cast<int>(item->Status()));
        if (RemoveOnCall)
            RemoveOnCall->UnsubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(Victim ? Victim : this));
    }
    void Attach(TDataItem& item)
    {
        item.SubscribeBeginChangesEvent(MethodDelegate<&TObserver::Begin>(this));
        item.SubscribeEndChangesEvent(MethodDelegate<&TObserver::End>(this));
        item.SubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(this));
    }
};

// Member order matters here: Services is declared before Mgr, so it is built first and destroyed
// last, and the manager can use it for its whole life. The manager owns the feed; Feed is a plain
// pointer to it for scripting and inspection.
class DataItemTest : public ::testing::Test {
protected:
    DataItemTest() : Mgr(Services, Factory)
    {
        // The pointer has to be taken before the move, as the unique_ptr is empty afterwards.
        auto feed = std::make_unique<TScriptedFeed>(Services, FeedSvcIdWendrixRaw);
        Feed = feed.get();
        Mgr.RegisterFeedSvc(std::move(feed));
    }
    // The cast holds because Factory makes nothing but TProbeItem. The manager owns the result, so
    // the pointer is dead once the last usage is released, unless the item is kept alive.
    TProbeItem* Sub(const std::string& symbol, bool isPrivate = false)
    {
        return static_cast<TProbeItem*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Security>(symbol, 3), isPrivate));
    }
    // Makes an item the manager does not know, for tests of the item alone. Returning it by value
    // works although it cannot be copied, because the object is built directly in the caller's
    // variable.
    TProbeItem Loose(bool isPrivate = false)
    {
        return TProbeItem(Services, 0, std::make_unique<TDataDefinition_Security>("A", 3), isPrivate);
    }
    std::vector<std::string> Lines() { return TakeLogTexts(Services); }
    TServices Services;
    TDataMgr Mgr;
    TScriptedFeed* Feed;
};

TEST_F(DataItemTest, StatusSettersFollowTheirRules)
{
    TProbeItem item = Loose();
    item.SetOnline(true);
    EXPECT_EQ(item.Status(), S::NotSynchronised); // not Offline
    item.SetSynchronised(true);
    EXPECT_EQ(item.Status(), S::Synchronised);
    // Going offline also drops the synchronised flag, so a later SetOnline(true) cannot bring back
    // a stale Synchronised.
    item.SetOnline(false);
    EXPECT_EQ(item.Status(), S::Offline);
    EXPECT_FALSE(item.Synchronised());

    item.SetError(decExpired, "gone");
    EXPECT_EQ(item.Status(), S::Error);
    EXPECT_EQ(item.ErrorText(), "gone"); // the code's name is not part of the text
    EXPECT_EQ(item.ErrorCode(), decExpired);
    // While in error the flags still move but the status does not. The flag set here stays true,
    // which matters for ClearError below.
    item.SetSynchronised(true);
    EXPECT_EQ(item.Status(), S::Error); // flags only
    EXPECT_TRUE(item.Synchronised());
    item.ApplyViewStatus(3);
    EXPECT_EQ(item.Status(), S::Error);

    // The code decNone wipes the code and the text but leaves the status at Error; leaving that
    // state takes ClearError.
    item.SetError(decNone, "ignored");
    EXPECT_EQ(item.Status(), S::Error);
    EXPECT_FALSE(item.HasError());
    EXPECT_EQ(item.ErrorText(), "");
    // The status is worked out again from the flags. Synchronised is true but online is false, and
    // offline wins.
    item.ClearError();
    EXPECT_EQ(item.Status(), S::Offline);
    EXPECT_THROW(item.ApplyViewStatus(5), EAssertionFailed);
    const auto lines = Lines();
    // One line for two SetError calls: the decNone call logs nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "DataItem Error: \"gone\" in Security: Symbol: \"A\" SymbolSourceId: 3");
}

TEST_F(DataItemTest, BracketFiresBeginOnceAtTheFirstChangeAndEndOnceAtTheOuterEnd)
{
    TProbeItem item = Loose();
    TObserver o;
    o.Attach(item);
    // Depth goes to 2 without a notification. SetOnline then fires B and s3, SetSynchronised adds
    // s4 without a second B, the inner end is silent and the outer one fires E.
    item.Bracket();
    item.Bracket();
    item.SetOnline(true);
    item.SetSynchronised(true);
    item.Unbracket();
    EXPECT_EQ(o.Seen, "Bs3s4");
    item.Unbracket();
    EXPECT_EQ(o.Seen, "Bs3s4E");

    o.Seen.clear();
    item.SetOnline(false); // outside a bracket: status only
    EXPECT_EQ(o.Seen, "s2");
    o.Seen.clear();
    item.Bracket();
    // Setting the status it already has is no change, so no begin is fired and the closing bracket
    // owes no end.
    item.SetStatus(S::Offline); // unchanged: nothing
    item.Unbracket();
    EXPECT_EQ(o.Seen, "");
    // The depth is back at zero, so one more end is an unbalanced call and asserts.
    EXPECT_THROW(item.Unbracket(), EAssertionFailed);
}

// Three status observers A, B, C; the middle one removes an entry when called.
struct TNamed {
    std::string* Calls = nullptr;
    char Name = 0;
    TDataItem* Item = nullptr;
    TNamed* Victim = nullptr;
    void Status(TDataItem*)
    {
        *Calls += Name;
        // The victim is cleared after its removal because this handler runs again in the second
        // pass, and unsubscribing an absent delegate raises an exception.
        if (Victim) {
            Item->UnsubscribeStatusChangeEvent(MethodDelegate<&TNamed::Status>(Victim));
            Victim = nullptr;
        }
    }
};

TEST_F(DataItemTest, StatusListSurvivesRemovalsWhileFiring)
{
    struct TCase {
        int Victim; // whom B removes
        std::string FirstPass, SecondPass;
    };
    // B removes itself, the earlier A, or the later C. Removing B or A must not make the running
    // pass skip C, hence ABC both times. Removing C takes effect at once, hence AB. The second
    // pass shows the list that is left.
    for (const TCase& c : {TCase{1, "ABC", "AC"}, TCase{0, "ABC", "BC"}, TCase{2, "AB", "AB"}}) {
        TProbeItem item = Loose();
        std::string calls;
        TNamed n[3] = {{&calls, 'A'}, {&calls, 'B'}, {&calls, 'C'}};
        for (auto& o : n)
            item.SubscribeStatusChangeEvent(MethodDelegate<&TNamed::Status>(&o));
        // Item is needed by B alone, since the others have no victim and never touch it.
        n[1].Item = &item;
        n[1].Victim = &n[c.Victim];
        item.SetOnline(true);
        EXPECT_EQ(calls, c.FirstPass) << c.Victim;
        calls.clear();
        item.SetOnline(false);
        EXPECT_EQ(calls, c.SecondPass) << c.Victim;
    }
}

// Each list reports under its own text, so a failed removal shows which event was meant.
TEST_F(DataItemTest, UnsubscribeOfAnAbsentDelegateRaisesItsListsText)
{
    TProbeItem item = Loose();
    TObserver o;
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { item.UnsubscribeBeginChangesEvent(MethodDelegate<&TObserver::Begin>(&o)); }),
              "Unsubscribe DataItem Begin Changes Event Overflow");
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { item.UnsubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(&o)); }),
              "Unsubscribe DataItem Status Change Event Overflow");
    // Twice subscribed, once removed: the other entry still fires.
    item.SubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(&o));
    item.SubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(&o));
    item.UnsubscribeStatusChangeEvent(MethodDelegate<&TObserver::Status>(&o));
    // One of two equal entries is left, so the result is s3 and not s3s3.
    item.SetOnline(true);
    EXPECT_EQ(o.Seen, "s3");
}

TEST_F(DataItemTest, ErrorWhileStartingStopsOnceAndDeactivateDoesNotStopAgain)
{
    TProbeItem item = Loose(true);
    item.Ready = false;
    // The usage runs Open and Start at once. With Ready false the start stays unfinished, which is
    // the state the error below has to end.
    item.AddUsage(); // private: activates itself
    EXPECT_EQ(item.Log, "OS");
    EXPECT_TRUE(item.Starting());
    // An error during the start calls Stop and ends the starting state. The later release
    // therefore adds just C for Close; a second T would mean that Stop ran twice.
    item.SetGeneralError("broken");
    EXPECT_EQ(item.Log, "OST");
    EXPECT_FALSE(item.Starting());
    item.ReleaseUsage();
    EXPECT_EQ(item.Log, "OSTC");
    EXPECT_EQ(item.Status(), S::Inactive);

    // Must be set before Sub, because the item starts inside the subscribe call.
    Feed->Unsupported[5] = true;
    TProbeItem* refused = Sub("CBA");
    EXPECT_EQ(refused->Status(), S::Error);
    EXPECT_EQ(refused->ErrorText(), "Source not supported");
}

TEST_F(DataItemTest, SharedForEqualDefinitionsPrivateAlwaysNewAndCopiedFromASynchronisedShare)
{
    // The second request finds an equal definition and raises the usage count of the same item, so
    // the feed sees one request for two users.
    TProbeItem* a = Sub("BHP");
    TProbeItem* b = Sub("BHP");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UsageCount(), 2);
    ASSERT_EQ(Feed->Subscriptions.size(), 1u);
    EXPECT_FALSE(Feed->Subscriptions[0].QueryOnly);

    // Nothing can be copied while the share is unsynchronised, so this private item makes its own
    // request, marked as query only.
    TProbeItem* p1 = Sub("BHP", true);
    EXPECT_NE(p1, a);
    EXPECT_FALSE(p1->Copied); // the share is not synchronised yet
    EXPECT_TRUE(Feed->Subscriptions.back().QueryOnly);

    // The message waits in the feed until Exercise delivers it; the share is synchronised after
    // that and can serve as a source for copies.
    Feed->Send(a->Id(), std::make_unique<TDataMessage_SuccessFail>(NowDateTime()));
    Mgr.Exercise(NowDateTime());
    ASSERT_EQ(a->Status(), S::Synchronised);
    const auto before = Feed->Subscriptions.size();
    TProbeItem* p2 = Sub("BHP", true);
    EXPECT_TRUE(p2->Copied);
    EXPECT_EQ(p2->Status(), S::Synchronised); // at once, without a feed request
    EXPECT_EQ(Feed->Subscriptions.size(), before);

    // The last release of a private item deactivates it at once; of a shared one only asks the manager.
    const auto id = p2->Id();
    // The id was saved beforehand because p2 is freed by this call, and looking it up is the one
    // valid way left to ask about it.
    Mgr.UnsubscribeDataItem(*p2);
    EXPECT_EQ(Mgr.FindItem(id), nullptr);
    // The share has two usages. The first release leaves it synchronised and the second one
    // removes it.
    Mgr.UnsubscribeDataItem(*a);
    EXPECT_EQ(a->Status(), S::Synchronised);
    const auto sharedId = a->Id();
    Mgr.UnsubscribeDataItem(*a);
    EXPECT_EQ(Mgr.FindItem(sharedId), nullptr);
    Mgr.UnsubscribeDataItem(*p1); // freed as the call ends
    TProbeItem unlisted = Loose(true);
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { Mgr.UnsubscribeDataItem(unlisted); }),
              "DecDataItemSubscribeCount could not find DataItem");
}

TEST_F(DataItemTest, NonReferencableSharedRequestAndUnknownChannelAreRefused)
{
    // The definition uses the security channel, which Factory accepts, so the refusal comes from
    // the false passed to the base and not from a missing item class.
    struct TLocal : TDataDefinition {
        TLocal() : TDataDefinition(dcSecurity, false) {}
        TDataDefinitionPtr Clone() const override { return std::make_unique<TLocal>(); }
        int Compare(const TDataDefinition&) const override { return 0; }
    };
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { Mgr.SubscribeDataItem(std::make_unique<TLocal>(), false); }),
              "Cannot subscribe to NonReferencable DataDefinition");
    // Here it is the other way round: the definition may be shared, but Factory returns null for
    // its channel.
    EXPECT_EQ(thrownText<EUlmarConnectionException>(
                  [&] { Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(5), false); }),
              "No DataItem class for DataChannel \"Source Info\"");
}

TEST_F(DataItemTest, ActivationLimitQueuesWithAWarningAndKeepAliveReusesTheItem)
{
    // With a limit of 1 the first item takes the slot. The second is created and returned but
    // stays inactive in the queue, with one warning logged.
    Mgr.SetChannelLimit(dcSecurity, 1);
    TProbeItem* a = Sub("A1");
    TProbeItem* b = Sub("B1");
    EXPECT_TRUE(a->Active());
    EXPECT_FALSE(b->Active());
    EXPECT_EQ(Mgr.QueuedCount(dcSecurity), 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "DataItem WantActivation Queued.  Channel: \"Security\" Limit: 1");
    Mgr.UnsubscribeDataItem(*a); // someone waits: no keep-alive, the next one starts
    EXPECT_TRUE(b->Active());
    EXPECT_EQ(Mgr.QueuedCount(dcSecurity), 0);

    Mgr.SetChannelLimit(dcSecurity, 0);
    // No one is waiting this time, so the released item stays active for 1.0 in the manager's time
    // unit instead of being freed.
    Mgr.SetChannelKeepActive(dcSecurity, 1.0);
    Feed->Send(b->Id(), std::make_unique<TDataMessage_SuccessFail>(NowDateTime()));
    Mgr.Exercise(NowDateTime());
    Mgr.UnsubscribeDataItem(*b);
    EXPECT_TRUE(b->Active());
    EXPECT_TRUE(b->KeepActive());
    EXPECT_EQ(Sub("B1"), b); // resumed
    EXPECT_FALSE(b->KeepActive());
    const auto id = b->Id();
    Mgr.UnsubscribeDataItem(*b);
    // The pass takes its time as an argument, so a time 2 units ahead runs out the keep-alive of
    // 1.0 without waiting.
    Mgr.Exercise(NowDateTime() + 2); // past the keep-alive
    EXPECT_EQ(Mgr.FindItem(id), nullptr);
}

TEST_F(DataItemTest, PumpDeliversOnlyCurrentSubscriptionsAndOneBadMessageFailsAlone)
{
    TProbeItem* a = Sub("A2");
    TProbeItem* b = Sub("B2");
    // The message names the right item but a subscription number that is not its current one. The
    // pass drops it and the item stays Offline, as it was after its start.
    auto stale = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
    stale->DataItemId = a->Id();
    stale->FeedSubscriptionNr = 99;
    Feed->AddDataMessage(std::move(stale));
    Mgr.Exercise(NowDateTime());
    EXPECT_EQ(a->Status(), S::Offline);

    // No subscription number is set here; DeliverRegardless gets the message past that check.
    auto regardless = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
    regardless->DataItemId = a->Id();
    regardless->DeliverRegardless = true;
    Feed->AddDataMessage(std::move(regardless));
    // A delegate that throws ends its item's message, not the pass.
    struct TThrower {
        void Any(TDataItem*, const TDataMessage*) { throw EUlmarConnectionException("bad"); }
    } thrower;
    // The queue now holds a message for a, one for b that will throw, and another for a. The last
    // one arriving shows that the pass went on after the failure.
    b->SubscribeAnyChangeEvent(MethodDelegate<&TThrower::Any>(&thrower));
    Feed->Send(b->Id(), std::make_unique<TDataMessage_SuccessFail>(NowDateTime()));
    auto online = std::make_unique<TDataMessage_OnlineState>(0, "", false, a->Id(), NowDateTime());
    Feed->Send(a->Id(), std::move(online));
    Mgr.Exercise(NowDateTime());
    EXPECT_EQ(a->Status(), S::Offline); // synchronised, then the online-state message took it offline
    // The probe sets the status before the delegate gets to throw, and the failure does not undo
    // it. A depth of zero shows that the bracket was closed while the exception passed through.
    EXPECT_EQ(b->Status(), S::Synchronised);
    EXPECT_EQ(b->ChangeDepth(), 0);
    bool logged = false;
    for (const auto& l : Lines())
        logged |= l.find("bad") != std::string::npos;
    EXPECT_TRUE(logged);
}

// No pass needed: what is let go outside one is freed as the call ends, and
// what is let go inside an item's own call chain (here its status handler,
// during a pass) only once the outermost call has ended.
TEST_F(DataItemTest, ItemsLetGoAreFreedAsTheOutermostCallEndsWithoutAPass)
{
    // Later counts are compared with this baseline rather than with zero.
    const int before = g_liveProbes;
    for (const bool isPrivate : {false, true}) {
        TProbeItem* item = Sub("F1", isPrivate);
        EXPECT_EQ(g_liveProbes, before + 1);
        Mgr.UnsubscribeDataItem(*item);
        EXPECT_EQ(g_liveProbes, before) << isPrivate;
        EXPECT_EQ(Mgr.DeactivatedCount(), 0);
    }

    // Releases the item from its own status handler. The check for Error matters because the
    // release itself takes the item to Inactive, and that change must not release it again. A
    // LiveInHandler of -1 would mean that the handler never got that far.
    struct TLetGoOnError {
        TDataMgr* Mgr = nullptr;
        int LiveInHandler = -1;
        void Status(TDataItem* item)
        {
            if (item->Status() != S::Error)
                return;
            Mgr->UnsubscribeDataItem(*item);
            LiveInHandler = g_liveProbes;
        }
    } handler{&Mgr};
    TProbeItem* item = Sub("F2");
    // Attached after Sub, so the status changes of the start itself are not seen.
    item->SubscribeStatusChangeEvent(MethodDelegate<&TLetGoOnError::Status>(&handler));
    auto failed = std::make_unique<TDataMessage_SuccessFail>(NowDateTime());
    failed->SetError("refused");
    Feed->Send(item->Id(), std::move(failed));
    Mgr.Exercise(NowDateTime());
    EXPECT_EQ(handler.LiveInHandler, before + 1); // still there for the rest of its message
    EXPECT_EQ(g_liveProbes, before);
    EXPECT_EQ(Mgr.DeactivatedCount(), 0);
}

// What a long run (a fuzzer's) leaves in the test's feed stays bounded.
TEST_F(DataItemTest, TheScriptedFeedKeepsItsLatestCallsOnly)
{
    // Each symbol is new, so each round makes one feed request and cancels it again. 5000 rounds
    // push both records past their bound, which is checked as up to twice kKept.
    for (int i = 0; i < 5000; ++i)
        Mgr.UnsubscribeDataItem(*Sub("L" + std::to_string(i)));
    EXPECT_GE(Feed->Subscriptions.size(), TScriptedFeed::kKept);
    EXPECT_LE(Feed->Subscriptions.size(), 2 * TScriptedFeed::kKept);
    EXPECT_LE(Feed->Unsubscribed.size(), 2 * TScriptedFeed::kKept);
    // Trimming has to drop the oldest entries: the newest request and the newest cancellation must
    // still belong to the same last item.
    EXPECT_EQ(Feed->Subscriptions.back().ItemId, Feed->Unsubscribed.back());
    EXPECT_TRUE(Feed->Live.empty());
}

TEST_F(DataItemTest, SortedListFindsAndInsertsByIdAndFeedUpdateBracketsNest)
{
    TInterfacedDataItemList list;
    int index = -1;
    // A failed Find still sets the index, to the place where the id would go; in an empty list
    // that is 0.
    EXPECT_FALSE(list.Find(7, index));
    EXPECT_EQ(index, 0);
    TProbeItem x = Loose(), y = Loose(), z = Loose();
    // Added in another order than they were created, so the ascending ids come from the list's own
    // sorting. Adding the same item twice asserts.
    list.Add(&z);
    list.Add(&x);
    list.Add(&y);
    EXPECT_TRUE(list[0]->Id() < list[1]->Id() && list[1]->Id() < list[2]->Id());
    EXPECT_THROW(list.Add(&x), EAssertionFailed);

    // Update brackets count their depth: the feed is held from the first begin to the last end,
    // and an end without a begin asserts.
    Mgr.BeginUpdate();
    Mgr.BeginUpdate();
    EXPECT_TRUE(Feed->Held());
    Mgr.EndUpdate();
    EXPECT_TRUE(Feed->Held());
    Mgr.EndUpdate();
    EXPECT_FALSE(Feed->Held());
    EXPECT_THROW(Mgr.EndUpdate(), EAssertionFailed);
}

} // namespace
} // namespace ulmar::test
