// The heartbeat: the health it takes over from its source, the time-out, its
// own periodic beat, queries and lost links.
#include "StatusTestSupport.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatQryResp.h"
#include "da/message/CHeartBeatUpd.h"
#include "dom/market/status/Heartbeat.h"
#include "sys/error/WyvException.h"
#include "sys/message/FieldValues.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/TestText.h"

using namespace wyv;
using namespace wyv::test;

namespace {

class Heartbeat : public CStatusBusTest {
protected:
    LSmartPointer<CHeartbeat> make(bool withSource)
    {
        LSmartPointer<CHeartbeat> beat(new CHeartbeat(withSource ? address("FEED.HB.CLI") : LSmartPointer<CAddress>(),
                                                      address("WYVCLI.HB.CLI"), address("CLOSED.NET.ADM"), 10, 10));
        beat->setBroker(broker);
        beat->setTimers(timers);
        made = beat;
        return beat;
    }
    ~Heartbeat() override
    {
        if (made) {
            made->stop();
            made->unregisterBroker();
        }
        pump();
    }
    void beatFromSource(std::optional<bool> health)
    {
        LMessagePtr<CHeartBeatUpd> beat(CHeartBeatUpd::createFromAddressText("FEED.HB.CLI", 1));
        if (health)
            beat->setHealthIndicator(*health);
        broker.publish(beat);
        pump();
    }
    static std::vector<int> healthOf(const LSmartPointer<CRecorder>& who)
    {
        std::vector<int> values;
        for (const auto& event : who->events())
            values.push_back(message_downcast<CHeartBeatUpd>(event)->getHealthIndicator() ? 1 : 0);
        return values;
    }
    void openLink(bool incoming)
    {
        LMessagePtr<CConnectionOpened> opened(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 1));
        opened->setAddressWildcard("*.*.*");
        opened->setIsIncoming(incoming);
        broker.publish(opened);
        pump();
    }
    int subscriptionsToSource() const
    {
        int n = 0;
        for (const auto& sent : links->sent)
            n += sent->getTypeId() == CHeartBeatQryReq::TYPE_ID;
        return n;
    }
    // The last subscription sent to the source.
    LMessagePtr<CWyvMessage> lastSubscriptionToSource() const
    {
        LMessagePtr<CWyvMessage> request;
        for (const auto& sent : links->sent)
            if (sent->getTypeId() == CHeartBeatQryReq::TYPE_ID)
                request = sent;
        return request;
    }
    // A heartbeat with a source, started, and a watcher of what it publishes.
    LSmartPointer<CRecorder> startWatched()
    {
        auto beat = make(true);
        auto watcher = recorder("watcher");
        subscribe(watcher, CHeartBeatQryReq::TYPE_ID, "WYVCLI.HB.CLI");
        beat->registerBroker();
        beat->start();
        pump();
        return watcher;
    }
    LSmartPointer<CHeartbeat> made;
};

TEST_F(Heartbeat, TakesOverTheSourcesHealthAndLosesItWhenBeatsStop)
{
    auto watcher = startWatched();
    EXPECT_EQ(subscriptionsToSource(), 1);
    timers.advance(10); // nothing from the source yet: 0
    beatFromSource(true);
    timers.advance(10); // the last beat 10 s ago: still 1
    timers.advance(1);
    beatFromSource(std::nullopt); // no indicator: a sign of life all the same
    timers.advance(9);            // 1
    timers.advance(10);           // 19 s without a beat: 0
    timers.advance(10);           // 0
    beatFromSource(true);
    timers.advance(10); // 1
    pump();
    EXPECT_EQ(healthOf(watcher), (std::vector<int>{0, 1, 1, 0, 0, 1}));
    const std::string log = capture.settle();
    EXPECT_NE(log.find("FEED.HB.CLI missing heart beat indicator"), std::string::npos);
    // Each change once, the silent source's as much as its return.
    EXPECT_EQ(occurrences(log, "FEED.HB.CLI health changed: "), 3u) << log;
    const size_t offline = log.find("FEED.HB.CLI health changed: offline");
    EXPECT_LT(log.find("FEED.HB.CLI health changed: online"), offline) << log;
    EXPECT_LT(offline, log.rfind("FEED.HB.CLI health changed: online")) << log;
}

TEST_F(Heartbeat, WithoutASourceItIsAlwaysHealthyAndRefusesBeats)
{
    auto beat = make(false);
    beat->registerBroker();
    pump();
    EXPECT_TRUE(beat->health());
    LMessagePtr<CHeartBeatUpd> stray(CHeartBeatUpd::createFromAddressText("FEED.HB.CLI", 1));
    EXPECT_EQ(thrownText<CWyvException>([&] { beat->receiveHeartBeatUpd(stray); }),
              "CHeartbeat::heartBeatHandler - unexpected heartbeat message");
    beat->start();
    EXPECT_EQ(thrownText<CWyvException>([&] { beat->start(); }), "CHeartbeat::start - already running");
    EXPECT_EQ(beat->dump(),
              "Heartbeat status - ReceivingFrom: HealthIndicator:1 PublishingOn:WYVCLI.HB.CLI "
              "ExpectMessages:0 TimeOfLastIncoming:1700000000 TimeoutIncoming:10 TimeoutOutgoing:10 "
              "Running:1");
}

TEST_F(Heartbeat, AQueryIsAnsweredWithTheCurrentHealthBeforeStart)
{
    auto beat = make(true);
    beat->registerBroker();
    pump();
    auto who = recorder("client");
    LMessagePtr<CWyvMessage> query(CHeartBeatQryReq::createFromAddressText("WYVCLI.HB.CLI", 0));
    broker.sendQueryRequest(query, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    auto answer = message_downcast<CHeartBeatQryResp>(who->responses()[0]);
    EXPECT_EQ(answer->getResultCode(), 1);
    EXPECT_FALSE(answer->getHealthIndicator());
}

TEST_F(Heartbeat, TheSubscriptionsAnswerSetsTheHealthAndATimeoutSubscribesAgain)
{
    auto beat = make(true);
    beat->registerBroker();
    pump();
    ASSERT_EQ(subscriptionsToSource(), 1);
    const LMessagePtr<CWyvMessage> request = lastSubscriptionToSource();
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 1)));
    EXPECT_TRUE(beat->health());
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 2)));
    pump();
    EXPECT_FALSE(beat->health());
    EXPECT_EQ(subscriptionsToSource(), 2);
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 7)));
    pump();
    EXPECT_EQ(subscriptionsToSource(), 2);
    // No link took it: a period does not ask again (it would fail and say so
    // each time), nor does a local client's link; the next outgoing link does, once.
    beat->heartBeatSend();
    openLink(true);
    EXPECT_EQ(subscriptionsToSource(), 2);
    openLink(false);
    EXPECT_EQ(subscriptionsToSource(), 3);
    openLink(false);
    EXPECT_EQ(subscriptionsToSource(), 3);
    const std::string log = capture.settle();
    EXPECT_EQ(occurrences(log, "Heartbeat subscription failed(FEED.HB.CLI)"), 2u) << log;
}

// The source comes back after a long silence: its subscription's answer is
// a sign of life, so the first period after it keeps the health it gave,
// although no beat has come yet.
TEST_F(Heartbeat, TheAnswerOfASourceThatCameBackCountsAsItsBeat)
{
    auto watcher = startWatched();
    beatFromSource(true);
    timers.advance(10); // 1
    timers.advance(10); // 20 s without a beat: 0
    timers.advance(25); // silent still: 0, 0
    const LMessagePtr<CWyvMessage> request = lastSubscriptionToSource();
    ASSERT_TRUE(request);
    timers.advance(4); // the service back, 4 s before the next period
    made->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 1)));
    timers.advance(1); // 1
    beatFromSource(true);
    timers.advance(10); // 1
    pump();
    EXPECT_EQ(healthOf(watcher), (std::vector<int>{1, 0, 0, 0, 1, 1}));
    const std::string log = capture.settle();
    EXPECT_EQ(occurrences(log, "FEED.HB.CLI health changed: offline"), 1u) << log;
}

// A source that answers only once its owner says so (the session library's
// gateway, once the session is logged in): asked then, first and after a
// lost link, never before, so that nothing fails for want of an answer.
TEST_F(Heartbeat, ASourceFollowedWhenAskedIsSubscribedOnlyThen)
{
    auto beat = make(true);
    beat->followSourceWhenAsked();
    beat->registerBroker();
    beat->start();
    pump();
    timers.advance(10);
    openLink(false);
    EXPECT_EQ(subscriptionsToSource(), 0);
    // It names the session, as every request of it must.
    const uint64_t session = 0x0000002A000003E9;
    beat->followSource(session);
    pump();
    ASSERT_EQ(subscriptionsToSource(), 1);
    TSessionId named;
    ASSERT_TRUE(field::tryGet<TSessionId>(*links->sent.back(), 79, named));
    EXPECT_EQ(named.asNumber(), session);
    beat->followSource();
    pump();
    EXPECT_EQ(subscriptionsToSource(), 1) << "followed already";
    beatFromSource(true);
    EXPECT_TRUE(beat->health());
    closeLink("*", false);
    openLink(false);
    EXPECT_EQ(subscriptionsToSource(), 1);
    beat->followSource();
    pump();
    ASSERT_EQ(subscriptionsToSource(), 2);
    ASSERT_TRUE(field::tryGet<TSessionId>(*links->sent.back(), 79, named));
    EXPECT_EQ(named.asNumber(), session) << "the session it was told";
    EXPECT_EQ(capture.settle().find("Heartbeat subscription failed"), std::string::npos);
}

TEST_F(Heartbeat, AClosedServerLinkOfItsSourceSubscribesAgain)
{
    auto beat = make(true);
    beat->registerBroker();
    pump();
    struct Case {
        const char* wildcard;
        bool incoming;
        bool again;
    };
    const Case cases[] = {{"*", false, true},    {"*.*.*", false, true}, {"CLI", false, true},
                          {"CLIX", false, true}, {"ASX", false, false},  {"*", true, false}};
    for (const Case& c : cases) {
        const int before = subscriptionsToSource();
        closeLink(c.wildcard, c.incoming);
        EXPECT_EQ(subscriptionsToSource() - before, c.again ? 1 : 0) << c.wildcard;
    }
}

TEST_F(Heartbeat, APublishingAddressIsRequired)
{
    EXPECT_EQ(thrownText<CWyvLogicError>([] {
                  CHeartbeat(address("FEED.HB.CLI"), LSmartPointer<CAddress>(), address("CLOSED.NET.ADM"), 10, 10);
              }),
              "Precondition violated on line: 32 file: .\\Heartbeat\\Heartbeat");
}

} // namespace
