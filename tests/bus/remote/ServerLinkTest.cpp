// The link proxies without sockets: the server link's hold buffer, the
// transaction map of the request relay, the login answers of a plain link,
// and the multi-address link while the manager stops.
#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/MultiIPSingleConnectRemoteBrokerProxy.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "da/message/CSessionPermissionList.h"
#include "da/message/CUnSubscription.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/SystemMessageSet.h"
#include "sys/connection/ReadPass.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/TypedMessage.h"
#include "tests/bus/remote/FakeLink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace wyv::test {
namespace {

using Clock = CRemoteBrokerProxyConnObj::Clock;

// The time every link built on fakeNow sees. A test moves it by adding seconds and nothing sets it
// back, so only differences between two readings mean anything and the start value must not be
// relied on.
std::atomic<int64_t> g_seconds{1000000};
Clock::time_point fakeNow() { return Clock::time_point(std::chrono::seconds(g_seconds.load())); }

class LinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        systemMessageSetInstance();
        // Before the broker's threads read the dictionary: registering types
        // writes it.
        mainMessageSetInstance();
        // The deadline of a request that carries no timeout of its own. The hold test lets 12
        // seconds pass and expects such a request to survive, so this must stay above 12.
        CMessageBroker::instance()->setDefaultRequestTimeout(20);
        CMessageBroker::instance()->start();
    }
    void TearDown() override
    {
        // The links close while the broker still runs; stopping the broker first would leave them
        // closing against a stopped one.
        CBrokerProxyManager::instance().closeAllConnections();
        CMessageBroker::instance()->stop();
    }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new LinkEnvironment);

// A negative timeout leaves the field out, which puts the request under the broker's default
// deadline. Zero or more is written as given, so 0 is a stored value and not a way to say "none".
LMessagePtr<CWyvMessage> request(const char* at, int timeout = -1, uint16_t type = 104)
{
    return LMessagePtr<CWyvMessage>(buildMessage<CRequestMessage>(120, [&](CRequestMessage* m) {
        m->initText(typeDefinition(type), at, 0);
        if (timeout >= 0) {
            // putField takes an address, so the value needs a variable of the same 16-bit width
            // that timeoutOf reads back. A larger int would be cut: 65541 would be stored as 5.
            const auto seconds = static_cast<uint16_t>(timeout);
            m->putField(CRequestMessage::FIELD_TIME_OUT, &seconds);
        }
    }));
}

// Only the user name varies, so a test can tell which of several logins went out by reading the
// name from the sent message.
LMessagePtr<CWyvMessage> loginRequest(const char* user)
{
    LMessagePtr<CLoginQryReq> login(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 0));
    login->setUserName(user);
    login->setPassword("pw");
    return login;
}

uint16_t timeoutOf(const LMessagePtr<CWyvMessage>& m)
{
    // The result of tryGet is dropped, so a caller cannot tell a missing field from a stored zero.
    // Tests should compare against a non-zero number of seconds.
    uint16_t seconds = 0;
    field::tryGet(*m, CRequestMessage::FIELD_TIME_OUT, seconds);
    return seconds;
}

// The family bits are tested first because the cast is unchecked: only a message whose family bits
// are all zero may be read as a CControlMessage, and && keeps getKind from running on anything
// else.
bool isControlKind(const LMessagePtr<CWyvMessage>& m, uint8_t kind)
{
    return (m->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0 &&
           static_cast<const CControlMessage&>(*m).getKind() == kind;
}

// A link for the namespace ASX on a fake connection that starts out not connected. Nothing
// connects by itself: each test plays the connection's progress by calling setState on the
// handler.
struct ServerLink : ::testing::Test {
    ServerLink()
    {
        handler = new CFakeHandler(DIRECTION_OUTGOING);
        link = new CRemoteBrokerProxyConnObj("ASX", "", &fakeNow);
        // The handler gets an owning pointer made from the raw one, next to the fixture's own.
        // That works only because the object carries its own reference count.
        handler->addObserver(LSmartPointer<CConnectionObserver>(link.raw()), false);
    }
    // The link and its handler hold each other until the link lets go.
    ~ServerLink() override { link->onDisconnect(0); }
    // Both are kept by the fixture so that a test can drive the handler and question the link
    // after either has let go of the other.
    LSmartPointer<CFakeHandler> handler;
    LSmartPointer<CRemoteBrokerProxyConnObj> link;
};

// The buffer is filled at one moment with deadlines of 30, 20 (default), 5 and 3 seconds plus a
// login. The login leaves on connecting. Twelve seconds later the session opens: 30 - 12 leaves 18
// and 20 - 12 leaves 8, so A and B go out, while the other two have expired and are dropped with a
// log line each.
TEST_F(ServerLink, HoldsUntilLoginThenReleasesInOrderWithTheTimeLeft)
{
    // Must be in place before the release, since the two drops can be told from the log only. The
    // level is debug so that no line is filtered away.
    CTraceCapture trace("hold", LOG_DEBUG, 0xFFFFFFFFu);
    const LMessagePtr<CWyvMessage> thirty = request("A.DB.ASX", 30);
    const LMessagePtr<CWyvMessage> plain = request("B.DB.ASX");
    const LMessagePtr<CWyvMessage> five = request("C.DB.ASX", 5);
    LMessagePtr<CWyvMessage> unsubscription(CUnSubscription::createFromAddressText("D.EQ.ASX"));
    // An unsubscription is given a timeout through the request's field id, so it can expire in the
    // buffer like a request does.
    const uint16_t three = 3;
    unsubscription->putField(CRequestMessage::FIELD_TIME_OUT, &three);
    const LMessagePtr<CWyvMessage> login = loginRequest("alice");
    for (const auto& m : {thirty, plain, five, unsubscription, login})
        EXPECT_TRUE(link->sendToConnection(m));
    // The login counts as held too: four messages for the session and one login.
    EXPECT_EQ(link->heldCount(), 5u);
    EXPECT_TRUE(handler->sent().empty());

    // Connected but not logged in: this state lets the login out and nothing else, so the four
    // others must still be waiting after it.
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    ASSERT_EQ(handler->sent().size(), 1u); // the login, before everything held
    EXPECT_TRUE(isControlKind(handler->sent()[0], CControlMessage::LOGIN_REQUEST));
    EXPECT_STREQ(static_cast<const CControlMessage&>(*handler->sent()[0]).getUserName(), "alice");

    // Time passes between connecting and logging in, so the deadlines are judged at the release
    // and not when the messages were handed over.
    g_seconds += 12;
    // Drops the login from the list, so that index 0 below is the first message released.
    handler->clearSent();
    handler->setState(CONN_LOGGED_IN, 0, nullptr);
    const auto sent = handler->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_STREQ(sent[0]->getAddress(), "A.DB.ASX");
    // The time left is written into the message, not the 30 it came with: the receiver would
    // otherwise count the 12 seconds of waiting a second time.
    EXPECT_EQ(timeoutOf(sent[0]), 18);
    EXPECT_STREQ(sent[1]->getAddress(), "B.DB.ASX"); // the default 20 s deadline
    // Expired messages leave the buffer as well, so none of the five remains for a later release.
    EXPECT_EQ(link->heldCount(), 0u);
    EXPECT_EQ(handler->getSoftLimit(), 100000u);
    EXPECT_EQ(handler->getHardLimit(), 1000000u);
    const std::string text = trace.text();
    // An expired request and an expired unsubscription have different log lines, so the two
    // searches prove each drop separately.
    EXPECT_NE(text.find("RB discarding messagetype = DAStoredQueryReq"), std::string::npos);
    EXPECT_NE(text.find("RB discarding unsubs type = UnSubscription"), std::string::npos);

    EXPECT_TRUE(link->sendToConnection(request("E.DB.ASX")));
    // The list was not cleared after the release, so this is the two released messages and the new
    // one.
    EXPECT_EQ(handler->sent().size(), 3u); // straight out once logged in
}

// One login is spent on opening the session, and the others wait for it like any request. With
// alice first, connecting sends alice only; bob is held, and carol, arriving before the session is
// open, queues behind him. Once logged in both follow in that order, which makes three sent in
// all.
TEST_F(ServerLink, OneLoginPerConnectionBeforeItsSession)
{
    link->sendToConnection(loginRequest("alice"));
    link->sendToConnection(loginRequest("bob"));
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    EXPECT_EQ(handler->sent().size(), 1u);
    // True means the link took the message, not that it was written: the count on the next check
    // is still 1.
    EXPECT_TRUE(link->sendToConnection(loginRequest("carol")));
    EXPECT_EQ(handler->sent().size(), 1u);
    handler->setState(CONN_LOGGED_IN, 0, nullptr);
    const auto sent = handler->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_STREQ(static_cast<const CControlMessage&>(*sent[1]).getUserName(), "bob");
    EXPECT_STREQ(static_cast<const CControlMessage&>(*sent[2]).getUserName(), "carol");
}

// The server's login reply: the client it answers asks for its account at
// once, so the link is logged in (its opened event out, which sets up the
// routes to a server) before the answer goes on.
TEST(ServerLinkLogin, TheLinkIsLoggedInBeforeTheClientIsAnswered)
{
    // Each override notes its step and then calls the base, so the link behaves as usual and only
    // the order of the two steps is recorded.
    struct CRecordingLink : CRemoteBrokerProxyConnObj {
        using CRemoteBrokerProxyConnObj::CRemoteBrokerProxyConnObj;
        std::vector<std::string> steps;
        bool onConnectionEvent(CBaseConnectionHandler& h, int state, int value, const char* text) override
        {
            // Noted before the base handles the event, so whatever the base sets off from there
            // comes later in the list.
            if (state == CONN_LOGGED_IN)
                steps.emplace_back("logged in");
            return CRemoteBrokerProxyConnObj::onConnectionEvent(h, state, value, text);
        }
        void forwardLoginReply(const LMessagePtr<CWyvMessage>& reply) override
        {
            steps.emplace_back("answered");
            CRemoteBrokerProxyConnObj::forwardLoginReply(reply);
        }
    };
    // Both outcomes get a link of their own, because a link keeps the state of its login.
    for (const uint8_t authenticated : {1, 0}) {
        SCOPED_TRACE(authenticated);
        LSmartPointer<CFakeHandler> handler(new CFakeHandler(DIRECTION_OUTGOING));
        LSmartPointer<CRecordingLink> link(new CRecordingLink("ASX", "", &fakeNow));
        handler->addObserver(LSmartPointer<CConnectionObserver>(link.raw()), false);
        // Held until the connection is up, then sent by the state change below, so the reply
        // arrives at a link that has asked to log in.
        link->sendToConnection(loginRequest("alice"));
        handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
        LMessagePtr<CWyvMessage> reply(createLoginReplyMessage(7, authenticated ? 0 : 0x8007052Eu, authenticated));
        // Sealed last, when the reply is complete, because a change after sealing would need
        // another seal before the message is valid again.
        reply->seal();
        EXPECT_TRUE(link->onMessage(*handler, reply, false));
        // Accepted, the list must be exactly these two steps. Refused, only the first is fixed:
        // the answer goes on with no login before it, and later steps are left open.
        if (authenticated)
            EXPECT_EQ(link->steps, (std::vector<std::string>{"logged in", "answered"}));
        else
            EXPECT_EQ(link->steps.front(), "answered");
        // The link and its handler hold each other, so without this each pass of the loop would
        // leave a pair behind.
        link->onDisconnect(0);
    }
}

// A failed send is remembered by the link, not by its connection. Even a new connection that
// reaches the logged-in state does not bring the link back into use, so whoever sends has to get
// another link object.
TEST_F(ServerLink, AFailedSendEndsTheLinkObjectsUse)
{
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    handler->setState(CONN_LOGGED_IN, 0, nullptr);
    // From here the fake refuses what it is given, while its state stays logged in, so the failure
    // is one of sending and not of a closed connection.
    handler->acceptSends = false;
    EXPECT_FALSE(link->sendToConnection(request("A.DB.ASX")));
    EXPECT_TRUE(link->sendFailed());
    // This handler accepts sends. An empty list at the end therefore shows that the link itself
    // refused and never tried the connection.
    LSmartPointer<CFakeHandler> fresh(new CFakeHandler(DIRECTION_OUTGOING));
    fresh->addObserver(LSmartPointer<CConnectionObserver>(link.raw()), false);
    fresh->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    fresh->setState(CONN_LOGGED_IN, 0, nullptr);
    EXPECT_FALSE(link->sendToConnection(request("B.DB.ASX")));
    EXPECT_TRUE(fresh->sent().empty());
}

// The last argument of onMessage tells a repeated offer from a first one. The answer for NYS is
// declined with false and taken with true, so a message whose namespace no link claims still finds
// a taker on the second round.
TEST_F(ServerLink, DeclinesAForeignNamespaceOnTheFirstOffer)
{
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    handler->setState(CONN_LOGGED_IN, 0, nullptr);
    LMessagePtr<CWyvMessage> answer(CQrySuccessResponse::createFromAddressText(1, "X.EQ.NYS", 1, 0));
    EXPECT_FALSE(link->onMessage(*handler, answer, false));
    EXPECT_TRUE(link->onMessage(*handler, answer, true));
    LMessagePtr<CWyvMessage> own(CQrySuccessResponse::createFromAddressText(1, "X.EQ.ASX", 1, 0));
    EXPECT_TRUE(link->onMessage(*handler, own, false));
    // The namespace is all after the last dot (all of it without one), whole.
    for (auto [at, ours] : std::vector<std::pair<const char*, bool>>{
             {"ASX", true}, {"X.EQ.NASX", false}, {"X.EQ.AS", false}, {"X.ASX.EQ", false}, {"X.EQ.", false}}) {
        // The cases rule out loose comparisons: NASX ends in ASX, AS is only its beginning,
        // X.ASX.EQ has it in the middle, and "X.EQ." leaves nothing after the dot. A suffix,
        // prefix or substring test would get at least one of them wrong.
        LMessagePtr<CWyvMessage> m(CQrySuccessResponse::createFromAddressText(1, at, 1, 0));
        EXPECT_EQ(link->onMessage(*handler, m, false), ours) << at;
    }
}

// ---- transaction map --------------------------------------------------------

struct TransactionMap : ::testing::Test {
    // This link receives its connection through the constructor, unlike the server link, which is
    // attached as an observer of one.
    TransactionMap()
    {
        handler = new CFakeHandler(DIRECTION_ACCEPTED);
        link = new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(handler.raw()));
    }
    // Breaks the mutual hold between link and handler, which would otherwise keep both alive after
    // the test.
    ~TransactionMap() override { link->onDisconnect(0); }
    // The peer's id has to be in the message before the mapping, which remembers it and writes a
    // new local id in its place. The message returned therefore carries the local id, and the
    // peer's survives only in the map.
    LMessagePtr<CWyvMessage> mapped(uint32_t peerId)
    {
        LMessagePtr<CWyvMessage> m = request("Q.DB.TEST");
        m->setTransactionIdInPlace(peerId);
        m->seal();
        link->mapToNewTransaction(m);
        return m;
    }
    // A negative part leaves the partial field unset, which makes a whole answer. The response is
    // built from the mapped message, so it carries the local id that the map is searched by.
    LMessagePtr<CWyvMessage> answer(const LMessagePtr<CWyvMessage>& to, int part)
    {
        LMessagePtr<CQueryResponse> a(CQrySuccessResponse::createResponseTo(to, 0));
        if (part >= 0)
            a->setPartialResponse(static_cast<uint8_t>(part), false);
        // Sealing comes after the part number is set, so that the seal covers it.
        a->seal();
        return a;
    }
    LSmartPointer<CFakeHandler> handler;
    LSmartPointer<CRemoteBrokerProxy> link;
};

// One request of peer id 5 gets parts 0, 1 and 2. The first two translate the id and leave the
// entry; part 2 translates it and removes the entry, so a further answer has nothing to translate
// to.
TEST_F(TransactionMap, PartsKeepTheEntryUntilTheLastAndCarryThePeersId)
{
    const LMessagePtr<CWyvMessage> sent = mapped(5);
    EXPECT_NE(sent->getTransactionId(), 5u);
    EXPECT_TRUE(isValidMessage(sent->bytes())); // re-sealed after the id changed
    for (int part : {0, 1}) {
        LMessagePtr<CWyvMessage> peer = link->makePeerResponse(answer(sent, part));
        EXPECT_EQ(peer->getTransactionId(), 5u);
        EXPECT_TRUE(isValidMessage(peer->bytes()));
        // Counted inside the loop, so an entry removed already by part 0 is caught there and not
        // only at part 1.
        EXPECT_EQ(link->pendingTransactions(), 1u);
    }
    // Kept in a variable because the same message is checked for its unchanged id and then offered
    // a second time.
    const LMessagePtr<CWyvMessage> last = answer(sent, 2);
    EXPECT_EQ(link->makePeerResponse(last)->getTransactionId(), 5u);
    EXPECT_EQ(last->getTransactionId(), sent->getTransactionId()); // the bus's copy keeps its id
    EXPECT_EQ(link->pendingTransactions(), 0u);
    // A plain try block and not EXPECT_THROW, because the text of the error is examined. The
    // failure after the call keeps a missing exception from passing unseen.
    try {
        link->makePeerResponse(last);
        ADD_FAILURE() << "no entry is left";
    } catch (const CWyvRemoteBrokerProxyError& e) {
        EXPECT_NE(e.text().find("Cannot find remote transaction Id for local: "), std::string::npos);
    }
}

// A failure ends the transaction whatever its part number says: it is given part 0, which in a
// successful answer would keep the entry. A successful answer without a part number ends it too.
TEST_F(TransactionMap, AFailedOrWholeAnswerRemovesTheEntry)
{
    const LMessagePtr<CWyvMessage> failed = mapped(6);
    LMessagePtr<CWyvMessage> fail(CQryFailResponse::createResponseTo(failed, 8, 0));
    field::set<uint8_t>(*fail, CQueryResponse::FIELD_PARTIAL_RESPONSE, 0);
    EXPECT_EQ(link->mapRemoteTransaction(fail), 6u);
    const LMessagePtr<CWyvMessage> whole = mapped(7);
    EXPECT_EQ(link->mapRemoteTransaction(answer(whole, -1)), 7u);
    EXPECT_EQ(link->pendingTransactions(), 0u);
}

// A subscription's ids stay past its answer: a later failure (its events
// dropped under load) reaches the peer under the peer's own id, once, with
// the session and the original id its subscription named; after the peer's
// unsubscription nothing of it is left. The broker holds one subscription of
// an address for the link, whichever of its sessions made it last: each
// session's is told.
struct CSubscribingLink : CRemoteBrokerProxy {
    using CRemoteBrokerProxy::CRemoteBrokerProxy;
    using CRemoteBrokerProxy::forgetHeldOfSession;
    using CRemoteBrokerProxy::onSubscription;
    using CRemoteBrokerProxy::onUnsubscription;
};

TEST_F(TransactionMap, ALaterFailureOfAnAnsweredSubscriptionReachesEachSessionOnceUnderItsOwnIds)
{
    // Built over the fixture's handler, so what this link sends is read from the same list.
    LSmartPointer<CSubscribingLink> peer(new CSubscribingLink(LSmartPointer<CBaseConnectionHandler>(handler.raw())));
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr); // takes sends
    // Makes a subscription with ids that can be recognised later: the original id is the peer id
    // plus 100, so peer id 21 goes with 121 and 23 with 123. onSubscription does the mapping, and
    // the same message is returned for building answers to it.
    const auto subscription = [&](const char* at, uint32_t peerId, uint64_t session) {
        LMessagePtr<CSubscription> m(CTradeQryReq::createFromAddressText(at, 0));
        m->setSubscribe(true);
        m->setTransactionIdInPlace(peerId);
        field::set<uint64_t>(*m, CResponseMessage::FIELD_SESSION_ID, session);
        field::set<uint32_t>(*m, CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, peerId + 100);
        m->seal();
        peer->onSubscription(m);
        return LMessagePtr<CWyvMessage>(m);
    };
    // The failure is made from a transaction id and an address alone. It names no session and no
    // original id, so those found in the sent copies must come from what the link kept of the
    // subscription.
    const auto dropped = [](const LMessagePtr<CWyvMessage>& to) {
        return LMessagePtr<CWyvMessage>(
            CQryFailResponse::createFromAddressText(to->getTransactionId(), to->getAddress(), 15, 0));
    };
    const LMessagePtr<CWyvMessage> first = subscription("X.EQ.ASX", 21, 1001);
    const LMessagePtr<CWyvMessage> second = subscription("X.EQ.ASX", 23, 1002); // another session, the same address
    // Same session as the first but another address: the failure on X must leave this one alone.
    const LMessagePtr<CWyvMessage> ended = subscription("Y.EQ.ASX", 22, 1001);
    const LMessagePtr<CWyvMessage> ofAnEndedSession = subscription("Z.EQ.ASX", 24, 1003);
    // Every subscription is answered first. That empties the transaction map, so the later
    // failures can be matched only by the ids kept for subscriptions.
    for (const auto& [request, id] :
         {std::pair{first, 21u}, std::pair{second, 23u}, std::pair{ended, 22u}, std::pair{ofAnEndedSession, 24u}})
        EXPECT_EQ(peer->makePeerResponse(answer(request, -1))->getTransactionId(), id);
    EXPECT_EQ(peer->pendingTransactions(), 0u);

    // Connecting may already have put messages in the list, so the checks count from here.
    const size_t before = handler->sent().size();
    peer->forwardResponse(dropped(second)); // the broker's entry is the newer one's
    const auto sent = handler->sent();
    // A single failure under the newer subscription's id becomes two messages, one for each
    // session that subscribed to X.EQ.ASX.
    ASSERT_EQ(sent.size(), before + 2);
    // Keyed by peer id, so the order in which the sessions are told does not matter.
    std::map<uint32_t, std::pair<uint64_t, uint32_t>> told; // by peer id: session, original id
    for (size_t i = before; i < sent.size(); ++i) {
        const auto& answer = static_cast<const CResponseMessage&>(*sent[i]);
        EXPECT_EQ(answer.getTypeId(), CQryFailResponse::TYPE_ID);
        EXPECT_EQ(answer.getResultCode(), 15);
        EXPECT_STREQ(answer.getAddress(), "X.EQ.ASX");
        uint64_t session = 0;
        EXPECT_TRUE(field::tryGet(answer, CResponseMessage::FIELD_SESSION_ID, session));
        told[answer.getTransactionId()] = {session, answer.getOriginalTransactionId()};
    }
    EXPECT_EQ(told, (std::map<uint32_t, std::pair<uint64_t, uint32_t>>{{21, {1001, 121}}, {23, {1002, 123}}}));
    EXPECT_THROW(peer->forwardResponse(dropped(second)), CWyvRemoteBrokerProxyError); // once
    // The first subscription's own id finds nothing either: its session was told with the
    // second's, and the kept ids went with that.
    EXPECT_THROW(peer->forwardResponse(dropped(first)), CWyvRemoteBrokerProxyError);

    // The unsubscription carries no transaction id. The link has to find the subscription by
    // address, the type of update subscribed to and the session, so all of them must match what
    // was subscribed.
    LMessagePtr<CUnSubscription> unsubscription(CUnSubscription::createFromAddressText("Y.EQ.ASX"));
    unsubscription->setSubsType(CTradeUpd::getType());
    field::set<uint64_t>(*unsubscription, CResponseMessage::FIELD_SESSION_ID, uint64_t{1001});
    peer->onUnsubscription(unsubscription);
    // The throw is the sign that nothing is kept any more; an entry left over would send a failure
    // to a peer that had already unsubscribed.
    EXPECT_THROW(peer->forwardResponse(dropped(ended)), CWyvRemoteBrokerProxyError);
    peer->forgetHeldOfSession(1003); // its end, or the link's next login
    EXPECT_THROW(peer->forwardResponse(dropped(ofAnEndedSession)), CWyvRemoteBrokerProxyError);
    // The fixture's destructor releases only its own link, so this one has to let go of the
    // handler here.
    peer->onDisconnect(0);
}

// A told answer with no link to go on fails its handler, for the broker to count.
TEST_F(TransactionMap, ALaterFailureWithNoLinkToGoOnFailsItsHandler)
{
    LSmartPointer<CSubscribingLink> peer(new CSubscribingLink(LSmartPointer<CBaseConnectionHandler>(handler.raw())));
    LMessagePtr<CSubscription> m(CTradeQryReq::createFromAddressText("X.EQ.ASX", 0));
    m->setSubscribe(true);
    m->setTransactionIdInPlace(31);
    m->seal();
    peer->onSubscription(m);
    // Answering first removes the transaction entry, so the failure below goes through the kept
    // subscription ids and not the ordinary mapping.
    EXPECT_EQ(peer->makePeerResponse(answer(m, -1))->getTransactionId(), 31u);
    // The link has no connection from here on. The failure must be reported by throwing, since
    // returning normally would pass for a delivery.
    peer->onDisconnect(0);
    EXPECT_THROW(peer->forwardResponse(LMessagePtr<CWyvMessage>(
                     CQryFailResponse::createFromAddressText(m->getTransactionId(), "X.EQ.ASX", 15, 0))),
                 CWyvRemoteBrokerProxyError);
}

// ---- login answers of a plain link --------------------------------------------

TEST(PlainLink, RefusesEveryLoginAndDrops)
{
    CTraceCapture trace("plain-login", LOG_DEBUG, 0xFFFFFFFFu);
    LSmartPointer<CFakeHandler> handler(new CFakeHandler(DIRECTION_ACCEPTED));
    LSmartPointer<CRemoteBrokerProxy> link(
        new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(handler.raw())));
    handler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    // The peer's id for its login. It has to come back in the reply, where it is read as the reply
    // transaction id.
    static_cast<CControlMessage&>(*login).setTransactionId(9);
    login->seal();
    EXPECT_TRUE(link->onMessage(*handler, login, false));
    ASSERT_EQ(handler->sent().size(), 1u);
    // A reference to a message the handler holds, not a copy, so the handler's list must not be
    // cleared before the last use of it.
    const auto& reply = static_cast<const CControlMessage&>(*handler->sent()[0]);
    EXPECT_EQ(reply.getKind(), CControlMessage::LOGIN_REPLY);
    EXPECT_EQ(reply.getAuthenticated(), 0);
    EXPECT_EQ(reply.getAuthResultCode(), 0x8007052Eu);
    EXPECT_EQ(reply.getReplyTransactionId(), 9u);
    EXPECT_EQ(handler->getHostName(), "<unknown>");
    // The link let go of the connection by itself, which is why this test ends without calling
    // onDisconnect.
    EXPECT_FALSE(link->getCurrentConnection()); // dropped
    const std::string text = trace.text();
    EXPECT_NE(text.find("validateLogin()"), std::string::npos);
    EXPECT_NE(text.find("subject = "), std::string::npos);
}

// The broker's queue refusing a link's message at its hard limit: a local
// client's link is dropped, the service's link only loses that message.
TEST(HardLimit, DropsALocalClientsLinkButOnlyTheMessageOfTheServiceLink)
{
    // Throws the error a full broker queue raises, so the test needs neither to fill the queue nor
    // to depend on its limit.
    struct CRefusingLink : CRemoteBrokerProxy {
        using CRemoteBrokerProxy::CRemoteBrokerProxy;
        bool handleInternalMessage(const LMessagePtr<CWyvMessage>&) override
        {
            throw CWyvMessageHardLimitError("Broker message queue hard limit exceeded.");
        }
    };
    // The direction alone picks the outcome. kept is expected twice, as the result of onMessage
    // and as whether the link still has its connection.
    struct CCase {
        int direction;
        bool kept;
        // The second line contains the fake peer's name, so the text and the name below have to
        // change together.
        const char* line;
    };
    // The fake handlers open no socket: their peer is only a name.
    const std::string peer = "fake-peer:1";
    for (const CCase& c :
         {CCase{DIRECTION_ACCEPTED, false, "Hard limit error, dropping connection"},
          CCase{DIRECTION_OUTGOING, true, "Hard limit error, dropping a message from fake-peer:1, the link stays"}}) {
        CTraceCapture trace("hard-limit", LOG_DEBUG, 0xFFFFFFFFu);
        LSmartPointer<CFakeHandler> handler(new CFakeHandler(c.direction, peer));
        LSmartPointer<CRemoteBrokerProxy> link(new CRefusingLink(LSmartPointer<CBaseConnectionHandler>(handler.raw())));
        handler->setState(CONN_LOGGED_IN, 0, nullptr);
        // Its content plays no part: the override above throws without looking at the message.
        LMessagePtr<CWyvMessage> keepAlive(createLoginRequestMessage());
        keepAlive->seal();
        EXPECT_EQ(link->onMessage(*handler, keepAlive, false), c.kept);
        EXPECT_EQ(static_cast<bool>(link->getCurrentConnection()), c.kept) << c.direction;
        EXPECT_TRUE(trace.contains(c.line)) << trace.text();
        link->onDisconnect(0); // the link and its handler hold each other
    }
}

// ---- a broker thread's delivery run ----------------------------------------------

// A link whose connection refuses at its hard limit, as a full one does.
class CFullHandler : public CFakeHandler {
public:
    using CFakeHandler::CFakeHandler;
    // Both ways out must refuse, a single message and the joined frames of a run's end, or the
    // link would look full on one path only.
    bool send(LMessagePtr<CWyvMessage>&) override { throw CWyvMessageHardLimitError("CConnectionHandler::send"); }
    void writeOut(CJoinedFrames&) override { throw CWyvMessageHardLimitError("CConnectionHandler::writeOut"); }
};

// Gives the addresses in the order of sending. The text is copied, so the result outlives a later
// clearSent.
std::vector<std::string> addresses(CFakeHandler& handler)
{
    std::vector<std::string> out;
    for (const auto& m : handler.sent())
        out.emplace_back(m->getAddress());
    return out;
}

// Events wait in each link's outbox for the run's end, which writes each
// link out once; a send behind them waits there too, so nothing overtakes.
TEST(DeliveryRun, AppendsEventsPerLinkInOrderAndWritesEachOutAtTheRunsEnd)
{
    CTraceCapture trace("delivery-run", LOG_DEBUG, 0xFFFFFFFFu);
    // Two ordinary links and a full one in last place. All of them take part in the same run, so
    // the failure of one happens while the others' events are being written.
    std::vector<LSmartPointer<CFakeHandler>> handlers{new CFakeHandler(DIRECTION_ACCEPTED),
                                                      new CFakeHandler(DIRECTION_ACCEPTED),
                                                      new CFullHandler(DIRECTION_ACCEPTED)};
    std::vector<LSmartPointer<CRemoteBrokerProxy>> links;
    for (auto& h : handlers) {
        links.emplace_back(new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(h.raw())));
        h->setState(CONN_LOGGED_IN, 0, nullptr);
        // Drops anything sent while the link came up, so that the lists compared below hold only
        // the events.
        h->clearSent();
    }
    CFakeHandler& a = *handlers[0];
    CFakeHandler& b = *handlers[1];
    // Without a run an event goes out at once.
    links[0]->forwardUnchanged2(request("E0.EQ.ASX"));
    EXPECT_EQ(addresses(a), std::vector<std::string>{"E0.EQ.ASX"});
    a.clearSent();
    {
        // The braces matter: the outbox is written when the run is destroyed, so the checks inside
        // see what is held and those after them what was sent.
        CDeliveryRun run;
        for (const char* at : {"E1.EQ.ASX", "E2.EQ.ASX"})
            for (auto& link : links)
                link->forwardUnchanged2(request(at));
        // Six events have been forwarded by now, yet the count is 3, because it counts links and
        // not messages.
        EXPECT_EQ(CDeliveryRun::held(), 3u); // links noted, one write-out each
        EXPECT_TRUE(a.sent().empty());
        // An answer to one link waits behind its events: nothing overtakes one.
        EXPECT_TRUE(links[0]->sendToConnection(request("R.DB.ASX")));
        // sendToConnection has returned true although nothing has gone out: with a run open, true
        // means the message was taken.
        EXPECT_TRUE(a.sent().empty());
        {
            CDeliveryRun inner; // not a run of its own: the outer one closes
            links[1]->forwardUnchanged2(request("E3.EQ.ASX"));
        }
        // E3 went to a link that was already noted, so the count does not grow.
        EXPECT_EQ(CDeliveryRun::held(), 3u);
        EXPECT_TRUE(b.sent().empty());
    }
    // Written out as the run closed, the full link's failure sparing the others.
    EXPECT_EQ(addresses(a), (std::vector<std::string>{"E1.EQ.ASX", "E2.EQ.ASX", "R.DB.ASX"}));
    EXPECT_EQ(addresses(b), (std::vector<std::string>{"E1.EQ.ASX", "E2.EQ.ASX", "E3.EQ.ASX"}));
    EXPECT_EQ(CDeliveryRun::held(), 0u);
    // Two events were waiting for the full link, but they are written together, so they fail once
    // and leave one log line.
    EXPECT_EQ(countOf(trace.text(), "in broker publish"), 1u); // the full link's write-out
    for (auto& link : links)
        link->onDisconnect(0);
}

// The last frame of a read gains nothing by waiting for the run's end: its
// events go out on each link as delivered, after what waited for that link.
TEST(DeliveryRun, TheLastFrameOfAReadSendsAtOnceBehindWhatWasHeld)
{
    LSmartPointer<CFakeHandler> handler(new CFakeHandler(DIRECTION_ACCEPTED));
    LSmartPointer<CRemoteBrokerProxy> link(
        new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(handler.raw())));
    handler->setState(CONN_LOGGED_IN, 0, nullptr);
    handler->clearSent();
    {
        CDeliveryRun run;
        {
            // The mark tells deliveries in its scope whether the frame being handled is the last
            // of the read. False means more follow, so the event waits.
            CReadPass::CFrameMark mark(false);
            link->forwardUnchanged2(request("E1.EQ.ASX"));
        }
        EXPECT_EQ(CDeliveryRun::held(), 1u);
        EXPECT_TRUE(handler->sent().empty());
        {
            CReadPass::CFrameMark mark(true);
            link->forwardUnchanged2(request("E2.EQ.ASX"));
        }
        // Checked while the run is still open, which shows that the last frame's delivery sent
        // both events. After the closing brace the run's end could have done it.
        EXPECT_EQ(addresses(*handler), (std::vector<std::string>{"E1.EQ.ASX", "E2.EQ.ASX"}));
    }
    link->onDisconnect(0);
}

// Past the links a run finds by scanning, it finds them through an index:
// links met in an order that defeats the next-link guess, over two runs (the
// second starts from the first one's emptied state), each keep their order.
TEST(DeliveryRun, ManyLinksInAnyOrderKeepEachLinksOrder)
{
    // Has to stay above the number of links a run still scans for, or the index is never used and
    // the test proves nothing about it.
    constexpr size_t LINKS = 40;
    std::vector<LSmartPointer<CFakeHandler>> handlers;
    std::vector<LSmartPointer<CRemoteBrokerProxy>> links;
    for (size_t i = 0; i < LINKS; ++i) {
        handlers.emplace_back(new CFakeHandler(DIRECTION_ACCEPTED));
        links.emplace_back(new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(handlers[i].raw())));
        handlers[i]->setState(CONN_LOGGED_IN, 0, nullptr);
        handlers[i]->clearSent();
    }
    for (int round = 0; round < 2; ++round) {
        {
            CDeliveryRun run;
            // Steps of 7 through 40 links: the two have no common factor, so each link is hit once
            // per event. The event's digit shifts the start; E1 visits links 1, 8, 15, 22, 29, 36,
            // 3 and so on.
            for (const char* at : {"E1.EQ.ASX", "E2.EQ.ASX", "E3.EQ.ASX"})
                for (size_t i = 0; i < LINKS; ++i)
                    links[(i * 7 + (at[1] - '0')) % LINKS]->forwardUnchanged2(request(at));
            // Three events for each of 40 links make 120 messages, still noted as 40 links.
            EXPECT_EQ(CDeliveryRun::held(), LINKS);
        }
        for (auto& h : handlers) {
            // A link found twice or mixed up with another would show here as a missing, repeated
            // or misplaced event.
            EXPECT_EQ(addresses(*h), (std::vector<std::string>{"E1.EQ.ASX", "E2.EQ.ASX", "E3.EQ.ASX"}));
            h->clearSent();
        }
    }
    for (auto& link : links)
        link->onDisconnect(0);
}

// ---- the multi-address link while the manager stops ------------------------------

TEST(MultiAddressLink, MakesNoAttemptWhileTheManagerStops)
{
    CBrokerProxyManager& manager = CBrokerProxyManager::instance();
    const std::string path = freshFolder("multi") + "/IPList.xml";
    // The stream is a temporary, closed at the end of the statement, so the file is completely
    // written before the manager reads it.
    std::ofstream(path) << "<route><entry ipaddr=\"127.0.0.1\" port=\"1\"/><entry ipaddr=\"127.0.0.1\" port=\"2\"/>"
                           "</route>";
    manager.connectFirstIP(path);
    LSmartPointer<CRemoteBrokerProxyConnObj> link = createMultiIPServerLink("*", "");
    // Plays one failed connection and returns the address the manager holds afterwards. The result
    // shows whether the link moved on to the next entry.
    auto attempt = [&] {
        LSmartPointer<CFakeHandler> handler(new CFakeHandler(DIRECTION_OUTGOING));
        handler->addObserver(LSmartPointer<CConnectionObserver>(link.raw()), false);
        // Disconnected with an I/O failure and never connected before, as when the other end
        // refuses.
        handler->setState(CONN_DISCONNECTED, static_cast<int>(DISC_IO_FAILURE), "refused");
        CIPInfo info;
        manager.getCurrentIP(info);
        return info.toString();
    };
    // With a broker registered, a failure moves the list on from port 1 to port 2.
    manager.registerBroker();
    EXPECT_EQ(attempt(), "127.0.0.1:2");
    // With none registered, the same failure must leave the address where it is, so port 2 is
    // expected again.
    manager.unregisterBroker();
    EXPECT_EQ(attempt(), "127.0.0.1:2");
    // Registering again lets the list move. Port 2 was the last entry, so it wraps round to port
    // 1.
    manager.registerBroker();
    EXPECT_EQ(attempt(), "127.0.0.1:1");
    // Balances the second registration, since the manager is shared by the whole program.
    manager.unregisterBroker();
}

// ---- session permissions ------------------------------------------------------

class CRecordingFilter : public CMessageFilteringStrategy {
public:
    // The filter agrees to almost everything, so a false from the code under test comes from its
    // own judgement of an entry and not from here.
    bool unsubscribe(const LMessagePtr<CWyvMessage>&, CRemoteBrokerProxy&) override { return true; }
    bool checkAction(const LMessagePtr<CWyvMessage>&, CRemoteBrokerProxy&) override { return true; }
    bool checkQuery(const LMessagePtr<CWyvMessage>&, CRemoteBrokerProxy&) override { return true; }
    bool checkSubscription(const LMessagePtr<CWyvMessage>&, CRemoteBrokerProxy&) override { return true; }
    bool addSession(uint64_t, const SessionRecord&) override { return true; }
    bool ensureSession(uint64_t, const SessionRecord&) override { return true; }
    // The record is copied into the list, so the test can read it after the caller's own is gone.
    bool addMessagePermissions(uint64_t session, uint32_t type, const CMessagePermissionRecord& record) override
    {
        records.push_back({session, type, record});
        return true;
    }
    bool removeMessagePermissions(uint64_t) override { return true; }
    bool removeSession(uint64_t) override { return true; }
    bool removeSelectiveSession(uint64_t&) override { return false; }
    void eraseSessions() override {}
    struct Entry {
        uint64_t session;
        uint32_t type;
        CMessagePermissionRecord record;
    };
    std::vector<Entry> records;
};

TEST(SessionPermissions, AppliesEntriesUntilTheFirstIncompleteOne)
{
    CTraceCapture trace("permissions", LOG_DEBUG, 0xFFFFFFFFu);
    LSmartPointer<CRecordingFilter> filter(new CRecordingFilter);
    // applySessionPermissions is given no filter and gets to this one through the shared manager.
    // The test keeps its own pointer to read the records.
    CBrokerProxyManager::instance().setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>(filter.raw()));
    LMessagePtr<CUserAccQryResp> response(CUserAccQryResp::createFromAddressText(1, "S1.AUTH.USR", 1, 0));
    LSmartPointer<CSessionPermissionList> list = response->addSessionPermission();
    // A null type or address leaves the field out of the entry, which is not the same as storing
    // an empty text.
    auto entry = [&](uint32_t id, const char* type, const char* address) {
        LSmartPointer<CSessionPermissionItem> item = list->addEntry();
        item->setMessageId(id);
        item->setMessageAllowedStatus(true);
        item->setMessageAllowedSubscriptions(4);
        if (type)
            item->setMessageFilterType(type);
        if (address)
            item->setMessageAddress(address);
        // Each entry is closed before the next is added, and the list itself only after the last
        // of them.
        item->closeGroup();
    };
    // Entry 9 is complete. Entry 97 lacks an address but has a filter type, and is applied. Entry
    // 98 has neither and ends the pass, so 99 is not applied though it comes with a type.
    entry(9, "None", "*.EQ.ASX");
    entry(97, "BrokerFilter", nullptr);
    entry(98, nullptr, nullptr);
    entry(99, "None", nullptr);
    list->closeGroup();
    // False reports that the pass stopped early, yet the two entries before the stop have already
    // reached the filter.
    EXPECT_FALSE(applySessionPermissions(77, *response->getSessionPermission()));
    ASSERT_EQ(filter->records.size(), 2u);
    EXPECT_EQ(filter->records[0].session, 77u);
    EXPECT_EQ(filter->records[0].type, 9u);
    EXPECT_EQ(filter->records[0].record.addressPattern()->text(), "*.EQ.ASX");
    EXPECT_EQ(filter->records[1].record.filterType(), "BrokerFilter");
    // A missing address stays a null pattern, so code that uses a record must test for it before
    // reading the text.
    EXPECT_FALSE(filter->records[1].record.addressPattern());
    const std::string text = trace.text();
    EXPECT_NE(text.find("MessageFilterAddress = none"), std::string::npos);
    EXPECT_NE(text.find("Bad message permission record: "), std::string::npos);
    EXPECT_NE(text.find("MessageFilterType = EmptyFilter"), std::string::npos);

    // A list with no entries has no incomplete one, so it succeeds.
    LMessagePtr<CUserAccQryResp> empty(CUserAccQryResp::createFromAddressText(2, "S1.AUTH.USR", 1, 0));
    empty->addSessionPermission()->closeGroup();
    EXPECT_TRUE(applySessionPermissions(78, *empty->getSessionPermission()));
    // Takes the recording filter out of the shared manager, which would otherwise go on using it
    // in tests that run later.
    CBrokerProxyManager::instance().setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>());
}

} // namespace
} // namespace wyv::test
