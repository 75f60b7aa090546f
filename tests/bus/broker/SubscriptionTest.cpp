// Subscriptions, publishers and the delivery of events, through the broker
// front with both queues pumped on the test thread.
#include "BusTestSupport.h"

#include "da/message/CQryFailResponse.h"

using namespace wyv;
using namespace wyv::test;

namespace {

class Subscriptions : public CBusTest {};

std::vector<std::string> eventsOf(const LSmartPointer<CRecorder>& who)
{
    std::vector<std::string> out;
    for (const std::string& note : who->notes())
        if (note.rfind("event", 0) == 0 || note.rfind("other", 0) == 0)
            out.push_back(note);
    return out;
}

std::vector<uint32_t> sequencesOf(const LSmartPointer<CRecorder>& who)
{
    std::vector<uint32_t> out;
    for (const auto& event : who->events())
        out.push_back(event->getSeqNumber());
    return out;
}

// A filter that lets through only events of one type id.
class CTypeFilter : public IFilter {
public:
    explicit CTypeFilter(uint16_t type) : m_type(type) {}
    bool filterRequest(LMessagePtr<CWyvMessage>&) override { return true; }
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>& event) override { return event->getTypeId() == m_type; }
    std::string describe() override { return "type filter"; }

private:
    uint16_t m_type;
};

TEST_F(Subscriptions, AnEventReachesItsTypeFirstThenItsAncestorsOncePerHandler)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto own = recorder("own"), base = recorder("base"), any = recorder("any"), both = recorder("both");
    std::vector<std::string> journal;
    subscribe(own, types::SECURITY_QRY, "BHP.EQ.ASX");
    subscribe(base, types::SECURITY_BASE1_QRY, "BHP.EQ.ASX");
    subscribe(any, types::SECURITY_EVENT_QRY, "BHP.EQ.ASX");
    // The same requestor and handler for the type and an ancestor: one delivery.
    subscribe(both, types::SECURITY_QRY, "BHP.EQ.ASX");
    subscribe(both, types::SECURITY_EVENT_QRY, "BHP.EQ.ASX");
    pump();
    ASSERT_EQ(own->responses().size(), 1u);

    for (auto* who : {&own, &base, &any, &both})
        (*who)->journal = &journal;
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    // Own type (two subscribers, table order), then 87, then 2; 86 adds nobody.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 2, journal.end()),
              (std::vector<std::string>{"base event BHP.EQ.ASX", "any event BHP.EQ.ASX"}));
    broker.publish(makeEvent(types::SECURITY_BASE1_UPD, "BHP.EQ.ASX"));
    broker.publish(makeEvent(types::SECURITY_UPD, "RIO.EQ.ASX"));
    pump();
    EXPECT_EQ(own->events().size(), 1u);
    EXPECT_EQ(base->events().size(), 2u);
    EXPECT_EQ(any->events().size(), 2u);
    EXPECT_EQ(both->events().size(), 2u);
    EXPECT_EQ(both->events()[0]->getTypeId(), types::SECURITY_UPD);
}

TEST_F(Subscriptions, ManySubscribersUnderTypeAndAncestorGetEachEventOnceEventAfterEvent)
{
    // More pairs than the delivery marks hold at first, so they grow while
    // an event is published; the next event starts from no marks at all.
    auto server = snapshotServer("BHP.EQ.ASX");
    std::vector<LSmartPointer<CRecorder>> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(recorder(("r" + std::to_string(i)).c_str()));
        subscribe(many.back(), types::SECURITY_QRY, "BHP.EQ.ASX");
        subscribe(many.back(), types::SECURITY_EVENT_QRY, "BHP.EQ.ASX");
    }
    pump();
    for (int n = 0; n < 3; ++n)
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    for (const auto& who : many)
        EXPECT_EQ(who->events().size(), 3u);
}

TEST_F(Subscriptions, WildcardsCoverWholeComponentsAndEachPairGetsAnEventOnce)
{
    auto all = recorder("all"), asx = recorder("asx");
    subscribe(all, types::SECURITY_QRY, "*.*.*");
    subscribe(asx, types::SECURITY_QRY, "*.EQ.ASX");
    pump();
    // A wildcard subscription is answered at once, and its requestor hears it.
    ASSERT_EQ(all->responses().size(), 1u);
    EXPECT_EQ(resultOf(all->responses()[0]), 1);

    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.NSX"));
    broker.publish(makeEvent(types::SECURITY_UPD, "EQ.ASX"));
    // More addresses: a repeat and two that one pattern covers.
    broker.publish(makeEvent(types::SECURITY_UPD, "RIO.EQ.ASX", 0, {"RIO.EQ.ASX", "NAB.EQ.ASX", "NAB.EQ.NSX"}));
    pump();
    EXPECT_EQ(eventsOf(all), (std::vector<std::string>{"event BHP.EQ.ASX", "event BHP.EQ.NSX", "event RIO.EQ.ASX"}));
    EXPECT_EQ(eventsOf(asx), (std::vector<std::string>{"event BHP.EQ.ASX", "event RIO.EQ.ASX"}));
}

TEST_F(Subscriptions, EachEventOfARunToOneAddressReachesWhoIsSubscribedWhenItComes)
{
    // The engine keeps the last lookup for the run's next event: a
    // subscription made or dropped in between must still count.
    auto server = snapshotServer("BHP.EQ.ASX");
    auto early = recorder("early"), late = recorder("late");
    subscribe(early, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 1));
    pump();
    subscribe(late, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 2));
    pump();
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("BHP.EQ.ASX"));
    off->setSubsType(typeDefinition(types::SECURITY_UPD));
    broker.unsubscribe(off, early, 0, EBrokerMode::Ordinary);
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 3));
    pump();
    EXPECT_EQ(sequencesOf(early), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(sequencesOf(late), (std::vector<uint32_t>{2, 3}));
}

TEST_F(Subscriptions, AFilterThatRefusesStillLetsTheSamePairHaveItUnderAnAncestor)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary, 0, CRecorder::eventHandler(),
              LSmartPointer<IFilter>(new CTypeFilter(0)));
    subscribe(who, types::SECURITY_EVENT_QRY, "BHP.EQ.ASX");
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    EXPECT_EQ(who->events().size(), 1u);
}

// A filter that points its subscriber's event to a rebuilt one.
class CRebuildingFilter : public CTypeFilter {
public:
    CRebuildingFilter() : CTypeFilter(0) {}
    bool filterEvent(LMessagePtr<CWyvMessage>& event) override
    {
        event = makeEvent(types::SECURITY_UPD, "REBUILT.EQ.ASX");
        return true;
    }
};

TEST_F(Subscriptions, ARebuiltEventReachesOnlyTheSubscriberWhoseFilterRebuiltIt)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto before = recorder("before"), filtered = recorder("filtered"), after = recorder("after");
    subscribe(before, types::SECURITY_QRY, "BHP.EQ.ASX");
    subscribe(filtered, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary, 0, CRecorder::eventHandler(),
              LSmartPointer<IFilter>(new CRebuildingFilter));
    subscribe(after, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    EXPECT_EQ(eventsOf(filtered), std::vector<std::string>{"event REBUILT.EQ.ASX"});
    for (auto& plain : {before, after})
        EXPECT_EQ(eventsOf(plain), std::vector<std::string>{"event BHP.EQ.ASX"});
}

TEST_F(Subscriptions, ASecondSubscriptionOfTheSameRequestorReplacesTheFirst)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary, 0, CRecorder::otherEventHandler());
    pump();
    EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), typeDefinition(types::SECURITY_UPD)), 1u);
    EXPECT_TRUE(capture.contains("Subscription exists, removing: BHP.EQ.ASX, TestSecurityUpd:0x60"));
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    EXPECT_EQ(eventsOf(who), std::vector<std::string>{"other BHP.EQ.ASX"});
}

TEST_F(Subscriptions, PublishersAreToldOfTheirFirstAndLastSubscriber)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto early = recorder("early"), late = recorder("late"), publisher = recorder("publisher");
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    subscribe(early, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    broker.registerPublisher(address("BHP.EQ.ASX"), update, publisher);
    broker.registerPublisher(address("BHP.EQ.ASX"), update, publisher);
    broker.registerPublisher(address("BHP.EQ.ASX"), update, recorder("other"));
    pump();
    // The earlier subscriber is counted at the registration.
    EXPECT_EQ(publisher->notes(), std::vector<std::string>{"start BHP.EQ.ASX TestSecurityUpd"});
    EXPECT_EQ(countOf(capture.text(), "Publisher exists, ignore registration: BHP.EQ.ASX"), 1u);
    EXPECT_TRUE(first().hasPublisher(address("BHP.EQ.ASX"), update));

    subscribe(late, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    for (const auto& who : {early, late}) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("BHP.EQ.ASX"));
        off->setSubsType(update);
        broker.unsubscribe(off, who, 0, EBrokerMode::Ordinary);
        pump();
    }
    EXPECT_EQ(publisher->notes(),
              (std::vector<std::string>{"start BHP.EQ.ASX TestSecurityUpd", "stop BHP.EQ.ASX TestSecurityUpd"}));
    EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), update), 0u);
}

// A publisher registered after its subscribers is told of them: of those
// this thread holds, and of those the second thread holds and passed on
// (the server kind lets them on to the provider), also when a second
// publisher takes the place of a first. One the link refused is gone.
TEST_F(Subscriptions, APublisherRegisteredAfterItsSubscribersIsToldOfThem)
{
    struct Case {
        const char* name;
        EBrokerMode mode;
        const char* at;
        bool answered, replaced;
        std::vector<std::string> notes;
    };
    const std::string start = "start BHP.EQ.ASX TestSecurityUpd", stop = "stop BHP.EQ.ASX TestSecurityUpd";
    const Case cases[] = {
        {"held here", EBrokerMode::Ordinary, "BHP.EQ.ASX", true, false, {start, stop}},
        {"passed on", EBrokerMode::SecondTask, "BHP.EQ.ASX", true, false, {start, stop}},
        {"passed on, the publisher replaced", EBrokerMode::SecondTask, "BHP.EQ.ASX", true, true, {start, stop}},
        {"passed on and refused", EBrokerMode::SecondTask, "BHP.EQ.ASX", false, false, {}},
        // A wildcard subscription counts an exact publisher and releases only wildcard ones.
        {"wildcard", EBrokerMode::Ordinary, "BHP.*.ASX", true, false, {start}},
    };
    broker.addServerKind("EQ");
    auto links = LSmartPointer<CLinkDouble>(new CLinkDouble);
    links->available = false;
    broker.setLinkManager(links.raw());
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LSmartPointer<CRecorder> server = c.answered ? snapshotServer("BHP.EQ.ASX") : LSmartPointer<CRecorder>();
        auto who = recorder("early"), publisher = recorder("publisher");
        subscribe(who, types::SECURITY_QRY, c.at, c.mode);
        pump();
        ASSERT_EQ(who->responses().size(), 1u);
        EXPECT_EQ(resultOf(who->responses()[0]), c.answered ? 1 : 7);
        if (c.replaced) {
            auto first = recorder("first");
            broker.registerPublisher(address("BHP.EQ.ASX"), update, first);
            broker.unregisterPublisher(address("BHP.EQ.ASX"), update, first);
            pump();
            EXPECT_EQ(first->notes(), std::vector<std::string>{start});
        }
        broker.registerPublisher(address("BHP.EQ.ASX"), update, publisher);
        pump();
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(c.at));
        off->setSubsType(update);
        broker.unsubscribe(off, who, 0, c.mode);
        pump();
        EXPECT_EQ(publisher->notes(), c.notes);
        broker.unregisterPublisher(address("BHP.EQ.ASX"), update, publisher);
        if (server)
            broker.revokeService(address("BHP.EQ.ASX"), CRequestMessage::getType(), server);
        pump();
    }
    broker.setLinkManager(nullptr);
}

TEST_F(Subscriptions, PassedOnWithoutPublisherCacheOrServerKindIsNoPublisher)
{
    auto who = recorder();
    // Mode 1 holds it on the second thread, which finds nothing and passes it on.
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    ASSERT_EQ(who->responses().size(), 1u);
    EXPECT_EQ(resultOf(who->responses()[0]), 3);
    EXPECT_TRUE(capture.contains("No publisher found for: BHP.EQ.ASX"));
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    EXPECT_EQ(first().subscriptionCount(address("BHP.EQ.ASX"), update), 0u);
    // The failed answer also removed the second thread's entry.
    EXPECT_EQ(second().subscriptionCount(address("BHP.EQ.ASX"), update), 0u);
}

TEST_F(Subscriptions, UnsubscribeAllTakesTheExactAndTheWildcardEntries)
{
    // Mode 1 is held on the second thread and passed on; the first needs a publisher.
    auto server = snapshotServer("BHP.EQ.ASX");
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    broker.registerPublisher(address("BHP.EQ.ASX"), update, server);
    auto who = recorder(), other = recorder("other");
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask);
    subscribe(who, types::SECURITY_QRY, "*.EQ.ASX", EBrokerMode::SecondTask);
    subscribe(other, types::SECURITY_QRY, "*.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    ASSERT_EQ(second().subscriptionCount(address("BHP.EQ.ASX"), update), 1u);
    ASSERT_EQ(second().wildcardSubscriptionCount(address("BHP.EQ.ASX"), update), 2u);
    broker.unsubscribeAll(who);
    pump();
    EXPECT_EQ(second().subscriptionCount(address("BHP.EQ.ASX"), update), 0u);
    EXPECT_EQ(second().wildcardSubscriptionCount(address("BHP.EQ.ASX"), update), 1u);
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    EXPECT_EQ(who->events().size(), 0u);
    EXPECT_EQ(other->events().size(), 1u);
}

// A wildcard subscription of a server kind that no publisher here serves
// goes to the server, and is ended there once its last subscriber lets go,
// by its unsubscription or by leaving.
TEST_F(Subscriptions, AWildcardSubscriptionAtTheServerIsEndedThereByItsLastSubscriber)
{
    broker.addServerKind("DB");
    auto links = LSmartPointer<CLinkDouble>(new CLinkDouble);
    broker.setLinkManager(links.raw());
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    const auto sent = [&](const CMessageTypeDef& kind) {
        size_t n = 0;
        for (const auto& m : links->sent)
            n += m->getMessageType().isA(kind) && std::string("*.DB.HST") == m->getAddress();
        return n;
    };
    for (const EBrokerMode mode : {EBrokerMode::Ordinary, EBrokerMode::SecondTask}) {
        SCOPED_TRACE(mode == EBrokerMode::Ordinary ? "held here" : "passed on");
        const size_t before = sent(CUnSubscription::getType());
        auto leaving = recorder("leaving"), staying = recorder("staying");
        subscribe(leaving, types::SECURITY_QRY, "*.DB.HST", mode);
        subscribe(staying, types::SECURITY_QRY, "*.DB.HST", mode);
        pump();
        broker.unsubscribeAllIn(leaving, mode);
        pump();
        EXPECT_EQ(sent(CUnSubscription::getType()), before);
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("*.DB.HST"));
        off->setSubsType(update);
        broker.unsubscribe(off, staying, 0, mode);
        pump();
        EXPECT_EQ(sent(CUnSubscription::getType()), before + 1);
    }
    EXPECT_EQ(sent(CSubscription::getType()), 4u);
    broker.setLinkManager(nullptr);
}

// The server ends an answered subscription with a later RETRY_OPERATION
// under its transaction (its events were dropped there), as a client's bus
// hears it from the gateway: the subscriber gets that answer once, its entry
// goes, here and on the other thread, and nothing more goes to the server.
TEST_F(Subscriptions, ALaterRetryAnswerEndsTheAnsweredSubscriptionAndTellsItsSubscriber)
{
    broker.addServerKind("DB");
    auto links = LSmartPointer<CLinkDouble>(new CLinkDouble);
    links->answer = [&](const LMessagePtr<CWyvMessage>& m) {
        if (m->getMessageType().isA(CSubscription::getType()))
            broker.sendQueryResponse(querySuccess(m));
    };
    broker.setLinkManager(links.raw());
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    for (const EBrokerMode mode : {EBrokerMode::Ordinary, EBrokerMode::SecondTask}) {
        SCOPED_TRACE(mode == EBrokerMode::Ordinary ? "held here" : "passed on");
        auto ended = recorder("ended"), other = recorder("other");
        subscribe(ended, types::SECURITY_QRY, "X.DB.HST", mode);
        subscribe(other, types::SECURITY_QRY, "Y.DB.HST", mode);
        pump();
        ASSERT_EQ(ended->responses().size(), 1u);
        const size_t sent = links->sent.size();
        const LMessagePtr<CWyvMessage> asked = links->sent[sent - 2];
        ASSERT_STREQ(asked->getAddress(), "X.DB.HST");
        broker.sendQueryResponse(LMessagePtr<CWyvMessage>(
            CQryFailResponse::createFromAddressText(asked->getTransactionId(), "X.DB.HST", 15, 0)));
        pump();
        ASSERT_EQ(ended->responses().size(), 2u);
        EXPECT_EQ(resultOf(ended->responses()[1]), 15);
        EXPECT_EQ(other->responses().size(), 1u);
        EXPECT_EQ(first().subscriptionCount(address("X.DB.HST"), update), 0u);
        EXPECT_EQ(second().subscriptionCount(address("X.DB.HST"), update), 0u);
        EXPECT_EQ(links->sent.size(), sent); // the server ended it already
        broker.publish(makeEvent(types::SECURITY_UPD, "X.DB.HST"));
        pump();
        EXPECT_TRUE(ended->events().empty());
        broker.unsubscribeAllIn(other, mode);
        pump();
    }
    broker.setLinkManager(nullptr);
}

TEST_F(Subscriptions, EventsBeforeTheSnapshotAreReplayedAfterItUnlessItHoldsThem)
{
    // The provider holds its answer back until told.
    LMessagePtr<CWyvMessage> held;
    auto server = recorder("server");
    server->onRequestHook = [&](const LMessagePtr<CWyvMessage>& request) { held = request; };
    broker.provideService(address("BHP.EQ.ASX"), CRequestMessage::getType(), server, CRecorder::requestHandler());
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary, 1);
    pump();
    ASSERT_TRUE(held);
    for (uint32_t sequence : {1, 2, 3, 4})
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", sequence));
    pump();
    EXPECT_TRUE(who->events().empty());
    EXPECT_TRUE(capture.contains("saving event for synch"));

    broker.sendQueryResponse(querySuccess(held, 2)); // the snapshot holds 1 and 2
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 5));
    pump();
    EXPECT_EQ(sequencesOf(who), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(who->notes().front(), "response 1"); // the snapshot came first
}

// A link: what it is given goes on to subscribers of its own at its far end.
class CLinkRecorder : public CRecorder, public IBrokerLink {
public:
    CLinkRecorder() : CRecorder("link") {}
    void forwardUnchanged(const LMessagePtr<CWyvMessage>&) override {}
};

// The provider of BHP.EQ.ASX holds each request, for the test to answer.
class LinkSubscriptions : public Subscriptions {
protected:
    void SetUp() override
    {
        Subscriptions::SetUp();
        auto server = recorder("server");
        server->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) { held.push_back(request); };
        broker.provideService(address("BHP.EQ.ASX"), CRequestMessage::getType(), server, CRecorder::requestHandler());
    }
    // Each step is pumped through: a subscription that waits for its
    // snapshot, an event numbered n, an answer.
    void subscribeWaiting(const LSmartPointer<CRecorder>& who)
    {
        subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary, 1);
        pump();
    }
    void event(uint32_t n)
    {
        broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", n));
        pump();
    }
    void answer(const LMessagePtr<CWyvMessage>& response)
    {
        broker.sendQueryResponse(response);
        pump();
    }
    LMessagePtr<CWyvMessage> failure(size_t request) const
    {
        return LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(held.at(request), 2, 0));
    }
    std::vector<LMessagePtr<CWyvMessage>> held;
    struct Case {
        const char* name;
        LSmartPointer<CRecorder> who;
        bool secondFails;
        std::vector<uint32_t> events;
    };
};

// A link's far end has a subscriber live on the address, which the new
// snapshot does not reach: it keeps the address's events whatever becomes of
// the new subscription. A plain subscriber is the one the snapshot is for,
// and its failed subscription ends its own.
TEST_F(LinkSubscriptions, ALinkLiveOnAnAddressKeepsItsEventsWhateverBecomesOfItsNextSubscriptionThere)
{
    const Case cases[] = {
        {"link", LSmartPointer<CRecorder>(new CLinkRecorder), false, {3, 4, 5}},
        {"plain subscriber", recorder("plain"), false, {3, 5}},
        {"link, the second failing", LSmartPointer<CRecorder>(new CLinkRecorder), true, {3, 4, 5}},
        {"plain subscriber, the second failing", recorder("plain"), true, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        subscribeWaiting(c.who);
        ASSERT_EQ(held.size(), 1u);
        answer(querySuccess(held[0], 2));
        event(3);
        subscribeWaiting(c.who); // again, before event 4
        ASSERT_EQ(held.size(), 2u);
        event(4);
        answer(c.secondFails ? failure(1) : querySuccess(held[1], 4)); // the snapshot holds 4
        event(5);
        EXPECT_EQ(sequencesOf(c.who), c.events);
        ASSERT_EQ(c.who->responses().size(), 2u);
        // The failure still reaches it.
        EXPECT_EQ(c.who->responses()[1]->getTypeId() == CQryFailResponse::TYPE_ID, c.secondFails);
    }
}

// Beyond a link, the first snapshot's subscriber needs what came after it,
// whatever becomes of the second subscription; a plain subscriber only
// follows its newest one.
TEST_F(LinkSubscriptions, ALinkSubscribingAgainBeforeItsSnapshotGoesLiveWithTheFirstSnapshot)
{
    const Case cases[] = {
        {"link", LSmartPointer<CRecorder>(new CLinkRecorder), false, {3, 4, 5, 6}},
        {"plain subscriber", recorder("plain"), false, {5, 6}},
        {"link, the second failing", LSmartPointer<CRecorder>(new CLinkRecorder), true, {3, 4, 5, 6}},
        {"plain subscriber, the second failing", recorder("plain"), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        subscribeWaiting(c.who);
        event(3);
        subscribeWaiting(c.who); // before the first snapshot
        ASSERT_EQ(held.size(), 2u);
        event(4);
        answer(querySuccess(held[0], 2));
        event(5);
        answer(c.secondFails ? failure(1) : querySuccess(held[1], 4));
        event(6);
        EXPECT_EQ(sequencesOf(c.who), c.events);
        EXPECT_EQ(c.who->responses().size(), 2u);
    }
}

// A subscriber that subscribed again (a client that logged in again on its
// link, say) follows its newest subscription: a failure of the earlier one,
// its time-out come late, reaches it under that one's id and ends nothing,
// whether the newer was answered before or after it.
TEST_F(LinkSubscriptions, AFailureOfAnEarlierSubscriptionNeverEndsTheLiveOne)
{
    struct CCase {
        const char* name;
        LSmartPointer<CRecorder> who;
        bool newerAnsweredFirst;
    };
    const CCase cases[] = {
        {"link", LSmartPointer<CRecorder>(new CLinkRecorder), true},
        {"plain subscriber", recorder("plain"), true},
        {"link, the earlier failing first", LSmartPointer<CRecorder>(new CLinkRecorder), false},
        {"plain subscriber, the earlier failing first", recorder("plain"), false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        held.clear();
        subscribeWaiting(c.who);
        subscribeWaiting(c.who); // again, the first unanswered
        ASSERT_EQ(held.size(), 2u);
        if (c.newerAnsweredFirst)
            answer(querySuccess(held[1], 2));
        answer(failure(0)); // TIMEOUT
        if (!c.newerAnsweredFirst)
            answer(querySuccess(held[1], 2));
        event(3);
        event(4);
        EXPECT_EQ(sequencesOf(c.who), (std::vector<uint32_t>{3, 4}));
        ASSERT_EQ(c.who->responses().size(), 2u);
        EXPECT_EQ(c.who->responses()[c.newerAnsweredFirst ? 1 : 0]->getTransactionId(), held[0]->getTransactionId());
    }
}

// Told that events of its address were dropped (here in the first engine,
// whose subscriptions Ordinary ones are), a link's subscription ends, and the
// answer is counted once it went: a link live on the address whose next
// snapshot is still on its way ends too, and a subscriber whose answer
// failed is counted apart.
TEST_F(LinkSubscriptions, ATellingEndsTheLinksSubscriptionAndCountsTheAnswersThatWent)
{
    struct CCase {
        const char* name;
        bool againOnItsWay; // subscribed again, that snapshot not answered yet
        bool handlerFails;
    };
    for (const CCase& c : {CCase{"answered", false, false}, CCase{"its next snapshot on its way", true, false},
                           CCase{"its handler failing", false, true}}) {
        SCOPED_TRACE(c.name);
        held.clear();
        LSmartPointer<CRecorder> link(new CLinkRecorder);
        subscribeWaiting(link);
        answer(querySuccess(held[0], 2));
        event(3);
        if (c.againOnItsWay) {
            // Its session and original id, which the answer names.
            LMessagePtr<CWyvMessage> again(buildMessage<CRequestMessage>(200, [](CRequestMessage* m) {
                m->initText(typeDefinition(types::SECURITY_QRY), "BHP.EQ.ASX", 0);
                field::set<uint64_t>(*m, CResponseMessage::FIELD_SESSION_ID, uint64_t{77});
                field::set<uint32_t>(*m, CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, 5);
            }));
            broker.subscribe(again, LSmartPointer<IFilter>(), link, CRecorder::eventHandler(),
                             CRecorder::responseHandler(), 1, EBrokerMode::Ordinary);
            pump();
        }
        link->throwOnResponse = c.handlerFails;
        const size_t answers = link->responses().size();
        const CEventServiceBroker::CTold told = first().endDropped({{"BHP.EQ.ASX", types::SECURITY_UPD}}, {});
        EXPECT_EQ(told.sent, c.handlerFails ? 0u : 1u);
        EXPECT_EQ(told.failed, c.handlerFails ? 1u : 0u);
        ASSERT_EQ(link->responses().size(), answers + 1);
        EXPECT_EQ(resultOf(link->responses().back()), 15);
        EXPECT_EQ(link->responses().back()->getTransactionId(), held.back()->getTransactionId());
        if (c.againOnItsWay) {
            const auto& told = static_cast<const CResponseMessage&>(*link->responses().back());
            uint64_t session = 0;
            EXPECT_TRUE(field::tryGet(told, CResponseMessage::FIELD_SESSION_ID, session));
            EXPECT_EQ(session, 77u);
            EXPECT_EQ(told.getOriginalTransactionId(), 5u);
        }
        link->throwOnResponse = false;
        event(4);
        EXPECT_EQ(sequencesOf(link), (std::vector<uint32_t>{3}));
        if (c.againOnItsWay) {
            answer(querySuccess(held[1], 4)); // finds nobody
            event(5);
            EXPECT_EQ(sequencesOf(link), (std::vector<uint32_t>{3}));
            EXPECT_EQ(link->responses().size(), answers + 1);
        }
    }
}

TEST_F(Subscriptions, HandlersThatThrowDoNotStopTheOthers)
{
    class CThrower : public CRecorder {
    public:
        void onThrow(const LMessagePtr<CWyvMessage>&) { throw CWyvRuntimeError("handler fails"); }
    };
    auto server = snapshotServer("BHP.EQ.ASX");
    LSmartPointer<CThrower> thrower(new CThrower);
    auto who = recorder();
    broker.subscribe(makeRequest(types::SECURITY_QRY, "BHP.EQ.ASX"), LSmartPointer<IFilter>(), thrower,
                     static_cast<MessageHandler>(&CThrower::onThrow), CRecorder::responseHandler(), 0,
                     EBrokerMode::Ordinary);
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX"));
    pump();
    EXPECT_EQ(who->events().size(), 1u);
    EXPECT_TRUE(capture.contains("handler fails in broker publish"));
}

} // namespace
