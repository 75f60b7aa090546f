// Logical and physical subscriptions: sharing, the state transitions of the
// requests and their acknowledgements, time-outs, and the addressing of
// definitions.
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"

using namespace ulmar;

namespace {

// Times are day counts, so one second is 1.0 / 86400, as the time-out test uses it.
constexpr double Now = 46000.0;

// Each test gets its own empty subscriptions object. The helpers play both sides: Add subscribes,
// Send runs the service's scan pass, and Answer plays the gateway for a request that Send has
// started. Answer finds its request by the physical subscription's current RequestId, so it only
// works after Send.
class WendrixSubscriptionsTest : public ::testing::Test {
protected:
    // The first argument passed on is ten times the id, so that the two numbers cannot be mixed up
    // unnoticed: id 7 goes in with 70.
    bool Add(const TDataDefinition& d, std::int64_t id, const std::string& address, std::uint8_t source = 16,
             bool queryOnly = false)
    {
        // The list is emptied first, so what a test reads afterwards belongs to this call alone
        // and not to an earlier Add.
        offline.clear();
        return subs.AddLogical(static_cast<std::int32_t>(id * 10), d, 1, address, source, queryOnly, id, -1, Now,
                               offline);
    }
    // One scan pass over every physical subscription; the started requests.
    std::vector<int> Send()
    {
        std::vector<int> started;
        // The pass walks a copy of the index, so the loop stays valid even if a call inside it
        // changes the index.
        for (int p : std::vector<int>(subs.AllIndex())) {
            // Only Prepare depends on MaySend. NextRequest is asked for every entry, because an
            // entry waiting to be unregistered also has a request to start.
            if (subs.MaySend(p))
                subs.Prepare(p);
            // NextRequest is called once per entry and pass, so an entry that must be unregistered
            // and registered again needs two passes.
            if (subs.NextRequest(p) != TFeedSvc_Wendrix_Subscriptions::rqNone)
                started.push_back(p);
        }
        return started;
    }
    // The one physical subscription of a logical one.
    int PhysicalOf(std::int64_t id, std::size_t n = 0) { return subs.Logical(subs.FindLogical(id)).Physicals.at(n); }
    // Plays a full gateway answer: the registration is acknowledged, then the dispatch response
    // arrives. With the default result 1 the entry ends in psSubscribed; the time-out test passes
    // 2 and 4 for the other outcomes.
    void Answer(int physical, int result = 1, bool final = true)
    {
        subs.AckRegister(subs.Physical(physical).RequestId, true);
        subs.AckDispatchResponse(subs.Physical(physical).RequestId, 5, result, final);
    }

    // Must stay declared before subs, which takes a reference to it: members are built in this
    // order and destroyed in reverse.
    TServices services;
    TFeedSvc_Wendrix_Subscriptions subs{services};
    std::vector<int> offline;
};

TEST_F(WendrixSubscriptionsTest, SalesItemsShareOnePhysicalAndTheLargerHistory)
{
    ASSERT_TRUE(Add(TDataDefinition_Sales("BHP", 16, 0, 100), 1, "BHP.EQ.ASX"));
    const int p = PhysicalOf(1);
    EXPECT_EQ(subs.Physical(p).SubscriptionType, wyvstTrade);
    // The first pass starts the registration; with Answer the entry then becomes subscribed and
    // its logical item complete.
    EXPECT_EQ(Send(), std::vector<int>{p});
    Answer(p);
    EXPECT_EQ(subs.Physical(p).State, psSubscribed);
    EXPECT_TRUE(subs.IsComplete(subs.FindLogical(1)));

    // The second item joins: the entry is released (first item offline) and registered again.
    ASSERT_TRUE(Add(TDataDefinition_Sales("BHP", 16, 0, 500), 2, "BHP.EQ.ASX"));
    EXPECT_EQ(PhysicalOf(2), p);
    // Every item of the entry goes offline until the new answer, the first among them.
    EXPECT_EQ(offline, (std::vector<int>{subs.FindLogical(1), subs.FindLogical(2)}));
    // The larger history cannot be added to a running registration, so the entry goes back through
    // unregistration. The amount asked for next is the larger of 100 and 500.
    EXPECT_EQ(subs.Physical(p).State, psToUnregister);
    EXPECT_EQ(subs.MaxHistoryAmount(p), 500);
    EXPECT_EQ(Send(), std::vector<int>{p}); // unregistration
    EXPECT_EQ(subs.Physical(p).State, psAwaitingUnregisterAck);
    // The id is kept here because the registration in the next pass replaces it. An
    // acknowledgement that comes later under the old id must not disturb the new request.
    const std::int32_t unregisterId = subs.Physical(p).RequestId;
    EXPECT_EQ(Send(), std::vector<int>{p}); // registration, next pass
    EXPECT_EQ(subs.Physical(p).State, psAwaitingResponse);
    EXPECT_FALSE(subs.AckUnregister(unregisterId)); // its id is gone: nothing changes
    EXPECT_EQ(subs.Physical(p).State, psAwaitingResponse);

    // An amount of -1 beats 500, so the maximum is not a plain numeric comparison.
    ASSERT_TRUE(Add(TDataDefinition_Sales("BHP", 16, 0, -1), 3, "BHP.EQ.ASX"));
    EXPECT_EQ(subs.MaxHistoryAmount(p), -1);
}

// The reference count belongs to the data item id. Using id 7 twice gives one logical entry with a
// count of 2, and it takes two removals to delete it and its physical subscription.
TEST_F(WendrixSubscriptionsTest, ASecondSubscribeOfOneDefinitionCountsReferences)
{
    const TDataDefinition_Security d("BHP", 16);
    ASSERT_TRUE(Add(d, 7, "BHP.EQ.ASX"));
    ASSERT_TRUE(Add(d, 7, "BHP.EQ.ASX"));
    EXPECT_EQ(subs.Logical(subs.FindLogical(7)).RefCount, 2);
    EXPECT_EQ(subs.PhysicalCount(), 1u);
    // This removal succeeds but only lowers the count from 2 to 1, so the logical entry is still
    // there.
    EXPECT_TRUE(subs.RemoveLogical(7));
    EXPECT_EQ(subs.LogicalCount(), 1u);
    EXPECT_TRUE(subs.RemoveLogical(7));
    EXPECT_EQ(subs.LogicalCount(), 0u);
    EXPECT_EQ(subs.PhysicalCount(), 0u); // Idle with no logicals: deleted
    // A third removal finds no entry and reports false instead of counting below zero.
    EXPECT_FALSE(subs.RemoveLogical(7));
}

// A query ends with its final answer: the physical subscription is deleted at once, while the
// logical one stays until it is removed and simply has no physicals left.
TEST_F(WendrixSubscriptionsTest, AnsweredQueryIsDeletedAndANewQueryStartsFresh)
{
    const TDataDefinition_Security d("BHP", 16);
    ASSERT_TRUE(Add(d, 1, "BHP.EQ.ASX", 16, true));
    const int p = PhysicalOf(1);
    Send();
    const std::int32_t first = subs.Physical(p).RequestId;
    // The response is accepted although no AckRegister came first, so the two replies need not
    // both arrive.
    auto ack = subs.AckDispatchResponse(first, 1, 5, true); // "[Noc]"
    ASSERT_TRUE(ack.Found);
    EXPECT_EQ(subs.PhysicalCount(), 0u);
    EXPECT_FALSE(subs.Logical(subs.FindLogical(1)).Physicals.size());

    ASSERT_TRUE(Add(d, 2, "BHP.EQ.ASX", 16, true));
    EXPECT_EQ(Send().size(), 1u);
    // The new query must not reuse the old id, or a late answer to the first could be taken for an
    // answer to the second.
    EXPECT_GT(subs.Physical(PhysicalOf(2)).RequestId, first);
}

// Both results lead away from psSubscribed, but only the refusal sets Failed. That flag is what
// keeps the refused entry out of the next pass, while the timed-out one is idle and gets sent
// again under a new id.
TEST_F(WendrixSubscriptionsTest, TimeOutResultIsRequestedAgainARefusalIsNot)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    ASSERT_TRUE(Add(TDataDefinition_Security("RIO", 16), 2, "RIO.EQ.ASX"));
    const int bhp = PhysicalOf(1), rio = PhysicalOf(2);
    Send();
    const std::int32_t first = subs.Physical(bhp).RequestId;
    Answer(bhp, 2); // "[Tou]"
    Answer(rio, 4); // refused
    EXPECT_EQ(subs.Physical(bhp).State, psIdle);
    EXPECT_FALSE(subs.Physical(bhp).Failed);
    EXPECT_TRUE(subs.Physical(rio).Failed);
    // Only BHP is started; RIO would appear here too if Failed did not hold it back.
    EXPECT_EQ(Send(), std::vector<int>{bhp});
    EXPECT_NE(subs.Physical(bhp).RequestId, first);
}

// The gateway ends an answered subscription with RETRY_OPERATION under the
// id of its answer (its events were dropped under load): its items hear of
// it as of a refusal, once; another subscription stays as it is.
TEST_F(WendrixSubscriptionsTest, ALaterRetryUnderTheAnsweredIdFailsThatSubscription)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    ASSERT_TRUE(Add(TDataDefinition_Security("RIO", 16), 2, "RIO.EQ.ASX"));
    const int bhp = PhysicalOf(1), rio = PhysicalOf(2);
    Send();
    // The id stays valid after the answer, which is what lets the later message find its
    // subscription.
    const std::int32_t answered = subs.Physical(bhp).RequestId;
    Answer(bhp);
    Answer(rio);
    ASSERT_EQ(subs.Physical(bhp).State, psSubscribed);
    const auto ack = subs.AckDispatchResponse(answered, 0, 15, true, true);
    ASSERT_TRUE(ack.Found);
    // The result lists logical indexes, not data item ids, hence the FindLogical around the 1.
    EXPECT_EQ(ack.Logicals, std::vector<int>{subs.FindLogical(1)});
    EXPECT_EQ(subs.Physical(bhp).State, psIdle);
    EXPECT_TRUE(subs.Physical(bhp).Failed);
    EXPECT_EQ(subs.Physical(rio).State, psSubscribed);
    // The first call gave up the id, so repeating the same message finds nothing and the items are
    // not told twice.
    EXPECT_FALSE(subs.AckDispatchResponse(answered, 0, 15, true, true).Found);
}

TEST_F(WendrixSubscriptionsTest, LateResponseAfterReleaseIsDiscarded)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    const int p = PhysicalOf(1);
    Send();
    const std::int32_t id = subs.Physical(p).RequestId;
    // The release comes while the registration is still unanswered. It moves the entry to
    // psToUnregister and drops the request id, so the late answer matches nothing and not even a
    // warning is logged.
    subs.ReleasePhysical(p, offline);
    EXPECT_EQ(subs.Physical(p).State, psToUnregister);
    EXPECT_FALSE(subs.AckDispatchResponse(id, 1, 1, true).Found); // its id was dropped with the release
    EXPECT_TRUE(services.TakeLog().empty());
}

// Unlike the late response above, this one carries an id that is still in use, but by an
// unregistration. The id is found, the state does not fit a dispatch response, and so a warning is
// logged.
TEST_F(WendrixSubscriptionsTest, ResponseInTheWrongStateWarnsAndDropsTheId)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    const int p = PhysicalOf(1);
    // The steps are made by hand: the registration is started, the entry is released, and the next
    // NextRequest starts the unregistration under an id of its own.
    subs.Prepare(p);
    subs.NextRequest(p);
    subs.ReleasePhysical(p, offline);
    subs.NextRequest(p); // unregistration sent
    const std::int32_t id = subs.Physical(p).RequestId;
    EXPECT_FALSE(subs.AckDispatchResponse(id, 1, 1, true).Found);
    const auto log = services.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // The state is logged as its number, so renumbering the state values would change this text.
    EXPECT_EQ(log[0].Text, "FeedSvc Wendrix: AckDispatchResponse discarded as PhysicalState is: 6");
    // -1 marks an entry without a request id; the id is dropped even though the response was
    // discarded.
    EXPECT_EQ(subs.Physical(p).RequestId, -1);
}

// Resubscribe compares the physicals needed now with those held. What matches keeps its index,
// what is no longer needed goes, and what is missing is added.
TEST_F(WendrixSubscriptionsTest, ResubscribeKeepsWhatIsUnchanged)
{
    // Source 3 gives a security two physicals, the security itself and its equity property, at
    // positions 0 and 1.
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 3), 1, "BHP.EQ.ASX", 3));
    const int security = PhysicalOf(1, 0);
    EXPECT_EQ(subs.Physical(PhysicalOf(1, 1)).SubscriptionType, wyvstEquityProperty);
    // Under source 16 only the security is needed, so the property entry goes and the security
    // keeps its index.
    ASSERT_TRUE(subs.Resubscribe(99, 16, TDataDefinition_Security("BHP", 3), "BHP.EQ.ASX", 1, Now, offline));
    const auto& rec = subs.Logical(subs.FindLogical(1));
    EXPECT_EQ(rec.Physicals, std::vector<int>{security});
    EXPECT_EQ(rec.FeedSubscriptionNr, 99);
    // A new address matches nothing held, so the physical is replaced. The count of 1 shows that
    // the old entry did not stay behind; it had never been sent and could be deleted directly.
    ASSERT_TRUE(subs.Resubscribe(99, 16, TDataDefinition_Security("BHP", 3), "BHP.EQ.NSX", 1, Now, offline));
    EXPECT_EQ(subs.Physical(PhysicalOf(1)).Address, "BHP.EQ.NSX");
    EXPECT_EQ(subs.PhysicalCount(), 1u);
}

TEST_F(WendrixSubscriptionsTest, TimedOutPhysicalIsDeletedAndItsItemsReported)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    const int p = PhysicalOf(1);
    // The limit lies between 179 and 181 seconds. The checks keep a second away on either side,
    // because fractions of a day are not exact in a double.
    EXPECT_FALSE(subs.IsTimedOut(p, Now + 179.0 / 86400));
    EXPECT_TRUE(subs.IsTimedOut(p, Now + 181.0 / 86400));
    std::vector<int> timedOut;
    // This call takes no time and does not ask whether the limit has passed; that is for the
    // caller to check with IsTimedOut first.
    subs.TimeOutPhysical(p, timedOut);
    EXPECT_EQ(timedOut, std::vector<int>{subs.FindLogical(1)});
    EXPECT_EQ(subs.PhysicalCount(), 0u);
    // Only the physical side is deleted. The logical item stays, so the caller can still report to
    // it.
    EXPECT_TRUE(subs.Logical(subs.FindLogical(1)).Physicals.empty());
}

TEST_F(WendrixSubscriptionsTest, RequestIdsWrapToOneAndStaySorted)
{
    // The first request takes the largest 32-bit value, 2147483647, and the next one continues at
    // 1, not at zero or a negative number. B is thus sent after A but has the smaller id, which a
    // lookup relying on the order of sending would get wrong.
    SetNextRequestIdValue(std::numeric_limits<std::int32_t>::max());
    ASSERT_TRUE(Add(TDataDefinition_Security("A", 16), 1, "A.EQ.ASX"));
    ASSERT_TRUE(Add(TDataDefinition_Security("B", 16), 2, "B.EQ.ASX"));
    Send();
    EXPECT_EQ(subs.Physical(PhysicalOf(1)).RequestId, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(subs.Physical(PhysicalOf(2)).RequestId, 1);
    // Both are found by their ids.
    Answer(PhysicalOf(1));
    Answer(PhysicalOf(2));
    EXPECT_EQ(subs.Physical(PhysicalOf(1)).State, psSubscribed);
    EXPECT_EQ(subs.Physical(PhysicalOf(2)).State, psSubscribed);
}

TEST_F(WendrixSubscriptionsTest, ResetOfSubscribedReportsOfflineAndUpdatesNeedSubscribed)
{
    ASSERT_TRUE(Add(TDataDefinition_Security("BHP", 16), 1, "BHP.EQ.ASX"));
    const int p = PhysicalOf(1);
    Send();
    int service;
    std::vector<int> logicals;
    // Before the answer the entry is not subscribed, so an update finds no subscribers.
    EXPECT_FALSE(subs.FindUpdateSubscribers("BHP.EQ.ASX", wyvstSecurity, 9, service, logicals));
    Answer(p);
    ASSERT_TRUE(subs.FindUpdateSubscribers("BHP.EQ.ASX", wyvstSecurity, 9, service, logicals));
    // The lookup also records the update's sequence number, 9, in the physical subscription.
    EXPECT_EQ(subs.Physical(p).LastSequenceNumber, 9u);
    subs.ResetPhysical(p, offline);
    EXPECT_EQ(offline, std::vector<int>{subs.FindLogical(1)});
    // The reset takes back the count of responses too, so the item must be answered again before
    // it counts as complete.
    EXPECT_EQ(subs.Logical(subs.FindLogical(1)).ResponseCount, 0);
    EXPECT_TRUE(subs.AllIdle());
}

// ---- addressing ----

TEST_F(WendrixSubscriptionsTest, DefinitionsMapToPhysicalSubscriptions)
{
    struct Case {
        std::unique_ptr<TDataDefinition> d;
        std::uint8_t source;
        std::string address;
        std::vector<std::pair<std::string, int>> expected; // empty: refused
    };
    // The cases are pushed one at a time because each owns its definition through a unique_ptr,
    // and an initializer list would have to copy them.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TDataDefinition_Security>("BHP", 3),
                     3,
                     "BHP.EQ.ASX",
                     {{"BHP.EQ.ASX", wyvstSecurity}, {"BHP.EQ.ASX", wyvstEquityProperty}}});
    cases.push_back(
        {std::make_unique<TDataDefinition_Security>("NSX1", 16), 16, "NSX1.EQ.NSX", {{"NSX1.EQ.NSX", wyvstSecurity}}});
    // With source 18 the index gets a price subscription instead of a security one.
    cases.push_back(
        {std::make_unique<TDataDefinition_Security>("XJO", 18), 18, "XJO.IX.NSX", {{"XJO.IX.NSX", wyvstPrice}}});
    cases.push_back(
        {std::make_unique<TDataDefinition_Sales>("BHP", 3, 0, 10), 3, "BHP.EQ.ASX", {{"BHP.EQ.ASX", wyvstTrade}}});
    // The day decides the type: 0 in the case before gives the trade subscription, 46000 gives the
    // historical one.
    cases.push_back({std::make_unique<TDataDefinition_Sales>("BHP", 3, 46000, 10),
                     3,
                     "BHP.EQ.ASX",
                     {{"BHP.EQ.ASX", wyvstHistoricalTrade}}});
    cases.push_back({std::make_unique<TDataDefinition_Depth>("BHP", 3, true),
                     3,
                     "BHP.EQ.ASX",
                     {{"BHP.EQ.ASX", wyvstOrderBookShort}}});
    cases.push_back({std::make_unique<TDataDefinition_Depth>("BHP", 3, false), 3, "", {}});
    // No address is passed in, yet this is not refused: the market status address is made from the
    // definition itself.
    cases.push_back({std::make_unique<TDataDefinition_WendrixServiceStatus>(5),
                     0,
                     "",
                     {{"WYVCLI.MKTST.ASX", wyvstMarketOnlineStatus}}});
    // The id is raised before use, so the cases get 101 to 108 in order. Inserting a case before
    // the historical trade would move it away from 105, the id looked up below.
    std::int64_t id = 100;
    for (auto& c : cases) {
        std::vector<int> off;
        const bool ok = subs.AddLogical(0, *c.d, 1, c.address, c.source, true, ++id, -1, Now, off);
        EXPECT_EQ(ok, !c.expected.empty()) << c.d->GetDescription();
        std::vector<std::pair<std::string, int>> got;
        for (int p : subs.Logical(subs.FindLogical(id)).Physicals)
            got.emplace_back(subs.Physical(p).Address, subs.Physical(p).SubscriptionType);
        EXPECT_EQ(got, c.expected) << c.d->GetDescription();
    }
    const auto log = services.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests for a prefix, so the rest of the description is left open.
    EXPECT_EQ(log[0].Text.rfind("FeedSvc Wendrix: Empty WendrixSecurityAddress provided for DataDefinition: Depth", 0),
              0u);
    // The historical trade carries its day.
    const int historical = subs.Logical(subs.FindLogical(105)).Physicals.at(0);
    // The cast is unchecked and relies on the type expected above: it holds only for a physical
    // whose parameters carry a day.
    EXPECT_EQ(
        static_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate&>(*subs.Physical(historical).Params).Day,
        46000);
}

// The address is split from its end: the last part is the market, the one before it the kind, and
// all that remains is the code. A code may therefore contain dots itself, but it must not be
// empty.
TEST(WendrixAddressTest, SplitJoinAndHistory)
{
    std::string code, kind, market;
    EXPECT_TRUE(SplitWendrixAddress("BHP.EQ.ASX", code, kind, market));
    EXPECT_EQ(code + "|" + kind + "|" + market, "BHP|EQ|ASX");
    EXPECT_TRUE(SplitWendrixAddress("A.B.EQ.ASX", code, kind, market));
    EXPECT_EQ(code, "A.B");
    EXPECT_FALSE(SplitWendrixAddress(".EQ.ASX", code, kind, market));
    EXPECT_FALSE(SplitWendrixAddress("EQ.ASX", code, kind, market));
    EXPECT_EQ(market, "ASX"); // parts found before the scan stopped stay
    // Only the market is replaced, by HST. An address that does not have all three parts filled
    // comes back unchanged.
    EXPECT_EQ(HistoryAddressOf("BHP.EQ.ASX"), "BHP.EQ.HST");
    EXPECT_EQ(HistoryAddressOf("A.B.EQ.ASX"), "A.B.EQ.HST");
    EXPECT_EQ(HistoryAddressOf("EQ.ASX"), "EQ.ASX");
    EXPECT_EQ(HistoryAddressOf("BHP..ASX"), "BHP..ASX");
    std::uint8_t type = 0;
    EXPECT_TRUE(SymbolListSubscriptionType("IXSM", type));
    EXPECT_EQ(type, wyvstSymbol);
    EXPECT_TRUE(SymbolListSubscriptionType("CBSM", type));
    EXPECT_EQ(type, wyvstCombinationSymbol);
    // The codes are compared with their case, so lower case is not recognised.
    EXPECT_FALSE(SymbolListSubscriptionType("eqsm", type));
}

// The first argument selects the market, 1 for ASX and 2 for NSX. An argument outside its known
// range gives an empty code rather than an error, as 4, 14 and 0 do below.
TEST(WendrixAddressTest, MarketMoversCodes)
{
    EXPECT_EQ(MarketMoversCode(1, 1, 0), "EQVALSC.MKTMVR.ASX");
    EXPECT_EQ(MarketMoversCode(1, 0, 0), "EQVAL.MKTMVR.ASX");
    EXPECT_EQ(MarketMoversCode(2, 7, 3), "EQPCL.MKTMVR.NSX");
    EXPECT_EQ(MarketMoversCode(1, 0, 4), "");
    EXPECT_EQ(MarketMoversCode(1, 14, 0), "");
    EXPECT_EQ(MarketMoversCode(0, 0, 0), "");
}

} // namespace
