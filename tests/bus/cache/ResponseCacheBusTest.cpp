// The response cache and the cache objects as the first broker thread uses
// them: answers from the store, creation on a subscription without
// publisher, expiry, take-over and cleaning.
#include "CacheDoubles.h"

#include "da/message/CConnectionOpened.h"
#include "sys/message/RequestFilters.h"

using namespace wyv;
using namespace wyv::test;

namespace {

class CachedBus : public CBusTest {
protected:
    CachedBus()
    {
        cache->setCacheStrategy(strategy);
        cache->addFilter(typeDefinition(types::HISTORICAL_PRICE_QRY),
                         LSmartPointer<IFilter>(new CPriceHistCacheFilter));
        cache->registerCreator("EQ", creator);
        broker.setCacheManager(cache);
        links->answer = [this](const LMessagePtr<CWyvMessage>& message) {
            if (message->getMessageType().isA(CQueryRequest::getType()))
                broker.sendQueryResponse(querySuccess(message, 7));
        };
        broker.setLinkManager(links.raw());
    }
    const CMessageTypeDef& update() const { return typeDefinition(types::SECURITY_UPD); }
    void unsubscribe(const LSmartPointer<CRecorder>& who, const char* at, EBrokerMode mode)
    {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(at));
        off->setSubsType(update());
        broker.unsubscribe(off, who, 0, mode);
    }
    // A client of the second thread, whose subscription makes the cache object.
    LSmartPointer<CRecorder> client(const char* at = "BHP.EQ.ASX")
    {
        auto who = recorder("client");
        subscribe(who, types::SECURITY_QRY, at, EBrokerMode::SecondTask);
        pump();
        return who;
    }
    size_t cacheEntries(int32_t count) { return first().cacheEntryCount(address("BHP.EQ.ASX"), update(), count); }

    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CStrategyDouble> strategy{new CStrategyDouble};
    LSmartPointer<CCacheableCreatorDouble> creator{new CCacheableCreatorDouble};
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
};

TEST_F(CachedBus, ARepeatedPriceQueryIsAnsweredFromTheStoreWithItsOwnTransaction)
{
    auto provider = recorder("provider");
    provider->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
        for (int part : {0, 2})
            broker.sendQueryResponse(querySuccess(request, 0, part));
    };
    broker.provideService(address("BHP.HST.ASX"), typeDefinition(types::HISTORICAL_PRICE_QRY), provider,
                          CRecorder::requestHandler());
    auto who = recorder(), again = recorder("again");
    LMessagePtr<CWyvMessage> original = priceQuery("BHP.HST.ASX");
    broker.sendQueryRequest(original, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    ASSERT_EQ(who->responses().size(), 2u);
    LMessagePtr<CWyvMessage> repeat = priceQuery("BHP.HST.ASX");
    broker.sendQueryRequest(repeat, LSmartPointer<IFilter>(), again, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    pump();
    EXPECT_EQ(provider->requests().size(), 1u);
    ASSERT_EQ(again->responses().size(), 2u);
    for (const auto& response : again->responses())
        EXPECT_EQ(response->getTransactionId(), repeat->getTransactionId());
    // Clones: the stored ones keep the first request's transaction.
    EXPECT_EQ(who->responses()[0]->getTransactionId(), original->getTransactionId());
    EXPECT_EQ(first().outstandingCount(), 0u);
    EXPECT_TRUE(capture.contains("Response Cache hit"));
}

TEST_F(CachedBus, ASubscriptionWithoutPublisherMakesACacheObjectThatSubscribesUpstream)
{
    auto who = client();
    ASSERT_EQ(creator->created.size(), 1u);
    const LSmartPointer<CRecorder>& object = creator->created[0];
    EXPECT_EQ(object->getName(), "BHP.EQ.ASX");
    EXPECT_TRUE(capture.contains("Created cache: BHP.EQ.ASX ,TestSecurityUpd"));
    ASSERT_EQ(links->sent.size(), 1u); // upstream, on the object's behalf
    // The server's snapshot reaches both: the object on the first thread, the client on the second.
    ASSERT_EQ(object->responses().size(), 1u);
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(cacheEntries(1), 1u);

    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 8));
    pump();
    EXPECT_EQ(object->events().size(), 1u);
    EXPECT_EQ(who->events().size(), 1u);
}

// A second subscriber that comes while the cache object's own snapshot is
// on its way waits for it: answered by the object once it serves, or, when
// the snapshot failed, sent on to the server then.
TEST_F(CachedBus, ASubscriberWaitsForTheCacheObjectsSnapshotInsteadOfGoingUpstream)
{
    for (const bool snapshotFails : {false, true}) {
        SCOPED_TRACE(snapshotFails ? "the snapshot fails" : "the snapshot comes");
        const std::string at = snapshotFails ? "RIO.EQ.ASX" : "BHP.EQ.ASX";
        std::vector<LMessagePtr<CWyvMessage>> held;
        links->sent.clear();
        links->answer = [&](const LMessagePtr<CWyvMessage>& message) { held.push_back(message); };
        auto a = client(at.c_str());
        auto b = client(at.c_str());
        ASSERT_EQ(links->sent.size(), 1u);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(b->responses().empty());
        const LSmartPointer<CRecorder> object = creator->created.back();
        // The object serves queries of its address from its snapshot on.
        object->onResponseHook = [&](const LMessagePtr<CWyvMessage>& response) {
            if (resultOf(response) == 1)
                broker.provideService(address(at.c_str()), typeDefinition(types::SECURITY_QRY), object,
                                      CRecorder::requestHandler());
        };
        object->onRequestHook = [&](const LMessagePtr<CWyvMessage>& request) {
            broker.sendQueryResponse(querySuccess(request, 9));
        };
        broker.sendQueryResponse(snapshotFails
                                     ? LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(held[0], 7, 0))
                                     : querySuccess(held[0], 7));
        pump();
        ASSERT_EQ(a->responses().size(), 1u);
        ASSERT_EQ(b->responses().size(), snapshotFails ? 0u : 1u);
        EXPECT_EQ(object->requests().size(), snapshotFails ? 0u : 1u);
        EXPECT_EQ(links->sent.size(), snapshotFails ? 2u : 1u);
        if (!snapshotFails) {
            EXPECT_EQ(first().cacheEntryCount(address(at.c_str()), update(), 2), 1u);
        }
    }
}

TEST_F(CachedBus, AnUnusedCacheObjectExpiresUnlessSomeoneTakesItOverFirst)
{
    auto who = client();
    const LSmartPointer<CRecorder> object = creator->created.at(0);
    unsubscribe(who, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    EXPECT_EQ(cacheEntries(0), 1u);

    advanceBrokerClock(ACE_Time_Value(20));
    auto late = client(); // within the 30 s: taken over
    EXPECT_EQ(creator->created.size(), 1u);
    EXPECT_EQ(cacheEntries(1), 1u);
    settleTimers();
    advanceBrokerClock(ACE_Time_Value(20));
    settleTimers();
    EXPECT_EQ(object->unregistered, 0);

    unsubscribe(late, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    ASSERT_TRUE(advanceUntil(31, [&] { return object->unregistered == 1; }));
    EXPECT_EQ(cacheEntries(0) + cacheEntries(-1), 0u);
    EXPECT_TRUE(capture.contains("Cache expired for BHP.EQ.ASX, TestSecurityUpd"));
}

// A crowd on one cached address, on the second thread, the cache entry on
// the first: each client has each event while it holds the address, one
// leaving while an event fans out among them too; the cache counts who
// holds it, and once the last lets go it expires, unless a newcomer takes
// it over first.
TEST_F(CachedBus, ACachedAddressServesItsCrowdAndExpiresOnceTheLastLetsGo)
{
    struct CCase {
        const char* at;
        size_t clients;
        size_t leavingOnTheEvent;
        bool takenOver;
    };
    for (const CCase& c : {CCase{"A.EQ.ASX", 1, 0, false}, CCase{"B.EQ.ASX", 1, 1, true},
                           CCase{"C.EQ.ASX", 30, 0, true}, CCase{"D.EQ.ASX", 30, 10, false}}) {
        SCOPED_TRACE(c.at);
        const size_t made = creator->created.size();
        std::vector<LSmartPointer<CRecorder>> crowd;
        for (size_t i = 0; i < c.clients; ++i)
            crowd.push_back(client(c.at));
        ASSERT_EQ(creator->created.size(), made + 1);
        const LSmartPointer<CRecorder> object = creator->created.back();
        const auto held = [&](int32_t count) { return first().cacheEntryCount(address(c.at), update(), count); };
        ASSERT_EQ(held(static_cast<int32_t>(c.clients)), 1u);
        // Every third leaves as the first event reaches it.
        std::vector<LSmartPointer<CRecorder>> leaving, staying;
        for (size_t i = 0; i < c.clients; ++i)
            (leaving.size() < c.leavingOnTheEvent && i % 3 == 0 ? leaving : staying).push_back(crowd[i]);
        for (const auto& who : leaving) {
            CRecorder* self = who.raw();
            who->onEventHook = [this, self, at = std::string(c.at)](const LMessagePtr<CWyvMessage>& event) {
                if (event->getSeqNumber() == 8)
                    unsubscribe(LSmartPointer<CRecorder>(self), at.c_str(), EBrokerMode::SecondTask);
            };
        }
        broker.publish(makeEvent(types::SECURITY_UPD, c.at, 8));
        pump();
        broker.publish(makeEvent(types::SECURITY_UPD, c.at, 9));
        pump();
        EXPECT_EQ(object->events().size(), 2u);
        for (const auto& who : leaving)
            EXPECT_EQ(who->events().size(), 1u);
        for (const auto& who : staying)
            EXPECT_EQ(who->events().size(), 2u);
        EXPECT_EQ(held(static_cast<int32_t>(staying.size())), 1u);

        for (const auto& who : staying)
            unsubscribe(who, c.at, EBrokerMode::SecondTask);
        pump();
        EXPECT_EQ(held(0), 1u);
        EXPECT_EQ(first().unheldCacheCount(), 1u);
        if (c.takenOver) {
            advanceBrokerClock(ACE_Time_Value(20));
            auto late = client(c.at);
            EXPECT_EQ(creator->created.size(), made + 1);
            EXPECT_EQ(held(1), 1u);
            EXPECT_EQ(first().unheldCacheCount(), 0u);
            broker.publish(makeEvent(types::SECURITY_UPD, c.at, 10));
            pump();
            EXPECT_EQ(late->events().size(), 1u);
            unsubscribe(late, c.at, EBrokerMode::SecondTask);
            pump();
        }
        ASSERT_TRUE(advanceUntil(31, [&] { return object->unregistered == 1; }));
        EXPECT_EQ(held(0) + held(-1), 0u);
        EXPECT_EQ(first().subscriptionCount(address(c.at), update()), 0u);
        for (const auto& who : crowd)
            who->onEventHook = nullptr;
    }
}

// The upstream subscriptions of cache objects nobody holds are bounded in
// number as well as in time: past the limit the oldest goes at once.
TEST_F(CachedBus, PastTheLimitTheOldestUnheldCacheObjectsGoAtOnceAndTheRestKeepTheirExpiry)
{
    first().setUnheldCacheLimit(2);
    const auto upstreamUnsubscriptions = [&](const std::string& at) {
        size_t n = 0;
        for (const auto& m : links->sent)
            n += m->getMessageType().isA(CUnSubscription::getType()) && at == m->getAddress();
        return n;
    };
    const auto leave = [&](const char* at) {
        auto who = client(at);
        unsubscribe(who, at, EBrokerMode::SecondTask);
        pump();
    };
    for (const char* at : {"A.EQ.ASX", "B.EQ.ASX", "C.EQ.ASX", "D.EQ.ASX"})
        leave(at);
    ASSERT_EQ(creator->created.size(), 4u);
    struct CCase {
        const char* at;
        size_t object;
        size_t unsubscribed;
    };
    for (const CCase& c :
         std::vector<CCase>{{"A.EQ.ASX", 0, 1}, {"B.EQ.ASX", 1, 1}, {"C.EQ.ASX", 2, 0}, {"D.EQ.ASX", 3, 0}}) {
        EXPECT_EQ(upstreamUnsubscriptions(c.at), c.unsubscribed) << c.at;
        EXPECT_EQ(creator->created[c.object]->unregistered, int(c.unsubscribed)) << c.at;
    }
    EXPECT_EQ(first().unheldCacheCount(), 2u);
    EXPECT_TRUE(capture.contains("More than 2 cached subscriptions nobody holds"));

    // Taken over, C is held again: E's coming lets nobody go.
    auto again = client("C.EQ.ASX");
    EXPECT_EQ(creator->created.size(), 4u);
    leave("E.EQ.ASX");
    EXPECT_EQ(first().unheldCacheCount(), 2u);
    EXPECT_EQ(upstreamUnsubscriptions("D.EQ.ASX"), 0u);
    EXPECT_EQ(upstreamUnsubscriptions("E.EQ.ASX"), 0u);
    // The others keep their expiry time.
    ASSERT_TRUE(advanceUntil(31, [&] { return upstreamUnsubscriptions("E.EQ.ASX") == 1; }));
    EXPECT_EQ(upstreamUnsubscriptions("D.EQ.ASX"), 1u);
    EXPECT_EQ(upstreamUnsubscriptions("C.EQ.ASX"), 0u);
    EXPECT_EQ(first().unheldCacheCount(), 0u);
}

// The last subscriber lets go while the next one's subscription is on its
// way: handed over by the second thread, where it is held already, the
// unsubscription overtaking it in the first thread's queue, or still queued
// for the second thread. The cache stays, at the server too, and the
// newcomer takes it over, whether the cache would have gone at once (an
// expiry of 0) or been let go past the bound of unheld ones.
TEST_F(CachedBus, ACacheASubscriberIsOnItsWayToStaysAtTheServerForIt)
{
    struct CCase {
        const char* at;
        uint32_t expiry;
        size_t unheldLimit;
        bool handedOver;
    };
    for (const CCase& c : {CCase{"A.EQ.ASX", 0, 1000, true}, CCase{"B.EQ.ASX", 30, 0, true},
                           CCase{"C.EQ.ASX", 0, 1000, false}, CCase{"D.EQ.ASX", 30, 0, false}}) {
        SCOPED_TRACE(c.at);
        strategy->expiry = c.expiry;
        first().setUnheldCacheLimit(c.unheldLimit);
        const std::string at = c.at;
        const auto upstream = [&](const CMessageTypeDef& kind) {
            size_t n = 0;
            for (const auto& m : links->sent)
                n += m->getMessageType().isA(kind) && at == m->getAddress();
            return n;
        };
        const size_t made = creator->created.size();
        auto holder = client(at.c_str());
        ASSERT_EQ(creator->created.size(), made + 1);
        auto newcomer = recorder("newcomer");
        if (c.handedOver) {
            subscribe(newcomer, types::SECURITY_QRY, at.c_str(), EBrokerMode::SecondTask);
            broker.secondTask().drainQueue();
            unsubscribe(holder, at.c_str(), EBrokerMode::SecondTask);
            broker.secondTask().drainQueue();
        } else {
            unsubscribe(holder, at.c_str(), EBrokerMode::SecondTask);
            broker.secondTask().drainQueue();
            subscribe(newcomer, types::SECURITY_QRY, at.c_str(), EBrokerMode::SecondTask);
            broker.firstTask().drainQueue();
        }
        pump();
        EXPECT_EQ(upstream(CUnSubscription::getType()), 0u);
        EXPECT_EQ(creator->created.size(), made + 1);
        EXPECT_EQ(creator->created.back()->unregistered, 0);
        EXPECT_EQ(first().cacheEntryCount(address(at.c_str()), update(), 1), 1u);
        ASSERT_TRUE(newcomer->waitForResponses(1));
        EXPECT_TRUE(static_cast<const CResponseMessage&>(*newcomer->responses().back()).isSuccess());
        // Once the newcomer goes too, the cache goes as it would have.
        unsubscribe(newcomer, at.c_str(), EBrokerMode::SecondTask);
        pump();
        if (c.expiry == 0) {
            EXPECT_EQ(upstream(CUnSubscription::getType()), 1u);
        } else {
            ASSERT_TRUE(advanceUntil(31, [&] { return upstream(CUnSubscription::getType()) == 1; }));
        }
        EXPECT_EQ(creator->created.back()->unregistered, 1);
    }
}

TEST_F(CachedBus, AnExpiryOfZeroRemovesTheObjectAtOnce)
{
    strategy->expiry = 0;
    auto who = client();
    unsubscribe(who, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    ASSERT_EQ(creator->created.size(), 1u);
    EXPECT_EQ(creator->created[0]->unregistered, 1);
    EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), update()), 0u);
    EXPECT_TRUE(capture.contains("Immediate Cache expiry for BHP.EQ.ASX"));
}

TEST_F(CachedBus, CleaningRemovesEveryCacheObjectUnderThePatternAtOnce)
{
    auto who = client("BHP.EQ.ASX");
    auto other = client("RIO.EQ.ASX");
    auto plain = snapshotServer("NAB.WR.ASX");
    auto ordinary = recorder("ordinary");
    subscribe(ordinary, types::SECURITY_QRY, "NAB.WR.ASX");
    pump();
    ASSERT_EQ(creator->created.size(), 2u);
    broker.cleanCache(address("*.*.*"));
    pump();
    for (const auto& object : creator->created)
        EXPECT_EQ(object->unregistered, 1);
    EXPECT_EQ(first().subscriptionCount(address("NAB.WR.ASX"), update()), 1u);
    EXPECT_TRUE(capture.contains("Cleaning cached objects"));
}

TEST_F(CachedBus, ACacheObjectThatCannotServeIsAnsweredNoCache)
{
    struct Case {
        const char* name;
        bool allowed, consumes, handlers;
    };
    for (const Case& c : {Case{"refused", false, false, true}, Case{"consumed, held by none", true, true, true},
                          Case{"no handlers", true, false, false}}) {
        SCOPED_TRACE(c.name);
        strategy->allowed = c.allowed;
        creator->consumes = c.consumes;
        creator->withHandlers = c.handlers;
        creator->keep = !c.consumes;
        auto who = client();
        ASSERT_EQ(who->responses().size(), 1u);
        EXPECT_EQ(resultOf(who->responses()[0]), 5);
        EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), update()), 0u);
    }
    EXPECT_TRUE(capture.contains("No callback provided for type: TestSecurityUpd:0x60 for cache obj: BHP.EQ.ASX"));
    EXPECT_TRUE(capture.contains("Caching not available for request: BHP.EQ.ASX"));
}

// A server link is a requestor of the bus too: its requests are cancelled
// when it is lost.
class CServerLinkDouble : public CLinkDouble, public IServiceRequestor {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
};

// The gateway's first engine marks what a lost link carried as lost. The
// link double holds what it is sent; the test answers.
class CachedBusOverLostLinks : public CachedBus {
protected:
    CachedBusOverLostLinks()
    {
        links = LSmartPointer<CLinkDouble>(server.raw());
        broker.setLinkManager(links.raw());
        broker.setRenewLostLinks(true);
        links->answer = [this](const LMessagePtr<CWyvMessage>& message) { held.push_back(message); };
    }
    // A client of the second thread whose request names its session.
    LSmartPointer<CRecorder> client(const char* at, uint64_t session)
    {
        auto who = recorder("client");
        LMessagePtr<CWyvMessage> request = makeRequest(types::SECURITY_QRY, at);
        request->putField(CResponseMessage::FIELD_SESSION_ID, &session);
        broker.subscribe(request, LSmartPointer<IFilter>(), who, CRecorder::eventHandler(),
                         CRecorder::responseHandler(), 0, EBrokerMode::SecondTask);
        pump();
        return who;
    }
    static uint64_t sessionOf(const LMessagePtr<CWyvMessage>& request)
    {
        uint64_t session = 0;
        field::tryGet(*request, CResponseMessage::FIELD_SESSION_ID, session);
        return session;
    }
    void answer(size_t request, uint32_t sequence)
    {
        broker.sendQueryResponse(querySuccess(held.at(request), sequence));
        pump();
    }
    void loseTheLink()
    {
        broker.cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(server.raw()));
        pump();
    }
    void serverLinkLoggedIn()
    {
        LMessagePtr<CConnectionOpened> opened(CConnectionOpened::createFromAddressText("OPENED.NET.ADM", 1));
        opened->setIsIncoming(false);
        broker.publish(opened);
        pump();
    }
    void event(const char* at, uint32_t sequence)
    {
        broker.publish(makeEvent(types::SECURITY_UPD, at, sequence));
        pump();
    }
    // The object serves its address once it has a snapshot. Its hook holds it
    // by a plain pointer: by its own smart pointer, object and hook would hold
    // each other for good.
    void serveOnceAnswered(const LSmartPointer<CRecorder>& object, const char* at)
    {
        CRecorder* self = object.raw();
        object->onResponseHook = [this, self, at](const LMessagePtr<CWyvMessage>& response) {
            if (resultOf(response) == 1)
                broker.provideService(address(at), typeDefinition(types::SECURITY_QRY), LSmartPointer<CRecorder>(self),
                                      CRecorder::requestHandler());
        };
        object->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
            broker.sendQueryResponse(querySuccess(request, 20));
        };
    }
    LSmartPointer<CServerLinkDouble> server{new CServerLinkDouble};
    std::vector<LMessagePtr<CWyvMessage>> held;
};

// A cache object's subscription that went out on a link that is lost is not
// sent again when a server link is logged in: its request named a session
// that ended with the link. The cache's next subscriber renews it with its
// own request, under a new transaction, and waits for the new snapshot; what
// comes before that snapshot waits for it, what it holds is not handed on
// again. A used cache and one whose last subscriber had left alike.
TEST_F(CachedBusOverLostLinks, ALostCacheIsRenewedByItsNextSubscribersOwnRequestAlone)
{
    struct Case {
        const char* name;
        const char* at;
        bool firstLeft;
    };
    for (const Case& c : {Case{"in use", "BHP.EQ.ASX", false}, Case{"unused", "RIO.EQ.ASX", true}}) {
        SCOPED_TRACE(c.name);
        held.clear();
        auto first = client(c.at, 1001);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(sessionOf(held[0]), 1001u);
        const LSmartPointer<CRecorder> object = creator->created.back();
        serveOnceAnswered(object, c.at);
        answer(0, 7);
        ASSERT_EQ(first->responses().size(), 1u);
        if (c.firstLeft)
            unsubscribe(first, c.at, EBrokerMode::SecondTask);
        pump();
        loseTheLink();
        EXPECT_TRUE(capture.contains("Subscriptions lost with their link: 1"));
        serverLinkLoggedIn();
        EXPECT_EQ(held.size(), 1u) << "nothing of the ended session goes out again";

        auto next = client(c.at, 2002);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_NE(held[1]->getTransactionId(), held[0]->getTransactionId());
        EXPECT_EQ(std::string(held[1]->getAddress()), c.at);
        EXPECT_EQ(sessionOf(held[1]), 2002u);
        EXPECT_TRUE(next->responses().empty()); // it waits for the new snapshot
        event(c.at, 8);
        answer(1, 9); // the new snapshot holds 8
        event(c.at, 10);
        EXPECT_EQ(object->responses().size(), 2u);
        ASSERT_EQ(object->events().size(), 1u);
        EXPECT_EQ(object->events()[0]->getSeqNumber(), 10u);
        ASSERT_EQ(next->responses().size(), 1u);
        EXPECT_EQ(next->responses()[0]->getSeqNumber(), 20u); // from the object, once renewed
        if (!c.firstLeft) {
            EXPECT_EQ(first->responses().size(), 1u);
        }
        serverLinkLoggedIn();
        EXPECT_EQ(held.size(), 2u);
    }
}

// A renewal that no link answers in time keeps the cache, and the subscriber
// that waited for it asks again, under its own session. The server may hold
// the renewal all the same: it is ended there first.
TEST_F(CachedBusOverLostLinks, ARenewalNoLinkAnswersIsAskedAgainByItsSubscriber)
{
    auto first = client("BHP.EQ.ASX", 1001);
    const LSmartPointer<CRecorder> object = creator->created.back();
    answer(0, 7);
    loseTheLink();
    auto second = client("BHP.EQ.ASX", 2002);
    ASSERT_EQ(held.size(), 2u);
    broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(held[1], 2, 0))); // TIMEOUT
    pump();
    EXPECT_EQ(object->unregistered, 0);
    EXPECT_TRUE(capture.contains("Subscription renewal failed, kept for its next subscriber: BHP.EQ.ASX"));
    ASSERT_EQ(held.size(), 4u);
    EXPECT_TRUE(held[2]->getMessageType().isA(CUnSubscription::getType()));
    EXPECT_EQ(std::string(held[2]->getAddress()), "BHP.EQ.ASX");
    EXPECT_EQ(sessionOf(held[3]), 2002u);
    EXPECT_EQ(std::string(held[3]->getAddress()), "BHP.EQ.ASX");
}

// A cache's last subscriber leaving ends its upstream subscription, unless
// that went with a lost link: the service holds nothing to end, and the
// request named a session that ended with the link.
TEST_F(CachedBusOverLostLinks, ALostCacheThatExpiresSendsNoUnsubscription)
{
    strategy->expiry = 0;
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "live");
        held.clear();
        auto who = client("BHP.EQ.ASX", 1001);
        answer(0, 7);
        if (lost)
            loseTheLink();
        unsubscribe(who, "BHP.EQ.ASX", EBrokerMode::SecondTask);
        pump();
        EXPECT_EQ(cacheEntries(0) + cacheEntries(1), 0u);
        size_t unsubscriptions = 0;
        for (const auto& message : held)
            unsubscriptions += message->getMessageType().isA(CUnSubscription::getType());
        EXPECT_EQ(unsubscriptions, lost ? 0u : 1u);
    }
}

// A cache object cleaned away while its snapshot is on its way does not get
// it: it would serve its address again, ahead of the next cache object.
TEST_F(CachedBusOverLostLinks, ACleanedCacheObjectIsNotAnsweredAfterwards)
{
    auto who = client("BHP.EQ.ASX", 1001);
    const LSmartPointer<CRecorder> object = creator->created.back();
    broker.cleanCache(address("*.*.ASX"));
    pump();
    EXPECT_EQ(object->unregistered, 1);
    answer(0, 7);
    EXPECT_TRUE(object->responses().empty());
    EXPECT_EQ(who->responses().size(), 1u); // the client's own request still has its answer
}

} // namespace
