// The market online status: its answers and publications, the state machine,
// the source search over (source, priority) pairs and lost links.
#include "StatusTestSupport.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/MarketOnlineStatus.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Fixture that builds statuses wired to the test broker and the manual timers. It holds each one
// in made, so that its destructor can unregister it while the broker, the link double and the
// timers of the base class still exist.
class Status : public CStatusBusTest {
protected:
    LSmartPointer<CMarketOnlineStatus> make(const char* name = "WYVCLI.MKTST.ASX",
                                            const char* primary = "FEED.MKTST.ASX",
                                            const char* alternative = "HUB.MKTST.ASX")
    {
        // The last argument, 15, is the delay in seconds before a connected status searches again.
        // The test of the second priority sees it as dueIn() == 15.
        LSmartPointer<CMarketOnlineStatus> status(
            new CMarketOnlineStatus(address(primary), address("WYVCLI.HB.CLI"), 15));
        status->setBroker(broker);
        status->setTimers(timers);
        status->setName(name);
        // A null alternative leaves the primary as the only source, so each step of the search
        // then raises the priority.
        if (alternative)
            status->addSourceAddress(address(alternative));
        made.push_back(status);
        return status;
    }
    ~Status() override
    {
        // Base members outlive this body, so unregistering here, followed by a pump, lets the
        // broker finish what is queued before the statuses are released with made.
        for (auto& status : made)
            status->unregisterBroker();
        pump();
    }
    std::vector<LSmartPointer<CMarketOnlineStatus>> made;
};

TEST_F(Status, ANewStatusAnswersDisconnectedAndClosed)
{
    auto status = make();
    // Set before registration, because registering sends the first subscription. That request is
    // still logged in asked but gets no answer, so the values checked below are the ones a status
    // has from its construction.
    silent = true;
    status->registerBroker();
    pump();
    auto answer = ask("WYVCLI.MKTST.ASX");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getResultCode(), 1);
    EXPECT_EQ(answer->getMarketOnline(), DISCONNECTED);
    EXPECT_TRUE(answer->getMarketClosed());
    EXPECT_EQ(answer->getMarketStatus(), 0);
    EXPECT_EQ(status->dump(), "MarketOnlineStatus: MarketStatus: 0 MarketClosed: 1 OnlineStatus: DISCONNECTED");
    // One entry only: the client's query was answered by the status itself and did not travel on
    // to the upstream.
    EXPECT_EQ(asked, std::vector<std::string>{"FEED.MKTST.ASX 1 subs"});
}

TEST_F(Status, FollowsThePrimaryAndPublishesEachChangeToSubscribers)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // The watcher subscribes after the first ONLINE has been taken over, so its events hold only
    // the two later pushes.
    auto watcher = watch("WYVCLI.MKTST.ASX");
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    EXPECT_EQ(status->connectedPriority(), 1);
    EXPECT_EQ(asked, std::vector<std::string>{"FEED.MKTST.ASX 1 subs"}); // ideal: no more searching
    auto answer = ask("WYVCLI.MKTST.ASX");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getMarketOnline(), ONLINE);
    // 16, the open market and the time zone are the fixed values that answerUpstream puts in each
    // successful answer; the status passes them on unchanged.
    EXPECT_EQ(answer->getMarketStatus(), 16);
    EXPECT_FALSE(answer->getMarketClosed());
    EXPECT_STREQ(answer->getMarketTimeZoneId(), "Australia/Sydney");

    push("FEED.MKTST.ASX", RECOVERY);
    push("FEED.MKTST.ASX", ONLINE);
    EXPECT_EQ(statesOf(watcher), (std::vector<int>{RECOVERY, ONLINE}));
}

TEST_F(Status, APrimaryGoingOfflineSwitchesToAnOnlineHub)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    upstream[{"HUB.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    auto watcher = watch("WYVCLI.MKTST.ASX");
    // The table changes along with the push, so a new query of the primary would also find OFFLINE
    // and could not win against the hub.
    upstream[{"FEED.MKTST.ASX", 1}] = OFFLINE;
    push("FEED.MKTST.ASX", OFFLINE);
    // OFFLINE starts a query of the hub, which is better: unsubscribe, subscribe there.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"FEED.MKTST.ASX 1 subs", "HUB.MKTST.ASX 1 req", "HUB.MKTST.ASX 1 subs"}));
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    // The switch itself is visible to subscribers: the pushed OFFLINE, then DISCONNECTED on
    // leaving the primary, then the hub's ONLINE.
    EXPECT_EQ(statesOf(watcher), (std::vector<int>{OFFLINE, DISCONNECTED, ONLINE}));
    // Updates from the old source no longer reach it.
    push("FEED.MKTST.ASX", RECOVERY);
    EXPECT_EQ(status->onlineStatus(), ONLINE);
}

TEST_F(Status, NotFoundWaitsTheUnconnectedDelayAndRestartsAtThePrimary)
{
    // The table is empty, so the first subscription is answered with NOTFOUND and the status
    // schedules its next attempt 11 seconds ahead.
    auto status = make();
    status->registerBroker();
    pump();
    EXPECT_EQ(status->onlineStatus(), DISCONNECTED);
    EXPECT_EQ(timers.dueIn(), 11);
    // The source becomes available during the wait. Nothing tells the status so: after 10 seconds
    // there is still one request, and the eleventh second fires the timer that sends the second.
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    timers.advance(10);
    pump();
    EXPECT_EQ(asked.size(), 1u);
    timers.advance(1);
    pump();
    // The restart flag keeps the position: the primary again, priority 1.
    EXPECT_EQ(asked, (std::vector<std::string>{"FEED.MKTST.ASX 1 subs", "FEED.MKTST.ASX 1 subs"}));
    EXPECT_EQ(status->onlineStatus(), ONLINE);
}

TEST_F(Status, ConnectedOverTheSecondPriorityItWaitsAndThenTriesThePreferredOneAgain)
{
    // Both sources time out at priority 1, so the search walks (primary, 1), (hub, 1), (primary,
    // 2) and settles on the third pair.
    upstream[{"FEED.MKTST.ASX", 1}] = TIMED_OUT;
    upstream[{"HUB.MKTST.ASX", 1}] = TIMED_OUT;
    upstream[{"FEED.MKTST.ASX", 2}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // A timed-out subscription tries the next pair at once.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"FEED.MKTST.ASX 1 subs", "HUB.MKTST.ASX 1 subs", "FEED.MKTST.ASX 2 subs"}));
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    EXPECT_EQ(status->connectedPriority(), 2);
    // Reaching the established priority completes the cycle: the connected delay.
    EXPECT_EQ(timers.dueIn(), 15);
    // Priority 1 answers from now on, but the status learns of it only when the 15 second timer
    // fires. It first probes with a plain request and subscribes only after the answer has proved
    // worth switching to.
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    timers.advance(15);
    pump();
    // The same state over priority 1 switches there; ideal, the search stops.
    EXPECT_EQ(std::vector<std::string>(asked.begin() + 3, asked.end()),
              (std::vector<std::string>{"FEED.MKTST.ASX 1 req", "FEED.MKTST.ASX 1 subs"}));
    EXPECT_EQ(status->connectedPriority(), 1);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(Status, SameStateOverAPreferredConnectionSwitchesAWorseOneDoesNot)
{
    // Neither state is ONLINE, so the status keeps looking after its first answer. The hub is
    // probed with a plain request, and its OFFLINE beats RECOVERY, so a subscription there
    // follows.
    upstream[{"FEED.MKTST.ASX", 1}] = RECOVERY;
    upstream[{"HUB.MKTST.ASX", 1}] = OFFLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // RECOVERY is not ideal; OFFLINE from the hub ranks better (smaller) and switches.
    EXPECT_EQ(asked[0], "FEED.MKTST.ASX 1 subs");
    // Just the first three requests are compared, by position; whatever the search asks later does
    // not matter here.
    EXPECT_EQ(asked[1], "HUB.MKTST.ASX 1 req");
    EXPECT_EQ(asked[2], "HUB.MKTST.ASX 1 subs");
    EXPECT_EQ(status->onlineStatus(), OFFLINE);
}

TEST_F(Status, ComparesStatesWithOnlineBestThenSmallerValues)
{
    // The status is not registered, so the events passed in by hand are what moves it. The result
    // is 1 when the given state is better than the current one, 0 when it is equal and -1 when it
    // is worse.
    auto status = make();
    // DISCONNECTED after construction.
    EXPECT_EQ(status->compareOnlineState(ONLINE), 1);
    EXPECT_EQ(status->compareOnlineState(OFFLINE), 1);
    EXPECT_EQ(status->compareOnlineState(DISCONNECTED), 0);
    status->processEvent(CMarketOnlineStatus::EVENT_RECOVERY);
    EXPECT_EQ(status->compareOnlineState(OFFLINE), 1);
    // START_RECOVERY ranks behind RECOVERY, while OFFLINE ranks ahead of it. Once the status is
    // ONLINE, every other state tried here is worse.
    EXPECT_EQ(status->compareOnlineState(START_RECOVERY), -1);
    status->processEvent(CMarketOnlineStatus::EVENT_ONLINE);
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    EXPECT_EQ(status->compareOnlineState(OFFLINE), -1);
    EXPECT_EQ(status->compareOnlineState(ONLINE), 0);
}

TEST_F(Status, TheStateMachineFollowsItsTable)
{
    silent = true; // the searches it starts get no answer
    // Each row feeds its events in order to a new status, which starts DISCONNECTED. With {1, 0},
    // event 1 leads to OFFLINE and event 0 then to ONLINE, or to START_RECOVERY if recovery is
    // required.
    struct Case {
        std::vector<int> events;
        bool recoveryRequired;
        TMarketOnline expected;
    };
    // The last row shows that an unknown event number, 42, leaves the state as it was.
    const Case cases[] = {
        {{1}, false, OFFLINE},          {{1, 0}, false, ONLINE},
        {{1, 0}, true, START_RECOVERY}, {{1, 0, 0, 1, 4}, true, START_RECOVERY}, // leaves only through 2 or 6
        {{1, 0, 2}, true, RECOVERY},    {{0, 5}, false, ONLINE},                 // a late first answer is only logged
        {{5}, false, START_RECOVERY},   {{0, 4}, false, OFFLINE},
        {{2, 4}, false, OFFLINE},       {{2, 3, 0}, false, ONLINE},
        {{6}, false, DISCONNECTED},     {{0, 6}, false, DISCONNECTED},
        {{0, 42}, false, ONLINE},
    };
    int row = 0;
    for (const Case& c : cases) {
        // All statuses stay alive in made until the test ends, so each row gets an address of its
        // own: T0, T1 and so on. The counter has already moved on when the check runs, hence row -
        // 1 in its message.
        auto status = make(("WYVCLI.MKTST.T" + std::to_string(row++)).c_str(), "FEED.MKTST.T", nullptr);
        // Must come before the events, since the flag decides where event 0 leads from OFFLINE.
        status->setRecoveryRequired(c.recoveryRequired);
        for (int event : c.events)
            status->processEvent(event);
        EXPECT_EQ(status->onlineStatus(), c.expected) << "case " << row - 1;
    }
}

TEST_F(Status, DisconnectResetsTheMarketStatusAndSubscribesAgain)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    EXPECT_EQ(status->marketStatus(), 16);
    closeLink("ASX", true); // incoming: a local client
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    closeLink("NSX", false); // another server's namespace
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    // Without this the new subscription would be answered ONLINE from the table within closeLink's
    // own pump, and the DISCONNECTED state could not be observed.
    silent = true;
    closeLink("ASX", false);
    EXPECT_EQ(status->onlineStatus(), DISCONNECTED);
    // The 16 taken from the source is dropped with the link, so a client is not given a market
    // status from a lost connection.
    EXPECT_EQ(status->marketStatus(), 0);
    EXPECT_EQ(asked.back(), "FEED.MKTST.ASX 1 subs");
    // Already DISCONNECTED: a second loss changes nothing and asks nothing.
    const size_t before = asked.size();
    // The event is passed in directly, without a closed link, to test the state machine's own
    // handling of a repeated loss.
    status->processEvent(CMarketOnlineStatus::EVENT_DISCONNECT);
    EXPECT_EQ(asked.size(), before);
}

TEST_F(Status, AWildcardClosedLinkDisconnectsAndAnAbsentDirectionIsIgnored)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // Built by hand because closeLink always sets the direction. With no direction given, even a
    // wildcard that matches everything must leave the status connected.
    LMessagePtr<CConnectionClosed> noDirection(CConnectionClosed::createFromAddressText("CLOSED.NET.ADM", 1));
    noDirection->setAddressWildcard("*");
    broker.publish(noDirection);
    pump();
    EXPECT_EQ(status->onlineStatus(), ONLINE);
    // Changing the table first makes the new subscription visible: had the status ignored the
    // closed link, it would still show ONLINE.
    upstream[{"FEED.MKTST.ASX", 1}] = OFFLINE;
    closeLink("*", false);
    // Re-subscribed at once, and the reconnection shows the server's state.
    EXPECT_EQ(status->onlineStatus(), OFFLINE);
}

TEST_F(Status, OwnEchoIsIgnoredAndAStatusOnlyUpdateWaitsForTheNextEvent)
{
    upstream[{"FEED.MKTST.HST", 1}] = ONLINE;
    // HST's alternative is its own address.
    auto status = make("WYVCLI.MKTST.HST", "FEED.MKTST.HST", "WYVCLI.MKTST.HST");
    status->registerBroker();
    pump();
    auto watcher = watch("WYVCLI.MKTST.HST");
    push("FEED.MKTST.HST", RECOVERY);
    push("FEED.MKTST.HST", ONLINE);
    // Required before events()[0] is read below. That event carries RECOVERY, so if the status
    // accepted its own publication it would leave ONLINE.
    ASSERT_EQ(watcher->events().size(), 2u);
    // Our own publication carries our host name: handing it back changes nothing.
    status->marketOnlineStatusUpd(watcher->events()[0]);
    EXPECT_EQ(status->onlineStatus(), ONLINE);

    // An update with a market status but no online state: the value is stored, yet no event goes
    // out, so the watcher still has two.
    LMessagePtr<CMarketOnlineStatusUpd> only(CMarketOnlineStatusUpd::createFromAddressText("FEED.MKTST.HST", 1));
    only->setMarketStatus(2);
    broker.publish(only);
    pump();
    EXPECT_EQ(watcher->events().size(), 2u);
    EXPECT_EQ(status->marketStatus(), 2);
    // push sets the online state alone, so the 2 found in the third event can only come from the
    // value stored before.
    push("FEED.MKTST.HST", RECOVERY);
    ASSERT_EQ(watcher->events().size(), 3u);
    EXPECT_EQ(message_downcast<CMarketOnlineStatusUpd>(watcher->events()[2])->getMarketStatus(), 2);

    LMessagePtr<CMarketOnlineStatusUpd> bad(CMarketOnlineStatusUpd::createFromAddressText("FEED.MKTST.HST", 1));
    // 9 is not a valid online state. The update is logged and dropped, and the status stays in
    // RECOVERY.
    bad->setMarketOnline(9);
    broker.publish(bad);
    pump();
    EXPECT_EQ(status->onlineStatus(), RECOVERY);
    EXPECT_NE(capture.settle().find("Invalid market state received, ignore"), std::string::npos);
}

TEST_F(Status, TheAnswerCarriesTheMarketClockMovedOnSinceItWasReported)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // The source reported 1000 and 30 seconds have passed on the manual clock, so the answer must
    // say 1030. The status is ideally connected and has no timer pending, so the step only moves
    // the clock.
    timers.advance(30);
    auto answer = ask("WYVCLI.MKTST.ASX");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getMarketTime(), TTime(1030));
}

TEST_F(Status, NothingIsPublishedBeforeTheFirstSubscriber)
{
    upstream[{"FEED.MKTST.ASX", 1}] = ONLINE;
    auto status = make();
    status->registerBroker();
    pump();
    // A new subscriber gets no replay of the ONLINE already reached; its first event is the next
    // change.
    auto late = watch("WYVCLI.MKTST.ASX");
    EXPECT_TRUE(late->events().empty());
    push("FEED.MKTST.ASX", OFFLINE);
    EXPECT_EQ(statesOf(late), std::vector<int>{OFFLINE});
}

TEST_F(Status, NextSourceRaisesThePriorityAfterTheLastSource)
{
    // With a single source each step wraps back to index 0 and raises the priority, from the
    // starting pair (0, 1) to 2, 3 and 4.
    auto one = make("WYVCLI.MKTST.ONE", "FEED.MKTST.ONE", nullptr);
    std::vector<std::pair<uint32_t, int>> walk;
    for (int i = 0; i < 3; ++i) {
        one->nextSource();
        walk.emplace_back(one->candidateIndex(), one->searchPriority());
    }
    EXPECT_EQ(walk, (std::vector<std::pair<uint32_t, int>>{{0, 2}, {0, 3}, {0, 4}}));
    // With two sources the priority rises only on the wrap: (0, 1) goes to (1, 1), then (0, 2),
    // then (1, 2).
    auto two = make("WYVCLI.MKTST.TWO", "FEED.MKTST.TWO", "HUB.MKTST.TWO");
    walk.clear();
    for (int i = 0; i < 3; ++i) {
        two->nextSource();
        walk.emplace_back(two->candidateIndex(), two->searchPriority());
    }
    EXPECT_EQ(walk, (std::vector<std::pair<uint32_t, int>>{{1, 1}, {0, 2}, {1, 2}}));
}

TEST_F(Status, ASecondRequestWhileOneIsOutstandingBreaksThePrecondition)
{
    // Silence keeps the first subscription open. Until it is answered, neither a plain request nor
    // another subscription may be sent, and both calls throw.
    silent = true;
    auto status = make();
    status->registerBroker();
    pump();
    EXPECT_TRUE(status->queryOutstanding());
    EXPECT_THROW(status->requestMarketStatus(), CWyvLogicError);
    EXPECT_THROW(status->subscribeMarketStatus(false), CWyvLogicError);
}

TEST_F(Status, TheSessionVariantStampsItsSessionOnSubscriptions)
{
    silent = true;
    // Session 0 means none, and the subscription must then carry no session field. In the other
    // value the low 32 bits, 0x5678, are the id and the high 32 bits, 0x1234, the instance.
    for (uint64_t session : {uint64_t(0), uint64_t(0x0000123400005678ull)}) {
        LSmartPointer<CMarketOnlineStatus> status(new CApiMarketOnlineStatus(
            address(("FEED.MKTST.S" + std::to_string(session)).c_str()), address("WYVCLI.HB.CLI"), 15, session));
        status->setBroker(broker);
        status->setTimers(timers);
        status->setName("WYVCLI.MKTST.S" + std::to_string(session));
        status->registerBroker();
        made.push_back(status);
        pump();
        LMessagePtr<CWyvMessage> subscription;
        // The sent list keeps growing over both rounds, so the last match is taken: in the second
        // round that is the subscription of the second status.
        for (const auto& sent : links->sent)
            if (sent->getTypeId() == CMarketOnlineStatusQryReq::TYPE_ID)
                subscription = sent;
        ASSERT_TRUE(subscription);
        const auto& sent = static_cast<const CResponseMessage&>(*subscription); // its SessionId reader
        EXPECT_EQ(sent.hasSessionId(), session != 0);
        if (session != 0) {
            EXPECT_EQ(sent.getSessionId().getId(), 0x5678u);
            EXPECT_EQ(sent.getSessionId().getInstance(), 0x1234u);
        }
    }
}

TEST_F(Status, AMalformedSourceOrNameBreaksTheContract)
{
    // Three broken inputs: a null primary source, an address with an empty middle part, and a name
    // without a dot. The first two are refused by the constructor, the last by setName.
    EXPECT_THROW(CMarketOnlineStatus(LSmartPointer<CAddress>(), address("A.B"), 15), CWyvLogicError);
    EXPECT_THROW(CMarketOnlineStatus(address("FEED..ASX"), address("A.B"), 15), CWyvLogicError);
    auto status = make();
    EXPECT_THROW(status->setName("NODOT"), CWyvLogicError);
}

} // namespace
