// wyvsim seen from a raw socket: what it writes on the wire (packed parts of
// a multi-part answer, the numbers of an account's order reports), the
// session check of account queries, and each fault command.
#include "tests/tools/wyvsim/SimFixture.h"

#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatUpd.h"
#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/CNewOrderSingleQryReq.h"
#include "da/message/COrderCancelReplaceRequestQryReq.h"
#include "da/message/COrderCancelRequestQryReq.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewQryResp.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/memory/DataBlock.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/TimedRead.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <map>

namespace wyv::test {
namespace {

using Bytes = std::vector<uint8_t>;

class CRawClient {
public:
    explicit CRawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect failed");
    }
    ~CRawClient() { ::close(m_fd); }
    void send(const CWyvMessage& m)
    {
        if (::send(m_fd, m.bytes(), m.getLength(), MSG_NOSIGNAL) != m.getLength())
            throw std::runtime_error("send failed");
    }
    // Up to n bytes; fewer when the time ran out or the peer closed.
    Bytes read(size_t n, int ms = 5000)
    {
        Bytes out;
        if (!readWithin(m_fd, n, ms, out))
            m_closed = true;
        return out;
    }
    Bytes frame(int ms = 5000)
    {
        Bytes head = read(4, ms);
        if (head.size() < 4 || head[0] != 0x99)
            return head;
        Bytes rest = read(wire::load16(head.data() + 2) - 4u, ms);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Frames until one of the type arrives (others skipped); empty when none.
    Bytes frameOfType(uint16_t type, int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            Bytes f = frame(ms);
            if (f.size() < 7)
                return {};
            if ((f[4] & 0x06) != 0 && wire::load16(f.data() + 5) == type)
                return f;
        }
        return {};
    }
    bool closed() const { return m_closed; }

private:
    int m_fd;
    bool m_closed = false;
};

LMessagePtr<CWyvMessage> messageOf(const Bytes& f)
{
    auto* buffer = static_cast<uint8_t*>(msgAllocatorAllocate(f.size()));
    std::memcpy(buffer, f.data(), f.size());
    return LMessagePtr<CWyvMessage>(wrapMessage(reinterpret_cast<CWyvMessage*>(buffer)));
}

class SimFaultTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        mainMessageSetInstance();
        startSim({"--rate", "0"});
        m_client = loggedIn(m_session);
    }
    // A client of its own, logged in as alice.
    std::unique_ptr<CRawClient> loggedIn(uint64_t& session)
    {
        auto client = std::make_unique<CRawClient>(m_port);
        LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
        auto* c = static_cast<CControlMessage*>(login.buffer());
        c->setTransactionId(7);
        c->setUserName("alice");
        c->setPassword("secret");
        c->seal();
        client->send(*login);
        const Bytes reply = client->frame();
        EXPECT_GE(reply.size(), CControlMessage::LOGIN_REPLY_HEADER_SIZE);
        auto r = messageOf(reply);
        const auto& control = static_cast<const CControlMessage&>(*r);
        EXPECT_EQ(CControlMessage::LOGIN_REPLY, control.getKind());
        EXPECT_EQ(1, control.getAuthenticated());
        EXPECT_EQ(7u, control.getReplyTransactionId());
        session = control.getSessionId();
        return client;
    }
    // Subscriptions are sent with Subscribe set unless oneOff.
    template <typename T>
    void request(const std::string& address, uint64_t session = 0, bool oneOff = false)
    {
        request<T>(*m_client, address, session, oneOff);
    }
    template <typename T>
    void request(CRawClient& client, const std::string& address, uint64_t session = 0, bool oneOff = false)
    {
        LMessagePtr<T> m(T::createFromAddressText(address.c_str(), 0));
        if (session)
            m->putField(CResponseMessage::FIELD_SESSION_ID, &session);
        if (m->getMessageType().isKindOf(CSubscription::getType().getId()) && !oneOff) {
            const bool on = true;
            m->putField(CSubscription::FIELD_SUBSCRIBE, &on);
        }
        m->seal();
        client.send(*m);
    }

    std::unique_ptr<CRawClient> m_client;
    uint64_t m_session = 0;
};

TEST_F(SimFaultTest, MultiPartAnswerIsPackedOnTheWireAboveFiveThousandBytes)
{
    request<CHistoricalTradeQryReq>("BHP.EQ.ASX");
    for (uint8_t part : {0, 1, 2}) {
        SCOPED_TRACE(int(part));
        const Bytes wireFrame = m_client->frame();
        ASSERT_GT(wireFrame.size(), 5u);
        EXPECT_EQ(1, wireFrame[4] & 1) << "packed";
        auto packed = messageOf(wireFrame);
        LMessagePtr<CWyvMessage> plain(packed->decompress());
        ASSERT_TRUE(plain);
        EXPECT_GT(plain->getLength(), 5000);
        EXPECT_LT(wireFrame.size(), plain->getLength());
        EXPECT_TRUE(isValidMessage(plain->bytes()));
        EXPECT_EQ(347, plain->getTypeId());
        EXPECT_EQ(part, static_cast<const CQueryResponse&>(*plain).getPartialResponse());
    }
    EXPECT_EQ("ok parts 1", command("parts 1"));
    EXPECT_EQ("ok rows 3", command("rows 3"));
    request<CHistoricalTradeQryReq>("BHP.EQ.ASX");
    const Bytes whole = m_client->frame();
    ASSERT_GT(whole.size(), 5u);
    EXPECT_EQ(0, whole[4] & 1);
    EXPECT_FALSE(static_cast<const CQueryResponse&>(*messageOf(whole)).hasPartialResponse());
}

TEST_F(SimFaultTest, AccountQueriesAreAnsweredOnlyForTheLinksOwnSession)
{
    request<CUserAccQryReq>("S" + std::to_string(m_session + 1) + ".AUTH.USR", m_session + 1);
    Bytes f = m_client->frameOfType(CUserAccQryResp::TYPE_ID);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(8, static_cast<const CResponseMessage&>(*messageOf(f)).getResultCode()); // DENIED
    request<CUserAccQryReq>("S" + std::to_string(m_session) + ".AUTH.USR");            // named by its address
    f = m_client->frameOfType(CUserAccQryResp::TYPE_ID);
    ASSERT_FALSE(f.empty());
    auto answer = messageOf(f);
    EXPECT_EQ(1, static_cast<const CResponseMessage&>(*answer).getResultCode());
    EXPECT_EQ(1001u, static_cast<const CUserAccQryResp&>(*answer).getWyvUserId());
}

TEST_F(SimFaultTest, ASubscriptionWithoutSubscribeIsAnsweredOnceAndNotStreamed)
{
    EXPECT_EQ("ok rate 200", command("rate 200"));
    request<CPriceQryReq>("ONCE.EQ.ASX", 0, true);
    const Bytes snapshot = m_client->frameOfType(310);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_STREQ("ONCE.EQ.ASX", messageOf(snapshot)->getAddress());
    EXPECT_TRUE(m_client->read(1, 100).empty());
    EXPECT_EQ(0u, command("status").rfind("ok links 1 subscriptions 0 ", 0));
}

TEST_F(SimFaultTest, KickClosesTheSessionWithAnAccountUpdate)
{
    EXPECT_EQ("error: no link holds session 1", command("kick 1"));
    EXPECT_EQ("error: kick SESSION [CODE]", command("kick x"));
    EXPECT_EQ("ok kick " + std::to_string(m_session), command("kick " + std::to_string(m_session) + " 0x80070533"));
    const Bytes f = m_client->frameOfType(CUserAccUpd::TYPE_ID);
    ASSERT_FALSE(f.empty());
    auto update = messageOf(f);
    const auto& u = static_cast<const CUserAccUpd&>(*update);
    EXPECT_EQ("S" + std::to_string(m_session) + ".AUTH.USR", std::string(u.getAddress()));
    EXPECT_TRUE(u.getSessionClosed());
    EXPECT_EQ(0x80070533u, u.getSessionClosedErrCode());
    EXPECT_EQ(m_session, u.getSessionId().asNumber());
    // The session is gone: its account is no longer answered.
    request<CUserAccQryReq>("S" + std::to_string(m_session) + ".AUTH.USR");
    const Bytes answer = m_client->frameOfType(CUserAccQryResp::TYPE_ID);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(8, static_cast<const CResponseMessage&>(*messageOf(answer)).getResultCode());
}

TEST_F(SimFaultTest, OrderReportsAreNumberedAboveTheAccountsViewSnapshotAndRise)
{
    const std::string account = "ACC1.ORD.OMS_9";
    EXPECT_EQ("ok oms orderrows on", command("oms orderrows on"));
    request<COrderViewQryReq>(account);
    uint32_t last = 0;
    for (bool more = true; more;) {
        const Bytes f = m_client->frameOfType(COrderViewQryResp::TYPE_ID);
        ASSERT_FALSE(f.empty());
        const auto part = messageOf(f);
        const auto& answer = static_cast<const CQueryResponse&>(*part);
        last = std::max(last, part->getSeqNumber());
        more = answer.hasPartialResponse() && answer.getPartialResponse() != 2;
    }
    // A new order, its amendment and its cancellation: a request status and the order's row each.
    LMessagePtr<CNewOrderSingleQryReq> order(CNewOrderSingleQryReq::createFromAddressText(account.c_str(), 0));
    order->setClOrdID("O1");
    LMessagePtr<COrderCancelReplaceRequestQryReq> amend(
        COrderCancelReplaceRequestQryReq::createFromAddressText(account.c_str(), 0));
    amend->setClOrdID("O2");
    amend->setOrigClOrdID("O1");
    LMessagePtr<COrderCancelRequestQryReq> cancel(COrderCancelRequestQryReq::createFromAddressText(account.c_str(), 0));
    cancel->setClOrdID("O3");
    cancel->setOrigClOrdID("O2");
    for (const LMessagePtr<CWyvMessage>& r :
         {LMessagePtr<CWyvMessage>(order), LMessagePtr<CWyvMessage>(amend), LMessagePtr<CWyvMessage>(cancel)}) {
        SCOPED_TRACE(r->getMessageType().getName());
        r->seal();
        m_client->send(*r);
        for (const char* which : {"request status", "order row"}) {
            const Bytes f = m_client->frameOfType(COrderViewUpd::TYPE_ID);
            ASSERT_FALSE(f.empty()) << which;
            const uint32_t number = messageOf(f)->getSeqNumber();
            EXPECT_GT(number, last) << which;
            last = number;
        }
    }
}

TEST_F(SimFaultTest, AnAddressNoQuoteCanCarryIsRefusedAndServiceGoesOn)
{
    const std::string huge = std::string(3000, 'A') + ".EQ.ASX";
    LMessagePtr<CRequestMessage> m(buildMessage<CRequestMessage>(
        4000, [&](CRequestMessage* r) { r->initText(CPriceQryReq::getType(), huge.c_str(), 0); }));
    m->seal();
    m_client->send(*m);
    EXPECT_EQ("ok rate 100", command("rate 100"));
    request<CPriceQryReq>("BHP.EQ.ASX");
    const Bytes snapshot = m_client->frameOfType(310);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_STREQ("BHP.EQ.ASX", messageOf(snapshot)->getAddress()); // the first answer is the good one
    ASSERT_FALSE(m_client->frameOfType(308).empty());
    EXPECT_EQ(0u, command("status").rfind("ok links 1 subscriptions 1 ", 0));
    const auto log = requestLog();
    EXPECT_NE(log.end(), std::find_if(log.begin(), log.end(),
                                      [](const std::string& l) { return l.rfind("Unreadable\t", 0) == 0; }));
}

// "sent" names each subscription's last event, so a test knows the value its
// subscriber must hold once the events stop: the snapshot (0) until the
// first event, then the number the last update carried.
TEST_F(SimFaultTest, SentNamesTheLastEventOfEachSubscription)
{
    request<CPriceQryReq>("BHP.EQ.ASX");
    request<CPriceQryReq>("CBA.EQ.ASX");
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    EXPECT_EQ("ok sent 1 BHP.EQ.ASX=0", command("sent BHP"));
    EXPECT_EQ("ok rate 200", command("rate 200"));
    // A subscription's events are numbered from 1, one a tick: the count of
    // those received is the last one's number (their sequence numbers are the
    // address's, shared with its other streams).
    std::map<std::string, uint32_t> last;
    while (last["BHP.EQ.ASX"] < 20) {
        const Bytes f = m_client->frameOfType(308);
        ASSERT_FALSE(f.empty());
        ++last[messageOf(f)->getAddress()];
    }
    EXPECT_EQ("ok rate 0", command("rate 0"));
    // What was on its way when the rate went to 0.
    for (Bytes f; !(f = m_client->frameOfType(308, 300)).empty();)
        ++last[messageOf(f)->getAddress()];
    EXPECT_EQ("ok sent 2 BHP.EQ.ASX=" + std::to_string(last["BHP.EQ.ASX"]) +
                  " CBA.EQ.ASX=" + std::to_string(last["CBA.EQ.ASX"]),
              command("sent"));
    EXPECT_EQ("ok sent 0", command("sent NAB"));
}

// Two links that stream the same address get the same events, numbered once
// for the address and only as they go: once the events stop, each
// subscriber holds the number "sent" and "last" name for it.
TEST_F(SimFaultTest, SentAndLastNameTheNumbersTheSubscribersHold)
{
    uint64_t session = 0;
    auto other = loggedIn(session);
    request<CPriceQryReq>("BHP.EQ.ASX");
    request<CPriceQryReq>(*other, "BHP.EQ.ASX");
    request<CPriceQryReq>(*other, "CBA.EQ.ASX");
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(other->frameOfType(310).empty());
    EXPECT_EQ("ok rate 200", command("rate 200"));
    // The number each client holds of each address: its last update's.
    std::map<std::string, uint32_t> mine, theirs;
    auto take = [](CRawClient& client, std::map<std::string, uint32_t>& held, int ms) {
        const Bytes f = client.frameOfType(308, ms);
        if (f.empty())
            return false;
        const auto m = messageOf(f);
        held[m->getAddress()] = m->getSeqNumber();
        return true;
    };
    while (mine["BHP.EQ.ASX"] < 40 && take(*m_client, mine, 5000)) {}
    EXPECT_EQ("ok rate 0", command("rate 0"));
    while (take(*m_client, mine, 300)) {}
    while (take(*other, theirs, 300)) {}
    ASSERT_GE(mine["BHP.EQ.ASX"], 40u);
    EXPECT_EQ(mine["BHP.EQ.ASX"], theirs["BHP.EQ.ASX"]);
    // A subscription each, the first link's first, each as its client holds it.
    EXPECT_EQ("ok sent 3 BHP.EQ.ASX=" + std::to_string(mine["BHP.EQ.ASX"]) + " BHP.EQ.ASX=" +
                  std::to_string(theirs["BHP.EQ.ASX"]) + " CBA.EQ.ASX=" + std::to_string(theirs["CBA.EQ.ASX"]),
              command("sent"));
    EXPECT_EQ("ok last quotes BHP.EQ.ASX " + std::to_string(mine["BHP.EQ.ASX"]), command("last quotes BHP.EQ.ASX"));
    EXPECT_EQ("ok last quotes CBA.EQ.ASX " + std::to_string(theirs["CBA.EQ.ASX"]), command("last quotes CBA.EQ.ASX"));
}

// "stamps" tells when each event of a watched address went out, on the
// clock every process reads alike: each one a subscriber took has its stamp,
// before it came and in the order of the numbers; an address not watched
// has none, and what was told is not told again.
TEST_F(SimFaultTest, StampsTellWhenEachEventOfAWatchedAddressWentOut)
{
    request<CPriceQryReq>("BHP.EQ.ASX");
    request<CPriceQryReq>("CBA.EQ.ASX");
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    EXPECT_EQ("ok stamps 0", command("stamps BHP.EQ.ASX"));
    EXPECT_EQ("ok rate 200", command("rate 200"));
    std::map<uint32_t, int64_t> came; // BHP's: sequence number, when it came
    const auto nowNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    while (came.size() < 20) {
        const Bytes f = m_client->frameOfType(308);
        ASSERT_FALSE(f.empty());
        const auto m = messageOf(f);
        if (std::string(m->getAddress()) == "BHP.EQ.ASX")
            came[m->getSeqNumber()] = nowNs();
    }
    EXPECT_EQ("ok rate 0", command("rate 0"));
    for (Bytes f; !(f = m_client->frameOfType(308, 300)).empty();)
        if (const auto m = messageOf(f); std::string(m->getAddress()) == "BHP.EQ.ASX")
            came[m->getSeqNumber()] = nowNs();
    std::istringstream told(command("stamps BHP.EQ.ASX"));
    std::string ok, what;
    size_t count = 0;
    ASSERT_TRUE(told >> ok >> what >> count);
    std::map<uint32_t, int64_t> stamps;
    for (std::string word; told >> word;) {
        const size_t eq = word.find('=');
        ASSERT_NE(std::string::npos, eq) << word;
        stamps[uint32_t(std::stoul(word.substr(0, eq)))] = std::stoll(word.substr(eq + 1));
    }
    EXPECT_EQ(count, stamps.size());
    int64_t before = 0;
    for (const auto& [seq, at] : stamps) {
        EXPECT_LT(before, at) << seq;
        before = at;
    }
    for (const auto& [seq, at] : came) {
        const auto stamp = stamps.find(seq);
        ASSERT_NE(stamps.end(), stamp) << seq;
        EXPECT_LE(stamp->second, at) << seq;
    }
    EXPECT_EQ("ok stamps 0", command("stamps BHP.EQ.ASX"));
    EXPECT_EQ("ok stamps 0", command("stamps CBA.EQ.ASX"));
}

// Silence drops what would go out, as a service that says nothing, and keeps
// its subscribers: the beats it dropped end no subscription, and they come
// again once it speaks.
TEST_F(SimFaultTest, SilenceKeepsTheSubscribers)
{
    EXPECT_EQ("ok hb period 20", command("hb period 20"));
    request<CHeartBeatQryReq>("FEED.HB.CLI");
    ASSERT_FALSE(m_client->frameOfType(CHeartBeatUpd::TYPE_ID).empty());
    EXPECT_EQ("ok silence on", command("silence on"));
    m_client->read(1 << 20, 200); // what was on its way
    EXPECT_TRUE(m_client->read(1, 200).empty());
    EXPECT_EQ("ok silence off", command("silence off"));
    EXPECT_FALSE(m_client->frameOfType(CHeartBeatUpd::TYPE_ID).empty());
}

TEST_F(SimFaultTest, FaultCommandsBreakTheStreamAsAsked)
{
    request<CPriceQryReq>("BHP.EQ.ASX");
    ASSERT_FALSE(m_client->frameOfType(310).empty()); // the snapshot

    // A bad checksum: a whole frame whose last byte does not match.
    EXPECT_EQ("ok badsum 1", command("badsum"));
    const Bytes bad = m_client->frame();
    ASSERT_GT(bad.size(), 11u);
    EXPECT_NE(computeMessageChecksum(bad.data(), static_cast<uint16_t>(bad.size())), bad.back());

    // Garbage: bytes without a frame start.
    EXPECT_EQ("ok garbage 1", command("garbage 100"));
    const Bytes junk = m_client->read(100);
    ASSERT_EQ(100u, junk.size());
    EXPECT_EQ(junk.end(), std::find(junk.begin(), junk.end(), 0x99));

    // The stream, then silence, then the stream again.
    EXPECT_EQ("ok rate 200", command("rate 200"));
    ASSERT_FALSE(m_client->frameOfType(308).empty());
    EXPECT_EQ("ok silence on", command("silence on"));
    m_client->read(1 << 20, 200); // what was on its way
    EXPECT_TRUE(m_client->read(1, 300).empty());
    EXPECT_EQ("ok silence off", command("silence off"));
    ASSERT_FALSE(m_client->frameOfType(308).empty());

    // Slow reading: each request waits on the service's side.
    EXPECT_EQ("ok rate 0", command("rate 0"));
    EXPECT_EQ("ok slow 300", command("slow 300"));
    m_client->read(1 << 20, 200);
    const auto before = std::chrono::steady_clock::now();
    request<CPriceQryReq>("RIO.EQ.ASX");
    ASSERT_FALSE(m_client->frameOfType(310).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ("ok slow 0", command("slow 0"));

    const std::string status = command("status");
    EXPECT_EQ(0u, status.rfind("ok links 1 subscriptions 2 127.0.0.1:", 0)) << status << "\n"
                                                                            << [&] {
                                                                                   std::string all;
                                                                                   for (const auto& l : requestLog())
                                                                                       all += l + "\n";
                                                                                   return all;
                                                                               }();
    // An abrupt close ends the link.
    EXPECT_EQ("ok close 1", command("close"));
    m_client->read(1 << 20, 2000);
    EXPECT_TRUE(m_client->closed());
    EXPECT_EQ(0u, command("status").rfind("ok links 0", 0));
    EXPECT_EQ("error: unknown command fly", command("fly"));
    EXPECT_EQ("error: rate takes a number", command("rate fast"));
}

} // namespace
} // namespace wyv::test
