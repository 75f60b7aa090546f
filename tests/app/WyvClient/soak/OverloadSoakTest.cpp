// make soak's crowds past the gateway's ceiling, real processes on loopback:
// rounds of twenty clients with 1,000 distinct subscriptions each at 20
// quotes a second (400,000 a second offered), and apart from them ten
// clients with 3,000 each that never read, beside a light client that stays
// and a newcomer every few seconds. The gateway stays up through every
// round; the light client's longest gap and a newcomer's login stay under a
// second; the gateway's resident memory stays under the README's 512 MB;
// once a crowd leaves, the subscriptions it made at the service drop to the
// unheld bound (and, when WYV_SOAK_EXPIRY_SECONDS sets the gateway's expiry
// for the run, to none after it); descriptors, threads and memory come back
// to their level. Each round's figures are printed.
#include "tests/app/WyvClient/e2e/E2eFixture.h"
#include "tests/app/WyvClient/soak/ProcessUsage.h"
#include "tests/app/WyvClient/e2e/FloodClient.h"
#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/MainMessageSet.h"
#include "platform/registry/Registry.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <mutex>

using namespace wyv;
using namespace wyv::test;

// Named: the soak's files share one unit in the build.
namespace overload {

constexpr int ROUNDS = 3;
constexpr int HEAVY = 20;
constexpr int HEAVY_ADDRESSES = 1000;
constexpr int SILENT = 10;
constexpr int SILENT_ADDRESSES = 3000;
constexpr auto CROWD_TIME = seconds(30);
constexpr auto NEWCOMER_EVERY = seconds(3);
constexpr double GAP_BOUND = 1.0;
constexpr double LOGIN_BOUND = 1.0;
constexpr long RESIDENT_BOUND_KB = 512L * 1024;
constexpr long UNHELD_BOUND = 1000;

int64_t nowNs() { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); }

// Alive: running or asleep, not a zombie that has not been waited for.
bool alive(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0)
            return line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
    return false;
}

cli::CCliOptions optionsFor(int port, std::vector<std::string> addresses)
{
    cli::CCliOptions options;
    options.destination = "127.0.0.1:" + std::to_string(port);
    options.credentials = {"alice", "secret"};
    for (auto& at : addresses)
        options.subscriptions.push_back({uint16_t(sim::typeIdOf("PriceQryReq")), std::move(at), {}, false});
    return options;
}

// A client in this process that stays: the longest gap between its quotes
// since the last reset (I/O thread).
class CLightClient {
public:
    explicit CLightClient(int port)
    {
        cli::CCliEvents events;
        const uint16_t update = uint16_t(sim::typeIdOf("PriceUpd"));
        events.message = [this, update](const CWyvMessage& m) {
            if (m.getTypeId() != update)
                return;
            const int64_t now = nowNs(), last = m_last.exchange(now);
            ++m_quotes;
            if (last != 0)
                for (int64_t seen = m_longest.load();
                     now - last > seen && !m_longest.compare_exchange_weak(seen, now - last);) {}
        };
        m_session = new cli::CCliSession(optionsFor(port, {"BHP.EQ.ASX"}), events);
        m_session->start();
    }
    ~CLightClient() { m_session->stop(); }
    size_t quotes() const { return m_quotes.load(); }
    // From now on: the gap now open counts from here.
    void reset()
    {
        m_longest.store(0);
        m_last.store(nowNs());
    }
    // Seconds, the gap still open included.
    double longestGap() const
    {
        const int64_t open = nowNs() - m_last.load();
        return double(std::max(m_longest.load(), open)) / 1e9;
    }

private:
    std::atomic<int64_t> m_last{0};
    std::atomic<int64_t> m_longest{0};
    std::atomic<size_t> m_quotes{0};
    LSmartPointer<cli::CCliSession> m_session;
};

// Newcomers, one every few seconds on a thread of their own, each timed from
// its dial to its login's answer.
class CNewcomers {
public:
    explicit CNewcomers(int port) : m_port(port), m_thread([this] { run(); }) {}
    ~CNewcomers()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // The slowest answer so far, and how many came and how many had none.
    void figures(double& slowest, size_t& answered, size_t& unanswered)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        slowest = m_slowest;
        answered = m_answered;
        unanswered = m_unanswered;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_stopping) {
            hold.unlock();
            const double seconds = once();
            hold.lock();
            if (seconds < 0)
                ++m_unanswered;
            else {
                ++m_answered;
                m_slowest = std::max(m_slowest, seconds);
            }
            m_wake.wait_for(hold, NEWCOMER_EVERY, [this] { return m_stopping; });
        }
    }
    // Seconds to the login's answer, -1 without one in 30 s.
    double once()
    {
        auto answered = std::make_shared<std::atomic<int64_t>>(0);
        cli::CCliEvents events;
        events.login = [answered](bool ok, uint32_t, uint64_t, const std::string&, const std::string&) {
            if (ok)
                answered->store(nowNs());
        };
        LSmartPointer<cli::CCliSession> session(new cli::CCliSession(optionsFor(m_port, {}), events));
        const int64_t start = nowNs();
        session->start();
        const bool ok = waitUntil([&] { return answered->load() != 0; }, seconds(30), milliseconds(5));
        session->stop();
        return ok ? double(answered->load() - start) / 1e9 : -1;
    }

    const int m_port;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    double m_slowest = 0;
    size_t m_answered = 0, m_unanswered = 0;
    std::thread m_thread;
};

// The gateway's resident memory, sampled four times a second: the peak.
class CPeakSampler {
public:
    explicit CPeakSampler(pid_t pid) : m_pid(pid), m_thread([this] { run(); }) {}
    ~CPeakSampler()
    {
        m_stopping.store(true);
        m_thread.join();
    }
    long peakKb() const { return m_peak.load(); }

private:
    void run()
    {
        while (!m_stopping.load()) {
            const long kb = residentKb(m_pid);
            if (kb > m_peak.load())
                m_peak.store(kb);
            std::this_thread::sleep_for(milliseconds(250));
        }
    }
    const pid_t m_pid;
    std::atomic<bool> m_stopping{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

class OverloadSoak : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        writeOwnerOnly(m_root + "/sim/users.txt",
                       "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
                       "permit alice PriceQryReq subs=5000 filter=None address=*.EQ.ASX\n");
        // One log for the whole soak: its lines are counted (1 MB by default,
        // kept as one .bak).
        platform::CRegistryKey key;
        ASSERT_EQ(platform::RegistryStatus::Ok, platform::CRegistryKey::create(platform::RegistryHive::CurrentUser,
                                                                               "SOFTWARE\\TESSARON\\WENDRIX", key));
        ASSERT_EQ(platform::RegistryStatus::Ok, key.write("FileSize", platform::RegistryValue::dword(1u << 30)));
        if (const char* expiry = std::getenv("WYV_SOAK_EXPIRY_SECONDS"); expiry && *expiry) {
            m_expirySeconds = std::atoi(expiry);
            m_env.push_back(std::make_unique<ScopedEnv>("WYV_EXPIRY_SECONDS", expiry));
        }
    }

    std::unique_ptr<CCli> crowdClient(const std::string& prefix, int addresses)
    {
        std::vector<std::string> args = {"--quiet"};
        for (int i = 0; i < addresses; ++i)
            args.insert(args.end(), {"--subscribe", prefix + std::to_string(i) + ".EQ.ASX"});
        return startCli(args);
    }
    size_t cuts() const
    {
        return count("cut off for load so far") + count("cut off for memory so far") +
               count("Socket output queue byte limit exceeded to ") + count("Socket hard limit exceeded to ");
    }
    // The crowd's subscriptions at the service once it left: down to the
    // unheld bound at once (within a few seconds), and to none after the
    // expiry when the run sets it. The seconds it took to reach the bound.
    double heldAfter(const CSim& sim, const std::string& prefix, const char* what)
    {
        const auto left = steady_clock::now();
        long held = 0;
        const bool bound = waitUntil(
            [&] {
                held = upstreamSubscriptions(sim, prefix);
                return held <= UNHELD_BOUND;
            },
            seconds(30), milliseconds(200));
        const double took = duration<double>(steady_clock::now() - left).count();
        EXPECT_TRUE(bound) << what << ": " << held << " subscriptions still at the service";
        std::cout << "  " << what << " left: " << held << " of its subscriptions at the service after " << std::fixed
                  << std::setprecision(1) << took << " s" << std::endl;
        return took;
    }

    // One phase: the crowd comes (made by `come`), stays for its time (or
    // until `over`), leaves; the figures beside it.
    struct CPhase {
        double gap = 0, slowestLogin = 0;
        size_t answered = 0, unanswered = 0, cut = 0;
        long peakKb = 0;
    };
    template <typename Come, typename Over>
    CPhase phase(CLightClient& light, Come come, Over over, std::chrono::seconds time)
    {
        CPhase figures;
        const pid_t gateway = m_gateway->pid();
        const size_t cutBefore = cuts();
        CPeakSampler peak(gateway);
        light.reset();
        {
            CNewcomers newcomers(m_port);
            std::vector<std::unique_ptr<CCli>> crowd = come();
            const auto until = steady_clock::now() + time;
            while (steady_clock::now() < until && alive(gateway) && !over())
                std::this_thread::sleep_for(milliseconds(200));
            figures.gap = light.longestGap();
            for (auto& client : crowd)
                client->process->kill();
            newcomers.figures(figures.slowestLogin, figures.answered, figures.unanswered);
        }
        figures.cut = cuts() - cutBefore;
        figures.peakKb = peak.peakKb();
        return figures;
    }
    void report(const std::string& what, const CPhase& f)
    {
        std::cout << "  " << what << ": light client's longest gap " << std::fixed << std::setprecision(2) << f.gap
                  << " s; newcomers' slowest login " << f.slowestLogin << " s (" << f.answered << " answered, "
                  << f.unanswered << " not); peak " << f.peakKb / 1024 << " MB resident; " << f.cut << " cut off"
                  << std::endl;
        EXPECT_LT(f.gap, GAP_BOUND) << what;
        EXPECT_LT(f.slowestLogin, LOGIN_BOUND) << what;
        EXPECT_EQ(0u, f.unanswered) << what;
        EXPECT_GT(f.answered, 0u) << what;
        EXPECT_LT(f.peakKb, RESIDENT_BOUND_KB) << what;
    }

    int m_expirySeconds = 0;
};

TEST_F(OverloadSoak, PastTheCeilingTheGatewayStaysUpAndTheLightAndTheNewcomersAreServed)
{
    CSim& sim = startSim({"--rate", "20"});
    writeAddressList({sim.port});
    startGateway();
    const pid_t gateway = m_gateway->pid();
    CLightClient light(m_port);
    ASSERT_TRUE(waitUntil([&] { return light.quotes() > 0; })) << log();
    CUsage level;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::cout << "round " << round << ":" << std::endl;
        const std::string heavy = "H" + std::to_string(round) + "_";
        const CPhase crowd = phase(
            light,
            [&] {
                std::vector<std::unique_ptr<CCli>> clients;
                clients.reserve(HEAVY);
                for (int c = 0; c < HEAVY; ++c)
                    clients.push_back(crowdClient(heavy + std::to_string(c) + "_", HEAVY_ADDRESSES));
                return clients;
            },
            [] { return false; }, CROWD_TIME);
        ASSERT_TRUE(alive(gateway)) << "the gateway ended in the crowd\n" << log();
        report("20 x 1,000 at 20 a second", crowd);
        heldAfter(sim, heavy, "the crowd");

        const std::string silent = "N" + std::to_string(round) + "_";
        const size_t cutBefore = cuts();
        const CPhase stopped = phase(
            light,
            [&] {
                std::vector<std::unique_ptr<CCli>> clients;
                clients.reserve(SILENT);
                for (int c = 0; c < SILENT; ++c) {
                    const std::string prefix = silent + std::to_string(c) + "_";
                    clients.push_back(crowdClient(prefix, SILENT_ADDRESSES));
                    // Stopped once its burst has been taken (the gateway lets
                    // 1,000 requests of a link wait for their answers and
                    // refuses the rest of a burst) and its quotes flow: from
                    // then on it never reads.
                    waitUntil(
                        [&] {
                            return sim.linesStarting("PriceQryReq\t" + prefix) >= LINK_REQUESTS_IN_FLIGHT ||
                                   !alive(gateway);
                        },
                        seconds(20), milliseconds(100));
                    ::kill(clients.back()->process->pid(), SIGSTOP);
                }
                return clients;
            },
            [&] { return cuts() >= cutBefore + SILENT; }, seconds(180));
        ASSERT_TRUE(alive(gateway)) << "the gateway ended beside the clients that never read\n" << log();
        report("10 x 3,000 that never read", stopped);
        EXPECT_GE(stopped.cut, size_t(SILENT)) << "each is cut off";
        heldAfter(sim, silent, "the silent crowd");

        CUsage now;
        if (round == 0) {
            std::this_thread::sleep_for(seconds(5));
            level = now = usageOf(gateway);
        }
        // Within a tenth of the level, and 16 MB, a descriptor or a thread at least.
        const bool back = waitUntil(
            [&] {
                now = usageOf(gateway);
                return now.descriptors <= level.descriptors + std::max<size_t>(1, level.descriptors / 10) &&
                       now.threads <= level.threads + 1 &&
                       now.residentKb <= level.residentKb + std::max(16384L, level.residentKb / 10);
            },
            seconds(60), milliseconds(500));
        std::cout << "  after: " << describe(now) << " (level " << describe(level) << ")" << std::endl;
        EXPECT_TRUE(back) << describe(now) << " against " << describe(level);
    }
    EXPECT_EQ(0u, count("Excessive exception rate")) << log();
    EXPECT_EQ(0u, count("events dropped:")) << "the broker queue dropped quotes at random";
    EXPECT_EQ(0u, count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port)));
    if (m_expirySeconds > 0) {
        long held = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                held = upstreamSubscriptions(sim, "H") + upstreamSubscriptions(sim, "N");
                return held == 0;
            },
            seconds(m_expirySeconds + 60), seconds(1)))
            << held << " subscriptions of the crowds still at the service after the expiry";
        std::cout << "after the expiry: " << held << " of the crowds' subscriptions at the service" << std::endl;
    } else {
        std::cout << "the expiry is not waited for (WYV_SOAK_EXPIRY_SECONDS unset)" << std::endl;
    }
}

} // namespace overload
