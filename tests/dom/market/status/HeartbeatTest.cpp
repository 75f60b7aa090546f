// The heartbeat: the health it takes over from its source, the time-out, its
// own periodic beat, queries and lost links.
#include "StatusTestSupport.h"
#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatQryResp.h"
#include "da/message/CHeartBeatUpd.h"
#include "dom/market/status/Heartbeat.h"
#include "sys/error/WyvException.h"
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
    int subscriptionsToSource() const
    {
        int n = 0;
        for (const auto& sent : links->sent)
            n += sent->getTypeId() == CHeartBeatQryReq::TYPE_ID;
        return n;
    }
    LSmartPointer<CHeartbeat> made;
};

TEST_F(Heartbeat, TakesOverTheSourcesHealthAndLosesItWhenBeatsStop)
{
    auto beat = make(true);
    auto watcher = recorder("watcher");
    subscribe(watcher, CHeartBeatQryReq::TYPE_ID, "WYVCLI.HB.CLI");
    beat->registerBroker();
    beat->start();
    pump();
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
    LMessagePtr<CWyvMessage> request;
    for (const auto& sent : links->sent)
        if (sent->getTypeId() == CHeartBeatQryReq::TYPE_ID)
            request = sent;
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 1)));
    EXPECT_TRUE(beat->health());
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 2)));
    pump();
    EXPECT_FALSE(beat->health());
    EXPECT_EQ(subscriptionsToSource(), 2);
    beat->receiveHeartBeatQryResp(LMessagePtr<CWyvMessage>(CHeartBeatQryResp::createResponseTo(request, 7)));
    pump();
    EXPECT_EQ(subscriptionsToSource(), 2);
    // No link took it: the next period subscribes again.
    beat->heartBeatSend();
    pump();
    EXPECT_EQ(subscriptionsToSource(), 3);
    beat->heartBeatSend();
    pump();
    EXPECT_EQ(subscriptionsToSource(), 3);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("Heartbeat subscription failed(FEED.HB.CLI)"), std::string::npos) << log;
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
