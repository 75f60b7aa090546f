// The computing mode of the market movers: rankings, publications of the top
// 20's changes, answers from the ranking and the clearing on recovery.
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CVolumeMarketMoversQryReq.h"
#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/marketcache/MarketMovers.h"
#include "tests/dom/market/status/ManualTimers.h"
#include "tests/bus/broker/BusTestSupport.h"

#include <string>
#include <thread>

using namespace wyv;
using namespace wyv::test;

namespace {

// Drives a CMarketMovers that ranks by itself, over a test broker and a clock the test moves by
// hand. Tests pass updateMover the new and the previous state of one security and read the order
// back at once through ranked. What subscribers see is checked separately: publish lets the period
// of 5 run out and pumps the broker, and lastPublication reads the newest update from the watcher.
// make has to come first in a test, because it creates the object and subscribes the watcher.
class Ranking : public CBusTest {
protected:
    Ranking() { mainMessageSetInstance(); }
    ~Ranking() override
    {
        // The pointer stays null until make has run.
        if (movers)
            movers->unregisterBroker();
        pump();
    }
    void make(uint8_t kind, bool publishVolumes = false)
    {
        // The object gets a plain pointer to the fixture's timers, with the same period of 5 that
        // publish advances by.
        movers = new CMarketMovers(kind, address("TOP.MKTMVR.ASX"), {"x"}, 5, publishVolumes, &timers);
        movers->setBroker(broker);
        movers->registerBroker();
        movers->configure(LMessagePtr<CWyvMessage>());
        // The subscription names the query's type and the object's own address. It is pumped
        // through before a test's first publication, which the watcher would otherwise miss.
        subscribe(watcher, CVolumeMarketMoversQryReq::TYPE_ID, "TOP.MKTMVR.ASX");
        pump();
    }
    // Percent and current value default to 0, so a test names only the values its kind of ranking
    // reads.
    static CMarketMoverData entry(const char* at, int64_t volume, double percent = 0, int64_t current = 0)
    {
        CMarketMoverData d;
        d.securityAddress = at;
        d.volume = volume;
        d.percentChange = percent;
        d.currentValue = current;
        return d;
    }
    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const auto& d : movers->ranked(20))
            names.push_back(d.securityAddress);
        return names;
    }
    // The actions of the last publication as "action@position address".
    std::vector<std::string> lastPublication()
    {
        std::vector<std::string> out;
        if (watcher->events().empty())
            return out;
        // Only the newest update is read, so a test that checks two publications calls this after
        // each.
        auto update = message_downcast<CVolumeMarketMoversUpd>(watcher->events().back());
        auto list = update->getVolumeMarketMoversUpdData();
        while (auto e = list->nextEntry()) {
            // Starts as null so that an entry without an address prints nothing after the space,
            // as in "1@0 ".
            const char* at = nullptr;
            e->tryGetSecurityAddress(at);
            out.push_back(std::to_string(e->getListAction()) + "@" + std::to_string(e->getPosition()) + " " +
                          (at ? at : ""));
        }
        return out;
    }
    void publish()
    {
        timers.advance(5);
        pump();
    }

    // Declared before movers, which points to it: members are destroyed in reverse order, so the
    // timers outlive the fixture's reference.
    CManualTimers timers;
    LSmartPointer<CMarketMovers> movers;
    LSmartPointer<CRecorder> watcher = recorder("watcher");
};

TEST_F(Ranking, VolumeTiesReadTheGreaterAddressFirstAndLossesTheSmallestChange)
{
    make(CMarketMovers::VOLUME);
    const CMarketMoverData none;
    movers->updateMover(entry("A", 500), none);
    movers->updateMover(entry("B", 700), none);
    movers->updateMover(entry("C", 700), none);
    EXPECT_EQ(order(), (std::vector<std::string>{"C", "B", "A"}));
    // The second argument is the state being replaced. A goes from 500 to 900 and so passes both
    // entries at 700.
    movers->updateMover(entry("A", 900), entry("A", 500));
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "C", "B"}));

    // A second object without broker or registration: ranking needs neither. Here -9.5 comes
    // before -5.0, and the tie at -5.0 reads the smaller address first, the reverse of the volume
    // ranking.
    LSmartPointer<CMarketMovers> loss(
        new CMarketMovers(CMarketMovers::PERCENT_LOSS, address("L.MKTMVR.ASX"), {}, 5, false, &timers));
    loss->updateMover(entry("Y", 0, -5.0), none);
    loss->updateMover(entry("X", 0, -5.0), none);
    loss->updateMover(entry("Z", 0, -9.5), none);
    std::vector<std::string> names;
    for (const auto& d : loss->ranked(20))
        names.push_back(d.securityAddress);
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "X", "Y"}));
}

TEST_F(Ranking, PublicationsCarryTheTopTwentysChanges)
{
    make(CMarketMovers::VOLUME);
    const CMarketMoverData none;
    movers->updateMover(entry("A.EQ.ASX", 300), none);
    movers->updateMover(entry("B.EQ.ASX", 200), none);
    movers->updateMover(entry("C.EQ.ASX", 100), none);
    publish();
    EXPECT_EQ(lastPublication(), (std::vector<std::string>{"2@0 A.EQ.ASX", "2@1 B.EQ.ASX", "2@2 C.EQ.ASX"}));
    movers->updateMover(entry("D.EQ.ASX", 400), none);
    publish();
    // D enters at the top and pushes the others down. A position whose holder changes goes out as
    // a removal and an addition, so 0 to 2 give two entries each. Position 3 was empty and gives
    // the addition alone.
    EXPECT_EQ(lastPublication(), (std::vector<std::string>{"1@0 ", "2@0 D.EQ.ASX", "1@1 ", "2@1 A.EQ.ASX", "1@2 ",
                                                           "2@2 B.EQ.ASX", "2@3 C.EQ.ASX"}));
    // A changed volume at an unchanged position: no MODIFY without publish volumes.
    const size_t before = watcher->events().size();
    // 400 becomes 450, still the greatest volume, so D stays at position 0.
    movers->updateMover(entry("D.EQ.ASX", 450), entry("D.EQ.ASX", 400));
    publish();
    EXPECT_EQ(watcher->events().size(), before);

    auto who = recorder("client");
    broker.sendQueryRequest(
        LMessagePtr<CWyvMessage>(CVolumeMarketMoversQryReq::createFromAddressText("TOP.MKTMVR.ASX", 0)),
        LSmartPointer<IFilter>(), who, CRecorder::responseHandler(), EBrokerMode::Ordinary);
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    auto list = message_downcast<CVolumeMarketMoversQryResp>(who->responses()[0])->getVolumeMarketMoversSnapshotData();
    size_t n = 0;
    while (list->nextEntry())
        ++n;
    // The answer holds the four ranked entries and is not filled up to twenty.
    EXPECT_EQ(n, 4u);
}

TEST_F(Ranking, ModifyGoesOutWithPublishVolumes)
{
    make(CMarketMovers::VOLUME, true);
    movers->updateMover(entry("A.EQ.ASX", 300), CMarketMoverData{});
    publish();
    // Position 0 keeps its holder and only the volume changes, so a single entry with action 3
    // goes out instead of a removal and an addition.
    movers->updateMover(entry("A.EQ.ASX", 350), entry("A.EQ.ASX", 300));
    publish();
    EXPECT_EQ(lastPublication(), std::vector<std::string>{"3@0 A.EQ.ASX"});
}

TEST_F(Ranking, TheHostReportsWhileThePeriodPublishes)
{
    // updateMover runs on the host's thread, the publication on the timers'.
    make(CMarketMovers::VOLUME);
    // Volumes run from 1 to 200 with the index, so the final top twenty is known whatever the
    // interleaving: S199 with 200 down to S180 with 181.
    std::thread host([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string at = "S" + std::to_string(i) + ".EQ.ASX";
            movers->updateMover(entry(at.c_str(), i + 1), CMarketMoverData{});
        }
    });
    // Called directly rather than through the timers, to overlap with the host thread as much as
    // possible.
    for (int i = 0; i < 200; ++i)
        movers->publishChanges();
    host.join();
    // After the join every entry is in the ranking, so this call sees the final state whatever the
    // loop above caught.
    movers->publishChanges();
    pump();
    const std::vector<std::string> top = order();
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top.front(), "S199.EQ.ASX");
    EXPECT_EQ(top.back(), "S180.EQ.ASX");
    ASSERT_FALSE(watcher->events().empty());
    TTime changed;
    ASSERT_TRUE(field::tryGet(*watcher->events().back(), 332, changed));
    // The clock is not advanced in this test, so the last update must carry the current reading of
    // the manual timers.
    EXPECT_EQ(changed.getCount(), static_cast<int32_t>(timers.now()));
}

TEST_F(Ranking, TheChangeKindKeepsItsReferenceAndRecoveryClearsEverything)
{
    make(CMarketMovers::CHANGE);
    movers->updateMover(entry("A", 200, 0, 200), CMarketMoverData{});
    // The volume of 0 does not overwrite the reference of 200. The change is (210 - 200) / 200 = 5
    // percent, kept as 50 tenths.
    movers->updateMover(entry("A", 0, 0, 210), entry("A", 200, 0, 200)); // only a new current value
    auto top = movers->ranked(1);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].volume, 200);
    EXPECT_EQ(top[0].changeTenths, 50);

    // Publishes A at position 0, so that the recovery has a published list to forget as well as a
    // ranking.
    publish();
    LMessagePtr<CMarketOnlineStatusUpd> recovery(CMarketOnlineStatusUpd::createFromAddressText("X.MKTST.ASX", 1));
    recovery->setMarketOnline(3);
    movers->marketOnlineStatusUpd(recovery);
    EXPECT_TRUE(movers->ranked(20).empty());
    movers->updateMover(entry("B", 100, 0, 100), CMarketMoverData{});
    publish();
    // B goes out as a plain addition. Had the published list survived the recovery, the removal of
    // A from position 0 would come first.
    EXPECT_EQ(lastPublication(), std::vector<std::string>{"2@0 B"});
}

} // namespace
