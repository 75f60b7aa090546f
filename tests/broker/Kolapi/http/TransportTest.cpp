// The HTTP transport against the simulated front end behind nginx with TLS:
// queues, priorities and hold-back, retries, time-outs, drops, certificate
// and host-name checks, cookies and kept-alive connections.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "broker/Kolapi/http/ClientCommunicator.h"
#include "broker/Kolapi/http/HttpAdapter.h"
#include "broker/Kolapi/http/HttpWorker.h"
#include "broker/Kolapi/rif/RifRequests.h"
#include "tests/broker/Kolapi/TransportTestSupport.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/broker/Kolapi/support/KolSimSuite.h"
#include "platform/spawn/Spawn.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/SquidProxy.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;
using namespace kolapi::test;

namespace fs = std::filesystem;

namespace {

constexpr winmsg::UINT M = TCompletionSink::Message;

class TransportTest : public kolapi::test::TKolSimSuite<TransportTest> {
public:
    static constexpr const char* kSimFolder = "kolsim-transport";
    static TKolSimOptions SimOptions()
    {
        TKolSimOptions o;
        o.KeepAliveSeconds = 2;
        return o;
    }

protected:
    void SetUp() override { Sim->Script("reset"); }
    void TearDown() override { Comm.reset(); }

    // A started pool posting to url, through the proxy at proxyPort when set.
    TClientCommunicator& Start(const std::string& url, const std::string& ca = "", long readTimeoutMs = 10000,
                               int proxyPort = 0, const std::string& proxyUser = "",
                               const std::string& proxyPassword = "")
    {
        Comm = std::make_unique<TClientCommunicator>();
        THttpTransportSettings s;
        s.CaFile = ca.empty() ? Sim->CaFile() : ca;
        s.ReadTimeoutMs = readTimeoutMs;
        Comm->SetTransportSettings(s);
        Comm->SetUrl(url);
        if (proxyPort)
            Comm->SetProxy("127.0.0.1", std::to_string(proxyPort), proxyUser, proxyPassword);
        Comm->StartThreads();
        // Call ids start again at 1 with every communicator.
        Sink.Reset();
        return *Comm;
    }
    int CallsOf(std::int32_t methodId)
    {
        int n = 0;
        for (auto& l : Sim->Requests())
            if (l.rfind(std::to_string(methodId) + "|", 0) == 0)
                ++n;
        return n;
    }
    std::int32_t ServerTime() { return Comm->Call<TRifObtainServerTimeRequest>(Sink.Window(), M); }

    std::unique_ptr<TClientCommunicator> Comm;
    TCompletionSink Sink;
};

TEST(UniqueName, TwentySixCharactersOfTheAlphabetAndNeverTheSame)
{
    const std::string a = GenerateUniqueName(), b = GenerateUniqueName();
    ASSERT_EQ(a.size(), 26u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdefghijklmnopqrstuv"), std::string::npos);
    // The 13th character of each half has only 4 bits left.
    EXPECT_LT(a[12], 'g');
    EXPECT_LT(a[25], 'g');
    EXPECT_NE(a, b);
}

TEST(CommunicatorPool, QueueIdsAndRoutes)
{
    EXPECT_EQ(CommunicatorQueueIds(0), (std::vector<std::int32_t>{1, 1, 1, 2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(CommunicatorQueueIds(2), (std::vector<std::int32_t>{1, 1, 1, 2, 2, 2, 0, 0, 0, 1, 1}));
    struct Row {
        std::int32_t Id, Queue, Priority;
    } rows[] = {{RifMethod_IssueOrder3_Order7.Id, 2, 1},
                {RifMethod_CancelOrder2.Id, 2, 1},
                {RifMethod_ObtainServerTime.Id, 1, 1},
                {RifMethod_Login4.Id, 1, 0},
                {RifMethod_ListOrders3.Id, 1, 0}};
    for (const Row& r : rows) {
        const TMethodRoute route = CommunicatorRoute(r.Id);
        EXPECT_EQ(route.QueueId, r.Queue) << r.Id;
        EXPECT_EQ(route.Priority, r.Priority) << r.Id;
    }
}

// Queues without workers: what waits where, in which order.
TEST(AdapterQueues, PriorityOrderQueueChoiceAndHoldBack)
{
    TClientCommunicator comm;
    TCompletionSink sink;
    THttpAdapter& a = *comm.Adapter();
    const std::int32_t list1 = comm.Call<TRifListAllTicketsRequest>(sink.Window(), M, 1);
    const std::int32_t list2 = comm.Call<TRifListAllTicketsRequest>(sink.Window(), M, 2);
    const std::int32_t trade = comm.Call<TRifClosePositionAtMarketRequest>(sink.Window(), M, 1, 2, 3);
    EXPECT_EQ(a.RequestQueue.Ids(), (std::vector<std::int32_t>{trade, list1, list2}));

    // A queue-1 worker never takes the trading call; a queue-2 one takes only it.
    TSyncEvent wake;
    wake.Set();
    TRifMethod* m = a.RequestQueue.ExtractForQueue(1, wake);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Id, list1);
    EXPECT_TRUE(wake.IsSet()); // list2 remains for queue 1
    delete m;
    m = a.RequestQueue.ExtractForQueue(2, wake);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Id, trade);
    EXPECT_FALSE(wake.IsSet()); // nothing left for queue 2
    delete m;
    a.ClearQueues();

    // Three cancels of one RFQ: the 2nd and 3rd are held back; each
    // completion releases only the oldest.
    const std::int32_t c1 = comm.Call<TRifCancelRfqRequest>(sink.Window(), M, 1, 77);
    const std::int32_t c2 = comm.Call<TRifCancelRfqRequest>(sink.Window(), M, 1, 77);
    const std::int32_t c3 = comm.Call<TRifCancelRfqRequest>(sink.Window(), M, 1, 77);
    // Another RFQ is not held back.
    const std::int32_t other = comm.Call<TRifCancelRfqRequest>(sink.Window(), M, 1, 78);
    EXPECT_EQ(a.RequestQueue.Ids(), (std::vector<std::int32_t>{c1, other}));
    EXPECT_EQ(a.HeldBackQueue.Ids(), (std::vector<std::int32_t>{c2, c3}));
    delete a.RequestQueue.ExtractById(other);
    auto finish = [&](std::int32_t id) {
        TRifMethod* done = a.RequestQueue.ExtractById(id);
        ASSERT_TRUE(done);
        a.FinishedQueue.Push(done, 0, 0);
        winmsg::PostMessage(a.Window, WM_HTTP_METHOD_DONE, 0, 0);
        winmsg::PumpMessages();
    };
    finish(c1);
    EXPECT_EQ(a.RequestQueue.Ids(), std::vector<std::int32_t>{c2});
    EXPECT_EQ(a.HeldBackQueue.Ids(), std::vector<std::int32_t>{c3});
    finish(c2);
    EXPECT_EQ(a.RequestQueue.Ids(), std::vector<std::int32_t>{c3});
    EXPECT_TRUE(a.HeldBackQueue.Ids().empty());
    // A completion for a call id no longer there only logs.
    a.ClearQueues();
    winmsg::PostMessage(comm.Window(), WM_HTTP_COMPLETION, static_cast<winmsg::WPARAM>(c1), 6);
    winmsg::PumpMessages();
    EXPECT_EQ(sink.Count(), 0u);
}

TEST(MethodErrorText, Table)
{
    TRifMethod m(1, 0);
    m.State = TRifMethod::stFailed;
    m.SendFailed = 2;
    EXPECT_EQ(GetMethodErrorText(&m), "Connectivity error message: Serialization error. Relogin is highly recommended");
    m.SendFailed = 9;
    EXPECT_EQ(GetMethodErrorText(&m), "Connectivity error message: Error code: 9. Relogin is highly recommended");
    m.State = TRifMethod::stAnswered;
    m.Response->Status = -1;
    m.Response->ErrorObject = std::make_unique<TRifBusinessError>(-7023);
    EXPECT_EQ(GetMethodErrorText(&m), "Server error message: Error code: -7023");
    m.Response->ErrorObject = std::make_unique<TRifBusinessError>(-35);
    EXPECT_EQ(GetMethodErrorText(&m), "Server error message: Sorry, you have insufficient equity");
    m.Response->ErrorObject = std::make_unique<TRifBusinessError>(-7025);
    EXPECT_EQ(GetMethodErrorText(&m), "Server error message: Ticket is already being closed");
    m.Response->ErrorObject = std::make_unique<TRifRuntimeError>();
    EXPECT_EQ(GetMethodErrorText(&m), "Server error message: Runtime error");
    m.Response->Status = 0;
    m.Response->ErrorObject.reset();
    EXPECT_EQ(GetMethodErrorText(&m), "No info");
    EXPECT_EQ(GetMethodErrorText(nullptr), "Unassigned method");
}

TEST_F(TransportTest, CallThroughTlsIsAnsweredOnce)
{
    Start(Sim->HttpsUrl());
    const std::int32_t id = ServerTime();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Sink.WaitFor(id));
    const TCompletion& c = Sink.Of(id);
    EXPECT_EQ(c.State, TRifMethod::stAnswered);
    EXPECT_EQ(c.SendFailed, 0);
    EXPECT_EQ(c.ResultClass, std::string("TRifLong"));
    EXPECT_GT(c.LongResult, 1600000000000LL);
    EXPECT_EQ(c.Count, 1);
}

// With replay on, the workers post to the replay address and port, never to
// the front-end URL (here one that nothing answers).
TEST_F(TransportTest, ReplayRedirectsEveryPostToTheReplayServer)
{
    Comm = std::make_unique<TClientCommunicator>();
    THttpTransportSettings s;
    s.CaFile = Sim->CaFile();
    s.ReadTimeoutMs = 10000;
    // The replay address names a port nobody listens on; the replay port wins.
    const std::string tls = Sim->HttpsUrl("");
    const std::string port = tls.substr(tls.rfind(':') + 1);
    s.ReplayUrl = "https://localhost:1/fe";
    s.ReplayPort = std::stol(port);
    Comm->SetTransportSettings(s);
    Comm->SetUrl("https://localhost:1/unused");
    Comm->StartThreads();
    Sink.Reset();
    const int before = CallsOf(42);
    const std::int32_t id = ServerTime();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Sink.WaitFor(id));
    EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered);
    EXPECT_EQ(Sink.Of(id).SendFailed, 0);
    EXPECT_EQ(Sink.Of(id).Count, 1);
    EXPECT_EQ(CallsOf(42), before + 1);
}

TEST_F(TransportTest, ServerFailuresAreRetriedUpToFiveAttempts)
{
    Start(Sim->HttpsUrl());
    Sim->Script("fail 42 2 http500");
    const std::int32_t ok = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(ok));
    EXPECT_EQ(Sink.Of(ok).State, TRifMethod::stAnswered);
    EXPECT_EQ(CallsOf(42), 3);

    Sim->Script("reset\nfail 42 5 http500");
    const std::int32_t bad = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(bad));
    EXPECT_EQ(Sink.Of(bad).State, TRifMethod::stFailed);
    EXPECT_EQ(Sink.Of(bad).SendFailed, 1);
    EXPECT_EQ(CallsOf(42), 5);
}

TEST_F(TransportTest, AnIssuingCallIsAttemptedOnce)
{
    Start(Sim->HttpsUrl());
    Sim->Script("fail * 5 http500");
    const std::int32_t id = Comm->Call<TRifIssueExecutionReportRequest>(Sink.Window(), M, 1, 2, nullptr);
    ASSERT_TRUE(Sink.WaitFor(id));
    EXPECT_EQ(Sink.Of(id).State, TRifMethod::stFailed);
    EXPECT_EQ(Sink.Of(id).SendFailed, 1);
    EXPECT_EQ(CallsOf(RifMethod_IssueExecutionReport.Id), 1);
}

TEST_F(TransportTest, AStalledServerFailsTheAttemptAfterTheReadTimeOut)
{
    Start(Sim->HttpsUrl(), "", 1000);
    // One stall, then the retry is answered.
    Sim->Script("fail 42 1 delay 4000");
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t id = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(id));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3900));
    EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered);
    EXPECT_EQ(CallsOf(42), 2);
    // An issuing call that stalls gives the send failure.
    Sim->Script("fail 30 1 delay 4000");
    const std::int32_t issuing = Comm->Call<TRifIssueExecutionReportRequest>(Sink.Window(), M, 1, 2, nullptr);
    ASSERT_TRUE(Sink.WaitFor(issuing));
    EXPECT_EQ(Sink.Of(issuing).State, TRifMethod::stFailed);
    EXPECT_EQ(Sink.Of(issuing).SendFailed, 1);
}

// A connection dropped after the request, or in the middle of the answer,
// is retried; the retry's answer alone is read (the half answer before it is
// thrown away), and the call is answered once.
TEST_F(TransportTest, ADroppedConnectionIsRetriedAndAnsweredOnce)
{
    for (const char* kind : {"drop", "cut"})
        for (const std::string& url : {Sim->HttpsUrl(), Sim->DirectUrl()}) {
            SCOPED_TRACE(std::string(kind) + " " + url);
            Start(url);
            Sim->Script(std::string("reset\nfail 42 1 ") + kind);
            const std::int32_t id = ServerTime();
            ASSERT_TRUE(Sink.WaitFor(id));
            Sink.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered) << Sink.Of(id).ErrorText;
            EXPECT_EQ(Sink.Of(id).Count, 1);
            EXPECT_GT(Sink.Of(id).LongResult, 1600000000000LL);
            EXPECT_EQ(CallsOf(42), 2);
        }
}

// On a kept-alive connection, one that closes after taking the request
// costs one attempt: the client must not send the request again on its own
// (for an issuing call that would be a second order), so the peer sees
// exactly the attempts the retry rule allows. (Through nginx the drop
// becomes an error status; here the client meets it.)
TEST_F(TransportTest, AConnectionDroppedAfterTheRequestCostsOneAttempt)
{
    struct Row {
        const char* Name;
        const char* Script;
        bool Issuing;
        int Calls;
        std::int32_t State;
    } rows[] = {
        {"every attempt dropped", "fail 42 5 drop", false, 5, TRifMethod::stFailed},
        {"first attempt dropped", "fail 42 1 drop", false, 2, TRifMethod::stAnswered},
        {"issuing call dropped", "fail 30 1 drop", true, 1, TRifMethod::stFailed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Sim->Script("reset");
        Comm = std::make_unique<TClientCommunicator>();
        THttpTransportSettings s;
        s.ReadTimeoutMs = 10000;
        Comm->SetTransportSettings(s);
        Comm->SetUrl(Sim->DirectUrl());
        // One worker: the call goes out on the connection the first call left open.
        ASSERT_TRUE(Comm->Adapter()->StartThreads(1, {0}));
        Sink.Reset();
        const std::int32_t warm = ServerTime();
        ASSERT_TRUE(Sink.WaitFor(warm));
        Sim->Script(std::string("reset\n") + r.Script);
        const std::int32_t id =
            r.Issuing ? Comm->Call<TRifIssueExecutionReportRequest>(Sink.Window(), M, 1, 2, nullptr) : ServerTime();
        ASSERT_TRUE(Sink.WaitFor(id));
        EXPECT_EQ(Sink.Of(id).State, r.State);
        EXPECT_EQ(CallsOf(r.Issuing ? RifMethod_IssueExecutionReport.Id : 42), r.Calls);
    }
}

TEST_F(TransportTest, WrongCertificateOrHostNameFailsTheCall)
{
    for (const auto& [url, ca] :
         {std::pair{Sim->HttpsUrl(), Sim->WrongCaFile()}, std::pair{Sim->OtherHostUrl(), Sim->CaFile()}}) {
        Sim->Script("reset");
        Start(url, ca);
        const std::int32_t id = ServerTime();
        ASSERT_TRUE(Sink.WaitFor(id));
        EXPECT_EQ(Sink.Of(id).State, TRifMethod::stFailed) << url;
        EXPECT_EQ(Sink.Of(id).SendFailed, 1) << url;
        EXPECT_EQ(Sink.Of(id).ErrorText, "Connectivity error message: Transport error. Relogin is highly recommended");
        // Nothing reached the server.
        EXPECT_EQ(CallsOf(42), 0) << url;
    }
}

// Through an HTTP proxy (Debian's squid) a call to the TLS front end goes
// through a CONNECT tunnel, the certificate still checked at the far end. A
// proxy that refuses the tunnel, or wants a login the call does not give,
// fails the call with the transport error, and nothing reaches the server.
TEST_F(TransportTest, ThroughAProxyTheCallTunnelsWithConnect)
{
    if (const std::string reason = wyv::test::CSquidProxy::skipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string login =
        "auth_param basic program /usr/lib/squid/basic_fake_auth\nauth_param basic realm test\n"
        "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
    struct Row {
        const char* Name;
        std::string Access;
        const char* User;
        bool Answered;
    } rows[] = {
        {"open", "http_access allow all\n", "", true},
        {"refusing", "http_access deny all\n", "", false},
        {"login wanted, none given", login, "", false},
        {"login given", login, "trader", true},
    };
    const std::string url = Sim->HttpsUrl();
    const std::string hostPort = url.substr(8, url.find('/', 8) - 8);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Sim->Script("reset");
        wyv::test::CSquidProxy squid(wyv::test::freshFolder("kolapi-squid"));
        ASSERT_TRUE(squid.start(r.Access)) << squid.cacheLog();
        Start(url, "", 10000, squid.port(), r.User, *r.User ? "any" : "");
        const std::int32_t id = ServerTime();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(Sink.WaitFor(id, std::chrono::seconds(30)));
        if (r.Answered) {
            EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered);
            EXPECT_GT(Sink.Of(id).LongResult, 1600000000000LL);
        } else {
            EXPECT_EQ(Sink.Of(id).State, TRifMethod::stFailed);
            EXPECT_EQ(Sink.Of(id).SendFailed, 1);
            EXPECT_EQ(Sink.Of(id).ErrorText,
                      "Connectivity error message: Transport error. Relogin is highly recommended");
        }
        Comm.reset();
        squid.stop();
        // The proxy saw the tunnel asked for (with the login when given).
        const std::string log = squid.accessLog();
        EXPECT_NE(log.find("CONNECT " + hostPort), std::string::npos) << log;
        if (*r.User) {
            EXPECT_NE(log.find(std::string(" ") + r.User + " "), std::string::npos) << log;
        }
        EXPECT_EQ(CallsOf(42), r.Answered ? 1 : 0);
    }
}

// A server that speaks no TLS newer than 1.1 (the test's own, from the
// openssl command) is refused at the handshake: the call fails with the
// transport error, well before any read time-out.
TEST_F(TransportTest, AServerWithoutTlsOnePointTwoIsRefused)
{
    const std::string dir = fs::path(Sim->CaFile()).parent_path().string();
    const int port = wyv::test::freeLoopbackPort();
    wyv::platform::SpawnRequest r;
    r.program = "openssl";
    r.searchPath = true;
    const std::string at = "127.0.0.1:" + std::to_string(port);
    r.args = {"s_server", "-quiet", "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0", "-www"};
    r.args.insert(r.args.end(), {"-accept", at, "-cert", dir + "/server.pem", "-key", dir + "/server.key"});
    wyv::platform::CChildProcess server;
    std::string error;
    ASSERT_TRUE(server.start(r, error)) << error;
    ASSERT_TRUE(wyv::test::waitUntil([&] { return wyv::test::loopbackAccepts(port); }, std::chrono::seconds(20)));
    Start("https://localhost:" + std::to_string(port) + "/fe", "", 60000);
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t id = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(id, std::chrono::seconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
    EXPECT_EQ(Sink.Of(id).State, TRifMethod::stFailed);
    EXPECT_EQ(Sink.Of(id).SendFailed, 1);
    EXPECT_EQ(Sink.Of(id).ErrorText, "Connectivity error message: Transport error. Relogin is highly recommended");
    Comm.reset();
    ::kill(server.pid(), SIGTERM);
    wyv::platform::ExitStatus status;
    server.wait(std::chrono::seconds(10), status);
}

TEST_F(TransportTest, AnswersTheServerCannotMakeReadable)
{
    Start(Sim->HttpsUrl());
    struct Row {
        const char* Script;
        std::int32_t State, SendFailed;
        const char* Text;
    } rows[] = {
        {"fail 42 1 short", 5, 3, "Connectivity error message: Deserialization error. Relogin is highly recommended"},
        {"fail 42 1 garbled", 5, 3, "Connectivity error message: Deserialization error. Relogin is highly recommended"},
        // An unregistered record in place of the result leaves its body unread.
        {"answer 42 0000000000000000F4000000010000000000000000", 5, 3,
         "Connectivity error message: Deserialization error. Relogin is highly recommended"},
        {"fail 42 1 business -5", 6, 0, "Server error message: Not logged in"},
        {"fail 42 1 runtime db down", 6, 0, "Server error message: db down"},
        {"fail 42 1 text went wrong", 6, 0, "Connectivity error message: went wrong. Relogin is highly recommended"},
        // An unknown status is a transport error although the POST succeeded.
        {"fail 42 1 status 7", 6, 0, "Connectivity error message: No error. Relogin is highly recommended"},
    };
    for (const Row& r : rows) {
        Sim->Script(std::string("reset\n") + r.Script);
        const std::int32_t id = ServerTime();
        ASSERT_TRUE(Sink.WaitFor(id)) << r.Script;
        EXPECT_EQ(Sink.Of(id).State, r.State) << r.Script;
        EXPECT_EQ(Sink.Of(id).SendFailed, r.SendFailed) << r.Script;
        EXPECT_EQ(Sink.Of(id).ErrorText, r.Text) << r.Script;
    }
}

TEST_F(TransportTest, TheSessionCookieReachesEveryWorker)
{
    Start(Sim->HttpsUrl());
    Sim->Script("cookie KSESSION=s3cr3t");
    const std::int32_t login = Comm->Call<TRifLogin4Request>(Sink.Window(), M, 241, std::vector<std::int32_t>{0},
                                                             std::vector<std::u16string>{u"u"});
    ASSERT_TRUE(Sink.WaitFor(login));
    ASSERT_EQ(Sink.Of(login).State, TRifMethod::stAnswered);
    std::vector<std::int32_t> ids;
    ids.reserve(20);
    for (int i = 0; i < 20; ++i)
        ids.push_back(ServerTime());
    for (std::int32_t id : ids) {
        ASSERT_TRUE(Sink.WaitFor(id));
        EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered);
    }
    EXPECT_EQ(CallsOf(42), 20);
    // A pool with a store of its own has no cookie: refused.
    Comm.reset();
    Start(Sim->HttpsUrl());
    const std::int32_t refused = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(refused));
    EXPECT_EQ(Sink.Of(refused).State, TRifMethod::stFailed);
}

TEST_F(TransportTest, AConnectionTheServerClosedWhileIdleIsReplaced)
{
    Start(Sim->HttpsUrl());
    const std::int32_t first = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(first));
    // nginx closes idle client connections after 2 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::int32_t second = ServerTime();
    ASSERT_TRUE(Sink.WaitFor(second));
    EXPECT_EQ(Sink.Of(second).State, TRifMethod::stAnswered);
    EXPECT_EQ(CallsOf(42), 2);
}

TEST_F(TransportTest, ATradingCallOvertakesQueuedListCalls)
{
    Start(Sim->HttpsUrl());
    // Each list call takes long enough that all are queued before the first
    // few are answered, even on a slow (instrumented) build.
    Sim->Script("fail 152 100 delay 100");
    std::vector<std::int32_t> lists;
    lists.reserve(100);
    for (int i = 0; i < 100; ++i)
        lists.push_back(Comm->Call<TRifListAllTicketsRequest>(Sink.Window(), M, i));
    const std::int32_t trade = Comm->Call<TRifClosePositionAtMarketRequest>(Sink.Window(), M, 1, 2, 3);
    ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Count() == 101; }));
    const auto& order = Sink.Order();
    const auto at = std::find(order.begin(), order.end(), trade) - order.begin();
    EXPECT_LT(at, 10) << "answered after " << at << " list calls";
}

TEST_F(TransportTest, GeneratedIdentifiersDiffer)
{
    Start(Sim->HttpsUrl());
    const std::int32_t a = Comm->ModifyOrder3(1, 3, 1.5, 2.5, 6, 7.5, 8, 9, Sink.Window(), M);
    const std::int32_t b = Comm->ModifyOrder3(1, 3, 1.5, 2.5, 6, 7.5, 8, 9, Sink.Window(), M);
    ASSERT_TRUE(Sink.WaitFor(a));
    ASSERT_TRUE(Sink.WaitFor(b));
    std::vector<std::string> params;
    for (auto& l : Sim->Requests())
        if (l.rfind("241|", 0) == 0)
            params.push_back(l.substr(0, l.rfind('|')));
    ASSERT_EQ(params.size(), 2u);
    EXPECT_NE(params[0], params[1]);
}

TEST_F(TransportTest, StoppingFreesACallInProgressWithoutAnAnswer)
{
    Start(Sim->HttpsUrl());
    Sim->Script("fail 42 1 delay 8000");
    const std::int32_t id = ServerTime();
    Sink.PumpUntil([&] { return Comm->Adapter()->InProgressQueue.Count() == 1; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Comm->StopThreads());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Comm->Adapter()->InProgressQueue.Count(), 0u);
    // The worker whose socket was shut down reports the failure; nothing else.
    Sink.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_LE(Sink.Count(), 1u);
    if (Sink.Count() == 1) {
        EXPECT_EQ(Sink.Of(id).State, TRifMethod::stFailed);
        EXPECT_EQ(Sink.Of(id).Count, 1);
    }
}

TEST_F(TransportTest, CallsPostedWhileStoppedWaitForTheNextStart)
{
    Comm = std::make_unique<TClientCommunicator>();
    THttpTransportSettings s;
    s.CaFile = Sim->CaFile();
    Comm->SetTransportSettings(s);
    Comm->SetUrl(Sim->HttpsUrl());
    Sink.Reset();
    const std::int32_t id = ServerTime();
    Sink.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(Sink.Count(), 0u);
    Comm->StartThreads();
    ASSERT_TRUE(Sink.WaitFor(id));
    EXPECT_EQ(Sink.Of(id).State, TRifMethod::stAnswered);
}

} // namespace
