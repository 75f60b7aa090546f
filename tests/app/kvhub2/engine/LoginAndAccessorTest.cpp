// The gateway login item over a scripted session feed (the credentials
// dialogue by login result), the accessor base's bracketing and listeners,
// and subscription batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvhub2/items/login/ExtConnectionDataItems.h"
#include "app/kvhub2/engine/SubscriptionBatch.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// Fixture in which callbacks play the host and Status plays the gateway: Login starts an item,
// Status feeds it results, and the counters and Messages record what the item asked for and
// reported. Item holds one login at a time, so a test that calls Login again must first release
// and delete the earlier item.
class LoginItemTest : public ::testing::Test, public TEngineFixture {
protected:
    LoginItemTest()
    {
        auto feed = std::make_unique<TScriptedFeed>(Services, 1);
        // The raw pointer is taken before the move below. The manager then owns the feed, and Api
        // stays as the test's view of its subscription records.
        Api = feed.get();
        Mgr.RegisterFeedSvc(std::move(feed));
    }
    // Starts a login with the given credentials. The callbacks and the feed hook are set before
    // AddUsage, because the item has already subscribed to the feed by the time this returns.
    TWendrixExtConnectionDataItem* Login(const std::string& user, const std::string& password)
    {
        auto d = std::make_unique<TDataDefinition_WendrixExtConnection>();
        d->UserName = user;
        d->Password = password;
        // Owned by the test (deleted by it), outside the data manager.
        Item = new TWendrixExtConnectionDataItem(Services, NowDateTime(), std::move(d), true);
        Item->OnRequireUsernamePassword = [this](TExtConnectionDataItem&, std::string& u, std::uint8_t&,
                                                 std::string& p) {
            ++Asked;
            // Declining leaves the credentials as they were. Accepting writes a password other
            // than the "secret" the tests pass in, so a test can tell the host's answer from the
            // credentials given at the start.
            if (!Answer)
                return false;
            u = "alice";
            p = "right";
            return true;
        };
        Item->OnLoginMessage = [this](TExtConnectionDataItem&, int, const std::string& text, bool) {
            Messages.push_back(text);
        };
        Item->OnUsernamePasswordAccepted = [this](TExtConnectionDataItem&) { ++Accepted; };
        // The item lives outside the manager, so this hook is what leads it to the feeds
        // registered there.
        Item->Hooks.OnGetFeedSvc = [this](std::uint8_t service) { return Mgr.GetFeedSvc(service); };
        Item->AddUsage();
        return Item;
    }
    // Hands a gateway answer straight to the item, without going through the feed or the manager.
    // The tests use state 2 for online and 1 for not yet online; result is the login outcome.
    void Status(int state, int result)
    {
        auto m = std::make_unique<TDataMessage_WendrixExtConnectionStatus>(NowDateTime());
        m->Status = state;
        m->UserAction = result;
        m->SessionId = 42;
        // The number is read from the item at each call, so the message carries the current
        // subscription even after the item has resubscribed.
        m->FeedSubscriptionNr = static_cast<std::int32_t>(Item->FeedSubscriptionNr());
        Item->ProcessDataMessage(*m, NowDateTime());
    }
    ~LoginItemTest() override
    {
        // A test may have released the item itself, so usage is given back only while the item is
        // active. A test that also deleted it sets Item to null, which makes the delete below do
        // nothing.
        if (Item && Item->Active())
            Item->ReleaseUsage();
        delete Item;
    }

    TScriptedFeed* Api = nullptr;
    TWendrixExtConnectionDataItem* Item = nullptr;
    int Asked = 0;
    int Accepted = 0;
    bool Answer = true;
    std::vector<std::string> Messages;
};

// The first request for credentials is met with the given ones: Asked stays 0 and Resubscribes
// becomes 1. The second goes to the host: Asked becomes 1 and Resubscribes 2, now with the host's
// password.
TEST_F(LoginItemTest, GivenCredentialsAreTriedOnceBeforeTheHostIsAsked)
{
    Login("alice", "secret");
    ASSERT_EQ(Api->Subscriptions.size(), 1u);
    EXPECT_EQ(Api->Subscriptions[0].ServiceId, 3);
    Status(1, 1);
    EXPECT_EQ(Asked, 0);
    EXPECT_EQ(Api->Resubscribes, 1);
    Status(1, 1);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Api->Resubscribes, 2);
    EXPECT_EQ(Item->UserName(), "alice");
    EXPECT_EQ(Item->Password(), "right");
    Status(1, 0); // a good result while not online: stored, not connected
    EXPECT_FALSE(Item->IsConnected());
    // The result is the same as before and only the state differs, so it is the online state that
    // connects. Two good results have now arrived, yet acceptance is reported once.
    Status(2, 0);
    EXPECT_TRUE(Item->IsConnected());
    EXPECT_EQ(Accepted, 1);
    EXPECT_EQ(Services.GatewaySessionId(), 42);
    EXPECT_EQ(Item->Status(), S::Synchronised);
    // Giving back the last usage unsubscribes under the item's own id and ends the connection.
    Item->ReleaseUsage();
    EXPECT_EQ(Api->Unsubscribed, std::vector<std::int64_t>{Item->Id()});
    EXPECT_FALSE(Item->IsConnected());
}

// The gateway's statistics and its queue size are stored as they come, and
// copied with the item; neither is an unexpected message.
TEST_F(LoginItemTest, StatisticsAndQueueSizeAreStored)
{
    Login("alice", "secret");
    Status(2, 0);
    ASSERT_TRUE(Item->IsConnected());
    Lines();
    TDataMessage_WendrixExtConnectionStatistics statistics(NowDateTime());
    statistics.EventCount = 7;
    statistics.MessageCount = 9;
    Item->ProcessDataMessage(statistics, NowDateTime());
    TDataMessage_WendrixExtConnectionWyvQueueSize queue(NowDateTime());
    queue.QueueSize = 1234;
    Item->ProcessDataMessage(queue, NowDateTime());
    EXPECT_EQ(Item->EventCount(), 7);
    EXPECT_EQ(Item->MessageCount(), 9);
    EXPECT_EQ(Item->WyvQueueSize(), 1234);
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("unexpected"), std::string::npos) << line;

    auto d = std::make_unique<TDataDefinition_WendrixExtConnection>();
    TWendrixExtConnectionDataItem copy(Services, NowDateTime(), std::move(d), true);
    // The copy is never activated and receives no message, so the values checked below come from
    // AssignValues.
    copy.AssignValues(*Item);
    EXPECT_EQ(copy.WyvQueueSize(), 1234);
    EXPECT_EQ(copy.MessageCount(), 9);
}

// Each case logs in afresh and differs in the result of its second status message. A refused
// result must leave its error text without another login attempt; results 8, 101 and 102 connect
// with no error.
TEST_F(LoginItemTest, LoginResultsEndInTheirErrorsOrConnect)
{
    struct TCase {
        int Result;
        bool Answer;
        // An empty text marks a case that connects. It also skips the resubscription check, which
        // applies to the failing cases.
        std::string Error;
        bool Cancelled;
        bool Connected;
    };
    for (const TCase& k :
         {TCase{2, false, "Login Aborted.  Corrected Username/Password not provided", true, false},
          TCase{5, true, "Connection Failed - Account Disabled", false, false},
          TCase{6, true, "Connection Aborted - Mandatory Upgrade", false, false},
          TCase{7, true, "Connection Terminated - Kicked off as logged on from another machine", false, false},
          TCase{3, true, "Login Aborted.  Proxy Username/Password not provided", false, false},
          TCase{99, true, "Connection Failed - Unknown Service Response", false, false},
          TCase{8, true, "", false, true}, TCase{101, true, "", false, true}, TCase{102, true, "", false, true}}) {
        // The counters belong to the fixture and not to the item, so a new Login does not clear
        // them.
        Asked = 0;
        Answer = k.Answer;
        Messages.clear();
        Login("alice", "secret");
        Status(1, 1); // the given credentials are tried once without asking
        // Taken after the first status, which has itself resubscribed. The feed's count also runs
        // on across the cases, so the check compares with this value and not with zero.
        const int resubscribes = Api->Resubscribes;
        Status(2, k.Result);
        EXPECT_EQ(Item->ErrorText(), k.Error) << k.Result;
        EXPECT_EQ(Item->LoginCancelled(), k.Cancelled) << k.Result;
        EXPECT_EQ(Item->IsConnected(), k.Connected) << k.Result;
        if (!k.Error.empty()) {
            EXPECT_EQ(Api->Resubscribes, resubscribes) << k.Result; // no further login attempt
        }
        if (k.Result == 102) {
            EXPECT_EQ(Messages, std::vector<std::string>{"Login kicked off existing session"});
        }
        // Released and deleted by hand so that the next case can call Login. The null keeps the
        // destructor from deleting the item a second time.
        Item->ReleaseUsage();
        delete Item;
        Item = nullptr;
    }
}

// Registers a second feed for this login and sends one typed message per case. The message type
// decides whether the item logs in again, reports a termination or connects.
TEST_F(LoginItemTest, TheSessionServiceLoginActsOnItsTypedMessages)
{
    auto feed = std::make_unique<TScriptedFeed>(Services, 8);
    TScriptedFeed* session = feed.get();
    Mgr.RegisterFeedSvc(std::move(feed));
    struct TCase {
        std::uint8_t Type;
        bool Retry;  // the host's answer to a proxy authorisation error
        bool Answer; // the host gives credentials
        int Logins;  // resubscriptions that follow
        std::string Error;
        int Terminated;
    };
    for (const TCase& k : {TCase{dmtExtConnectionRequireUsernamePassword, false, true, 1, "", 0},
                           TCase{dmtExtConnectionRequireUsernamePassword, false, false, 0,
                                 "Login Aborted.  Username/Password not provided", 1},
                           TCase{dmtExtConnectionProxyAuthorizationError, true, true, 1, "", 0},
                           TCase{dmtExtConnectionProxyAuthorizationError, false, true, 0,
                                 "Login Aborted - Proxy Aurthorisation Error: denied", 1},
                           TCase{dmtExtConnectionTerminated, false, true, 0, "VoskSess Connection Terminated: bye", 1},
                           TCase{dmtExtConnectionConnected, false, true, 0, "", 0}}) {
        auto d = std::make_unique<TDataDefinition_VoskSessExtConnection>();
        d->UserName = "alice";
        d->Password = "secret";
        d->PromptForUsernamePassword = false;
        d->NotifyTerminated = true;
        // The item is local to one case, so its usage has to be given back at the end of each pass
        // through the loop.
        TVoskSessExtConnectionDataItem item(Services, NowDateTime(), std::move(d), true);
        item.Hooks.OnGetFeedSvc = [this](std::uint8_t service) { return Mgr.GetFeedSvc(service); };
        int terminated = 0, proxyAsked = 0;
        item.OnTerminated = [&](TExtConnectionDataItem&, const std::string&) { ++terminated; };
        // Changes the password alone; the user name and the third argument keep what the item
        // passed in.
        item.OnRequireUsernamePassword = [&](TExtConnectionDataItem&, std::string&, std::uint8_t&, std::string& p) {
            p = "again";
            return k.Answer;
        };
        item.OnRequireProxyUsernamePassword = [&](TExtConnectionDataItem&, std::string& u, std::uint8_t&,
                                                  std::string& p) {
            ++proxyAsked;
            u = "proxy";
            p = "proxy-secret";
            return true;
        };
        item.OnProxyAuthorizationError = [&](TExtConnectionDataItem&, const std::string&, int, bool& retry,
                                             const std::string&) { retry = k.Retry; };
        item.AddUsage();
        ASSERT_NE(session->Of(26), nullptr);
        EXPECT_EQ(session->Of(26)->ItemId, item.Id());
        // The first credentials request is answered with the given ones.
        if (k.Type == dmtExtConnectionRequireUsernamePassword) {
            TDataMessage_ExtConnection_RequireUsernamePassword first(NowDateTime());
            item.ProcessDataMessage(first, NowDateTime());
        }
        // Counted after the first request, so that Logins covers just the resubscription caused by
        // the message under test.
        const int before = session->Resubscribes;
        // The fields are filled alike for all cases, and the type selects the ones used: a proxy
        // error shows MessageText ("denied"), a termination shows Reason ("bye").
        TDataMessage_ExtConnection m(k.Type, NowDateTime());
        m.MessageText = "denied";
        m.Reason = "bye";
        m.Connected = k.Type == dmtExtConnectionConnected;
        m.ConnectionState = 2;
        item.ProcessDataMessage(m, NowDateTime());
        EXPECT_EQ(session->Resubscribes - before, k.Logins) << int(k.Type);
        EXPECT_EQ(item.ErrorText(), k.Error) << int(k.Type);
        EXPECT_EQ(terminated, k.Terminated) << int(k.Type);
        EXPECT_EQ(item.IsConnected(), k.Type == dmtExtConnectionConnected);
        // When the host allows a retry, it is asked once for the proxy credentials.
        if (k.Retry) {
            EXPECT_EQ(proxyAsked, 1);
        }
        item.ReleaseUsage();
    }
    // One unsubscription from the ReleaseUsage of each of the six cases.
    EXPECT_EQ(session->Unsubscribed.size(), 6u);
}

// ---- accessor ----

class TProbeAccessor : public TAccessor {
public:
    using TAccessor::TAccessor;
    // Completion is a plain flag and setting it tells nobody. A test must call NotifyRefreshed
    // afterwards for a listener to look again.
    bool IsComplete() const override { return Complete; }
    void Start(double now) override { Started = now; }
    bool Complete = false;
    double Started = 0;
};

// Three listeners that log different words, so that both the order of the calls and a removal can
// be read from Events.
struct TAccessorLog {
    std::vector<std::string> Events;
    void Refreshed(TAccessor*) { Events.push_back("refreshed"); }
    void Other(TAccessor*) { Events.push_back("other"); }
    void Third(TAccessor*) { Events.push_back("third"); }
};

class AccessorTest : public ::testing::Test, public TEngineFixture {
protected:
    TProbeAccessor A{Services, Mgr};
    std::vector<std::string> Events;
    void Hook(TAccessor& a)
    {
        a.OnBeginChanges = [this](TAccessor&) { Events.push_back("begin"); };
        a.OnEndChanges = [this](TAccessor&) { Events.push_back("end"); };
        a.OnStateChange = [this](TAccessor&) { Events.push_back("state"); };
    }
};

// The begin event waits for the first change inside the brackets, and the end event for the
// outermost EndUpdate. The second Changing therefore adds nothing, and a bracket without a change
// stays silent.
TEST_F(AccessorTest, ChangesInNestedBracketsGiveOneBeginAndOneEnd)
{
    Hook(A);
    A.BeginUpdate();
    A.BeginUpdate();
    A.Changing();
    A.EndUpdate();
    A.Changing();
    EXPECT_EQ(Events, std::vector<std::string>{"begin"});
    A.EndUpdate();
    EXPECT_EQ(Events, (std::vector<std::string>{"begin", "end"}));
    Events.clear();
    {
        TAccessorUpdate update(A);
    }
    EXPECT_TRUE(Events.empty()); // nothing changed
    // Inactive raises no event even outside a bracket, whereas the two states set below raise one
    // each.
    A.SetState(S::Inactive);
    EXPECT_TRUE(Events.empty());
    {
        TAccessorUpdate update(A);
        A.SetState(S::Offline);
        A.SetState(S::Error);
        EXPECT_TRUE(A.IsInError());
    }
    EXPECT_EQ(Events, (std::vector<std::string>{"begin", "state", "state", "end"}));
    // The surplus EndUpdate passes without an exception; the imbalance shows at the next
    // BeginUpdate.
    A.EndUpdate(); // one end too many: the next begin fails
    EXPECT_THROW(A.BeginUpdate(), EAssertionFailed);
}

TEST_F(AccessorTest, ListenersAreCalledLastFirstAndRemovedByMovingTheLast)
{
    TAccessorLog log;
    A.SubscribeRefreshedEvent(MethodDelegate<&TAccessorLog::Refreshed>(&log));
    A.SubscribeRefreshedEvent(MethodDelegate<&TAccessorLog::Other>(&log));
    A.SubscribeRefreshedEvent(MethodDelegate<&TAccessorLog::Third>(&log));
    A.UnsubscribeRefreshedEvent(MethodDelegate<&TAccessorLog::Other>(&log));
    A.NotifyRefreshed();
    // The third took the second's place: called first from the end it is second now.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"third", "refreshed"}));
    try {
        // The listener is already gone, so a second removal finds no match and throws. The two
        // others stay subscribed.
        A.UnsubscribeRefreshedEvent(MethodDelegate<&TAccessorLog::Other>(&log));
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "Unsubscribe Refreshed Change Event Overflow");
    }
    EXPECT_TRUE(A.HasRefreshedListeners());
}

// The batch waits for two things, a status item and an accessor. Bringing the item online is not
// enough; the batch completes when the accessor is complete as well and says so with a refresh.
TEST_F(AccessorTest, ABatchCompletesOnceItsItemsAndAccessorsAreDoneAndGivesThemBack)
{
    auto batch = std::make_unique<TSubscriptionBatch>(Mgr);
    batch->AddDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(5));
    auto accessor = std::make_unique<TProbeAccessor>(Services, Mgr);
    // The batch takes ownership of the accessor in the next line. This pointer stays usable until
    // the batch is reset.
    TProbeAccessor* probe = accessor.get();
    batch->AddAccessor(std::move(accessor));
    int completions = 0;
    batch->OnComplete = [&](TSubscriptionBatch&) { ++completions; };
    batch->Activate(123.5);
    EXPECT_DOUBLE_EQ(probe->Started, 123.5);
    EXPECT_FALSE(batch->Complete());
    TDataItem* status = batch->DataItem(0);
    ASSERT_NE(status, nullptr);
    SendState(status->Id(), OnlineState());
    Pass();
    EXPECT_FALSE(batch->Complete()); // the accessor is still outstanding
    probe->Complete = true;
    probe->NotifyRefreshed();
    EXPECT_TRUE(batch->Complete());
    // A refresh after completion must not report completion again, so the count stays at 1.
    probe->NotifyRefreshed();
    EXPECT_EQ(completions, 1);
    batch.reset();                               // gives the item back and frees the accessor
    EXPECT_EQ(Mgr.ActiveCount(dcSourceInfo), 1); // the status item is one the manager keeps
}

} // namespace
} // namespace ulmar::test
