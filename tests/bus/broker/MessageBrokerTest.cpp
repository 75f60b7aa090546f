// The broker front: its checks, what it adds to messages and which task
// each operation reaches.
#include "BusTestSupport.h"

#include "tests/support/TestText.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Tests that count queued work call the broker from the test thread and read the counts before
// pump() runs anything. One test calls start() instead, and from then on has to wait for results
// rather than pump for them.
class Front : public CBusTest {
protected:
    // Adds both queues, so zero means that neither task was given anything.
    size_t queued() { return broker.firstTask().queuedCount() + broker.secondTask().queuedCount(); }
};

// Each row makes one call that must throw, and the loop checks the message and the queues after
// each. A check that ran only after queueing would show up as a count above zero.
TEST_F(Front, FailedChecksThrowAndQueueNothing)
{
    auto who = recorder();
    const LSmartPointer<IFilter> none;
    const MessageHandler e = CRecorder::eventHandler(), r = CRecorder::responseHandler();
    // Built outside the table because it needs a field set first: a subscription that already
    // carries Subscribe = false contradicts the operation and is refused.
    LMessagePtr<CWyvMessage> refused = makeRequest(types::SECURITY_QRY, "BHP.EQ.ASX");
    const bool no = false;
    refused->putField(CSubscription::FIELD_SUBSCRIBE, &no);
    struct Case {
        const char* name;
        std::function<void()> call;
        // Only the start of the message, ending just before the line number, so moving code in the
        // broker does not break the test.
        const char* text;
    };
    // Some addresses are malformed, such as "BHP..ASX" with its empty middle part. Others, such as
    // "*.EQ.ASX", are well-formed patterns that are refused because a query or an action needs one
    // concrete address.
    const Case cases[] = {
        {"plain Subscription",
         [&] { broker.subscribe(makeRequest(9, "BHP.EQ.ASX"), none, who, e, r, 0, EBrokerMode::Ordinary); },
         "Precondition violated on line: "},
        {"malformed address",
         [&] {
             broker.subscribe(makeRequest(types::SECURITY_QRY, "BHP..ASX"), none, who, e, r, 0, EBrokerMode::Ordinary);
         },
         "Precondition violated on line: "},
        {"Subscribe false", [&] { broker.subscribe(refused, none, who, e, r, 0, EBrokerMode::Ordinary); },
         "Assert Bad subscribe value failed on line: "},
        {"query of a pattern",
         [&] {
             broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "*.EQ.ASX"), none, who, r, EBrokerMode::Ordinary);
         },
         "Precondition violated on line: "},
        {"action as query",
         [&] {
             broker.sendQueryRequest(makeRequest(types::INSERT_ACTION, "SVR.DB.HST"), none, who, r,
                                     EBrokerMode::Ordinary);
         },
         "Precondition violated on line: "},
        {"action of a pattern",
         [&] {
             broker.sendActionRequest(makeRequest(types::INSERT_ACTION, "*.DB.HST"), who, r, EBrokerMode::Ordinary);
         },
         "Precondition violated on line: "},
        {"publish a request", [&] { broker.publish(makeRequest(types::STORED_QUERY, "SVR.DB.HST")); },
         "Precondition violated on line: "},
        {"publisher of a request type",
         [&] { broker.registerPublisher(address("SVR.DB.HST"), typeDefinition(types::STORED_QUERY), who); },
         "Precondition violated on line: "},
        {"service of an event type", [&] { broker.provideService(address("SVR.DB.HST"), typeDefinition(2), who, r); },
         "Precondition violated on line: "},
        {"clean a malformed pattern", [&] { broker.cleanCache(address("*..*")); }, "Precondition violated on line: "},
    };
    for (const Case& c : cases) {
        const std::string text = thrownText<CWyvLogicError>(c.call);
        // rfind with start position 0 can match only at index 0, which makes this a "starts with"
        // test.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
        // The source path in the message shows that the front itself raised the error, not
        // something it calls.
        EXPECT_NE(text.find("sys/EventServiceBroker/MessageBroker"), std::string::npos) << c.name;
        EXPECT_EQ(queued(), 0u) << c.name;
    }
}

// Both messages have the same type and address, so the differing field value can come only from
// the operation used. Nothing is pumped: the field is already set when the call returns.
TEST_F(Front, TheSubscribeFieldIsAddedForSubscriptionsAndQueries)
{
    auto who = recorder();
    LMessagePtr<CWyvMessage> subscription = makeRequest(types::SECURITY_QRY, "BHP.EQ.ASX");
    LMessagePtr<CWyvMessage> snapshot = makeRequest(types::SECURITY_QRY, "BHP.EQ.ASX");
    broker.subscribe(subscription, LSmartPointer<IFilter>(), who, CRecorder::eventHandler(),
                     CRecorder::responseHandler(), 0, EBrokerMode::Ordinary);
    broker.sendQueryRequest(snapshot, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                            EBrokerMode::Ordinary);
    // The broker writes into the caller's own message, so the pointer kept here sees the change.
    // The cast is unchecked and relies on SECURITY_QRY requests being CSubscription objects.
    EXPECT_TRUE(static_cast<CSubscription&>(*subscription).getSubscribe());
    EXPECT_FALSE(static_cast<CSubscription&>(*snapshot).getSubscribe());
}

TEST_F(Front, EachOperationReachesItsTasks)
{
    auto who = recorder();
    // Never sent, so no engine has it queued or outstanding when the two answer rows refer to it.
    LMessagePtr<CWyvMessage> request = makeRequest(types::STORED_QUERY, "SVR.DB.HST");
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText("BHP.EQ.ASX"));
    off->setSubsType(typeDefinition(types::SECURITY_UPD));
    struct Case {
        const char* name;
        std::function<void()> call;
        // Items expected in each queue straight after the call, before anything is run.
        size_t first, second;
    };
    // Mode 1 selects the second task, while modes 0 and 2 both start on the first. Publishing and
    // cancelling reach both tasks, because either may hold subscriptions or requests concerned.
    const Case cases[] = {
        {"subscribe mode 0", [&] { subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::Ordinary); }, 1, 0},
        {"subscribe mode 1", [&] { subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::SecondTask); }, 0, 1},
        {"subscribe mode 2", [&] { subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX", EBrokerMode::PassedOn); }, 1, 0},
        {"unsubscribe mode 1", [&] { broker.unsubscribe(off, who, 0, EBrokerMode::SecondTask); }, 0, 1},
        {"query mode 1",
         [&] {
             broker.sendQueryRequest(makeRequest(types::STORED_QUERY, "SVR.DB.HST"), LSmartPointer<IFilter>(), who,
                                     CRecorder::responseHandler(), EBrokerMode::SecondTask);
         },
         0, 1},
        {"unsubscribe all", [&] { broker.unsubscribeAll(who); }, 0, 1},
        {"publish", [&] { broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX")); }, 1, 1},
        // An answer goes to the tasks that may hold its request: here neither.
        {"query response", [&] { broker.sendQueryResponse(querySuccess(request)); }, 0, 0},
        {"action response",
         [&] { broker.sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request))); }, 0,
         0},
        {"cancel", [&] { broker.cancelOutstandingRequests(who); }, 1, 1},
        {"clean", [&] { broker.cleanCache(address("*.*.*")); }, 1, 0},
        {"publisher", [&] { broker.registerPublisher(address("BHP.EQ.ASX"), typeDefinition(96), who); }, 1, 0},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(broker.firstTask().queuedCount(), c.first) << c.name;
        EXPECT_EQ(broker.secondTask().queuedCount(), c.second) << c.name;
        // Empties both queues after the counts are read; otherwise the items of one row would be
        // added to the next row's counts.
        pump();
    }
}

// The subscription is queued first and event 1 second, yet the event runs first and finds no
// subscriber. Event 2 is sent once the subscription is in place, so it is the only one delivered.
TEST_F(Front, WorkQueuedBeforeStartWaitsAndRunsInPriorityOrder)
{
    auto server = snapshotServer("BHP.EQ.ASX");
    auto who = recorder();
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 1));
    broker.start();
    // The snapshot answer shows that the subscription has been handled. Publishing event 2 before
    // this point would let it overtake the subscription as event 1 did.
    ASSERT_TRUE(who->waitForResponses(1));
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 2));
    ASSERT_TRUE(who->waitForEvents(1));
    broker.stop();
    // The first event ran before the subscription that was queued before it.
    ASSERT_EQ(who->events().size(), 1u);
    EXPECT_EQ(who->events()[0]->getSeqNumber(), 2u);
}

// Values set on the broker are read back from the engines and tasks, mostly the second, which a
// setter that updated only the first would miss.
TEST_F(Front, SettingsReachTheEngines)
{
    EXPECT_EQ(broker.getDefaultRequestTimeout(), 10);
    broker.setDefaultRequestTimeout(20);
    EXPECT_EQ(first().getDefaultRequestTimeout(), 20);
    EXPECT_EQ(second().getDefaultRequestTimeout(), 20);
    broker.setQueueLimit(1000);
    EXPECT_EQ(broker.secondTask().getQueueLimit(), 1000u);
    broker.setSlowMessageLimit(500);
    EXPECT_EQ(broker.secondTask().getSlowMessageLimit(), 500u);
    broker.addServerKind("DB");
    EXPECT_TRUE(second().isServerKind(address("SVR.DB.HST")));
    // Kind "DB" matches the middle part of SVR.DB.HST but not MKTST. This has to be checked before
    // "*" is added, since from then on this address matches too.
    EXPECT_FALSE(first().isServerKind(address("WYVCLI.MKTST.ASX")));
    broker.addServerKind("*");
    EXPECT_TRUE(first().isServerKind(address("WYVCLI.MKTST.ASX")));
}

} // namespace
