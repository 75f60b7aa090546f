// The gateway's local port under load, the real WyvClient against wyvsim:
// what a link holds goes back when it ends, a burst of clients all get in,
// at its descriptor limit the gateway neither spins nor ignores -k, links
// that never log in make room for one that does, and go after their time,
// as does a sender that never finishes a frame; garbage is skipped past.
#include "E2eFixture.h"

#include "da/message/MainMessageSet.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypedMessage.h"
#include "tools/wyvsim/SimTypes.h"

#include "platform/text/ErrnoText.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/MessagePtr.h"
#include "tools/wyvsim/SimUsers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

using namespace wyv;
using namespace wyv::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Alice's login request as wyvcli sends it.
Bytes loginFrame()
{
    LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
    auto* c = static_cast<CControlMessage*>(login.buffer());
    c->setTransactionId(1);
    const sim::Digest digest = sim::loginDigest("alice", "secret");
    c->setUserMD5Hash(digest.data());
    c->setUserName("alice");
    c->setHostName("localhost");
    c->setVersionInfo("wyvcli=1");
    c->seal();
    return Bytes(login->bytes(), login->bytes() + login->getLength());
}

// A one-off price query for the address under the session, as wyvcli sends it.
Bytes priceQuery(uint64_t session, const char* address, uint32_t& transactionId)
{
    const CMessageTypeDef& type =
        CMessageTypeRegistry::instance()->getType(static_cast<uint16_t>(sim::typeIdOf("PriceQryReq")));
    LMessagePtr<CRequestMessage> request(
        buildMessage<CRequestMessage>(512, [&](CRequestMessage* m) { m->initText(type, address, 0); }));
    request->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    request->seal();
    transactionId = request->getTransactionId();
    return Bytes(request->bytes(), request->bytes() + request->getLength());
}

// The verdict in a login reply among the frames at the front of `in` (taken
// off as they are read): 1 let in, 0 refused, -1 no reply yet. `session`:
// the session it names.
int loginVerdict(Bytes& in, uint64_t& session)
{
    while (in.size() >= 4) {
        const size_t length = wire::load16(in.data() + 2);
        if (length < 6 || in.size() < length)
            return -1;
        int verdict = -1;
        if ((in[4] & CWyvMessage::FLAG_FAMILY_MASK) == 0 && in[5] == CControlMessage::LOGIN_REPLY) {
            auto* copy = static_cast<uint8_t*>(msgAllocatorAllocate(length));
            std::memcpy(copy, in.data(), length);
            LMessagePtr<CWyvMessage> reply(wrapMessage(reinterpret_cast<CWyvMessage*>(copy)));
            verdict = static_cast<const CControlMessage&>(*reply).getAuthenticated() != 0 ? 1 : 0;
            session = static_cast<const CControlMessage&>(*reply).getSessionId();
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
        if (verdict >= 0)
            return verdict;
    }
    return -1;
}

// A local client on a socket of its own: non-blocking, so that hundreds of
// them can dial and log in at once from one thread.
struct CLocalClient {
    int fd = -1;
    Bytes in;
    int verdict = -1;
    uint64_t session = 0;

    explicit CLocalClient(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            ADD_FAILURE() << "connect: " << wyv::errnoText(errno);
    }
    ~CLocalClient() { ::close(fd); }
    CLocalClient(const CLocalClient&) = delete;
    CLocalClient& operator=(const CLocalClient&) = delete;

    // Queued in the socket even before the gateway takes the link.
    void sendLogin()
    {
        static const Bytes frame = loginFrame();
        sendBytes(frame);
    }
    // All of them, however long the gateway takes to read them.
    void sendBytes(const Bytes& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            pollfd p{fd, POLLOUT, 0};
            ASSERT_EQ(1, ::poll(&p, 1, 30000)) << "the gateway does not read";
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << wyv::errnoText(errno);
            sent += static_cast<size_t>(n);
        }
    }
    // Whether an application frame answering the transaction has come, the
    // frames before it taken off `in`.
    bool answered(uint32_t transactionId)
    {
        readSome();
        while (in.size() >= 4) {
            const size_t length = wire::load16(in.data() + 2);
            if (length < 6 || in.size() < length)
                return false;
            bool match = false;
            if ((in[4] & CWyvMessage::FLAG_FAMILY_MASK) == CWyvMessage::FLAG_APPLICATION) {
                auto* copy = static_cast<uint8_t*>(msgAllocatorAllocate(length));
                std::memcpy(copy, in.data(), length);
                LMessagePtr<CWyvMessage> m(wrapMessage(reinterpret_cast<CWyvMessage*>(copy)));
                match = m->hasField(CWyvMessage::FIELD_TRANSACTION_ID) && m->getTransactionId() == transactionId;
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
            if (match)
                return true;
        }
        return false;
    }
    // Whether the gateway has closed the link (reads what arrived meanwhile).
    bool closedByPeer()
    {
        while (readSome()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1)
                return false;
        }
        return true;
    }
    // Reads what arrived; false once the link closed.
    bool readSome()
    {
        uint8_t chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            in.insert(in.end(), chunk, chunk + n);
            if (verdict < 0)
                verdict = loginVerdict(in, session);
        }
        return n > 0 || (n < 0 && errno == EAGAIN);
    }
};

// Waits until every client has its login answered; the number answered.
size_t awaitVerdicts(const std::vector<std::unique_ptr<CLocalClient>>& clients, milliseconds within = seconds(60))
{
    const auto deadline = steady_clock::now() + within;
    for (;;) {
        std::vector<pollfd> waiting;
        for (const auto& c : clients)
            if (c->verdict < 0)
                waiting.push_back({c->fd, POLLIN, 0});
        if (waiting.empty() || steady_clock::now() > deadline)
            return clients.size() - waiting.size();
        if (::poll(waiting.data(), waiting.size(), 100) <= 0)
            continue;
        for (const auto& c : clients)
            if (c->verdict < 0 && !c->readSome() && c->verdict < 0)
                return clients.size() - waiting.size(); // closed without an answer
    }
}

// The gateway's logged-in user for the whole test: the gateway stops
// itself a second after its last local client goes.
std::unique_ptr<CLocalClient> logInOne(int port)
{
    auto c = std::make_unique<CLocalClient>(port);
    c->sendLogin();
    std::vector<std::unique_ptr<CLocalClient>> one;
    one.push_back(std::move(c));
    EXPECT_EQ(1u, awaitVerdicts(one));
    EXPECT_EQ(1, one[0]->verdict);
    return std::move(one[0]);
}

size_t openDescriptors(pid_t pid)
{
    size_t n = 0;
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n > 2 ? n - 2 : 0; // not . and ..
}

// Clock ticks each thread of the process has run, by thread id.
std::map<std::string, long> threadTicks(pid_t pid)
{
    std::map<std::string, long> ticks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')'); // the name may hold spaces
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        ticks[entry.path().filename().string()] = utime + stime;
    }
    return ticks;
}

class LocalPortEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        settings();
        start();
    }
    // What a case sets for the gateway before it starts.
    virtual void settings() {}
    void start()
    {
        // Freed blocks held back from reuse would show as growth here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        m_asan = std::make_unique<ScopedEnv>(
            "ASAN_OPTIONS",
            (std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str());
        writeAddressList({startSim().port});
        startGateway();
        m_pid = m_gateway->pid();
        m_user = logInOne(m_port);
    }

    // `n` links one after the other, every other one logged in first.
    void cycle(int n)
    {
        for (int i = 0; i < n; ++i) {
            std::vector<std::unique_ptr<CLocalClient>> one;
            one.push_back(std::make_unique<CLocalClient>(m_port));
            if (i % 2 == 0) {
                one[0]->sendLogin();
                ASSERT_EQ(1u, awaitVerdicts(one, seconds(30))) << "link " << i << "\n" << log();
                ASSERT_EQ(1, one[0]->verdict) << "link " << i;
            }
        }
    }

    // Leaves `room` descriptors to the gateway.
    void lowerDescriptorLimit(size_t room)
    {
        rlimit old{};
        ASSERT_EQ(0, ::prlimit(m_pid, RLIMIT_NOFILE, nullptr, &old));
        m_limit = rlimit{openDescriptors(m_pid) + room, old.rlim_max};
        ASSERT_EQ(0, ::prlimit(m_pid, RLIMIT_NOFILE, &m_limit, nullptr));
    }
    bool atLimit() { return openDescriptors(m_pid) >= m_limit.rlim_cur; }
    // Clients that log in, one after the other, until one waits with the
    // gateway at its limit: that one is returned, the others kept in `held`.
    std::unique_ptr<CLocalClient> fillWithLogins(std::vector<std::unique_ptr<CLocalClient>>& held)
    {
        for (size_t i = 0; i < 4 * m_limit.rlim_cur; ++i) {
            std::vector<std::unique_ptr<CLocalClient>> one;
            one.push_back(std::make_unique<CLocalClient>(m_port));
            one[0]->sendLogin();
            const auto deadline = steady_clock::now() + seconds(60);
            while (awaitVerdicts(one, milliseconds(500)) == 0 && steady_clock::now() < deadline)
                if (atLimit() && awaitVerdicts(one, seconds(2)) == 0)
                    return std::move(one[0]);
            EXPECT_EQ(1, one[0]->verdict) << log();
            held.push_back(std::move(one[0]));
        }
        ADD_FAILURE() << "never at the limit: " << openDescriptors(m_pid) << " open, limit " << m_limit.rlim_cur;
        return nullptr;
    }

    std::unique_ptr<ScopedEnv> m_asan;
    pid_t m_pid = -1;
    std::unique_ptr<CLocalClient> m_user;
    rlimit m_limit{};
};

// The same with a login time of two seconds.
class LocalPortLoginTime : public LocalPortEndToEnd {
protected:
    void settings() override { m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOGIN_SECONDS", "2")); }
};

TEST_F(LocalPortEndToEnd, EveryEndedLinkGivesBackItsDescriptorAndMemory)
{
    // Warm first: pools, caches and the sessions' tables take their size.
    cycle(200);
    size_t warmFds = 0;
    long warmKb = 0;
    // Settled once the gateway has seen every close: two looks alike.
    ASSERT_TRUE(waitUntil([&] {
        const size_t fds = openDescriptors(m_pid);
        const long kb = residentKb(m_pid);
        const bool same = fds == warmFds && kb == warmKb;
        warmFds = fds;
        warmKb = kb;
        std::this_thread::sleep_for(milliseconds(200));
        return same;
    }));

    cycle(1000);
    const long toleranceKb = std::max(warmKb / 20, 4096L);
    size_t fds = 0;
    long kb = 0;
    EXPECT_TRUE(waitUntil([&] {
        fds = openDescriptors(m_pid);
        kb = residentKb(m_pid);
        return fds <= warmFds && kb <= warmKb + toleranceKb;
    })) << "descriptors "
        << warmFds << " -> " << fds << ", resident " << warmKb << " kB -> " << kb << " kB";
}

TEST_F(LocalPortEndToEnd, ABurstOfClientsAllLogIn)
{
    // Room for both ends of every link, in this process and the gateway.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const size_t burst = 500;
    ASSERT_GE(limit.rlim_cur, 2 * burst) << "the test needs more descriptors than the machine allows";

    std::vector<std::unique_ptr<CLocalClient>> clients;
    for (size_t i = 0; i < burst; ++i)
        clients.push_back(std::make_unique<CLocalClient>(m_port));
    for (auto& c : clients)
        c->sendLogin();
    EXPECT_EQ(burst, awaitVerdicts(clients));
    EXPECT_EQ(burst, static_cast<size_t>(
                         std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->verdict == 1; })));
}

TEST_F(LocalPortEndToEnd, AtItsDescriptorLimitTheGatewayWaitsAndStillStopsOnRequest)
{
#ifdef WYV_SANITIZE
    // The undefined-behaviour checker tells a live object from a bad one
    // through a pipe of its own: out of descriptors, it takes a good call
    // for a bad one and ends the gateway.
    GTEST_SKIP() << "the gateway under the sanitizers needs descriptors of its own";
#endif
    // A few links from the limit, taken by clients that log in: none of
    // them gives its descriptor up for a newcomer.
    lowerDescriptorLimit(8);
    std::vector<std::unique_ptr<CLocalClient>> held;
    // The one behind those the gateway could take.
    std::vector<std::unique_ptr<CLocalClient>> waiting;
    waiting.push_back(fillWithLogins(held));
    ASSERT_TRUE(waiting[0]);

    // Waiting is not spinning: no thread of the gateway keeps a processor
    // busy (a spinning one takes close to all of the window).
    const auto before = threadTicks(m_pid);
    std::this_thread::sleep_for(seconds(2));
    const auto after = threadTicks(m_pid);
    const long window = 2 * ::sysconf(_SC_CLK_TCK);
    for (const auto& [thread, ticks] : after) {
        const auto was = before.find(thread);
        const long used = ticks - (was == before.end() ? 0 : was->second);
        EXPECT_LT(used, window / 4) << "thread " << thread << " ran " << used << " of " << window << " ticks";
    }

    // Descriptors freed, the waiting client gets in.
    held.clear();
    EXPECT_EQ(1u, awaitVerdicts(waiting)) << log();
    EXPECT_EQ(1, waiting[0]->verdict);

    // At the limit again, a second start with -k stops the gateway.
    const auto last = fillWithLogins(held);
    ASSERT_TRUE(last);
    CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
    EXPECT_EQ(0, stop.wait(30000));
    EXPECT_NE(-1, m_gateway->wait(30000)) << "the gateway did not stop\n" << log();
}

TEST_F(LocalPortEndToEnd, AtItsDescriptorLimitLinksThatNeverLoggedInMakeRoomForALogin)
{
#ifdef WYV_SANITIZE
    GTEST_SKIP() << "the gateway under the sanitizers needs descriptors of its own";
#endif
    lowerDescriptorLimit(8);
    // Bare links take every descriptor left, one after the other, and say
    // nothing (one more would already make room).
    std::vector<std::unique_ptr<CLocalClient>> bare;
    while (!atLimit() && bare.size() < 4 * m_limit.rlim_cur) {
        const size_t open = openDescriptors(m_pid);
        bare.push_back(std::make_unique<CLocalClient>(m_port));
        waitUntil([&] { return openDescriptors(m_pid) > open || atLimit(); }, seconds(10), milliseconds(5));
    }
    ASSERT_TRUE(atLimit()) << openDescriptors(m_pid) << " open, limit " << m_limit.rlim_cur;

    std::vector<std::unique_ptr<CLocalClient>> newcomer;
    newcomer.push_back(std::make_unique<CLocalClient>(m_port));
    newcomer[0]->sendLogin();
    EXPECT_EQ(1u, awaitVerdicts(newcomer, seconds(30))) << log();
    EXPECT_EQ(1, newcomer[0]->verdict);
    EXPECT_TRUE(waitUntil([&] { return bare[0]->closedByPeer(); })) << "the oldest bare link is still open";
    EXPECT_FALSE(m_user->closedByPeer()) << "a logged-in client lost its link";
}

TEST_F(LocalPortLoginTime, ALinkThatNeverLogsInIsDroppedAfterTheLoginTime)
{
    CLocalClient bare(m_port);
    std::vector<std::unique_ptr<CLocalClient>> logged;
    logged.push_back(std::make_unique<CLocalClient>(m_port));
    logged[0]->sendLogin();
    ASSERT_EQ(1u, awaitVerdicts(logged));
    ASSERT_EQ(1, logged[0]->verdict);
    // Generous bounds: the time is two seconds, checked every second.
    EXPECT_TRUE(waitUntil([&] { return bare.closedByPeer(); }, seconds(60), milliseconds(100)))
        << "a bare link outlived its login time\n"
        << log();
    EXPECT_NE(std::string::npos, log().find("No login from 127.0.0.1:")) << log();
    std::this_thread::sleep_for(seconds(3)); // past the login time for the logged-in ones too
    EXPECT_FALSE(logged[0]->closedByPeer());
    EXPECT_FALSE(m_user->closedByPeer());
}

// A new client, logged in first or not.
std::unique_ptr<CLocalClient> newClient(int port, bool logIn)
{
    std::vector<std::unique_ptr<CLocalClient>> one;
    one.push_back(std::make_unique<CLocalClient>(port));
    if (logIn) {
        one[0]->sendLogin();
        EXPECT_EQ(1u, awaitVerdicts(one));
        EXPECT_EQ(1, one[0]->verdict);
    }
    return std::move(one[0]);
}

TEST_F(LocalPortLoginTime, ASenderThatNeverFinishesAFrameIsDroppedAsASilentOneIs)
{
    for (const bool logIn : {false, true}) {
        SCOPED_TRACE(logIn ? "logged in" : "not logged in");
        auto loris = newClient(m_port, logIn);
        // A header that promises 4096 bytes, then a byte of them now and then.
        loris->sendBytes({CWyvMessage::SIGNATURE, 0, 0x00, 0x10, CWyvMessage::FLAG_APPLICATION});
        const auto deadline = steady_clock::now() + seconds(60);
        bool closed = false;
        while (!(closed = loris->closedByPeer()) && steady_clock::now() < deadline) {
            const char byte = 'x';
            (void)::send(loris->fd, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(milliseconds(200));
        }
        EXPECT_TRUE(closed) << "a sender that never finished its frame kept its link\n" << log();
    }
    EXPECT_NE(std::string::npos, log().find("No whole frame from 127.0.0.1:")) << log();
    EXPECT_FALSE(m_user->closedByPeer());
}

// 64 kB that start no frame at their first byte, with the header of a long
// frame near their end, whose length the good frame behind it would not make up.
Bytes garbage()
{
    std::mt19937 random(86);
    Bytes bytes(size_t{64} * 1024);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    bytes[0] = 'G';
    const Bytes longHeader = {CWyvMessage::SIGNATURE, 0, 0x00, 0xF0, CWyvMessage::FLAG_APPLICATION};
    std::copy(longHeader.begin(), longHeader.end(), bytes.end() - 200);
    return bytes;
}

TEST_F(LocalPortLoginTime, AfterGarbageTheNextGoodFrameIsRead)
{
    mainMessageSetInstance();
    for (const bool logIn : {false, true}) {
        SCOPED_TRACE(logIn ? "after the login" : "before the login");
        auto client = newClient(m_port, logIn);
        client->sendBytes(garbage());
        if (!logIn) {
            client->sendLogin();
            std::vector<std::unique_ptr<CLocalClient>> one;
            one.push_back(std::move(client));
            EXPECT_EQ(1u, awaitVerdicts(one, seconds(30))) << log();
            EXPECT_EQ(1, one[0]->verdict);
            continue;
        }
        uint32_t transaction = 0;
        client->sendBytes(priceQuery(client->session, "BHP.EQ.ASX", transaction));
        EXPECT_TRUE(waitUntil([&] { return client->answered(transaction); }, seconds(30), milliseconds(50)))
            << "no answer to the query behind the garbage\n"
            << log();
        EXPECT_FALSE(client->closedByPeer());
    }
    EXPECT_NE(std::string::npos, log().find("that started no frame")) << log();
}

} // namespace
