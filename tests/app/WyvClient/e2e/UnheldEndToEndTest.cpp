// The subscriptions the service was sent for clients that have gone, the
// real WyvClient against wyvsim, a table of ways to go: after every answer,
// cut off (kill -9) in the middle of the burst, before any answer came,
// after the requests' time ran out (also once the service's link came back),
// one of two clients on each address timed out, each address asked twice,
// cut off by the gateway once the service ended their sessions, with the
// caches cleaned (the market back online) while they held them or after
// they went, and with the service's link lost while they held them or while
// their bursts were on their way (each logs in again, every subscription of
// it is renewed once on the new link and nothing goes under a session that
// ended with the old one). However the crowd went, what the
// service still holds for it drops to the bound of unheld ones once it has
// gone (the oldest let go first), and to none after the expiry.
#include "FloodClient.h"

#include "da/message/MainMessageSet.h"

#include <set>

using namespace wyv;
using namespace wyv::test;

namespace {

// Under a link's bound of requests in flight (1,000); two clients make more
// than the bound of unheld ones.
constexpr size_t PER_CLIENT = 600;
constexpr long BOUND = 1000;
constexpr int EXPIRY_SECONDS = 8;
// The service's answers come this much later where a case says so; the
// requests that time out name this time-out (seconds).
constexpr int LAG_MS = 4000;
constexpr uint16_t TIME_OUT = 2;
constexpr long UP_TO_BOUND = -2;

class UnheldE2e;

struct UnheldCase {
    const char* name;
    void (*crowd)(UnheldE2e&);
    // What the service holds for the crowd once it has gone; -1: what it
    // was sent, up to the bound; UP_TO_BOUND: at most the bound (none where
    // the market's return after a lost link cleaned the caches they held).
    long heldAfter;
    // The case drops the service's link on purpose.
    bool linkLost = false;
};

void PrintTo(const UnheldCase& c, std::ostream* out) { *out << c.name; }

class UnheldE2e : public E2eFixture, public ::testing::WithParamInterface<UnheldCase> {
public:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_EXPIRY_SECONDS", std::to_string(EXPIRY_SECONDS).c_str()));
        // The keeper below never logs in.
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOGIN_SECONDS", "3600"));
        sim = &startSim({"--rate", "5"});
        writeAddressList({sim->port});
        ASSERT_NO_FATAL_FAILURE(startGateway());
        // A bare connection keeps the gateway running once the crowd has gone.
        m_keeper = connectedLoopbackSocket(m_port);
        ASSERT_GE(m_keeper, 0);
        // The first login asks for the markets' status, and a market that
        // comes online drops what was cached for it: settled before the
        // crowd, on a loaded machine too, so no cache of the crowd's is
        // cleaned by the answer (and ended at the service with its holders).
        auto settler = startCli({"--seconds", "60"});
        ASSERT_TRUE(waitUntil([&] {
            return count("Online State changed: ONLINE, Market state: NORMAL (FEED.MKTST.ASX)") > 0;
        })) << log();
        settler->process->kill();
    }
    void TearDown() override
    {
        if (m_keeper >= 0)
            ::close(m_keeper);
        E2eFixture::TearDown();
    }

    // The subscriptions the service holds, from its status line.
    long held()
    {
        const std::string status = sim->command("status");
        const auto at = status.find(" subscriptions ");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 15));
    }
    // The distinct addresses the service was sent a subscription to.
    size_t made() const
    {
        std::istringstream in(readFile(sim->requestLog));
        std::set<std::string> addresses;
        for (std::string l; std::getline(in, l);)
            if (l.rfind("PriceQryReq\tU", 0) == 0)
                addresses.insert(l);
        return addresses.size();
    }

    struct CFlood {
        std::shared_ptr<CFloodCounts> counts = std::make_shared<CFloodCounts>();
        LSmartPointer<cli::CCliSession> session;
    };
    CFlood flood(const CFloodSpec& spec)
    {
        CFlood f;
        f.session = startFlood(m_port, spec, f.counts);
        return f;
    }
    // n subscriptions answered, besides the account.
    static bool answered(const CFlood& f, size_t n)
    {
        return waitUntil([&] { return f.counts->answers.load() >= n + 1; }, seconds(60));
    }
    static void leave(CFlood& f)
    {
        f.session->stop();
        EXPECT_TRUE(waitUntil([&] { return f.counts->closed.load(); }));
    }

    // ---- the crowds ----

    static void afterTheirAnswers(UnheldE2e& t)
    {
        CFlood a = t.flood({"UA", PER_CLIENT}), b = t.flood({"UB", PER_CLIENT});
        EXPECT_TRUE(answered(a, PER_CLIENT) && answered(b, PER_CLIENT));
        leave(a);
        leave(b);
    }

    // Real clients killed while their subscriptions are under way.
    static void cutMidBurst(UnheldE2e& t)
    {
        std::vector<std::unique_ptr<CCli>> clients;
        for (const char* prefix : {"UA", "UB", "UC"}) {
            std::vector<std::string> args = {"--quiet"};
            for (size_t i = 0; i < PER_CLIENT; ++i)
                args.insert(args.end(), {"--subscribe", prefix + std::to_string(100000 + i) + ".EQ.ASX"});
            clients.push_back(t.startCli(args));
        }
        for (auto& c : clients)
            ASSERT_TRUE(c->readUntil("login: ok session ")) << c->all() << t.log();
        // Past the bound, and most likely some still on their way.
        ASSERT_TRUE(waitUntil([&] { return t.made() > size_t(BOUND); }, seconds(60), milliseconds(1))) << t.log();
        for (auto& c : clients)
            c->process->kill();
    }

    // The answers come after the clients went.
    static void beforeTheirAnswers(UnheldE2e& t)
    {
        EXPECT_EQ("ok lag " + std::to_string(LAG_MS), t.sim->command("lag " + std::to_string(LAG_MS)));
        CFlood a = t.flood({"UA", PER_CLIENT}), b = t.flood({"UB", PER_CLIENT});
        EXPECT_TRUE(waitUntil([&] { return t.held() == long(2 * PER_CLIENT); })) << t.held();
        // The account's answers alone.
        EXPECT_EQ(2u, a.counts->answers.load() + b.counts->answers.load());
        leave(a);
        leave(b);
    }

    // The requests time out (the clients are answered TIMEOUT) while the
    // service holds them; their answers come later.
    static void afterTheirTime(UnheldE2e& t)
    {
        EXPECT_EQ("ok lag " + std::to_string(LAG_MS), t.sim->command("lag " + std::to_string(LAG_MS)));
        CFlood a = t.flood({"UA", PER_CLIENT, TIME_OUT}), b = t.flood({"UB", PER_CLIENT, TIME_OUT});
        EXPECT_TRUE(answered(a, PER_CLIENT) && answered(b, PER_CLIENT));
        leave(a);
        leave(b);
    }

    // A second client on each address times out while it waits for the
    // first one's answer, which comes later.
    static void oneOfTwoTimedOut(UnheldE2e& t)
    {
        EXPECT_EQ("ok lag " + std::to_string(LAG_MS), t.sim->command("lag " + std::to_string(LAG_MS)));
        CFlood first = t.flood({"UA", PER_CLIENT});
        EXPECT_TRUE(waitUntil([&] { return t.held() == long(PER_CLIENT); })) << t.held();
        CFlood second = t.flood({"UA", PER_CLIENT, TIME_OUT});
        EXPECT_TRUE(answered(second, PER_CLIENT) && answered(first, PER_CLIENT));
        leave(second);
        leave(first);
    }

    // Twice over, each within a link's bound of requests in flight.
    static void eachTwice(UnheldE2e& t)
    {
        std::vector<CFlood> floods;
        for (const char* prefix : {"UA", "UB", "UC"}) {
            CFloodSpec spec{prefix, PER_CLIENT * 3 / 4};
            spec.copies = 2;
            floods.push_back(t.flood(spec));
        }
        for (const CFlood& f : floods)
            EXPECT_TRUE(answered(f, PER_CLIENT * 3 / 2)) << f.counts->answers.load();
        EXPECT_EQ(0u, floods[0].counts->refusedBusy.load());
        for (CFlood& f : floods)
            leave(f);
    }

    // The service ends each client's session: the gateway cuts them off.
    static void cutByTheGateway(UnheldE2e& t)
    {
        CFlood a = t.flood({"UA", PER_CLIENT}), b = t.flood({"UB", PER_CLIENT});
        EXPECT_TRUE(answered(a, PER_CLIENT) && answered(b, PER_CLIENT));
        for (const CFlood* f : {&a, &b}) {
            const std::string session = std::to_string(f->counts->session.load());
            EXPECT_EQ("ok kick " + session, t.sim->command("kick " + session));
            EXPECT_TRUE(waitUntil([&] { return f->counts->closed.load(); })) << t.log();
        }
        leave(a);
        leave(b);
    }

    // The service's link is lost; the client logs in again and subscribes
    // again on the new link (renewing the caches, or through new ones once
    // the market's return cleaned them), and those requests time out while
    // the service holds them.
    static void timedOutOnceTheLinkCameBack(UnheldE2e& t)
    {
        CFlood a = t.flood({"UA", PER_CLIENT, TIME_OUT});
        EXPECT_TRUE(answered(a, PER_CLIENT));
        EXPECT_EQ("ok lag " + std::to_string(LAG_MS), t.sim->command("lag " + std::to_string(LAG_MS)));
        EXPECT_EQ("ok close 1", t.sim->command("close"));
        EXPECT_TRUE(waitUntil([&] { return a.counts->logins.load() == 2; })) << t.log();
        // Its second account answer and its subscriptions' time-outs.
        EXPECT_TRUE(answered(a, 2 * PER_CLIENT + 1)) << a.counts->answers.load();
        leave(a);
    }

    // The service's link is lost while the clients hold their
    // subscriptions, or while their bursts are on their way: each logs in
    // again and subscribes again on the new link, where every subscription
    // of theirs is renewed once, and nothing of their ended sessions goes.
    static void relogAfterLoss(UnheldE2e& t, CFlood& a, CFlood& b, size_t each)
    {
        EXPECT_EQ("ok close 1", t.sim->command("close"));
        for (CFlood* f : {&a, &b})
            EXPECT_TRUE(waitUntil([&] { return f->counts->logins.load() == 2; })) << t.log().substr(0, 20000);
        EXPECT_TRUE(waitUntil([&] { return t.held() == long(2 * each); }, seconds(60))) << t.held();
        EXPECT_EQ(0u, a.counts->refusedBusy.load() + b.counts->refusedBusy.load());
    }
    static void lostWhileHeld(UnheldE2e& t)
    {
        CFlood a = t.flood({"UA", PER_CLIENT}), b = t.flood({"UB", PER_CLIENT});
        EXPECT_TRUE(answered(a, PER_CLIENT) && answered(b, PER_CLIENT));
        relogAfterLoss(t, a, b, PER_CLIENT);
        leave(a);
        leave(b);
    }
    // What is still on its way of the first burst and the whole second one
    // stay within a link's bound of requests in flight.
    static void lostMidBurst(UnheldE2e& t)
    {
        constexpr size_t EACH = LINK_REQUESTS_IN_FLIGHT / 2 - 100;
        CFlood a = t.flood({"UA", EACH}), b = t.flood({"UB", EACH});
        ASSERT_TRUE(waitUntil([&] { return t.made() > EACH / 2; }, seconds(60), milliseconds(1))) << t.log();
        // Both have their sessions, one of them maybe still waiting for its
        // account: a login itself still on its way when the link goes is
        // answered RETRY_OPERATION, or on the new link as a first login,
        // neither of which is a second one.
        ASSERT_TRUE(waitUntil([&] { return a.counts->logins.load() == 1 && b.counts->logins.load() == 1; })) << t.log();
        relogAfterLoss(t, a, b, EACH);
        leave(a);
        leave(b);
    }

    // The market goes offline and comes back: the caches of its addresses
    // are cleaned at once.
    void cleanCaches()
    {
        const size_t before = count("Cleaning cached objects");
        for (const char* state : {"OFFLINE", "ONLINE"})
            for (const char* feed : {"HUB", "FEED"}) {
                const std::string command = std::string("mktst ") + feed + ".MKTST.ASX " + state;
                const std::string answer = sim->command(command);
                EXPECT_EQ(0u, answer.rfind("ok " + command, 0)) << answer;
            }
        EXPECT_TRUE(waitUntil([&] { return count("Cleaning cached objects") > before; })) << log();
    }
    static void cleanedWhileHeld(UnheldE2e& t)
    {
        CFlood a = t.flood({"UA", PER_CLIENT}), b = t.flood({"UB", PER_CLIENT});
        EXPECT_TRUE(answered(a, PER_CLIENT) && answered(b, PER_CLIENT));
        t.cleanCaches();
        // Still held: their subscriptions stay.
        EXPECT_EQ(long(2 * PER_CLIENT), t.held());
        leave(a);
        leave(b);
    }
    static void cleanedOnceUnheld(UnheldE2e& t)
    {
        afterTheirAnswers(t);
        EXPECT_TRUE(waitUntil([&] { return t.held() == BOUND; })) << t.held();
        t.cleanCaches();
    }

    CSim* sim = nullptr;
    int m_keeper = -1;
};

const UnheldCase kCases[] = {
    {"AfterTheirAnswers", &UnheldE2e::afterTheirAnswers, -1},
    {"CutMidBurst", &UnheldE2e::cutMidBurst, -1},
    {"BeforeTheirAnswers", &UnheldE2e::beforeTheirAnswers, -1},
    // Each ended at the service once its request failed.
    {"AfterTheirTime", &UnheldE2e::afterTheirTime, 0},
    // The first client's, which its answer came for.
    {"OneOfTwoTimedOut", &UnheldE2e::oneOfTwoTimedOut, long(PER_CLIENT)},
    {"EachTwice", &UnheldE2e::eachTwice, -1},
    {"CutByTheGateway", &UnheldE2e::cutByTheGateway, -1},
    {"TimedOutOnceTheLinkCameBack", &UnheldE2e::timedOutOnceTheLinkCameBack, 0, true},
    {"LostWhileHeld", &UnheldE2e::lostWhileHeld, UP_TO_BOUND, true},
    {"LostMidBurst", &UnheldE2e::lostMidBurst, UP_TO_BOUND, true},
    // Ended at the service once their caches were gone and nobody held them.
    {"CleanedWhileHeld", &UnheldE2e::cleanedWhileHeld, 0},
    {"CleanedOnceUnheld", &UnheldE2e::cleanedOnceUnheld, 0},
};

TEST_P(UnheldE2e, TheServiceKeepsNoMoreThanTheBoundOnceTheCrowdHasGoneAndNoneAfterTheExpiry)
{
    const UnheldCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.crowd(*this));
    const auto gone = steady_clock::now();
    // What was sent still on its way when the crowd went counts too.
    const auto expected = [&] { return c.heldAfter >= 0 ? c.heldAfter : std::min(long(made()), BOUND); };
    const bool upToBound = c.heldAfter == UP_TO_BOUND;
    // At once: within the expiry.
    EXPECT_TRUE(
        waitUntil([&] { return upToBound ? held() <= BOUND : held() == expected(); }, seconds(EXPIRY_SECONDS - 1)))
        << held() << " held, " << made() << " made, " << expected() << " expected\n"
        << log().substr(0, 20000);
    // The line goes out before what it says reaches the service, but the
    // gateway's log is written on a thread of its own, later.
    if (!upToBound && made() > size_t(BOUND) && expected() == BOUND) {
        EXPECT_TRUE(waitUntil([&] { return count("More than 1000 cached subscriptions nobody holds") == 1; }))
            << count("More than 1000 cached subscriptions nobody holds");
    }
    EXPECT_TRUE(waitUntil([&] { return held() == 0; }, seconds(EXPIRY_SECONDS + 30))) << held() << " held";
    std::cout << c.name << ": " << made() << " made, " << held() << " held "
              << duration_cast<milliseconds>(steady_clock::now() - gone).count() << " ms after the crowd went"
              << std::endl;
    const std::string text = log();
    EXPECT_EQ(0u, sim->linesStarting("ForeignSession")) << readFile(sim->requestLog).substr(0, 4000);
    EXPECT_EQ(c.linkLost ? 1u : 0u, occurrences(text, "Broker Proxy lost connection")) << text.substr(0, 20000);
}

INSTANTIATE_TEST_SUITE_P(Crowds, UnheldE2e, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UnheldCase>& info) { return info.param.name; });

} // namespace
