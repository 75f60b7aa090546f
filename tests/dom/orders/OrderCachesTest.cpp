// The execution report cache with its sub-caches, and the authorisation cache.
#include "OrderReports.h"
#include "MarketMessages.h"
#include "OrdersFixture.h"

#include "da/message/COrderAuthorisationQryReq.h"
#include "dom/orders/BrokerIdFilters.h"
#include "dom/orders/FilterSupport.h"
#include "da/message/COrderAuthorisationQryResp.h"
#include "da/message/COrderAuthorisationUpd.h"
#include "da/message/COrderFillQryReq.h"
#include "da/message/COrderFillQryResp.h"
#include "da/message/COrderFillUpd.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewQryResp.h"
#include "da/message/COrderViewUpd.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// The two addresses differ only in the middle part. Queries on this one create a cache in orders,
// those on the next one a cache in authorisations.
constexpr const char* ORD = "ACC1.ORD.OMS_42";
constexpr const char* OAU = "ACC1.OAU.OMS_42";

template <typename T>
LMessagePtr<CWyvMessage> request(const char* at)
{
    return LMessagePtr<CWyvMessage>(T::createFromAddressText(at, 0));
}

using Keys = std::vector<std::string>;

// Calls the cache directly to watch its state between parts. Parts marked 0 and 1 leave it
// loading, and only the one marked 2 makes it provide.
TEST_F(COrdersBus, AViewSnapshotInPartsServesOnlyAfterItsLastPart)
{
    CExecutionReportCache cacheable(&broker);
    cacheable.setName(ORD);
    auto query = request<COrderViewQryReq>(ORD);
    cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, {{"B1", "S2"}}, 5, 0));
    // A sub-cache appears once an answer of its kind arrives, so the view exists here while the
    // linked orders one is still null.
    ASSERT_NE(cacheable.orderViewCache(), nullptr);
    EXPECT_EQ(cacheable.linkedOrdersCache(), nullptr);
    EXPECT_EQ(cacheable.orderViewCache()->getName(), ORD);
    EXPECT_FALSE(cacheable.orderViewCache()->isProviding());
    cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, {{"R1", {}, 'L'}}, 6, 1));
    EXPECT_FALSE(cacheable.orderViewCache()->isProviding());
    cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, {{"A1", "S1"}}, 7, 2));
    EXPECT_TRUE(cacheable.orderViewCache()->isProviding());
    // The parts carry 5, 6 and 7; the last part's number is the one kept.
    EXPECT_EQ(cacheable.orderViewCache()->lastSeqNumber(), 7u);
    // Leaving the broker also stops the view from providing, although its snapshot was complete.
    cacheable.unregisterBroker();
    EXPECT_FALSE(cacheable.orderViewCache()->isProviding());
}

TEST_F(COrdersBus, ASecondClientGetsOrdersThenRequestsFromTheCache)
{
    // A1 comes first without a StrOrderID and then as A1/S1, and both must end as one record. The
    // entries named R are requests, told from orders by their ExecType, and are answered after the
    // orders.
    serve = [](const LMessagePtr<CWyvMessage>& upstream) {
        return std::vector<LMessagePtr<CWyvMessage>>{
            reportAnswer<COrderViewQryResp>(upstream, {{"B1", "S2"}, {"R2", {}, 'J'}}, 5, 0),
            reportAnswer<COrderViewQryResp>(upstream, {{"R1", {}, 'L'}, {"A1"}}, 6, 1),
            reportAnswer<COrderViewQryResp>(upstream, {{"A1", "S1"}, {"R3", {}, 'M', 'Z'}}, 7, 2)};
    };
    auto first = subscribe(request<COrderViewQryReq>(ORD));
    ASSERT_EQ(orders->created.size(), 1u);
    // An update before any snapshot of its kind would be dropped; this one
    // follows the snapshot and finishes request R1 ('Z'), not order A1.
    publish(reportUpdate<COrderViewUpd>(ORD, {"R1", {}, {}, 'Z'}, 8));
    publish(reportUpdate<COrderViewUpd>(ORD, {"C1", {}, {}, '0'}, 9));
    auto second = subscribe(request<COrderViewQryReq>(ORD), "second");
    EXPECT_EQ(upstreamCount, 1);
    ASSERT_EQ(second->responses().size(), 1u);
    // Orders sort by StrOrderID, or by ClOrdID when there is none, so the keys compared are C1,
    // S1, S2. R1 is gone after its 'Z' update, while R3, which had 'Z' in the snapshot itself, is
    // still listed.
    EXPECT_EQ(reportKeys(second->responses()), (Keys{"C1", "A1/S1", "B1/S2", "R2", "R3"}));
    // The answer carries the number of the latest update, 9, not that of the snapshot.
    EXPECT_EQ(second->responses()[0]->getSeqNumber(), 9u);
    EXPECT_FALSE(second->responses()[0]->hasField(61));
}

// Fills the cache with 5000 orders in ten parts, then checks how the cache itself divides its
// answer.
TEST_F(COrdersBus, ManyOrdersAnswerInPartsMarkedZeroOneTwo)
{
    CExecutionReportCache cacheable(&broker);
    cacheable.setName(ORD);
    auto query = request<COrderViewQryReq>(ORD);
    std::vector<CReport> many;
    many.reserve(5000);
    for (int i = 0; i < 5000; ++i)
        many.push_back({"C" + std::to_string(10000 + i), {}, '0', '0', i});
    for (size_t from = 0; from < many.size(); from += 500) {
        std::vector<CReport> part(many.begin() + static_cast<std::ptrdiff_t>(from),
                                  many.begin() + static_cast<std::ptrdiff_t>(from + 500));
        // Only the part starting at 4500 gets marker 2. The earlier ones, including the very
        // first, get 1, so loading does not depend on seeing a 0.
        cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, part, 1, from + 500 == 5000 ? 2 : 1));
    }
    LSmartPointer<CRecorder> who(new CRecorder("who"));
    broker.sendQueryRequest(request<COrderViewQryReq>(ORD), LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    // Responses are read only after pump() has run, since they are not collected before it.
    pump();
    const auto parts = who->responses();
    ASSERT_GT(parts.size(), 2u);
    for (size_t i = 0; i < parts.size(); ++i) {
        const CFieldValue partial = parts[i]->findFieldValue(61);
        ASSERT_TRUE(partial.data);
        EXPECT_EQ(partial.data[0], i == 0 ? 0 : i + 1 == parts.size() ? 2 : 1);
        // Bounds each part's full length, so a part that takes too many reports fails here even if
        // the markers are right.
        EXPECT_LT(parts[i]->getLength(), 32000 + 64);
    }
    // The full count shows that no report is lost where one part ends and the next begins.
    EXPECT_EQ(reportKeys(parts).size(), 5000u);
}

// Fills are a history, not a set: nothing is sorted, merged or replaced. A sequence number that
// does not rise is logged, yet the fill is still stored.
TEST_F(COrdersBus, FillsAnswerTheSnapshotThenTheUpdatesInArrivalOrder)
{
    serve = [](const LMessagePtr<CWyvMessage>& upstream) {
        return std::vector<LMessagePtr<CWyvMessage>>{reportAnswer<COrderFillQryResp>(upstream, {{"F3"}, {"F1"}}, 0)};
    };
    subscribe(request<COrderFillQryReq>(ORD));
    // The snapshot's 0 is not above the initial 0, so it draws the warning, and its two fills are
    // kept all the same.
    EXPECT_TRUE(capture.contains("COrderFillHistoryCache: got bad response SeqNumber=0. Last seqnum=0"));
    publish(reportUpdate<COrderFillUpd>(ORD, {"F2"}, 4));
    publish(reportUpdate<COrderFillUpd>(ORD, {"F2"}, 4)); // twice: kept twice
    publish(reportUpdate<COrderFillUpd>(ORD, {"F0"}, 3));
    EXPECT_TRUE(capture.contains("COrderFillHistoryCache: got bad update SeqNumber=4. Last seqnum=4"));
    auto second = subscribe(request<COrderFillQryReq>(ORD), "second");
    EXPECT_EQ(reportKeys(second->responses()), (Keys{"F3", "F1", "F2", "F2", "F0"}));
    // The last update had 3, after one with 4. The answer carries 3, so the cache follows the
    // latest number and not the highest.
    EXPECT_EQ(second->responses()[0]->getSeqNumber(), 3u);
    // Fill queries create no view sub-cache.
    EXPECT_EQ(orders->created[0]->orderViewCache(), nullptr);
}

// Traces the snapshot and then four updates. K2 stays as a first sighting, K1 leaves when it
// repeats with '4', and K3 stays until '8' arrives. K4 is added with 'J' and survives its repeat
// with 'e'.
TEST_F(COrdersBus, AuthorisationsKeepOnlyOrdersThatWaitForOne)
{
    serve = [](const LMessagePtr<CWyvMessage>& upstream) {
        return std::vector<LMessagePtr<CWyvMessage>>{reportAnswer<COrderAuthorisationQryResp>(
            upstream, {{"K2", {}, {}, '2'}, {"K1", {}, {}, 'J'}, {"K1", {}, {}, '4'}, {"K3", {}, {}, 'J'}}, 3)};
    };
    subscribe(request<COrderAuthorisationQryReq>(OAU));
    ASSERT_EQ(authorisations->created.size(), 1u);
    // A first sighting stays whatever its status; a repeat keeps only 'J'/'e'.
    EXPECT_EQ(authorisations->created[0]->pendingAuthorisations().size(), 2u);
    publish(reportUpdate<COrderAuthorisationUpd>(OAU, {"K4", {}, {}, 'J'}, 4));
    publish(reportUpdate<COrderAuthorisationUpd>(OAU, {"K4", {}, {}, 'e'}, 5));
    publish(reportUpdate<COrderAuthorisationUpd>(OAU, {"K3", {}, {}, '8'}, 6));
    // K5 has no OrdStatus, so it is logged and not stored. Its number is not taken over either,
    // which is why the answer below carries 6 and not 7.
    publish(reportUpdate<COrderAuthorisationUpd>(OAU, {"K5"}, 7));
    EXPECT_TRUE(capture.contains("COrderAuthorisationCache::updateStoredAuthorisationOrder no OrdStatus"));
    auto second = subscribe(request<COrderAuthorisationQryReq>(OAU), "second");
    EXPECT_EQ(upstreamCount, 1);
    EXPECT_EQ(reportKeys(second->responses()), (Keys{"K2", "K4"}));
    EXPECT_EQ(second->responses()[0]->getSeqNumber(), 6u);
}

// An error does not block the cache for good: a later good answer still completes the loading.
TEST_F(COrdersBus, AFailedSnapshotLeavesTheViewLoading)
{
    CExecutionReportCache cacheable(&broker);
    cacheable.setName(ORD);
    auto query = request<COrderViewQryReq>(ORD);
    cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, {}, 1, -1, 12));
    EXPECT_TRUE(capture.contains("OrderViewCache::orderViewQryResp error: DB QUERY ERROR"));
    EXPECT_FALSE(cacheable.orderViewCache()->isProviding());
    // No part is given, so this is a whole answer. Its list is present but empty, and that still
    // counts as a snapshot: the account has no orders, and the cache can say so.
    cacheable.orderViewQryResp(reportAnswer<COrderViewQryResp>(query, {}, 2));
    EXPECT_TRUE(cacheable.orderViewCache()->isProviding());
    EXPECT_TRUE(capture.contains("OrderViewCache::viewQryResp empty list, l_SeqNumber = 2"));
}

} // namespace

namespace {

// The broker hands a filtered subscriber the event its filter rebuilt.
TEST_F(COrdersBus, ASubscribersFilterRebuildsTheEventItGets)
{
    initOrderFilterFields();
    broker.addServerKind("EQ");
    LSmartPointer<IFilter> filter(new CBrokerIdOrderFilter);
    // The filter's own number is 120, so the first order below, from broker 7, does not match it
    // and the second does.
    filter->setId(nullptr, 120);
    LSmartPointer<CRecorder> masked(new CRecorder("masked")), plain(new CRecorder("plain"));
    // An empty filter pointer subscribes without filtering. Both clients use the same address, so
    // a single published update reaches both and the results can be compared.
    for (auto [who, f] : {std::pair{masked, filter}, std::pair{plain, LSmartPointer<IFilter>()}})
        broker.subscribe(makeRequest(327, "BHP.EQ.ASX"), f, who, CRecorder::eventHandler(),
                         CRecorder::responseHandler(), 0, EBrokerMode::SecondTask);
    pump();
    publish(orderBookUpd({{7}, {120}}));
    ASSERT_EQ(masked->events().size(), 1u);
    ASSERT_EQ(plain->events().size(), 1u);
    LSmartPointer<COrdersList> list;
    ASSERT_TRUE(field::tryGetRecord(*masked->events()[0], 351, list));
    // The first entry is broker 7's order. Field 360 is gone from the masked client's copy, while
    // the plain client still has it, so filtering one client's event must not alter the other's.
    EXPECT_FALSE(list->nextEntry()->hasField(360));
    ASSERT_TRUE(field::tryGetRecord(*plain->events()[0], 351, list));
    EXPECT_TRUE(list->nextEntry()->hasField(360));
}

} // namespace
