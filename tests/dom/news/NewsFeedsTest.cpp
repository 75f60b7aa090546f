// The news list in feed mode: feeds followed through their status, reloads
// on recovery, retries, the merged list it publishes, the history database
// and the purge.
#include "NewsTestSupport.h"

#include "da/message/CAddNewsHistoryActReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/news/LocalTime.h"
#include "sys/tz/TZDB.h"
#include "tests/dom/market/status/ManualTimers.h"

#include <cstdlib>

using namespace wyv;
using namespace wyv::test;

namespace {

// Runs a CNewsList that merges two feeds, both watched through one status address, into a list
// published under its own address. Status updates and feed answers are handed in directly. What
// the list sends out is read from a link double, and what it publishes from a recorder subscribed
// to OWN. A manual clock drives the retries and the daily purge, so nothing waits for real time.
// The last test checks the business day arithmetic without a list.
constexpr const char* OWN = "OWN.NWS.AUS";
constexpr const char* FEED_A = "A.NWS.AUS";
constexpr const char* FEED_B = "B.NWS.AUS";
constexpr const char* STATUS = "FEED.NWSST.AUS";
constexpr const char* HISTORY = "NEWS.DB.HIST";
// Wednesday 2023-11-15 10:00 UTC, and the Tuesday 00:00 before it.
constexpr int32_t WEDNESDAY = 1700042400;
// 122400 seconds, or 34 hours, before WEDNESDAY: ten hours back to midnight and one whole day
// more.
constexpr int32_t TUESDAY = 1699920000;

class NewsFeeds : public CNewsBusTest {
protected:
    // The environment variable names the zone data for the tests, which must hold Australia/Sydney
    // but not Mars/Olympus. The database gets a clock fixed at 1700000000.
    NewsFeeds() : zones(std::getenv("WYV_TZDB_FIXTURE"), [] { return int64_t{1700000000}; })
    {
        broker.setLinkManager(links.raw());
        list = new CNewsList(address(OWN));
        list->setBroker(broker);
        list->setTimers(timers);
        list->setZoneDatabase(zones);
        // Both feeds share one status address. The last two arguments are the want mask and the
        // history mask: -1 sets every bit, while B's history mask of 0 asks for no optional field.
        list->registerFeed(address(FEED_A), address(STATUS), -1, -1);
        list->registerFeed(address(FEED_B), address(STATUS), -1, 0);
    }
    ~NewsFeeds() override
    {
        list->unregisterBroker();
        pump();
        // The broker was given a raw pointer to the link double, so it is taken back before that
        // member is destroyed, and after the pump, which may still send.
        broker.setLinkManager(nullptr);
    }
    // What went upstream: type name and address, in order.
    std::vector<std::string> upstream()
    {
        pump();
        std::vector<std::string> out;
        for (const auto& m : links->sent)
            out.push_back(m->getMessageType().getName() + " " + m->getAddress());
        // Emptied on reading, so each call returns only what was sent since the one before.
        links->sent.clear();
        return out;
    }
    // Without a zone the field is left out of the update, the case in which the list falls back to
    // its default.
    void status(uint8_t online, const char* zone = nullptr)
    {
        LMessagePtr<CMarketOnlineStatusUpd> update(CMarketOnlineStatusUpd::createFromAddressText(STATUS, 1));
        update->setMarketOnline(online);
        if (zone)
            update->setMarketTimeZoneId(zone);
        list->receiveNewsStatusUpd(update);
    }
    // The timers only take a step, so the target is turned into a difference. It must not lie
    // before the current time.
    void moveTo(int32_t time) { timers.advance(time - timers.now()); }

    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    CManualTimers timers;
    CTZDB zones;
    LSmartPointer<CNewsList> list;
};

TEST_F(NewsFeeds, RegisteringAFeedTwiceKeepsBothPairsAndTheLaterMasks)
{
    list->registerFeed(address(FEED_A), address("HUB.NWSST.AUS"), 0x40, 0x4);
    // The same feed under another status address counts as a pair of its own: two from the fixture
    // and this one make three.
    EXPECT_EQ(list->feeds().size(), 3u);
    // Masks belong to the feed's address, not to the pair, so the later call replaces the earlier
    // -1 values.
    EXPECT_EQ(list->wantMaskOf(FEED_A), 0x40);
    EXPECT_EQ(list->historyWantMaskOf(FEED_A), 0x4);
    EXPECT_EQ(list->wantMaskOf("NONE.NWS.AUS"), 0);
}

TEST_F(NewsFeeds, RecoveryReloadsEveryFeedOfThatStatusAndSetsTheZone)
{
    list->registerBroker();
    // One query goes out per registered pair, so the shared status address is asked twice.
    EXPECT_EQ(upstream(), (std::vector<std::string>{"MarketOnlineStatusQryReq FEED.NWSST.AUS",
                                                    "MarketOnlineStatusQryReq FEED.NWSST.AUS"}));
    // State 2 neither reloads the feeds nor takes over the zone, although the update carries one.
    status(2, "Australia/Sydney");
    EXPECT_TRUE(upstream().empty());
    EXPECT_FALSE(list->timeZone());

    // State 3 is the recovery: it sets the zone and asks every feed under this status address
    // again.
    status(3, "Australia/Sydney");
    EXPECT_EQ(upstream(), (std::vector<std::string>{"NewsListQryReq A.NWS.AUS", "NewsListQryReq B.NWS.AUS"}));
    ASSERT_TRUE(list->timeZone());
    EXPECT_EQ(list->timeZone()->getName(), "Australia/Sydney");
    EXPECT_NE(capture.settle().find("Update FEED.NWSST.AUS, timezone set to: Australia/Sydney"), std::string::npos);

    // A feed that answered is unsubscribed before it is asked again.
    list->receiveNewsListQryResp(newsAnswer(FEED_A, {{{}, "R1", "one", 1}}));
    status(3, "Australia/Sydney");
    const auto again = upstream();
    ASSERT_EQ(again.size(), 3u);
    // Only A has answered and is subscribed, so only A is unsubscribed first. B goes straight to
    // its query.
    EXPECT_EQ(again[0], "UnSubscription A.NWS.AUS");
    EXPECT_EQ(again[1], "NewsListQryReq A.NWS.AUS");
    EXPECT_EQ(again[2], "NewsListQryReq B.NWS.AUS");
}

// A zone the database does not hold is taken as no zone: the default, with
// the warning line.
TEST_F(NewsFeeds, AMissingOrUnknownZoneFallsBackToTheDefault)
{
    // The cast gives both elements the type const char*, without which the type of the braced list
    // could not be deduced.
    for (const char* zone : {static_cast<const char*>(nullptr), "Mars/Olympus"}) {
        status(3, zone);
        ASSERT_TRUE(list->timeZone());
        EXPECT_EQ(list->timeZone()->getName(), "UTC");
    }
    EXPECT_EQ(countOf(capture.settle(), "Warning, update: no timezone from FEED.NWSST.AUS, default to: UTC"), 2u);
}

TEST_F(NewsFeeds, AFeedThatFailsIsRetriedAtOnceAfterATimeOutElseAfterThirtySeconds)
{
    // Result code 2 is the time-out: the query is repeated at once and no timer is left pending.
    list->receiveNewsListQryResp(newsAnswer(FEED_A, {}, -1, 2));
    EXPECT_EQ(upstream(), std::vector<std::string>{"NewsListQryReq A.NWS.AUS"});
    EXPECT_EQ(timers.pending(), 0u);

    // Any other failure, here 7, waits. Nothing goes out until the 30 seconds have passed.
    list->receiveNewsListQryResp(newsAnswer(FEED_A, {}, -1, 7));
    EXPECT_TRUE(upstream().empty());
    EXPECT_EQ(timers.dueIn(), 30);
    timers.advance(30);
    EXPECT_EQ(upstream(), std::vector<std::string>{"NewsListQryReq A.NWS.AUS"});
    const std::string log = capture.settle();
    // The feed's address and the name of the result code follow each other without a space, and
    // the texts are matched that way.
    EXPECT_NE(log.find("News feed A.NWS.AUSTIMEOUT not responding, retrying"), std::string::npos);
    EXPECT_NE(log.find("News feed A.NWS.AUSNOTFOUND not responding, retyring in 30 seconds."), std::string::npos);

    // Cancelled with the list's registration: nothing fires later.
    list->receiveNewsListQryResp(newsAnswer(FEED_B, {}, -1, 7));
    list->unregisterBroker();
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(NewsFeeds, ATimerWithoutAnAddressFailsItsAssertion)
{
    // The timer's argument carries the address of the feed to ask again, so a null there has
    // nothing to retry.
    EXPECT_THROW(list->handle_timeout(ACE_Time_Value(0), nullptr), CWyvLogicError);
    EXPECT_NE(capture.settle().find("Assert Null address passed to CNewsList timeout failed on line: "),
              std::string::npos);
}

TEST_F(NewsFeeds, UpdatesArePublishedUnderOwnKeysAndWrittenToTheHistory)
{
    list->setHistDBAddress(address(HISTORY));
    // R1 arrives before the watcher subscribes. It is written to the history but is not among the
    // recorded events, hence three inserts and two publications.
    list->receiveNewsListQryResp(newsAnswer(FEED_A, {{{}, "R1", "  one  ", 1}}));
    pump();
    auto watcher = recorder("watcher");
    subscribe(watcher, CNewsListQryReq::TYPE_ID, OWN);
    pump();
    list->receiveNewsListUpd(newsUpdate(FEED_A, {{}, "R2", "two", 2, "C2"}));
    list->receiveNewsListUpd(newsUpdate(FEED_B, {{}, "R3", "three", 3, "C3"}));
    // An update without its fields is ignored with a log line: it uses up no key, is not published
    // and is not inserted.
    list->receiveNewsListUpd(newsUpdate(FEED_B, {}));
    pump();
    ASSERT_EQ(watcher->events().size(), 2u);
    // Three items were accepted, so the next key less 3 is the key of R1, and R2 has the one after
    // it.
    const int32_t first = list->nextKey() - 3;
    auto published = message_downcast<CNewsListUpd>(watcher->events()[0]);
    EXPECT_STREQ(published->getAddress(), OWN);
    EXPECT_EQ(published->getNewsKey(), static_cast<uint32_t>(first + 1));
    EXPECT_STREQ(published->getNewsBrief(), "two");

    // Read from the link directly, because upstream would return only names and addresses and
    // empty the list.
    std::vector<LMessagePtr<CAddNewsHistoryActReq>> inserts;
    for (const auto& m : links->sent)
        if (m->getTypeId() == CAddNewsHistoryActReq::TYPE_ID)
            inserts.push_back(message_downcast<CAddNewsHistoryActReq>(m));
    ASSERT_EQ(inserts.size(), 3u);
    EXPECT_STREQ(inserts[0]->getAddress(), HISTORY);
    EXPECT_STREQ(inserts[0]->getProcName(), "InsertIntoNews");
    EXPECT_STREQ(inserts[0]->getNewsBrief(), "  one  "); // as it arrived
    EXPECT_STREQ(inserts[1]->getNewsCode(), "C2");
    // Feed B's history mask is 0: the reference alone.
    EXPECT_STREQ(inserts[2]->getNewsRef(), "R3");
    EXPECT_FALSE(inserts[2]->hasNewsCode());
    EXPECT_FALSE(inserts[2]->hasNewsBrief());
    EXPECT_NE(capture.settle().find("Incomplete update from news feed, ignoring: "), std::string::npos);
}

// The published update and the insert get the room the item needs, past
// their usual 1,000 bytes.
TEST_F(NewsFeeds, ALongItemIsPublishedAndWrittenWhole)
{
    list->setHistDBAddress(address(HISTORY));
    list->receiveNewsListQryResp(newsAnswer(FEED_A, {}));
    pump();
    auto watcher = recorder("watcher");
    subscribe(watcher, CNewsListQryReq::TYPE_ID, OWN);
    pump();
    const std::string brief(3000, 'b');
    // Built with 4000 bytes of room, since the brief alone takes 3000.
    LMessagePtr<CNewsListUpd> update(buildMessage<CNewsListUpd>(
        4000, [](CNewsListUpd* m) { m->initFromAddressText(CNewsListUpd::getType(), FEED_A, 1); }));
    update->setNewsRef("LONG");
    update->setNewsBrief(brief.c_str());
    update->seal();
    list->receiveNewsListUpd(update);
    pump();
    ASSERT_EQ(watcher->events().size(), 1u);
    EXPECT_EQ(std::string(message_downcast<CNewsListUpd>(watcher->events()[0])->getNewsBrief()), brief);
    size_t inserts = 0;
    // The comparison adds 1 only for an insert that carries the whole brief, so a shortened one
    // would leave the count at 0.
    for (const auto& m : links->sent)
        if (m->getTypeId() == CAddNewsHistoryActReq::TYPE_ID)
            inserts += std::string(message_downcast<CAddNewsHistoryActReq>(m)->getNewsBrief()) == brief;
    EXPECT_EQ(inserts, 1u);
}

TEST_F(NewsFeeds, FailingInsertsAreReportedOnceUntilOneSucceeds)
{
    auto request = makeRequest(CAddNewsHistoryActReq::TYPE_ID, HISTORY);
    // The third failure has a different code and still stays silent: the suppression covers every
    // failure until a success.
    for (uint8_t code : {12, 12, 2})
        list->receiveAddNewsHistoryActResp(LMessagePtr<CWyvMessage>(CFailResponse::createResponseTo(request, code)));
    list->receiveAddNewsHistoryActResp(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
    const std::string log = capture.settle();
    EXPECT_EQ(countOf(log, "Failed to add news to history DB: DB QUERY ERROR Suppressing further errors."), 1u);
    // This shorter text is also part of the full line counted above, so a count of 1 proves that
    // no other failure line was written.
    EXPECT_EQ(countOf(log, "Failed to add news to history DB"), 1u);
    EXPECT_EQ(countOf(log, "News history DB is back on line."), 1u);
}

TEST_F(NewsFeeds, RecoveryDropsWhatCameBeforeThePreviousBusinessDayOncePerDay)
{
    // The previous business day is reckoned from the clock, so it has to stand on Wednesday before
    // the recovery.
    moveTo(WEDNESDAY);
    list->receiveNewsListQryResp(newsAnswer(
        FEED_A, {{{}, "OLD", "old", TUESDAY - 1}, {{}, "KEEP", "kept", TUESDAY}, {{}, "NOTIME", "no time"}}));
    status(3);
    // The limit is Tuesday 00:00. An item one second earlier goes, one exactly on it stays, and
    // one without a time goes too.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->items()[0]->getNewsRef(), "KEEP");
    EXPECT_NE(capture.settle().find("Clearing NEWS from before Tue Nov 14 00:00:00 2023"), std::string::npos);

    // Older than the limit, but it arrives after today's purge. The second recovery does not purge
    // again, so it stays beside KEEP.
    list->receiveNewsListUpd(newsUpdate(FEED_A, {{}, "LATE", "late old", TUESDAY - 100}));
    status(3);
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(countOf(capture.settle(), "News purge not required."), 1u);
}

TEST(NewsLocalTime, BusinessDaysSkipTheWeekend)
{
    // Called without a name, this returns the default zone, which the test uses as UTC.
    const LSmartPointer<CTimezone> utc = CTZDB::getTimezone();
    // Thursday 2023-11-16 12:00 UTC.
    constexpr int32_t THURSDAY = 1700136000;
    struct Case {
        int32_t from;
        int n;
        int32_t to;
    };
    // The differences are whole multiples of 86400 seconds, so the time of day, 12:00, has to be
    // kept. Two business days from Thursday are Friday and Monday, four calendar days on.
    const Case cases[] = {
        {THURSDAY, 2, THURSDAY + 4 * 86400},              // the Monday after
        {THURSDAY - 2 * 86400, -2, THURSDAY - 6 * 86400}, // Tuesday: the Friday before
        {THURSDAY + 4 * 86400, -1, THURSDAY + 86400},     // Monday: the Friday before
        {THURSDAY, 0, THURSDAY},
    };
    for (const Case& c : cases) {
        // A copy, because addBusinessDays changes its argument in place.
        int32_t t = c.from;
        addBusinessDays(t, c.n, *utc);
        EXPECT_EQ(t, c.to) << c.from << " " << c.n;
    }
    EXPECT_EQ(localWeekday(THURSDAY, *utc), 4);
    // Three days after Thursday is Sunday, which is numbered 7 and not 0.
    EXPECT_EQ(localWeekday(THURSDAY + 3 * 86400, *utc), 7);
    EXPECT_EQ(startOfLocalDay(int64_t{THURSDAY}, *utc), THURSDAY - 12 * 3600);
}

} // namespace
