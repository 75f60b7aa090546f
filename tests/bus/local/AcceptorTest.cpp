// Local clients on real loopback connections to the gateway's listening
// port, served by CWyvClientAcceptor links with the real session filter: the
// process broker, a stand-in user service answering logins at
// "USER.AUTH.USR", and a stand-in server link that answers account queries
// and takes subscriptions of the server kinds.
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "bus/local/LocalLogin.h"
#include "bus/local/SessionFilter.h"
#include "bus/local/WyvClientAcceptor.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/BusContext.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/CLoginQryResp.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/CSessionPermissionList.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "da/message/SystemMessageSet.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr uint16_t QUERY_TYPE = 5;          // QueryRequest
constexpr uint16_t EVENT_SUBSCRIPTION = 97; // TestSecurityQryReq, update 96
constexpr uint16_t EVENT_TYPE = 96;
// Account queries go out as subscriptions to an address made from the session id, such as
// "S1280.AUTH.USR", and CServerSide picks them out by this type id.
constexpr uint16_t USER_ACC_QRY = 110;

// The user service and the server: logins, logouts, account queries and the
// subscriptions of server kinds, answered as a server would.
class CServerSide : public ICacheable, public IBrokerLinkManager, public IBrokerLink {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return "server"; }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void markChanged() override {}

    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        // Every address gets this one object as its link, so the requests of all clients end up in
        // the same m_received list. The pointer is made from this, which relies on the reference
        // count living in the object.
        return LSmartPointer<IBrokerLink>(this);
    }

    // Requests routed to the server.
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        keep(message);
        // Three outcomes: an account query gets an account with one permission entry, another
        // query gets a plain success, and a query that is also a subscription gets no answer. A
        // test that subscribes must therefore look at received() to learn that its request
        // arrived.
        if (message->getTypeId() == USER_ACC_QRY) {
            LMessagePtr<CUserAccQryResp> answer(CUserAccQryResp::createResponseTo(message, accountResult));
            uint64_t session = 0;
            CClientFilteringStrategy::requestSessionId(*message, session);
            // The session id is copied from the request into field 79 of the answer, the same
            // field in which request() sends it, so the answer can be matched to the session it
            // belongs to.
            field::set<uint64_t>(*answer, 79, session);
            answer->setWyvUserId(42);
            answer->setGroupId(7);
            LSmartPointer<CSessionPermissionList> list = answer->addSessionPermission();
            LSmartPointer<CSessionPermissionItem> item = list->addEntry();
            // With denyType at 5 the entry forbids message type 5, the plain query of these tests.
            // The value is read when the answer is built, so a test must set it before it sends
            // the account query.
            item->setMessageId(denyType);
            item->setMessageAllowedStatus(false);
            item->setMessageAllowedSubscriptions(1);
            item->setMessageFilterType("None");
            // The entry is nested in the list, so it is closed first, then the list, and both
            // before the answer is handed to the broker.
            item->closeGroup();
            list->closeGroup();
            CMessageBroker::instance()->sendQueryResponse(answer);
        } else if (message->getMessageType().isA(CQueryRequest::getType()) &&
                   !message->getMessageType().isA(CSubscription::getType())) {
            CMessageBroker::instance()->sendQueryResponse(
                LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(message, 0)));
        }
    }

    // Logins and logouts at "USER.AUTH.USR".
    void onUserService(const LMessagePtr<CWyvMessage>& request)
    {
        keep(request);
        if (request->getTypeId() == CLoginQryReq::TYPE_ID) {
            LMessagePtr<CLoginQryResp> answer(CLoginQryResp::createResponseTo(request, 1));
            answer->setAuthenticated(true);
            answer->setAuthResultCode(0);
            // Each login gets a new number, the first being 0x500, which is 1280 in decimal. No
            // session is ever 0, so CClient::login can return 0 for a login that gave none.
            const uint64_t session = nextSession++;
            field::set<uint64_t>(*answer, 79, session);
            CMessageBroker::instance()->sendQueryResponse(answer);
        } else {
            // Whatever is not a login is acknowledged with success, logouts among them, so that
            // the sender is not left waiting.
            CMessageBroker::instance()->sendActionResponse(
                LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request, 0)));
        }
    }
    // The handler is a member function pointer cast to the broker's handler type. It may only be
    // registered together with a provider that really is a CServerSide, as the gateway's
    // constructor does.
    static MessageHandler userServiceHandler() { return static_cast<MessageHandler>(&CServerSide::onUserService); }

    // Returns a copy made under the lock, so a test can walk through it while the broker goes on
    // adding messages.
    std::vector<LMessagePtr<CWyvMessage>> received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    // Searches from the newest message back, because the list still holds those of earlier tests.
    // Returns an empty pointer when no message of the type has come.
    LMessagePtr<CWyvMessage> lastOfType(uint16_t type)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_received.rbegin(); it != m_received.rend(); ++it)
            if ((*it)->getTypeId() == type)
                return *it;
        return LMessagePtr<CWyvMessage>();
    }

    std::atomic<uint64_t> nextSession{0x500};
    // Set by the test, read on the broker's thread.
    std::atomic<uint8_t> accountResult{1};
    // The server object is shared by all tests, so a value set here or in accountResult stays
    // until another test changes it. A test that depends on either must set it itself.
    std::atomic<uint32_t> denyType{0};

private:
    // Messages are only added and never cleared, so counts taken from the list cover the whole run
    // of the process.
    void keep(const LMessagePtr<CWyvMessage>& m)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(m);
    }
    std::mutex m_lock;
    std::vector<LMessagePtr<CWyvMessage>> m_received;
};

// The gateway's local side in this process, made once, on a bus context of
// its own, installed for the links it accepts.
class CLocalGateway {
public:
    // Lives until the process ends; the environment below takes it down.
    static CLocalGateway& instance()
    {
        // Made when the first fixture asks for it and never deleted, so no destructor of the
        // gateway runs at exit. Shutdown is done by hand at the end of main.
        static CLocalGateway* gateway = new CLocalGateway();
        return *gateway;
    }
    uint16_t port() const { return m_port; }
    CBrokerProxyManager& links() { return m_parts->context().links; }
    // Both are initialized before the constructor body runs, which registers them with the broker
    // and the link manager. They are public so that tests can steer the server and look into the
    // filter's session records.
    LSmartPointer<CServerSide> server{new CServerSide()};
    LSmartPointer<CUserFilteringStrategy> filter{new CUserFilteringStrategy()};

private:
    CLocalGateway()
    {
        systemMessageSetInstance();
        m_parts = std::make_unique<CBusParts>();
        // The context must exist before it can be installed. CServerSide and the tests reach the
        // broker through CMessageBroker::instance(), which has to lead to this context's broker
        // for their answers and events to reach the clients.
        m_installed = std::make_unique<CInstalledContext>(m_parts->context());
        CMessageBroker* broker = &m_parts->context().broker;
        broker->setDefaultRequestTimeout(20);
        broker->start();
        // The test addresses carry one of these kinds as their middle part, as in "S1280.AUTH.USR"
        // or "Q.SRV.A". Requests to them go to the link manager set below and so to
        // CServerSide::forwardUnchanged.
        broker->addServerKind("AUTH");
        broker->addServerKind("SRV");
        broker->setLinkManager(server.raw());
        // This one address is served inside the process by onUserService, although its middle part
        // is AUTH too.
        broker->provideService(LSmartPointer<CAddress>(new CAddress("USER.AUTH.USR")), CRequestMessage::getType(),
                               LSmartPointer<IServiceProvider>(server.raw()), CServerSide::userServiceHandler());
        CBrokerProxyManager& manager = m_parts->context().links;
        // The filter and the link factory are set before the port opens, since a connection could
        // be accepted at once and needs both.
        manager.setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>(filter.raw()));
        manager.setHandlerFactory(&createLocalClientLink);
        // The port stays 0, so the system picks a free one and test runs side by side do not
        // collide. The number chosen is read back below for the clients to connect to.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_TRUE(manager.openAcceptor(any));
        m_port = static_cast<uint16_t>(manager.acceptorPort(0));
    }
    std::unique_ptr<CBusParts> m_parts;
    std::unique_ptr<CInstalledContext> m_installed;
    uint16_t m_port = 0;
};

// A local client: a plain socket that speaks frames.
class CClient {
public:
    explicit CClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // A failed connect is recorded with EXPECT because the fatal ASSERT macros cannot be used
        // in a constructor.
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Bounds each recv to 5 s. Without it a test whose answer never comes would hang instead
        // of failing.
        timeval t{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    // Closes the socket with no logout, which is how a test makes a client vanish: it lets the
    // object go out of scope.
    ~CClient() { ::close(m_fd); }

    void send(const LMessagePtr<CWyvMessage>& message)
    {
        // Sealing comes before the bytes and the length are read, so that the finished frame is
        // what goes out. MSG_NOSIGNAL turns a write to a closed link into an error return, where
        // SIGPIPE would end the whole test process.
        message->seal();
        ASSERT_EQ(::send(m_fd, message->bytes(), message->getLength(), MSG_NOSIGNAL), message->getLength());
    }
    // The next frame; empty after 5 s of nothing.
    std::vector<uint8_t> next()
    {
        std::vector<uint8_t> frame(4);
        // An empty result stands for a closed link, a timeout and a bad length alike, so callers
        // check empty() before they look at the frame.
        if (!readExactly(frame.data(), 4))
            return {};
        // Bytes 2 and 3 hold the length of the whole frame, low byte first, these four bytes
        // included. For example 0x20 0x01 gives 0x0120, which is 288, so 284 more bytes are read.
        const uint16_t length = uint16_t(frame[2] | frame[3] << 8);
        // A length below 4 would make the subtraction below negative, and as a size_t that is a
        // huge count.
        if (length < 4)
            return {};
        frame.resize(length);
        if (!readExactly(frame.data() + 4, length - 4))
            return {};
        EXPECT_TRUE(isValidMessage(frame.data()));
        return frame;
    }
    // Frames until one of the type (application frames) comes.
    std::vector<uint8_t> nextOfType(uint16_t type)
    {
        // Frames of other types are dropped on the way, so a test must ask for frames in the order
        // in which it expects them. The empty check comes first, because view() may not be used on
        // an empty frame, and each frame waited for has its own 5 s.
        for (;;) {
            std::vector<uint8_t> frame = next();
            if (frame.empty() || view(frame).getTypeId() == type)
                return frame;
        }
    }
    static const CWyvMessage& view(const std::vector<uint8_t>& frame)
    {
        // Nothing is copied: the message is the vector's own bytes, so the vector must outlive the
        // reference.
        return *reinterpret_cast<const CWyvMessage*>(frame.data());
    }

    // Logs in with a digest; the session id of the reply (0 when refused).
    uint64_t login(uint32_t transactionId = 9)
    {
        LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
        auto& c = static_cast<CControlMessage&>(*m);
        c.setUserName("alice");
        c.setPassword("pw");
        c.setTransactionId(transactionId);
        const uint8_t hash[16] = {1, 2, 3};
        c.setUserMD5Hash(hash);
        // Sent along with the digest, so that a successful login files this id for the user.
        // IdOnlyLoginOnlyForTheUserWhoseLoginFiledTheId logs in later with the id alone.
        c.setWinAuthId(0x77);
        send(m);
        // Takes the very next frame as the reply, so login() must be called while no other frame
        // is waiting on the socket.
        std::vector<uint8_t> reply = next();
        if (reply.empty())
            return 0;
        const auto& r = reinterpret_cast<const CControlMessage&>(*reply.data());
        EXPECT_EQ(r.getKind(), CControlMessage::LOGIN_REPLY);
        EXPECT_EQ(r.getReplyTransactionId(), transactionId);
        return r.getAuthenticated() ? r.getSessionId() : 0;
    }

private:
    bool readExactly(uint8_t* out, size_t n)
    {
        for (size_t done = 0; done < n;) {
            const ssize_t got = ::recv(m_fd, out + done, n - done, 0);
            // A recv may return fewer bytes than asked for, so the loop goes on until all n are
            // there. Zero means the peer closed, a negative value an error or the timeout.
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }
    int m_fd = -1;
};

// Builds a request with the session id in field 79. The subscribe field is put in only when asked
// for; otherwise it is absent, not zero.
LMessagePtr<CWyvMessage> request(uint16_t type, const char* address, uint32_t transactionId, uint64_t session,
                                 bool subscribe = false)
{
    LMessagePtr<CWyvMessage> m(buildMessage<CRequestMessage>(200, [&](CRequestMessage* r) {
        r->initText(typeDefinition(type), address, 0);
        r->setTransactionIdInPlace(transactionId);
        r->putField(79, &session);
        if (subscribe) {
            const uint8_t on = 1;
            r->putField(CSubscription::FIELD_SUBSCRIBE, &on);
        }
    }));
    return m;
}

uint8_t resultOf(const std::vector<uint8_t>& frame)
{
    // The cast is unchecked, so the frame must be a response and not empty. The tests expect 8 for
    // denied.
    return static_cast<const CResponseMessage&>(CClient::view(frame)).getResultCode();
}

class AcceptorTest : public ::testing::Test {
protected:
    // The capture is declared before the gateway and so is in place when the first test builds it.
    AcceptorTest() : capture("acceptor", LOG_DEBUG, 0xFFFFFFFFu), gateway(CLocalGateway::instance()) {}
    CTraceCapture capture;
    CLocalGateway& gateway;
};

// A user name without digest or id is refused by a proper reply that echoes transaction id 31, not
// by closing the link. The second login runs on the same socket to show it.
TEST_F(AcceptorTest, LoginWithoutCredentialsIsRefusedAndTheLinkStaysOpen)
{
    CClient client(gateway.port());
    LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
    static_cast<CControlMessage&>(*m).setTransactionId(31);
    static_cast<CControlMessage&>(*m).setUserName("nobody");
    client.send(m);
    std::vector<uint8_t> reply = client.next();
    ASSERT_FALSE(reply.empty());
    const auto& r = reinterpret_cast<const CControlMessage&>(*reply.data());
    EXPECT_EQ(r.getAuthenticated(), 0);
    EXPECT_EQ(r.getAuthResultCode(), 0x80070539u);
    EXPECT_EQ(r.getReplyTransactionId(), 31u);
    // Still open: a proper login now succeeds.
    EXPECT_NE(client.login(), 0u);
}

// A login with only the authentication id: bytes ready to write.
std::vector<uint8_t> idOnlyLogin(uint64_t id, uint32_t transactionId)
{
    LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
    auto& c = static_cast<CControlMessage&>(*m);
    c.setUserName("alice");
    c.setTransactionId(transactionId);
    c.setWinAuthId(id);
    // Sealed and copied out here, so that the caller needs nothing but a write to send it.
    m->seal();
    return std::vector<uint8_t>(m->bytes(), m->bytes() + m->getLength());
}

TEST_F(AcceptorTest, IdOnlyLoginOnlyForTheUserWhoseLoginFiledTheId)
{
    {
        // The block ends before the next client connects, so the id must remain filed after the
        // link that brought it has gone.
        CClient first(gateway.port());
        ASSERT_NE(first.login(), 0u); // digest and id 0x77: files the id for this user
    }
    CClient same(gateway.port());
    LMessagePtr<CWyvMessage> m(createLoginRequestMessage());
    static_cast<CControlMessage&>(*m).setTransactionId(41);
    static_cast<CControlMessage&>(*m).setWinAuthId(0x77);
    same.send(m);
    std::vector<uint8_t> reply = same.next();
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reinterpret_cast<const CControlMessage&>(*reply.data()).getAuthenticated(), 1);

    // Only root can switch to another user. The first half of the test has already been checked by
    // then, and the skip leaves out just the part with the child process.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run a client as another user";
    // The login is built before the fork because the child has only the forking thread. A lock
    // held by any other thread at that moment would stay locked in the child for good, so it keeps
    // to system calls and _exit.
    const std::vector<uint8_t> request = idOnlyLogin(0x77, 42);
    const uint16_t port = gateway.port();
    const pid_t child = ::fork();
    if (child == 0) {
        // Another OS user on this machine: refused with 0x80070539.
        if (::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        timeval t{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            ::_exit(11);
        uint8_t answer[64];
        size_t got = 0;
        // The reply may come in pieces, so this reads until the header is complete, never asking
        // for more than the room left in the buffer. The exit codes tell the parent which step
        // failed: 10 for the user switch, 11 for connecting or sending, 12 for reading and 13 for
        // a wrong answer.
        while (got < CControlMessage::LOGIN_REPLY_HEADER_SIZE) {
            const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
            if (n <= 0)
                ::_exit(12);
            got += size_t(n);
        }
        const auto& r = reinterpret_cast<const CControlMessage&>(*answer);
        ::_exit(r.getAuthenticated() == 0 && r.getAuthResultCode() == 0x80070539u && r.getReplyTransactionId() == 42
                    ? 0
                    : 13);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AcceptorTest, LoginIsRelayedWithTheClientsRouteAndOpensAFilteredSession)
{
    CClient client(gateway.port());
    const uint64_t session = client.login();
    ASSERT_NE(session, 0u);
    // login() has waited for the reply, so the newest login request at the user service is the one
    // this client caused.
    LMessagePtr<CWyvMessage> relayed = gateway.server->lastOfType(CLoginQryReq::TYPE_ID);
    ASSERT_TRUE(relayed);
    LMessagePtr<CLoginQryReq> login = message_downcast<CLoginQryReq>(relayed);
    // The client did send an id, 0x77, and it must not be passed on to the user service.
    EXPECT_FALSE(login->hasWinAuthId());
    LSmartPointer<CRemoteIpAddrList> routes = login->getClientRoute();
    int entries = 0;
    while (LSmartPointer<CRemoteIpAddrItem> item = routes->nextEntry()) {
        ++entries;
        EXPECT_EQ(item->getRemoteAddr(), 0x7F000001u);
    }
    EXPECT_EQ(entries, 1);

    SessionRecord record;
    ASSERT_TRUE(gateway.filter->findSessionRecord(session, record));
    EXPECT_EQ(record.userId, -1) << "placeholder until the account comes";

    // The account: the client's subscription, answered by the server.
    gateway.server->denyType = QUERY_TYPE;
    // The session id goes into the address in decimal: 0x500 becomes "S1280.AUTH.USR".
    const std::string account = "S" + std::to_string(session) + ".AUTH.USR";
    client.send(request(USER_ACC_QRY, account.c_str(), 61, session, true));
    std::vector<uint8_t> answer = client.nextOfType(CUserAccQryResp::TYPE_ID);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(CClient::view(answer).getTransactionId(), 61u) << "the client's own id comes back";
    // Read without waiting, so the filter must have taken in the account before the answer goes
    // out to the client.
    ASSERT_TRUE(gateway.filter->findSessionRecord(session, record));
    EXPECT_EQ(record.userId, 42);
    EXPECT_EQ(record.brokerNumber, 7);

    // The permission denies the query type: DENIED, with the client's id.
    client.send(request(QUERY_TYPE, "X.SRV.Y", 62, session));
    std::vector<uint8_t> denied = client.nextOfType(CQryFailResponse::TYPE_ID);
    ASSERT_FALSE(denied.empty());
    // CServerSide answers each plain query with success, so this refusal can only come from the
    // gateway itself.
    EXPECT_EQ(resultOf(denied), 8);
    EXPECT_EQ(CClient::view(denied).getTransactionId(), 62u);
}

TEST_F(AcceptorTest, AccountDeniedIsForwardedThenTheClientIsCutOff)
{
    CClient client(gateway.port());
    const uint64_t session = client.login();
    ASSERT_NE(session, 0u);
    gateway.server->accountResult = 8;
    const std::string account = "S" + std::to_string(session) + ".AUTH.USR";
    client.send(request(USER_ACC_QRY, account.c_str(), 63, session, true));
    std::vector<uint8_t> answer = client.nextOfType(CUserAccQryResp::TYPE_ID);
    // Reset before the first ASSERT, which could leave the test early and have the accounts of all
    // later tests denied.
    gateway.server->accountResult = 1;
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(resultOf(answer), 8);
    EXPECT_EQ(CClient::view(answer).getTransactionId(), 63u);
    EXPECT_TRUE(client.next().empty()) << "the link closes after the answer";
}

// Cut off at the gateway's bounds (the load guard's cut), a client is told
// why first: its session's account update closes the session with
// DISC_LIMIT, as an ended session's does, so that it logs in again.
TEST_F(AcceptorTest, ACutOffClientIsToldItsSessionClosedAndWhy)
{
    CClient client(gateway.port());
    const uint64_t session = client.login();
    ASSERT_NE(session, 0u);
    LSmartPointer<CWyvClientAcceptor> acceptor;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s for the link to be listed. Links of earlier tests may still be there, so
    // the match is by session id, and the cast passes over observers of other kinds.
    while (!acceptor && std::chrono::steady_clock::now() < until) {
        for (const auto& link : gateway.links().userLinks())
            for (const auto& observer : *link->observerSnapshot())
                if (auto* found = dynamic_cast<CWyvClientAcceptor*>(observer.raw());
                    found && found->sessionId() == session)
                    acceptor = found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(acceptor) << "the logged-in link is among the user links";
    acceptor->cutOff(DISC_LIMIT);
    // This client never subscribed to its account, so the notice has to reach it without a
    // subscription.
    const std::vector<uint8_t> update = client.nextOfType(CUserAccUpd::TYPE_ID);
    ASSERT_FALSE(update.empty());
    const auto& told = static_cast<const CUserAccUpd&>(CClient::view(update));
    bool closed = false;
    uint32_t code = 0;
    uint64_t named = 0;
    // The getter returns whether the field is present and puts its value into the argument, so
    // both are checked.
    EXPECT_TRUE(told.tryGetSessionClosed(closed) && closed);
    EXPECT_TRUE(told.tryGetSessionClosedErrCode(code));
    EXPECT_EQ(code, uint32_t(DISC_LIMIT));
    EXPECT_TRUE(CClientFilteringStrategy::requestSessionId(told, named));
    EXPECT_EQ(named, session);
    EXPECT_TRUE(client.next().empty()) << "the link closes after the notice";
}

TEST_F(AcceptorTest, RequestNamingAnotherLinksSessionIsDenied)
{
    CClient owner(gateway.port()), intruder(gateway.port());
    const uint64_t session = owner.login();
    ASSERT_NE(session, 0u);
    ASSERT_NE(intruder.login(), 0u);
    // The intruder has a valid session of its own, so the refusal is due to the named session
    // belonging to another link and not to a missing login.
    intruder.send(request(EVENT_SUBSCRIPTION, "A.SRV.B", 70, session, true));
    std::vector<uint8_t> denied = intruder.nextOfType(CQryFailResponse::TYPE_ID);
    ASSERT_FALSE(denied.empty());
    EXPECT_EQ(resultOf(denied), 8);
    EXPECT_EQ(CClient::view(denied).getTransactionId(), 70u);
}

// A client that leaves without logging out takes its session along: the
// session and its permission records leave the filter, for bound to the link
// that went no one could use them again.
TEST_F(AcceptorTest, ALinkThatGoesTakesItsSessionAlong)
{
    gateway.server->denyType = QUERY_TYPE;
    uint64_t session = 0;
    {
        CClient client(gateway.port());
        session = client.login();
        ASSERT_NE(session, 0u);
        const std::string account = "S" + std::to_string(session) + ".AUTH.USR";
        client.send(request(USER_ACC_QRY, account.c_str(), 64, session, true));
        ASSERT_FALSE(client.nextOfType(CUserAccQryResp::TYPE_ID).empty());
        // The server's account answer holds one permission entry, hence one record.
        EXPECT_EQ(gateway.filter->permissionCount(session), 1u);
    }
    SessionRecord record;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The gateway notices the closed socket on its own time, so the test polls. The permission
    // count is checked right afterwards and must be 0 as soon as the session record has gone.
    while (gateway.filter->findSessionRecord(session, record) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(gateway.filter->findSessionRecord(session, record));
    EXPECT_EQ(gateway.filter->permissionCount(session), 0u);
}

TEST_F(AcceptorTest, SameTransactionIdOnTwoClientsGetsEachItsOwnAnswer)
{
    // Earlier tests leave denyType at QUERY_TYPE, which would have the queries below denied.
    gateway.server->denyType = 0;
    CClient first(gateway.port()), second(gateway.port());
    const uint64_t one = first.login(), two = second.login();
    for (auto [client, session] : {std::pair{&first, one}, std::pair{&second, two}}) {
        const std::string account = "S" + std::to_string(session) + ".AUTH.USR";
        client->send(request(USER_ACC_QRY, account.c_str(), 5, session, true));
        ASSERT_FALSE(client->nextOfType(CUserAccQryResp::TYPE_ID).empty());
    }
    // Both queries are sent before either answer is read, so two requests with id 5 can be open at
    // once. The address in each answer shows whether it reached the right client.
    first.send(request(QUERY_TYPE, "Q.SRV.A", 5, one));
    second.send(request(QUERY_TYPE, "Q.SRV.B", 5, two));
    std::vector<uint8_t> a = first.nextOfType(CQrySuccessResponse::TYPE_ID);
    std::vector<uint8_t> b = second.nextOfType(CQrySuccessResponse::TYPE_ID);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(CClient::view(a).getTransactionId(), 5u);
    EXPECT_EQ(CClient::view(b).getTransactionId(), 5u);
    EXPECT_STREQ(CClient::view(a).getAddress(), "Q.SRV.A");
    EXPECT_STREQ(CClient::view(b).getAddress(), "Q.SRV.B");
}

TEST_F(AcceptorTest, EventsFanOutToEverySubscribedClientAndNoOther)
{
    CClient a(gateway.port()), b(gateway.port()), other(gateway.port());
    std::vector<std::pair<CClient*, uint64_t>> clients;
    for (CClient* c : {&a, &b, &other}) {
        const uint64_t session = c->login();
        ASSERT_NE(session, 0u);
        const std::string account = "S" + std::to_string(session) + ".AUTH.USR";
        c->send(request(USER_ACC_QRY, account.c_str(), 1, session, true));
        ASSERT_FALSE(c->nextOfType(CUserAccQryResp::TYPE_ID).empty());
        clients.emplace_back(c, session);
    }
    a.send(request(EVENT_SUBSCRIPTION, "FAN.SRV.OUT", 2, clients[0].second, true));
    b.send(request(EVENT_SUBSCRIPTION, "FAN.SRV.OUT", 2, clients[1].second, true));
    other.send(request(EVENT_SUBSCRIPTION, "OTHER.SRV.OUT", 2, clients[2].second, true));
    // Once the server link has all three, the subscriptions stand.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto subscriptions = [&] {
        int n = 0;
        // Counts over the whole run, so the exact 3 holds only while no other test gets a request
        // of this type through to the server. The denied one in
        // RequestNamingAnotherLinksSessionIsDenied must not arrive there.
        for (const auto& m : gateway.server->received())
            n += m->getTypeId() == EVENT_SUBSCRIPTION;
        return n;
    };
    while (subscriptions() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two clients name the same address and the count is still 3, so the gateway has to forward
    // each subscription and not merge them.
    ASSERT_EQ(subscriptions(), 3);
    LMessagePtr<CWyvMessage> event(buildMessage<CEventMessage>(
        100, [](CEventMessage* m) { m->initText(typeDefinition(EVENT_TYPE), "FAN.SRV.OUT", 1); }));
    CMessageBroker::instance()->publish(event);
    EXPECT_FALSE(a.nextOfType(EVENT_TYPE).empty());
    EXPECT_FALSE(b.nextOfType(EVENT_TYPE).empty());
    // The third gets the next event of its own address, and not the first.
    LMessagePtr<CWyvMessage> own(buildMessage<CEventMessage>(
        100, [](CEventMessage* m) { m->initText(typeDefinition(EVENT_TYPE), "OTHER.SRV.OUT", 2); }));
    CMessageBroker::instance()->publish(own);
    // A wrongly delivered first event would be ahead of this one on the socket and show the
    // address "FAN.SRV.OUT". Checking the first event received thus proves its absence without
    // waiting for a timeout.
    std::vector<uint8_t> got = other.nextOfType(EVENT_TYPE);
    ASSERT_FALSE(got.empty());
    EXPECT_STREQ(CClient::view(got).getAddress(), "OTHER.SRV.OUT");
}

} // namespace

// The broker keeps pooled entries until it goes, after the pools: like the
// gateway, the test ends with _exit once its links are closed and the
// broker has stopped.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The links are closed while the broker still runs, and only then is it stopped.
    CBrokerProxyManager::instance().closeAllConnections();
    CMessageBroker::instance()->stop();
    // _Exit runs no destructors or exit handlers and need not flush open streams, so buffered test
    // output is written out here first.
    std::fflush(nullptr);
    std::_Exit(result);
}
