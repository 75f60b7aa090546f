// make soak's crowds past the gateway's ceiling, real processes on loopback,
// run as a desk runs them: the gateway, the service and every client share
// five cores (the soak's affinity, which its children inherit, as taskset's
// do), and beside them a load of the desk's own takes about two of those
// cores (busy loops; WYV_SOAK_LOAD sets how many, 0 for calm cores). Rounds of twenty clients with 1,000 distinct subscriptions each at 20
// quotes a second (400,000 a second offered), each logging in again at once
// when cut, and apart from them ten clients with 3,000 each that never read,
// beside a light client that stays and a newcomer every few seconds that
// logs in and subscribes to an address of its own. The gateway stays up
// through every round; what the gateway adds to the light client's longest
// gap stays under a second (told from the service's own send times of its
// address: a gap the service made, as when it cannot keep its rate, is not
// the gateway's);
// the gateway's resident memory stays under the README's 512 MB; once a
// crowd leaves, the subscriptions it made at the service drop to the unheld
// bound (and, when WYV_SOAK_EXPIRY_SECONDS sets the gateway's expiry for the
// run, to none after it); descriptors and threads come back to their level.
// Each round's figures are printed: per crowd client its quotes a second,
// its cuts and the share of its addresses whose last value is the service's
// last one a second after the service stops sending (and whether the light
// client's is); the newcomers' login
// and first snapshot times; the gateway's memory before the crowd, at its
// peak, a minute after it and after the round; the round's cuts by their
// cause (the service's link among them), renewals, requests the service
// refused as another session's, and the crowd's subscriptions at the
// service 1, 35 and 60 s after it left. What the crowd is promised
// beyond that (the CHECK_ flags below) is printed as kept or not, and
// checked once its flag is set.
#include "tests/app/WyvClient/e2e/E2eFixture.h"
#include "tests/app/WyvClient/soak/ProcessUsage.h"
#include "tests/app/WyvClient/e2e/FloodClient.h"
#include "tools/wyvcli/CliSession.h"
#include "tools/wyvsim/SimFeeds.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/MainMessageSet.h"
#include "platform/registry/Registry.h"
#include "sys/memory/MsgAllocator.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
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
constexpr int CORES = 5;
constexpr double RATE_SPREAD = 2.0;    // the fastest crowd client against the slowest
constexpr double SNAPSHOT_BOUND = 1.0; // a newcomer's first snapshot, from its dial
constexpr auto NEWEST_AFTER = seconds(1);
constexpr double MEMORY_FACTOR = 1.5; // a minute after the crowd, against before it
constexpr auto MEMORY_AFTER = seconds(60);
constexpr int DESK_LOAD = 2; // busy loops beside the crowd, on the same cores
// What the crowd is promised beyond the checks above. A promise the gateway
// does not keep yet is printed with its figures and not checked: true once
// it is kept.
constexpr bool CHECK_NO_READER_CUT = true;
constexpr bool CHECK_NEWCOMER_LOGIN = true;
constexpr bool CHECK_EVEN_RATES = true;
constexpr bool CHECK_NEWCOMER_SNAPSHOT = true;
constexpr bool CHECK_NEWEST = true;
constexpr bool CHECK_MEMORY_BACK = false;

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

bool lastPriceOf(const char* frame, size_t length, int32_t& price);

const std::string LIGHT_ADDRESS = "BHP.EQ.ASX";

// A client in this process that stays: the longest gap between its quotes
// since the last reset, each quote's sequence number and when it came, and
// the last price it holds (I/O thread).
class CLightClient {
public:
    explicit CLightClient(int port)
    {
        cli::CCliEvents events;
        const uint16_t update = uint16_t(sim::typeIdOf("PriceUpd"));
        events.message = [this, update](const CWyvMessage& m) {
            if (int32_t price = 0; (m.getTypeId() == update || m.getTypeId() == CPriceQryResp::TYPE_ID) &&
                                   lastPriceOf(reinterpret_cast<const char*>(m.bytes()), m.getLength(), price))
                m_price.store(price);
            if (m.getTypeId() != update)
                return;
            const int64_t now = nowNs(), last = m_last.exchange(now);
            ++m_quotes;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_came.emplace_back(m.getSeqNumber(), now);
            }
            if (last != 0) {
                int64_t seen = m_longest.load();
                while (now - last > seen && !m_longest.compare_exchange_weak(seen, now - last)) {}
                if (now - last > seen)
                    m_longestEnd.store(now);
            }
        };
        m_session = new cli::CCliSession(optionsFor(port, {LIGHT_ADDRESS}), events);
        m_session->start();
    }
    ~CLightClient() { m_session->stop(); }
    size_t quotes() const { return m_quotes.load(); }
    // From now on: the gap now open counts from here.
    void reset()
    {
        m_longest.store(0);
        m_reset.store(nowNs());
        m_last.store(m_reset.load());
        m_longestEnd.store(m_reset.load());
        std::lock_guard<std::mutex> guard(m_lock);
        m_came.clear();
    }
    int64_t resetNs() const { return m_reset.load(); }
    // Seconds from the reset to the end of the longest closed gap.
    double longestGapEnded() const { return double(m_longestEnd.load() - m_reset.load()) / 1e9; }
    // Seconds, the gap still open included.
    double longestGap() const
    {
        const int64_t open = nowNs() - m_last.load();
        return double(std::max(m_longest.load(), open)) / 1e9;
    }
    // The quotes since the reset: sequence number, when it came.
    std::vector<std::pair<uint32_t, int64_t>> came() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_came;
    }
    int32_t price() const { return m_price.load(); }

private:
    std::atomic<int64_t> m_last{0};
    std::atomic<int64_t> m_longest{0};
    std::atomic<int64_t> m_reset{0}, m_longestEnd{0};
    std::atomic<size_t> m_quotes{0};
    std::atomic<int32_t> m_price{0};
    mutable std::mutex m_lock;
    std::vector<std::pair<uint32_t, int64_t>> m_came;
    LSmartPointer<cli::CCliSession> m_session;
};

// The light client's gaps from `from` to `to` (ns) against the service's own
// send times of its address (sequence number: ns): its longest, the
// service's longest (no event sent), and the most the gateway added to one
// of the client's gaps. The service's part of a gap between two quotes is the
// longest stretch between the sends of the events from the first quote's to
// the second's: what the gateway folded on the way counts as the gateway's.
struct CGapSplit {
    double client = 0, service = 0, gateway = 0; // seconds
};
CGapSplit splitGaps(int64_t from, int64_t to, const std::vector<std::pair<uint32_t, int64_t>>& came,
                    const std::map<uint32_t, int64_t>& sent)
{
    std::vector<int64_t> sends; // in order of their numbers, which is their order in time
    sends.reserve(sent.size());
    for (const auto& [seq, at] : sent)
        sends.push_back(at);
    // The longest stretch without a send from a to b.
    const auto serviceGap = [&](int64_t a, int64_t b) {
        int64_t longest = 0, before = a;
        for (auto it = std::upper_bound(sends.begin(), sends.end(), a); it != sends.end() && *it < b; ++it) {
            longest = std::max(longest, *it - before);
            before = *it;
        }
        return std::max(longest, b - before);
    };
    const auto sentAt = [&](uint32_t seq, int64_t cameAt) {
        const auto it = sent.find(seq);
        return std::max(from, it == sent.end() ? cameAt : it->second); // not stamped: as if it took no time
    };
    CGapSplit out;
    int64_t client = 0, added = 0;
    int64_t before = from, beforeSent = from;
    const auto take = [&](int64_t at, int64_t atSent) {
        const int64_t gap = at - before;
        client = std::max(client, gap);
        added = std::max(added, gap - serviceGap(beforeSent, std::max(beforeSent, atSent)));
        before = at;
        beforeSent = std::max(beforeSent, atSent);
    };
    for (const auto& [seq, at] : came)
        if (at > from && at <= to)
            take(at, sentAt(seq, at));
    take(to, to); // the gap still open
    out.client = double(client) / 1e9;
    out.gateway = double(added) / 1e9;
    out.service = double(serviceGap(from, to)) / 1e9;
    return out;
}

// Newcomers, one every few seconds on a thread of their own, each timed from
// its dial to its login's answer and to the first snapshot of an address of
// its own (one the gateway holds for nobody yet).
class CNewcomers {
public:
    CNewcomers(int port, std::string prefix) : m_port(port), m_prefix(std::move(prefix)), m_thread([this] { run(); }) {}
    ~CNewcomers() { finish(); }
    struct CFigures {
        std::vector<double> logins, snapshots; // seconds, sorted
        size_t unanswered = 0, noSnapshot = 0;
        double slowestLogin() const { return logins.empty() ? 0 : logins.back(); }
    };
    // No more come; the figures once those on their way have been served or given up.
    CFigures finish()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> guard(m_lock);
        CFigures f = m_figures;
        std::sort(f.logins.begin(), f.logins.end());
        std::sort(f.snapshots.begin(), f.snapshots.end());
        return f;
    }

private:
    // One comes every few seconds, whether the one before was served or not.
    void run()
    {
        std::vector<std::thread> arrived;
        std::unique_lock<std::mutex> hold(m_lock);
        for (int n = 0; !m_stopping; ++n) {
            arrived.emplace_back([this, n] {
                double login = -1, snapshot = -1;
                once(m_prefix + std::to_string(n) + ".EQ.ASX", login, snapshot);
                std::lock_guard<std::mutex> guard(m_lock);
                if (login < 0)
                    ++m_figures.unanswered;
                else
                    m_figures.logins.push_back(login);
                if (snapshot < 0)
                    ++m_figures.noSnapshot;
                else
                    m_figures.snapshots.push_back(snapshot);
            });
            m_wake.wait_for(hold, NEWCOMER_EVERY, [this] { return m_stopping; });
        }
        hold.unlock();
        for (auto& t : arrived)
            t.join();
    }
    // Seconds to the login's answer (-1 without one in 30 s) and to the
    // first snapshot (-1 without one in 10 s more).
    void once(const std::string& address, double& login, double& snapshot)
    {
        auto answered = std::make_shared<std::atomic<int64_t>>(0);
        auto snapped = std::make_shared<std::atomic<int64_t>>(0);
        cli::CCliEvents events;
        events.login = [answered](bool ok, uint32_t, uint64_t, const std::string&, const std::string&) {
            if (ok)
                answered->store(nowNs());
        };
        events.message = [snapped](const CWyvMessage& m) {
            if (m.getTypeId() == CPriceQryResp::TYPE_ID && snapped->load() == 0)
                snapped->store(nowNs());
        };
        LSmartPointer<cli::CCliSession> session(new cli::CCliSession(optionsFor(m_port, {address}), events));
        const int64_t start = nowNs();
        session->start();
        if (waitUntil([&] { return answered->load() != 0; }, seconds(30), milliseconds(5))) {
            login = double(answered->load() - start) / 1e9;
            if (waitUntil([&] { return snapped->load() != 0; }, seconds(10), milliseconds(5)))
                snapshot = double(snapped->load() - start) / 1e9;
        }
        session->stop();
    }

    const int m_port;
    const std::string m_prefix;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    CFigures m_figures;
    std::thread m_thread;
};

// The desk's own work beside the crowd: busy loops on the soak's cores, one
// process each (forked: they run nothing but the loop), killed with it.
class CBusyLoad {
public:
    explicit CBusyLoad(int loops)
    {
        for (int i = 0; i < loops; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~CBusyLoad()
    {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    size_t loops() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// How many busy loops the soak runs beside the crowd.
int deskLoad()
{
    const char* load = std::getenv("WYV_SOAK_LOAD");
    return load && *load ? std::max(0, std::atoi(load)) : DESK_LOAD;
}

double median(const std::vector<double>& sorted) { return sorted.empty() ? 0 : sorted[sorted.size() / 2]; }

// A crowd client that logs in again at once when cut, as a desk's does: a
// wyvcli started again as soon as it ends, the frames of every run kept.
struct CDeskClient {
    std::string prefix;
    std::vector<std::unique_ptr<CCli>> runs;
    size_t cuts = 0;
    // Its first run's streams: the frames read so far, and once every
    // address's snapshot came, when and after how many quotes.
    size_t readTo = 0, snapshots = 0, quotesSoFar = 0;
    bool setUp = false;
    steady_clock::time_point setUpAt{};
    size_t quotesAtSetUp = 0;
    bool ended() const
    {
        runs.back()->process->wait(0);
        return runs.back()->process->pid() < 0;
    }
};

// What a desk client's frames say: its quotes, and the last value of each
// address in its last run (what it shows now).
struct CDeskFrames {
    size_t quotes = 0;
    size_t refused = 0; // requests answered with a failure (asked again by nobody)
    std::map<std::string, int32_t> last;
};

// The LastPrice of a PriceUpd or PriceQryResp frame, if it has one.
bool lastPriceOf(const char* frame, size_t length, int32_t& price)
{
    auto* buffer = static_cast<uint8_t*>(msgAllocatorAllocate(length));
    std::memcpy(buffer, frame, length);
    LMessagePtr<CWyvMessage> m(wrapMessage(reinterpret_cast<CWyvMessage*>(buffer)));
    LSmartPointer<CPriceItem> group;
    const bool found = m->getTypeId() == CPriceUpd::TYPE_ID
                           ? static_cast<const CPriceUpd&>(*m).tryGetPriceGroup(group)
                           : static_cast<const CPriceQryResp&>(*m).tryGetPriceGroup(group);
    return found && group->tryGetLastPrice(price);
}

// Reads on in the first run's frames until every address's snapshot came:
// from then on its streams are set up at the service, and its rate counts.
void followSetUp(CDeskClient& desk, size_t addresses)
{
    if (desk.setUp)
        return;
    // Only what came since the last look: the files grow by megabytes.
    std::ifstream in(desk.runs.front()->frames, std::ios::binary);
    in.seekg(std::streamoff(desk.readTo));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    for (; bytes.size() - at >= CWyvMessage::HEADER_SIZE;) {
        const auto* m = reinterpret_cast<const CWyvMessage*>(bytes.data() + at);
        const size_t length = m->getLength();
        if (length < CWyvMessage::HEADER_SIZE || bytes.size() - at < length)
            break;
        desk.snapshots += m->getTypeId() == CPriceQryResp::TYPE_ID || m->getTypeId() == CQryFailResponse::TYPE_ID;
        desk.quotesSoFar += m->getTypeId() == CPriceUpd::TYPE_ID;
        at += length;
    }
    desk.readTo += at;
    if (desk.snapshots >= addresses) {
        desk.setUp = true;
        desk.setUpAt = steady_clock::now();
        desk.quotesAtSetUp = desk.quotesSoFar;
    }
}

CDeskFrames framesOf(const CDeskClient& desk)
{
    CDeskFrames out;
    for (size_t run = 0; run < desk.runs.size(); ++run) {
        const std::string bytes = readFile(desk.runs[run]->frames);
        const bool lastRun = run + 1 == desk.runs.size();
        std::map<std::string, std::pair<size_t, size_t>> lastFrame; // address: offset, length
        for (size_t at = 0; bytes.size() - at >= CWyvMessage::HEADER_SIZE;) {
            const auto* m = reinterpret_cast<const CWyvMessage*>(bytes.data() + at);
            const size_t length = m->getLength();
            if (length < CWyvMessage::HEADER_SIZE || bytes.size() - at < length)
                break;
            const uint16_t type = m->getTypeId();
            out.quotes += type == CPriceUpd::TYPE_ID;
            out.refused += type == CQryFailResponse::TYPE_ID;
            if (lastRun && (type == CPriceUpd::TYPE_ID || type == CPriceQryResp::TYPE_ID))
                lastFrame[m->getAddress()] = {at, length};
            at += length;
        }
        for (const auto& [address, where] : lastFrame) {
            if (int32_t price = 0; lastPriceOf(bytes.data() + where.first, where.second, price))
                out.last[address] = price;
        }
    }
    return out;
}

// The service's last value of each address it streams under the prefix, from
// the numbers of the last events it sent ("sent").
std::map<std::string, int32_t> serviceValues(CSim& sim, const std::string& prefix)
{
    std::map<std::string, int32_t> values;
    std::istringstream in(sim.command("sent " + prefix));
    std::string word;
    in >> word >> word >> word; // ok sent N
    while (in >> word) {
        const size_t eq = word.rfind('=');
        const std::string address = word.substr(0, eq);
        values[address] = sim::simPrice(address, uint32_t(std::stoul(word.substr(eq + 1))));
    }
    return values;
}

// The subscriptions the service holds now, on its live links, to addresses
// that start with the prefix ("sent" lists each): its request log also
// counts those of a link it lost, which went with that link.
long liveSubscriptions(CSim& sim, const std::string& prefix)
{
    std::istringstream in(sim.command("sent " + prefix));
    std::string ok, sent;
    long n = -1;
    in >> ok >> sent >> n;
    return n;
}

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
        // Five of the cores this run may use, for the gateway, the service
        // and the clients alike: every process and thread started from here
        // on inherits them.
        ASSERT_EQ(0, ::sched_getaffinity(0, sizeof m_allCores, &m_allCores));
        cpu_set_t five;
        CPU_ZERO(&five);
        for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < CORES; ++cpu)
            if (CPU_ISSET(cpu, &m_allCores)) {
                CPU_SET(cpu, &five);
                ++n;
            }
        ASSERT_EQ(0, ::sched_setaffinity(0, sizeof five, &five));
        std::cout << "on " << CPU_COUNT(&five) << " cores" << std::endl;
        E2eFixture::SetUp();
        mainMessageSetInstance();
        writeOwnerOnly(m_root + "/sim/users.txt",
                       "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
                       "permit alice PriceQryReq subs=5000 filter=None address=*.EQ.ASX\n");
        // One log for the whole soak: its lines are counted.
        platform::CRegistryKey key;
        ASSERT_EQ(platform::RegistryStatus::Ok, platform::CRegistryKey::create(platform::RegistryHive::CurrentUser,
                                                                               "SOFTWARE\\TESSARON\\WENDRIX", key));
        ASSERT_EQ(platform::RegistryStatus::Ok, key.write("FileSize", platform::RegistryValue::dword(1u << 30)));
        if (const char* expiry = std::getenv("WYV_SOAK_EXPIRY_SECONDS"); expiry && *expiry) {
            m_expirySeconds = std::atoi(expiry);
            m_env.push_back(std::make_unique<ScopedEnv>("WYV_EXPIRY_SECONDS", expiry));
        }
    }
    void TearDown() override
    {
        E2eFixture::TearDown();
        ::sched_setaffinity(0, sizeof m_allCores, &m_allCores);
    }

    std::unique_ptr<CCli> crowdClient(const std::string& prefix, int addresses)
    {
        std::vector<std::string> args = {"--quiet"};
        for (int i = 0; i < addresses; ++i)
            args.insert(args.end(), {"--subscribe", prefix + std::to_string(i) + ".EQ.ASX"});
        return startCli(args);
    }
    // A run ended: it was cut (or its link lost), and logs in again at once.
    void loginAgainWhenCut(std::vector<CDeskClient>& desks)
    {
        for (CDeskClient& desk : desks)
            if (desk.ended()) {
                ++desk.cuts;
                desk.runs.push_back(crowdClient(desk.prefix, HEAVY_ADDRESSES));
            }
    }
    // What a round did, from the gateway's log and the service's requests:
    // taken before it and after it, the difference is the round's.
    struct CRoundCounts {
        size_t cutForLoad = 0, cutForMemory = 0, queueBytes = 0, queueHard = 0, serviceLink = 0;
        size_t renewed = 0, keptAfterFailedRenewal = 0, foreign = 0;
    };
    CRoundCounts roundCounts(const CSim& sim) const
    {
        const std::string text = log();
        CRoundCounts c;
        c.cutForLoad = occurrences(text, "cut off for load so far");
        c.cutForMemory = occurrences(text, "cut off for memory so far");
        c.queueBytes = occurrences(text, "Socket output queue byte limit exceeded to ");
        c.queueHard = occurrences(text, "Socket hard limit exceeded to ");
        c.serviceLink = occurrences(text, "Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port));
        c.renewed = occurrences(text, "Subscription renewed: ");
        c.keptAfterFailedRenewal = occurrences(text, "Subscription kept after its renewal failed: ");
        c.foreign = sim.linesStarting("ForeignSession\t");
        return c;
    }
    static void reportRound(const CRoundCounts& before, const CRoundCounts& after)
    {
        std::cout << "  cuts: " << after.cutForLoad - before.cutForLoad << " for load, "
                  << after.cutForMemory - before.cutForMemory << " for memory, " << after.queueBytes - before.queueBytes
                  << " past a link's queued bytes, " << after.queueHard - before.queueHard
                  << " past a link's hard limit; the service's link lost " << after.serviceLink - before.serviceLink
                  << " times; " << after.renewed - before.renewed << " subscriptions renewed, "
                  << after.keptAfterFailedRenewal - before.keptAfterFailedRenewal
                  << " kept after their renewal failed; " << after.foreign - before.foreign
                  << " requests refused by the service as another session's" << std::endl;
    }
    size_t cuts() const
    {
        return count("cut off for load so far") + count("cut off for memory so far") +
               count("Socket output queue byte limit exceeded to ") + count("Socket hard limit exceeded to ");
    }
    // The crowd's subscriptions at the service once it left: down to the
    // unheld bound at once (within a few seconds), and to none after the
    // expiry when the run sets it. The seconds it took to reach the bound.
    double heldAfter(CSim& sim, const std::string& prefix, const char* what)
    {
        const auto left = steady_clock::now();
        long held = 0;
        const bool bound = waitUntil(
            [&] {
                held = liveSubscriptions(sim, prefix);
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
    // until `over`; `during` runs every 200 ms), and before it leaves
    // `leaving` runs; the figures beside it.
    struct CPhase {
        double gap = 0, gapEnded = 0;
        CGapSplit gaps;
        CNewcomers::CFigures newcomers;
        size_t cut = 0;
        long beforeKb = 0, peakKb = 0;
    };
    template <typename Come, typename Over, typename During, typename Leaving>
    CPhase phase(CLightClient& light, const std::string& newcomers, Come come, Over over, During during,
                 Leaving leaving, std::chrono::seconds time)
    {
        CPhase figures;
        const pid_t gateway = m_gateway->pid();
        const size_t cutBefore = cuts();
        figures.beforeKb = residentKb(gateway);
        CPeakSampler peak(gateway);
        lightStamps(); // what went before is not this phase's
        light.reset();
        {
            CNewcomers arriving(m_port, newcomers);
            std::vector<std::unique_ptr<CCli>> crowd = come();
            const auto until = steady_clock::now() + time;
            while (steady_clock::now() < until && alive(gateway) && !over()) {
                std::this_thread::sleep_for(milliseconds(200));
                during();
            }
            figures.gap = light.longestGap();
            figures.gapEnded = light.longestGapEnded();
            const int64_t measured = nowNs();
            const auto came = light.came();
            figures.gaps = splitGaps(light.resetNs(), measured, came, lightStamps());
            // Those on their way are served, or give up, beside the crowd.
            figures.newcomers = arriving.finish();
            leaving();
            for (auto& client : crowd)
                client->process->kill();
        }
        figures.cut = cuts() - cutBefore;
        figures.peakKb = peak.peakKb();
        return figures;
    }
    template <typename Come, typename Over>
    CPhase phase(CLightClient& light, const std::string& newcomers, Come come, Over over, std::chrono::seconds time)
    {
        return phase(
            light, newcomers, come, over, [] {}, [] {}, time);
    }
    void report(const std::string& what, const CPhase& f)
    {
        const CNewcomers::CFigures& n = f.newcomers;
        std::cout << "  " << what << ": light client's longest gap " << std::fixed << std::setprecision(2) << f.gap
                  << " s (ended " << f.gapEnded << " s in; the service's own longest " << f.gaps.service
                  << " s, the most the gateway added to one " << f.gaps.gateway << " s); newcomers' login median "
                  << median(n.logins) << " s, slowest " << n.slowestLogin() << " s (" << n.logins.size()
                  << " answered, " << n.unanswered << " not); first snapshot median " << median(n.snapshots)
                  << " s, slowest " << (n.snapshots.empty() ? 0 : n.snapshots.back()) << " s (" << n.noSnapshot
                  << " without one in 10 s); peak " << f.peakKb / 1024 << " MB resident; " << f.cut << " cut off"
                  << std::endl;
        // A gap the service made is not the gateway's.
        EXPECT_LT(f.gaps.gateway, GAP_BOUND) << what;
        promise(CHECK_NEWCOMER_LOGIN, n.unanswered == 0 && n.slowestLogin() < LOGIN_BOUND,
                what + ": every newcomer's login within 1 s");
        EXPECT_GT(n.logins.size(), 0u) << what;
        EXPECT_LT(f.peakKb, RESIDENT_BOUND_KB) << what;
        const bool snapshots = n.noSnapshot == 0 && !n.snapshots.empty() && n.snapshots.back() < SNAPSHOT_BOUND;
        promise(CHECK_NEWCOMER_SNAPSHOT, snapshots, what + ": every newcomer's first snapshot within 1 s");
    }
    // A promise kept is said as such; one broken fails the soak once it is checked.
    static void promise(bool checked, bool kept, const std::string& what)
    {
        std::cout << "  "
                  << (kept      ? "kept"
                      : checked ? "BROKEN"
                                : "not kept yet (not checked)")
                  << ": " << what << std::endl;
        if (checked) {
            EXPECT_TRUE(kept) << what;
        }
    }
    // Each desk client's quotes a second, cuts and share of newest values
    // (against the service's, taken while it stopped), and the promises of
    // the crowd as a whole. The rates compared are those from each client's
    // streams' set-up to the crowd's end: the service sends an address's
    // quotes only from its subscription on, so a client set up later is sent
    // fewer whatever the gateway does; the set-up times are shown beside.
    void reportDesks(const std::vector<CDeskClient>& desks, const std::map<std::string, int32_t>& service,
                     bool lightNewest, steady_clock::time_point started, steady_clock::time_point ended)
    {
        const double seconds = duration<double>(ended - started).count();
        double slowest = 1e18, fastest = 0, lastSetUp = 0;
        size_t notSetUp = 0;
        size_t cut = 0, newestAll = 0, addressesAll = 0;
        for (const CDeskClient& desk : desks) {
            const CDeskFrames frames = framesOf(desk);
            // An address the service no longer streams has no newest value to hold.
            const size_t addresses = HEAVY_ADDRESSES;
            size_t newest = 0, unserved = 0;
            for (int i = 0; i < HEAVY_ADDRESSES; ++i) {
                const auto sent = service.find(desk.prefix + std::to_string(i) + ".EQ.ASX");
                const auto held = sent == service.end() ? frames.last.end() : frames.last.find(sent->first);
                unserved += sent == service.end();
                newest += held != frames.last.end() && held->second == sent->second;
            }
            const double rate = double(frames.quotes) / seconds;
            const double setUp = desk.setUp ? duration<double>(desk.setUpAt - started).count() : seconds;
            const double streamed = seconds - setUp;
            const double steady =
                desk.setUp && streamed > 0 ? double(frames.quotes - desk.quotesAtSetUp) / streamed : 0;
            notSetUp += !desk.setUp;
            lastSetUp = std::max(lastSetUp, setUp);
            slowest = std::min(slowest, steady);
            fastest = std::max(fastest, steady);
            cut += desk.cuts > 0;
            newestAll += newest;
            addressesAll += addresses;
            std::cout << "    client " << desk.prefix << ": " << std::setprecision(0) << rate << " quotes a second, "
                      << steady << " from its set-up at " << std::setprecision(1) << setUp << " s, " << desk.cuts
                      << " cuts, " << frames.refused << " requests refused, "
                      << 100.0 * double(newest) / double(addresses) << " % of " << addresses << " addresses newest ("
                      << unserved << " not streamed by the service)" << std::endl;
        }
        std::cout << std::setprecision(2);
        promise(CHECK_NO_READER_CUT, cut == 0,
                "no crowd client, all of which read, is cut (" + std::to_string(cut) + " of " +
                    std::to_string(desks.size()) + " were)");
        std::ostringstream spread;
        spread << std::fixed << std::setprecision(0) << "the crowd's rates from their set-up within " << RATE_SPREAD
               << "x (" << slowest << " to " << fastest << " quotes a second; the last set up at "
               << std::setprecision(1) << lastSetUp << " s, " << notSetUp << " not)";
        promise(CHECK_EVEN_RATES, notSetUp == 0 && fastest <= RATE_SPREAD * slowest, spread.str());
        promise(CHECK_NEWEST, newestAll == addressesAll && addressesAll > 0 && lightNewest,
                "every client's last value is the service's a second after it stopped (" + std::to_string(newestAll) +
                    " of the crowd's " + std::to_string(addressesAll) + ", the light client's " +
                    (lightNewest ? "too" : "not") + ")");
    }

    // The service's send times of the light client's address since the last ask.
    std::map<uint32_t, int64_t> lightStamps()
    {
        std::map<uint32_t, int64_t> stamps;
        std::istringstream in(m_sim->command("stamps " + LIGHT_ADDRESS));
        std::string word;
        in >> word >> word >> word; // ok stamps N
        while (in >> word) {
            const size_t eq = word.find('=');
            stamps[uint32_t(std::stoul(word.substr(0, eq)))] = std::stoll(word.substr(eq + 1));
        }
        return stamps;
    }

    int m_expirySeconds = 0;
    cpu_set_t m_allCores{};
    CSim* m_sim = nullptr;
};

TEST_F(OverloadSoak, PastTheCeilingTheGatewayStaysUpAndTheLightAndTheNewcomersAreServed)
{
    CSim& sim = startSim({"--rate", "20"});
    m_sim = &sim;
    writeAddressList({sim.port});
    startGateway();
    const pid_t gateway = m_gateway->pid();
    CLightClient light(m_port);
    ASSERT_TRUE(waitUntil([&] { return light.quotes() > 0; })) << log();
    const CBusyLoad desk(deskLoad());
    std::cout << "beside the crowd: " << desk.loops() << " busy loops on the same cores" << std::endl;
    CUsage level;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::cout << "round " << round << ":" << std::endl;
        const CRoundCounts countsBefore = roundCounts(sim);
        const std::string heavy = "H" + std::to_string(round) + "_";
        std::vector<CDeskClient> desks;
        std::map<std::string, int32_t> service;
        bool lightNewest = false;
        steady_clock::time_point crowdStart, crowdEnd;
        const CPhase crowd = phase(
            light, "C" + std::to_string(round) + "_",
            [&] {
                crowdStart = steady_clock::now();
                desks.resize(HEAVY);
                for (int c = 0; c < HEAVY; ++c) {
                    desks[size_t(c)].prefix = heavy + std::to_string(c) + "_";
                    desks[size_t(c)].runs.push_back(crowdClient(desks[size_t(c)].prefix, HEAVY_ADDRESSES));
                }
                return std::vector<std::unique_ptr<CCli>>{};
            },
            [] { return false; },
            [&] {
                loginAgainWhenCut(desks);
                for (CDeskClient& desk : desks)
                    followSetUp(desk, HEAVY_ADDRESSES);
            },
            [&] {
                crowdEnd = steady_clock::now();
                // The service stops sending; a second later each client
                // must hold the service's last value of each address.
                EXPECT_EQ("ok rate 0", sim.command("rate 0"));
                const auto stopped = steady_clock::now();
                while (steady_clock::now() < stopped + NEWEST_AFTER) {
                    std::this_thread::sleep_for(milliseconds(100));
                    loginAgainWhenCut(desks);
                }
                // What each holds at that second: none reads on.
                for (auto& desk : desks)
                    ::kill(desk.runs.back()->process->pid(), SIGSTOP);
                const int32_t lightHeld = light.price();
                service = serviceValues(sim, heavy);
                const auto lightSent = serviceValues(sim, LIGHT_ADDRESS);
                lightNewest = lightSent.count(LIGHT_ADDRESS) && lightSent.at(LIGHT_ADDRESS) == lightHeld;
                for (auto& desk : desks)
                    desk.runs.back()->process->kill();
                EXPECT_EQ("ok rate 20", sim.command("rate 20"));
            },
            CROWD_TIME);
        const auto left = steady_clock::now();
        ASSERT_TRUE(alive(gateway)) << "the gateway ended in the crowd\n" << log();
        report("20 x 1,000 at 20 a second", crowd);
        reportDesks(desks, service, lightNewest, crowdStart, crowdEnd);
        std::this_thread::sleep_until(left + seconds(1));
        const long heldAt1 = liveSubscriptions(sim, heavy);
        heldAfter(sim, heavy, "the crowd");
        std::this_thread::sleep_until(left + seconds(35));
        const long heldAt35 = liveSubscriptions(sim, heavy);
        std::this_thread::sleep_until(left + MEMORY_AFTER);
        const long afterKb = residentKb(gateway);
        std::cout << "  the crowd's subscriptions at the service: " << heldAt1 << " at +1 s, " << heldAt35
                  << " at +35 s, " << liveSubscriptions(sim, heavy) << " at +60 s" << std::endl;
        std::ostringstream memory;
        memory << "the gateway's memory a minute after the crowd within " << MEMORY_FACTOR << "x of before it ("
               << crowd.beforeKb / 1024 << " MB before, " << crowd.peakKb / 1024 << " MB at the peak, "
               << afterKb / 1024 << " MB after)";
        promise(CHECK_MEMORY_BACK, double(afterKb) <= MEMORY_FACTOR * double(crowd.beforeKb), memory.str());

        const std::string silent = "N" + std::to_string(round) + "_";
        const size_t cutBefore = cuts();
        const CPhase stopped = phase(
            light, "D" + std::to_string(round) + "_",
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
        const auto handles = [&] {
            return now.descriptors <= level.descriptors + std::max<size_t>(1, level.descriptors / 10) &&
                   now.threads <= level.threads + 1;
        };
        const auto resident = [&] {
            return now.residentKb <= level.residentKb + std::max(16384L, level.residentKb / 10);
        };
        waitUntil(
            [&] {
                now = usageOf(gateway);
                return handles() && resident();
            },
            seconds(60), milliseconds(500));
        std::cout << "  after: " << describe(now) << " (level " << describe(level) << ")" << std::endl;
        reportRound(countsBefore, roundCounts(sim));
        EXPECT_TRUE(handles()) << describe(now) << " against " << describe(level);
        promise(CHECK_MEMORY_BACK, resident(), "the gateway's memory back to its level after the round");
    }
    EXPECT_EQ(0u, count("Excessive exception rate")) << log();
    EXPECT_EQ(0u, count("events dropped:")) << "the broker queue dropped quotes at random";
    EXPECT_EQ(0u, count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(sim.port)));
    if (m_expirySeconds > 0) {
        long held = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                held = liveSubscriptions(sim, "H") + liveSubscriptions(sim, "N");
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
