// Faults end to end, one table: the service goes silent, sends garbage or a
// frame with a bad checksum, drops its links, dies and comes back on its
// port, or closes one session; the gateway is stopped and resumed; its data
// and log folders fill up. Each case runs the real WyvClient between a real
// wyvsim and real wyvcli clients and checks what a connected client sees,
// that service resumes (that client's quotes flow again, a new client logs
// in and gets live quotes) and that nothing the gateway saved is lost: the
// address list and the disk cache files are as they were, and the log still
// holds every line it held before.
#include "E2eFixture.h"

#include "platform/registry/Registry.h"

#include <sys/resource.h>

#include <csignal>
#include <map>

using namespace wyv::test;

namespace {

const std::string QUOTE = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
const std::string BEAT = "Message: HeartBeatUpd:0x11d Address: WYVCLI.HB.CLI";
// The close of the service link and the end of the sessions it carried.
const std::string LINK_CLOSED = "Message: ConnectionClosed:0x7d Address: CLOSED.NET.ADM";
const std::string SESSION_CLOSED = "Message: UserAccUpd:0x2d Address: S";

// The event number a quote carries (the service counts its events per address).
uint64_t tradesOf(const std::string& line)
{
    const std::string key = "NumberOfTrades: ";
    const auto at = line.find(key);
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + key.size()));
}

class FaultTable;

struct FaultCase {
    const char* name;
    void (*inject)(FaultTable&);
    // The service link is lost: a connected client sees it close and its
    // session end, and the next login opens the link again. Otherwise the
    // client sees neither and the link and its session stay.
    bool linkLost;
    // A line the gateway logs for the fault; empty: none.
    const char* logged;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// The frames a disk cache file holds, 0 unless it is frames from end to end.
size_t wholeFrames(const std::string& bytes)
{
    size_t at = 0, frames = 0;
    while (at + 5 <= bytes.size() && uint8_t(bytes[at]) == 0x99) {
        const size_t length = uint8_t(bytes[at + 2]) | size_t(uint8_t(bytes[at + 3])) << 8;
        if (length < 5)
            return 0;
        at += length;
        ++frames;
    }
    return at == bytes.size() ? frames : 0;
}

// What the gateway saved: the data folder's files and its log.
struct CSaved {
    std::map<std::string, std::string> data;
    std::string log;
};

class FaultTable : public E2eFixture, public ::testing::WithParamInterface<FaultCase> {
public:
    void SetUp() override
    {
        E2eFixture::SetUp();
        // Inherited through exec: a write past the file size limit fails
        // with EFBIG instead of ending the gateway.
        std::signal(SIGXFSZ, SIG_IGN);
        // Statuses search again within a second, not 15; the heartbeat
        // reports each second and counts the feed lost after one without a
        // beat (the service beats three times a second).
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_STATUS_RETRY", "1"));
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_HEARTBEAT_PERIOD", "1"));
        // The connection area's lines too: the resynchronisations and the
        // dropped frames.
        wyv::platform::CRegistryKey key;
        ASSERT_EQ(wyv::platform::RegistryStatus::Ok,
                  wyv::platform::CRegistryKey::create(wyv::platform::RegistryHive::CurrentUser,
                                                      "SOFTWARE\\TESSARON\\WENDRIX", key));
        ASSERT_EQ(wyv::platform::RegistryStatus::Ok,
                  key.write("LogAreaMask", wyv::platform::RegistryValue::dword(0xdfffffff)));
    }
    void TearDown() override
    {
        if (m_gateway && m_gateway->pid() > 0)
            ::kill(m_gateway->pid(), SIGCONT);
        if (m_keeper >= 0)
            ::close(m_keeper);
        E2eFixture::TearDown();
        std::signal(SIGXFSZ, SIG_DFL);
    }

    // The service, the gateway, what it saves (the address list the service
    // pushes with an account answer, a symbol list in the disk cache) and a
    // watcher: a client subscribed to quotes, the heartbeat and the link
    // events.
    void start()
    {
        startService();
        writeAddressList({sim->port});
        startGateway(true);
        // A bare connection keeps the gateway running whoever leaves.
        m_keeper = connectedLoopbackSocket(m_port);
        ASSERT_GE(m_keeper, 0);

        auto saver = startCli({"--quiet", "--subscribe", "SymbolQryReq:ALLSYMB.EQSM.ASX"});
        ASSERT_TRUE(waitUntil([&] {
            return std::filesystem::exists(cacheFile()) &&
                   readFile(addressListPath()).find("standalone") != std::string::npos;
        })) << log();
        saver->process->stop();
        saver->finish(2000);

        watcher = startCli({"--subscribe", "ConnectionClosedReq:CLOSED.NET.ADM", "--subscribe",
                            "HeartBeatQryReq:WYVCLI.HB.CLI", "--subscribe", "BHP.EQ.ASX"});
        ASSERT_TRUE(watcher->readUntil("login: ok session ")) << watcher->all() << log();
        m_session = watcher->lines.back().substr(18, watcher->lines.back().find(' ', 18) - 18);
        ASSERT_TRUE(watcher->readUntil(QUOTE)) << watcher->all() << log();
    }

    // Quotes at 20 a second, a symbol list larger than the log grows to in a
    // case, beats three times a second.
    void startService(std::vector<std::string> options = {})
    {
        options.insert(options.end(), {"--rate", "20", "--symbols", "20000", "--rows", "300"});
        sim = &startSim(options);
        EXPECT_EQ("ok hb period 300", sim->command("hb period 300"));
    }

    CSaved saved() const
    {
        CSaved s;
        for (const auto& entry : std::filesystem::directory_iterator(m_root + "/wdata"))
            s.data[entry.path().filename()] = readFile(entry.path());
        s.log = log();
        return s;
    }
    size_t fileCount() const
    {
        const std::filesystem::directory_iterator files(m_root + "/wdata");
        return size_t(std::distance(begin(files), end(files)));
    }
    std::string cacheFile() const { return m_root + "/wdata/SymbolEQSM_ASX"; }

    // Reads the watcher's output until a line starts with prefix and holds
    // text.
    bool watch(const std::string& prefix, const std::string& text, int ms = 30000)
    {
        return watchUntil([&] { return has(watcher->lines.back(), prefix, text); }, ms);
    }
    // Reads the watcher's output, a line at a time, until done().
    template <typename Done>
    bool watchUntil(Done done, int ms = 30000)
    {
        const auto end = steady_clock::now() + milliseconds(ms);
        std::string line;
        while (steady_clock::now() < end) {
            const int left = int(duration_cast<milliseconds>(end - steady_clock::now()).count());
            if (!watcher->process->readLine(line, std::max(left, 1)))
                return false;
            watcher->lines.push_back(line);
            if (done())
                return true;
        }
        return false;
    }
    static bool has(const std::string& line, const std::string& prefix, const std::string& text)
    {
        return line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos;
    }
    // The watcher's lines from line `from` on that start with prefix and hold text.
    size_t seen(const std::string& prefix, const std::string& text, size_t from) const
    {
        size_t n = 0;
        for (size_t i = from; i < watcher->lines.size(); ++i)
            n += has(watcher->lines[i], prefix, text);
        return n;
    }
    void signalGateway(int signal) { ASSERT_EQ(0, ::kill(m_gateway->pid(), signal)); }
    void limitGatewayFiles(rlim_t bytes)
    {
        rlimit limit{};
        ASSERT_EQ(0, ::prlimit(m_gateway->pid(), RLIMIT_FSIZE, nullptr, &limit));
        limit.rlim_cur = std::min(bytes, limit.rlim_max);
        ASSERT_EQ(0, ::prlimit(m_gateway->pid(), RLIMIT_FSIZE, &limit, nullptr));
    }

    // ---- the faults ----

    static void garbage(FaultTable& t) { EXPECT_EQ("ok garbage 1", t.sim->command("garbage 4000")); }
    static void badChecksum(FaultTable& t) { EXPECT_EQ("ok badsum 1", t.sim->command("badsum")); }
    static void dropLinks(FaultTable& t) { EXPECT_EQ("ok close 1", t.sim->command("close")); }

    // Keep-alives stop too. Within the idle time-out the link stays; the
    // heartbeat, which hears nothing, reports the feed unhealthy until the
    // service speaks again.
    static void silence(FaultTable& t)
    {
        EXPECT_EQ("ok silence on", t.sim->command("silence on"));
        const auto end = steady_clock::now() + seconds(60);
        EXPECT_TRUE(t.watch(BEAT, "HealthIndicator: 0", 40000)) << t.watcher->all() << t.log();
        std::this_thread::sleep_until(end);
        EXPECT_EQ("ok silence off", t.sim->command("silence off"));
        EXPECT_TRUE(t.watch(BEAT, "HealthIndicator: 1")) << t.watcher->all() << t.log();
    }

    // The service dies at once and comes back on its port.
    static void killAndRestart(FaultTable& t)
    {
        const int port = t.sim->port;
        t.sim->process->kill();
        ASSERT_TRUE(t.waitUntilLogged("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(port))) << t.log();
        t.startService({"--port", std::to_string(port)});
        ASSERT_EQ(port, t.sim->port);
    }

    // The service closes one client's session: that client gets the update
    // and is cut off; the others go on.
    static void kick(FaultTable& t)
    {
        auto victim = t.startCli({"--subscribe", "BHP.EQ.ASX"});
        ASSERT_TRUE(victim->readUntil("login: ok session ")) << victim->all() << t.log();
        const std::string session = victim->lines.back().substr(18, victim->lines.back().find(' ', 18) - 18);
        ASSERT_TRUE(victim->readUntil(QUOTE)) << victim->all() << t.log();
        EXPECT_EQ("ok kick " + session, t.sim->command("kick " + session));
        ASSERT_TRUE(victim->readUntil("Message: UserAccUpd:0x2d Address: S" + session + ".AUTH.USR"))
            << victim->all() << t.log();
        EXPECT_NE(std::string::npos, victim->lines.back().find("SessionClosed: 1")) << victim->lines.back();
        EXPECT_NE(std::string::npos, victim->lines.back().find("SessionClosedErrCode: 67108866")) // 0x4000002
            << victim->lines.back();
        EXPECT_EQ(1, victim->finish()) << victim->all();
        EXPECT_EQ(1u, victim->countStarting("link closed")) << victim->all();
        // Built across the call that removes the session, which logs too.
        const uint64_t id = std::stoull(session);
        char hex[40];
        if (id >> 32)
            std::snprintf(hex, sizeof hex, "0x%x%08x", unsigned(id >> 32), unsigned(id));
        else
            std::snprintf(hex, sizeof hex, "%08x", unsigned(id));
        EXPECT_TRUE(t.waitUntilLogged(std::string("] ERROR: Session ") + hex + " closed, removing\r\n")) << t.log();
    }

    // Stopped, the gateway reads nothing; the service's quotes wait in the
    // sockets and the gateway catches up once it runs again.
    static void stopGateway(FaultTable& t)
    {
        t.signalGateway(SIGSTOP);
        std::this_thread::sleep_for(seconds(30));
        t.signalGateway(SIGCONT);
    }

    // The data folder has no room for the symbol list: files may grow to
    // half its size, the log still has room. The market back online reloads
    // the list; its re-save fails, is logged and keeps the saved file, and
    // the gateway goes on serving.
    static void dataFolderFull(FaultTable& t)
    {
        const size_t room = readFile(t.cacheFile()).size() / 2;
        ASSERT_LT(t.log().size() + size_t{64} * 1024, room) << "the symbol list must be larger than the log's room";
        t.limitGatewayFiles(room);
        auto status = t.startCli({"--subscribe", "MarketOnlineStatusQryReq:WYVCLI.MKTST.ASX"});
        for (const char* state : {"OFFLINE", "ONLINE"}) {
            for (const char* feed : {"HUB", "FEED"})
                t.sim->command(std::string("mktst ") + feed + ".MKTST.ASX " + state);
            // The state's byte as wyvcli prints it: 1 OFFLINE, 2 ONLINE.
            const std::string want = std::string("MarketOnline: \\x0") + (state[1] == 'N' ? '2' : '1') + ";";
            bool reached = false;
            while (!reached && status->readUntil("Message: MarketOnlineStatus"))
                reached = status->lines.back().find(want) != std::string::npos;
            ASSERT_TRUE(reached) << state << "\n" << status->all() << t.log();
        }
        ASSERT_TRUE(t.waitUntilLogged("Disk Writer: Failed to send data to: SymbolEQSM_ASX")) << t.log();
        t.limitGatewayFiles(RLIM_INFINITY);
    }

    // No file of the gateway can grow. It goes on serving; a login's account
    // answer re-saves the address list, which fails and keeps the saved
    // file; the log loses lines, says so on standard error and, once there
    // is room again, in the log.
    static void everythingFull(FaultTable& t)
    {
        t.limitGatewayFiles(0);
        t.resumes();
        EXPECT_NE(std::string::npos, t.m_gateway->errors().find("cannot be written (File too large)"))
            << t.m_gateway->errors();
        t.limitGatewayFiles(RLIM_INFINITY);
    }

    // ---- recovery ----

    // A new client logs in and gets live quotes; the watcher gets them too,
    // from the same event on.
    void resumes()
    {
        auto newcomer = startCli({"--subscribe", "BHP.EQ.ASX"});
        ASSERT_TRUE(newcomer->readUntil("login: ")) << newcomer->all() << log();
        ASSERT_EQ("login: ok session ", newcomer->lines.back().substr(0, 18)) << newcomer->all() << log();
        ASSERT_TRUE(newcomer->readUntil("Message: UserAccQryResp:0x6f ")) << newcomer->all() << log();
        EXPECT_NE(std::string::npos, newcomer->lines.back().find("ResultCode: SUCCESS")) << newcomer->lines.back();
        ASSERT_TRUE(newcomer->readUntil(QUOTE)) << newcomer->all() << log();
        const uint64_t live = tradesOf(newcomer->lines.back());
        const auto end = steady_clock::now() + seconds(30);
        bool caughtUp = false;
        while (!caughtUp && steady_clock::now() < end && watcher->readUntil(QUOTE))
            caughtUp = watcher->lines.size() > m_recoveredFrom && tradesOf(watcher->lines.back()) >= live;
        EXPECT_TRUE(caughtUp) << "live from event " << live << "\n" << watcher->all() << log();
        newcomer->process->stop();
        newcomer->finish(2000);
    }
    bool waitUntilLogged(const std::string& text)
    {
        return waitUntil([&] { return count(text) > 0; });
    }

    CSim* sim = nullptr;
    std::unique_ptr<CCli> watcher;
    // The watcher's lines before this one came before the fault's effect.
    size_t m_recoveredFrom = 0;
    std::string m_session; // the watcher's
    int m_keeper = -1;
};

const FaultCase kCases[] = {
    {"Garbage", &FaultTable::garbage, false, "Resynching data stream"},
    {"BadChecksum", &FaultTable::badChecksum, false, "Invalid checksum, discarding message"},
    {"Silence60s", &FaultTable::silence, false, ""},
    {"Close", &FaultTable::dropLinks, true, "Broker Proxy lost connection to 127.0.0.1:"},
    {"KilledAndRestarted", &FaultTable::killAndRestart, true, "Broker Proxy lost connection to 127.0.0.1:"},
    {"Kick", &FaultTable::kick, false, "Session closed while sending UserAccQryReq: "},
    {"Stopped30s", &FaultTable::stopGateway, false, ""},
    {"DataFolderFull", &FaultTable::dataFolderFull, false, "failed symbol to write to disk cache. Ignored."},
    {"DataAndLogFoldersFull", &FaultTable::everythingFull, false, " lines lost **"},
};

TEST_P(FaultTable, ClientsSeeTheFaultServiceResumesNothingSavedIsLost)
{
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    const CSaved before = saved();
    const size_t linesBefore = watcher->lines.size();
    ASSERT_NO_FATAL_FAILURE(c.inject(*this));

    // The service link's close and the end of the watcher's session, in
    // whichever order they come. The watcher logs in again at once, which
    // may bring the link back before the heartbeat misses a beat.
    const std::string session = SESSION_CLOSED + m_session + ".AUTH.USR";
    const std::string outgoing = "IsIncoming: 0; RemoteHost: wyvsim; RemotePort: " + std::to_string(sim->port);
    if (c.linkLost) {
        EXPECT_TRUE(watchUntil([&] {
            return seen(LINK_CLOSED, outgoing, linesBefore) &&
                   seen(session, "SessionClosed: 1; SessionClosedErrCode: 13131313", linesBefore);
        })) << watcher->all()
            << log();
        // With no other client logging in, the watcher logs in again itself,
        // which brings the link back, and gets its quotes again.
        size_t relogin = 0;
        const auto loggedInAgain = [&] {
            for (size_t i = linesBefore; i < watcher->lines.size() && !relogin; ++i)
                relogin = has(watcher->lines[i], "login: ok session ", "") ? i : 0;
            return relogin != 0 && seen(QUOTE, "", relogin) > 0;
        };
        EXPECT_TRUE(loggedInAgain() || watchUntil(loggedInAgain)) << watcher->all() << log();
        EXPECT_EQ(std::string::npos, watcher->lines[relogin].find("session " + m_session + " "))
            << watcher->lines[relogin];
        EXPECT_EQ(1u, seen("session closed: " + m_session, "logging in again", linesBefore)) << watcher->all();
        m_recoveredFrom = watcher->lines.size();
    }
    ASSERT_NO_FATAL_FAILURE(resumes());
    // Nothing of a session that ended with its link went out again.
    EXPECT_EQ(0u, sim->linesStarting("ForeignSession\t")) << readFile(sim->requestLog);
    if (*c.logged) {
        EXPECT_TRUE(waitUntilLogged(c.logged)) << log();
    }
    // The link the first login opened, and a second one only after a loss
    // (a dial may fail first, while the service is not yet back).
    EXPECT_EQ(c.linkLost ? 2u : 1u, count("Logged in to server: ")) << log();
    if (!c.linkLost) {
        EXPECT_EQ(0u, count("No data received from ")) << log();
        EXPECT_EQ(0u, seen(LINK_CLOSED, "IsIncoming: 0", linesBefore) + seen(session, "", linesBefore))
            << watcher->all();
    }

    // Each file as it was; a symbol list the gateway loaded again may have
    // been saved again, whole: as many frames, end to end. A save under way
    // ends first (its temporary file goes).
    // A save may start again after the count settles: read until a whole
    // reading holds no file of a save under way.
    CSaved after;
    EXPECT_TRUE(waitUntil([&] {
        if (fileCount() != before.data.size())
            return false;
        after = saved();
        return after.data.size() == before.data.size();
    })) << fileCount();
    for (const auto& [name, bytes] : before.data) {
        const auto now = after.data.find(name);
        ASSERT_NE(after.data.end(), now) << name << " is gone";
        if (now->second != bytes) {
            EXPECT_NE(0u, wholeFrames(bytes)) << name << " changed";
            EXPECT_EQ(wholeFrames(bytes), wholeFrames(now->second)) << name;
        }
    }
    EXPECT_EQ(before.data.size(), after.data.size());
    EXPECT_EQ(0, after.log.compare(0, before.log.size(), before.log)) << "the log lost what it held:\n" << after.log;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The service dies and comes back, and gives the client that stays the
// session number it had: the account subscription of the session that ended
// with the link has gone with it, so the new session's account is asked for
// once, not renewed beside it.
class SessionNumberReused : public E2eFixture {};

TEST_F(SessionNumberReused, TheAccountOfTheNewSessionIsAskedForOnce)
{
    CSim* sim = &startSim({"--rate", "5"});
    writeAddressList({sim->port});
    startGateway();
    auto client = startCli({"--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(client->readUntil("login: ok session 1001 ")) << client->all() << log();
    ASSERT_TRUE(client->readUntil(QUOTE)) << client->all() << log();
    const int port = sim->port;
    sim->process->kill();
    ASSERT_TRUE(waitUntil([&] { return count("Broker Proxy lost connection to 127.0.0.1:" + std::to_string(port)); }))
        << log();
    sim = &startSim({"--rate", "5", "--port", std::to_string(port)});
    ASSERT_TRUE(client->readUntil("login: ok session 1001 ")) << client->all() << log();
    ASSERT_TRUE(client->readUntil(QUOTE)) << client->all() << log();
    EXPECT_EQ(1u, sim->requests("UserAccQryReq\tS1001.AUTH.USR")) << readFile(sim->requestLog);
    EXPECT_EQ(0u, count("Subscription exists, removing: S1001.AUTH.USR")) << log();
    EXPECT_EQ(0u, count("Subscription renewed: S1001.AUTH.USR")) << log();
    EXPECT_EQ(1u, count("Immediate Cache expiry for S1001.AUTH.USR")) << log();
}

} // namespace
