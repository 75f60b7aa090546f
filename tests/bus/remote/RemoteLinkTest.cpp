// The remote links end to end: local clients log in through the gateway to
// scripted servers over loopback, with the address list, fail-over, pushed
// lists, the request relay and the clean-up of lost links.
#include "da/message/CConnectionClosed.h"
#include "da/message/CConnectionClosedReq.h"
#include "da/message/CConnectionClosedResp.h"
#include "da/message/CConnectionOpened.h"
#include "da/message/CConnectionOpenedReq.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "tests/support/TraceCapture.h"
#include "tests/bus/remote/GatewayFixture.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace wyv::test {
namespace {

using peers::CScriptedClient;
using peers::CScriptedServer;

constexpr uint16_t QRY_SUCCESS = 65;
// The account query tests cast a message of this type straight to CResponseMessage without a
// check, so the id must stay that of a type derived from it.
constexpr uint16_t USER_ACC_QRY_RESP = 111;

// The gateway is one instance shared by all tests of the process, while the scripted server is new
// for each test. A test therefore installs its own address list before its first login and can
// rely on nothing an earlier test left in the gateway.
class RemoteLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The number after the password is the user's session: 0x1001 is what the gateway's filter
        // is expected to record for alice, and what the account queries below carry.
        server.addUser("alice", {"alice-pw", 0x1001, 7, 42});
        server.addUser("bob", {"bob-pw", 0x1002, 8, 42});
    }
    // Runs while the server member still exists, so the gateway's links are closed before the
    // server they lead to is destroyed.
    void TearDown() override { gateway.manager().closeAllConnections(); }

    // Logs the client in as the user; the reply's flag and code.
    std::pair<bool, uint32_t> login(CScriptedClient& client, const char* user, const char* password,
                                    uint32_t transactionId = 1)
    {
        // Blocks until the reply comes or the wait gives up. A missing reply is recorded with
        // EXPECT, since ASSERT cannot be used in a function that returns a value, and the caller
        // then gets the initial pair.
        client.login(gateway.address(), user, password, transactionId);
        bool authenticated = false;
        // Not 0, the code of a successful login, so a reply that does not come cannot pass for
        // one.
        uint32_t code = 0xFFFFFFFF;
        EXPECT_TRUE(client.waitForLogin(authenticated, code)) << user;
        return {authenticated, code};
    }

    static uint32_t transactionOf(const LMessagePtr<CWyvMessage>& m) { return m->getTransactionId(); }

    CGateway& gateway = CGateway::instance();
    CScriptedServer server;
};

TEST_F(RemoteLinks, FailOverAnswersTheFirstLoginAndTheNextSucceedsOnTheSecondEntry)
{
    const std::string closed = closedPort();
    gateway.useAddressList({closed, server.address()});
    EXPECT_EQ(gateway.currentEntry(), closed);

    CScriptedClient first;
    // The login that meets the dead entry is itself refused, not carried over to the next entry.
    // It only moves the gateway on, and the client has to log in again.
    const auto [firstOk, firstCode] = login(first, "alice", "alice-pw", 11);
    EXPECT_FALSE(firstOk);
    EXPECT_EQ(firstCode, 0x80950004u);
    // The refusal names the request it answers: 11 is the transaction id this client logged in
    // with.
    EXPECT_EQ(static_cast<const CControlMessage&>(*first.inbox().ofKind(2).front()).getReplyTransactionId(), 11u);
    // The reply may reach the client before the gateway has moved to the next entry, so this is
    // polled.
    EXPECT_TRUE(eventually([&] { return gateway.currentEntry() == server.address(); }));

    CScriptedClient second;
    const auto [secondOk, secondCode] = login(second, "alice", "alice-pw", 12);
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(secondCode, 0u);
    // One login, not two: the first attempt did not reach this server.
    EXPECT_EQ(server.loginCount(), 1u);
    // Guards the session list against the gateway's threads. Being declared after both clients,
    // the guard is released before their destructors run.
    std::lock_guard<std::mutex> guard(gateway.filter->lock);
    EXPECT_FALSE(gateway.filter->sessions.empty());
    EXPECT_EQ(gateway.filter->sessions.back(), 0x1001u);
}

TEST_F(RemoteLinks, FailOverWrapsToTheFirstEntry)
{
    CTraceCapture trace("wrap");
    const std::string one = closedPort(), two = closedPort();
    gateway.useAddressList({one, two});
    // Each failed login moves the gateway one entry on: the first from one to two, the second from
    // two, the end of the list, back to one.
    for (const std::string& next : {two, one}) {
        CScriptedClient client;
        EXPECT_FALSE(login(client, "alice", "alice-pw").first);
        EXPECT_TRUE(eventually([&] { return gateway.currentEntry() == next; })) << next;
    }
    EXPECT_TRUE(trace.contains("Trying first IP in list..."));
}

TEST_F(RemoteLinks, RefusedLoginCarriesTheServersCode)
{
    gateway.useAddressList({server.address()});
    server.setRefusalCode(8);
    CScriptedClient client;
    const auto [ok, code] = login(client, "alice", "wrong");
    EXPECT_FALSE(ok);
    // The 8 set on the server comes back in the low half, under 0x8086. The next test uses
    // setRefusal instead, which takes the whole code.
    EXPECT_EQ(code, 0x80860008u);
}

// A refused login is a warning, but the refusal that asks a login without
// credentials for them (a gateway's, met by kvhub2's first login) is not.
TEST_F(RemoteLinks, ARefusalThatAsksForCredentialsIsNoWarning)
{
    struct Case {
        uint32_t code;
        const char* level;
    };
    for (const Case c : {Case{0x80860008u, "WARN: "}, Case{0x80070539u, "INFO: "}}) {
        SCOPED_TRACE(c.code);
        // A capture per case, so a line logged for the first code cannot satisfy the wait for the
        // second.
        CTraceCapture trace("refusal", LOG_INFO, 0xFFFFFFFFu);
        gateway.useAddressList({server.address()});
        server.setRefusal(c.code);
        CScriptedClient client;
        const auto [ok, code] = login(client, "alice", "wrong");
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, c.code);
        // The code is written in hex without a prefix, so the first case looks for "WARN: Failed
        // login, error code = 80860008". The level is part of the text, which is how the two cases
        // are told apart.
        std::ostringstream line;
        line << c.level << "Failed login, error code = " << std::hex << c.code;
        EXPECT_TRUE(eventually([&] { return trace.contains(line.str()); })) << trace.text();
        // Leaves no link of this case for the next one to log in over.
        gateway.manager().closeAllConnections();
    }
}

TEST_F(RemoteLinks, TwoClientsWithOneTransactionIdEachGetTheirOwnAnswer)
{
    gateway.useAddressList({server.address()});
    CScriptedClient a, b;
    ASSERT_TRUE(login(a, "alice", "alice-pw").first);
    ASSERT_TRUE(login(b, "bob", "bob-pw").first);
    // Both queries carry id 5 on purpose. The two clients share the gateway's way to the server,
    // so an answer can be routed back only if the gateway puts an id of its own in place of each.
    a.send(query("A.DB.TEST", 5));
    b.send(query("B.DB.TEST", 5));
    ASSERT_TRUE(a.inbox().waitForType(QRY_SUCCESS, 1));
    ASSERT_TRUE(b.inbox().waitForType(QRY_SUCCESS, 1));
    // The peers' handlers drop frames whose checksum does not match, so what
    // arrived was sealed right after its id was put back.
    const auto answerA = a.inbox().ofType(QRY_SUCCESS), answerB = b.inbox().ofType(QRY_SUCCESS);
    // Exactly one each: an answer delivered to the wrong client would leave one inbox with two or
    // none.
    ASSERT_EQ(answerA.size(), 1u);
    ASSERT_EQ(answerB.size(), 1u);
    EXPECT_EQ(transactionOf(answerA[0]), 5u);
    EXPECT_EQ(transactionOf(answerB[0]), 5u);
    // The ids are both 5 and would not show swapped answers; the addresses do.
    EXPECT_STREQ(answerA[0]->getAddress(), "A.DB.TEST");
    EXPECT_STREQ(answerB[0]->getAddress(), "B.DB.TEST");
    // The server saw two different gateway ids.
    const auto requests = server.inbox().ofType(104);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(transactionOf(requests[0]), transactionOf(requests[1]));
}

TEST_F(RemoteLinks, MultipartAnswerKeepsTheMapEntryUntilItsLastPart)
{
    gateway.useAddressList({server.address()});
    // Owned by the answerer too: the logout the gateway sends when the client
    // leaves reaches it on the I/O thread, maybe after this body returned.
    struct Held {
        std::mutex lock;
        LMessagePtr<CWyvMessage> request;
    };
    const auto held = std::make_shared<Held>();
    // Answers with parts 0 and 1 only and keeps the request, so that the test can send the closing
    // part, 2, when it chooses. The answerer runs on another thread than the test body, hence the
    // lock on both sides.
    server.setAnswerer([held](const LMessagePtr<CWyvMessage>& request) {
        std::lock_guard<std::mutex> guard(held->lock);
        held->request = request;
        return peers::Messages{CScriptedServer::successAnswer(request, 0), CScriptedServer::successAnswer(request, 1)};
    });
    CScriptedClient client;
    ASSERT_TRUE(login(client, "alice", "alice-pw").first);
    client.send(query("M.DB.TEST", 7));
    ASSERT_TRUE(client.inbox().waitForType(QRY_SUCCESS, 2));
    // The newest accepted link is this client's, as no other client connects in this test. It has
    // to be taken after the login.
    LSmartPointer<CRemoteBrokerProxy> link = gateway.acceptors().back();
    // Two parts have arrived and the entry still stands. Were it removed at the first part, the
    // later ones could not be mapped back to the client's id.
    EXPECT_EQ(link->pendingTransactions(), 1u);
    {
        std::lock_guard<std::mutex> guard(held->lock);
        server.publish(CScriptedServer::successAnswer(held->request, 2));
    }
    ASSERT_TRUE(client.inbox().waitForType(QRY_SUCCESS, 3));
    // The client's id is put back in every part, not just in the first.
    for (const auto& part : client.inbox().ofType(QRY_SUCCESS))
        EXPECT_EQ(transactionOf(part), 7u);
    // The last part may reach the client before the gateway removes the entry.
    EXPECT_TRUE(eventually([&] { return link->pendingTransactions() == 0; }));
}

// Builds an account query for a session, which appears twice: in decimal in the address, so 0x1001
// gives "S4097.AUTH.USR", and as a 64-bit value in field 79. The two must agree, so both come from
// the one parameter.
LMessagePtr<CWyvMessage> accountQuery(uint64_t session, uint32_t transactionId)
{
    const std::string at = "S" + std::to_string(session) + ".AUTH.USR";
    LMessagePtr<CUserAccQryReq> request(CUserAccQryReq::createFromAddressText(at.c_str(), 0));
    field::set<uint64_t>(*request, 79, session);
    request->setTransactionIdInPlace(transactionId);
    return request;
}

TEST_F(RemoteLinks, PushedListWithTheCurrentEntryIsSavedOwnerOnly)
{
    // The server is second here but first in the pushed list, so the gateway has to recognise its
    // current entry by address and not by position. The failing login below is what moves it to
    // the second entry.
    gateway.useAddressList({closedPort(), server.address()});
    {
        CScriptedClient failing;
        ASSERT_FALSE(login(failing, "alice", "alice-pw").first);
    }
    CScriptedClient client;
    ASSERT_TRUE(login(client, "alice", "alice-pw").first);
    server.setPushedRoutes({{0x7F000001, server.port()}, {0x0A000001, 5111}});
    client.send(accountQuery(0x1001, 21));
    ASSERT_TRUE(client.inbox().waitForType(USER_ACC_QRY_RESP, 1));
    const auto& answer = static_cast<const CResponseMessage&>(*client.inbox().ofType(USER_ACC_QRY_RESP).front());
    // 1 is the result when the pushed list holds the current entry; the next test gets 15 when it
    // does not.
    EXPECT_EQ(answer.getResultCode(), 1);
    EXPECT_EQ(answer.getTransactionId(), 21u);
    EXPECT_TRUE(eventually([&] { return readFile(gateway.listPath()).find("10.0.0.1") != std::string::npos; }));
    const std::string text = readFile(gateway.listPath());
    EXPECT_NE(text.find("port=\"" + std::to_string(server.port()) + "\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(gateway.listPath().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(gateway.currentEntry(), server.address());
    EXPECT_EQ(server.linkCount(), 1u); // the link stays
}

TEST_F(RemoteLinks, PushedListWithoutTheCurrentEntryDropsTheLinkAndTheNextLoginUsesIt)
{
    CScriptedServer other;
    other.addUser("alice", {"alice-pw", 0x2001, 7, 42});
    gateway.useAddressList({server.address()});
    CScriptedClient client;
    ASSERT_TRUE(login(client, "alice", "alice-pw").first);
    // Only the other server is listed, so the entry in use is gone from the list and its link
    // cannot stay.
    server.setPushedRoutes({{0x7F000001, other.port()}});
    client.send(accountQuery(0x1001, 22));
    ASSERT_TRUE(client.inbox().waitForType(USER_ACC_QRY_RESP, 1));
    const auto& answer = static_cast<const CResponseMessage&>(*client.inbox().ofType(USER_ACC_QRY_RESP).front());
    EXPECT_EQ(answer.getResultCode(), 15);
    EXPECT_TRUE(eventually([&] { return server.linkCount() == 0; }));
    // Read once, without polling: the entry must already have changed by the time the old link is
    // gone.
    EXPECT_EQ(gateway.currentEntry(), other.address());

    CScriptedClient next;
    EXPECT_TRUE(login(next, "alice", "alice-pw").first);
    EXPECT_EQ(other.loginCount(), 1u);
}

TEST_F(RemoteLinks, LostServerLinkUnsubscribesCancelsAndTheNextLoginReconnects)
{
    CTraceCapture trace("lost-link");
    gateway.useAddressList({server.address()});
    // Subscribed before the client logs in, so the opening of the server link is not missed.
    LSmartPointer<CLinkEventRecorder> events(new CLinkEventRecorder);
    events->subscribe<CConnectionOpenedReq>("OPENED.NET.ADM");
    events->subscribe<CConnectionClosedReq>("CLOSED.NET.ADM");
    // The connection queries are answered at once, with success and nothing else.
    ASSERT_TRUE(events->inbox().waitForType(CConnectionClosedResp::TYPE_ID, 1));
    CScriptedClient client;
    ASSERT_TRUE(login(client, "alice", "alice-pw").first);
    ASSERT_EQ(server.linkCount(), 1u);
    // The type alone is not enough: a message counts only if its boolean field 64 is false, so
    // events of the same type with the field set are passed over.
    auto outgoing = [&](uint16_t type) {
        return events->inbox().waitFor([&](const peers::Messages& all) {
            for (const auto& m : all)
                if (m->getTypeId() == type && !field::get<bool>(*m, 64))
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(outgoing(CConnectionOpened::TYPE_ID));
    server.dropLinks();
    EXPECT_TRUE(outgoing(CConnectionClosed::TYPE_ID));
    EXPECT_TRUE(eventually([&] { return !gateway.manager().getSingleLink(); }));
    // Both lines are sought in one copy of the trace and may have been logged in either order.
    EXPECT_TRUE(eventually([&] {
        const std::string text = trace.text();
        return text.find("Unsubscribeall for ") != std::string::npos &&
               text.find("Broker Proxy lost connection to ") != std::string::npos;
    }));
    EXPECT_EQ(gateway.currentEntry(), server.address()); // a link lost after login keeps its entry
    CScriptedClient again;
    EXPECT_TRUE(login(again, "bob", "bob-pw").first);
    EXPECT_EQ(server.loginCount(), 2u);
    // The broker outlives this test, so the recorder's subscriptions are ended here.
    CMessageBroker::instance()->unsubscribeAll(LSmartPointer<IServiceRequestor>(events.raw()));
}

TEST_F(RemoteLinks, LocalClientLeavingBeforeItsLoginKeepsThePendingServerLogin)
{
    CSilentServer silent;
    gateway.useAddressList({silent.address()});
    CScriptedClient waiting;
    waiting.login(gateway.address(), "alice", "alice-pw", 3);
    // The server link must exist before the other client comes and goes, or the test would not
    // show that it survives.
    ASSERT_TRUE(eventually([&] { return bool(gateway.manager().getSingleLink()); }));
    const size_t before = gateway.acceptors().size();
    {
        // A client that goes before it ever logs in.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A bare socket rather than a scripted client, so that nothing is sent on the connection
        // before it closes.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(gateway.address().substr(10))));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // Waits first for the new acceptor and then for its connection. Closing the socket earlier
        // could make the later wait for a lost connection pass without one ever having been there.
        ASSERT_TRUE(eventually([&] { return gateway.acceptors().size() > before; }));
        LSmartPointer<CRemoteBrokerProxy> link = gateway.acceptors().back();
        ASSERT_TRUE(eventually([&] { return bool(link->getCurrentConnection()); }));
        ::close(fd);
        EXPECT_TRUE(eventually([&] { return !link->getCurrentConnection(); }));
    }
    EXPECT_TRUE(gateway.manager().getSingleLink());
    // The first client's login is still open: it was not answered with a failure when the other
    // client left.
    EXPECT_TRUE(waiting.inbox().ofKind(2).empty());
}

TEST_F(RemoteLinks, FailedLoginDumpMasksTheCredentials)
{
    // Captures down to debug level, so that the dump of the failed message is among the lines
    // searched.
    CTraceCapture trace("masked", LOG_DEBUG, 0xFFFFFFFFu);
    gateway.useAddressList({server.address()});
    CScriptedClient client;
    // The password is a string unlikely to turn up in a trace by chance, so finding it means the
    // dump showed it.
    client.login(gateway.address(), "boom", "zqxv", 1);
    ASSERT_TRUE(eventually([&] { return trace.contains("Failed message is: "); }));
    const std::string text = trace.text();
    EXPECT_EQ(text.find("zqxv"), std::string::npos);
    // Shows that the failure itself was logged, so the missing password is not just the result of
    // an empty trace.
    EXPECT_NE(text.find("validation fails"), std::string::npos);
}

} // namespace
} // namespace wyv::test
