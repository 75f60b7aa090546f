// The connectivity layer against the simulated front end behind nginx: the
// initial parameters and version decision, login and logout, the stream,
// the watchdog, the quote check and the update runner.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "broker/Kolapi/engine/ConnectivityThread.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/engine/UpdateRunner.h"
#include "broker/Kolapi/engine/VersionCheck.h"
#include "platform/ini/IniFile.h"
#include "platform/widetext/Utf16.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/broker/Kolapi/support/KolSimSuite.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;
using namespace kolapi::test;
namespace fs = std::filesystem;

namespace {

// Separate message numbers let one window procedure tell results, library events and update
// outcomes apart.
constexpr winmsg::UINT ResultMsg = 0x8200, EventMsg = 0x8201, UpdateMsg = 0x8202;

// A NUL-terminated UTF-16 text at any address.
std::string Text(const void* t) { return Utf16Text(t); }
std::string Text(const TFixedText256& t) { return widetext::toUtf8(GetFixedText(t)); }

void Put(TFixedText256& dest, const char* value) { SetFixedText(dest, widetext::fromUtf8(value)); }

// A copy of one library event. Kind comes from the event itself, while Type and Code are the Kind
// and Detail of the result header that carried it.
struct TEvent {
    std::int32_t Kind, Type, Code, Value;
    std::string Text;
};

// The host's window: collects results and library events, gives each back once.
class THost {
public:
    THost()
    {
        Window = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
            if (m == UpdateMsg) {
                // An update outcome is a plain number in the first parameter. It must be handled
                // before the second parameter is taken for a header pointer.
                Updates.push_back(static_cast<std::int32_t>(w));
                return winmsg::LRESULT(0);
            }
            auto* h = reinterpret_cast<TKolapiResultHeader*>(l);
            if (m == EventMsg) {
                auto* e = static_cast<TKolapiLibraryEvent*>(h->Data);
                // The text is copied here because the block is released on the next line.
                Events.push_back({e->Kind, h->Kind, h->Detail, e->Value1, e->Data ? Text(e->Data) : ""});
                EXPECT_EQ(KolapiReleaseData(h), 0);
            } else if (m == ResultMsg) {
                // Results are kept and not released, so a test can go on reading a record after
                // later results have arrived.
                Results.push_back(h);
            }
            return winmsg::LRESULT(0);
        });
    }
    // Releases the stored results, including those handed out by NextResult, so a test must not
    // release them itself.
    ~THost()
    {
        for (auto* h : Results)
            KolapiReleaseData(h);
        winmsg::DestroyWindow(Window);
    }
    TDeliveryTarget Target(winmsg::UINT m = ResultMsg) const { return {m, Window, 9}; }
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        return kolapi::test::PumpUntil(pred, timeout);
    }
    // Gives results in order of arrival, one per call, and null when none comes in time. Taken
    // moves on, but the entry stays in Results and still belongs to the host.
    TKolapiResultHeader* NextResult()
    {
        if (!PumpUntil([&] { return Results.size() > Taken; }))
            return nullptr;
        return Results[Taken++];
    }
    // Looks at events of kind 2 and searches all those collected so far. Nothing is consumed, so a
    // match may come from an earlier step of the same test.
    bool HasErrorText(const std::string& part) const
    {
        for (auto& e : Events)
            if (e.Kind == 2 && e.Text.find(part) != std::string::npos)
                return true;
        return false;
    }

    winmsg::HWND Window = 0;
    std::vector<TKolapiResultHeader*> Results;
    std::size_t Taken = 0;
    std::vector<TEvent> Events;
    std::vector<std::int32_t> Updates;
};

// Each row is one version answer with the expected result and reason. With a supported version, a
// latest version "3", a package and an update address, Mandatory 1 gives result 3 and Mandatory 0
// gives 4. Taking away the address turns these into result 0 with reasons 6 and 8, so the reason
// tells which part was lacking.
TEST(VersionDecision, Table)
{
    struct Row {
        const char *Current, *LatestCompat, *CompatUrl, *Latest, *Package, *AutoUrl;
        int Vendor, Version, Mandatory, Result, Reason;
    } rows[] = {
        {"", "x", "x", "x", "x", "x", 1, 1, 1, 0, 1}, {"1", "", "", "", "", "", 0, 1, 0, 1, 0},
        {"1", "2", "", "", "", "", 1, 0, 0, 2, 3},    {"1", "2", "u", "", "", "", 1, 0, 0, 2, 0},
        {"1", "", "", "", "", "", 1, 0, 0, 0, 2},     {"1", "", "", "", "p", "a", 1, 1, 1, 0, 4},
        {"1", "", "", "3", "", "a", 1, 1, 1, 0, 5},   {"1", "", "", "3", "p", "a", 1, 1, 1, 3, 0},
        {"1", "", "", "3", "p", "", 1, 1, 1, 0, 6},   {"1", "", "", "", "p", "a", 1, 1, 0, 5, 0},
        {"1", "", "", "3", "", "a", 1, 1, 0, 0, 7},   {"1", "", "", "3", "p", "a", 1, 1, 0, 4, 0},
        {"1", "", "", "3", "p", "", 1, 1, 0, 0, 8},
    };
    for (const Row& r : rows) {
        TVersionInformation info{};
        Put(info.CurrentVersion, r.Current);
        Put(info.LatestCompatibleVersionNumber, r.LatestCompat);
        Put(info.LatestCompatibleVersionInstallationURL, r.CompatUrl);
        Put(info.LatestVersion, r.Latest);
        Put(info.LatestPackage, r.Package);
        Put(info.AutoupdateURL, r.AutoUrl);
        info.IsVendorSupportedByServer = static_cast<std::uint8_t>(r.Vendor);
        info.IsVersionSupportedByServer = static_cast<std::uint8_t>(r.Version);
        info.Mandatory = static_cast<std::uint8_t>(r.Mandatory);
        const TVersionDecision d = DecideVersion(info);
        // Each check prints the other half of the expected pair. No two rows share a pair, so a
        // failure points to its row.
        EXPECT_EQ(d.Result, r.Result) << r.Reason;
        EXPECT_EQ(d.Reason, r.Reason) << r.Result;
    }
}

TEST(SettingsAnswer, KeysFlagsAndSecrets)
{
    const std::vector<std::string> lines = {"ServerIdentity=one=two", "serveridentity=second", "Mandatory=True", "x"};
    // The line is split at its first equals sign, so the value may contain more of them. Keys are
    // compared without regard to case, and the first of two matching lines wins.
    EXPECT_EQ(AnswerValue(lines, "SERVERIDENTITY"), "one=two");
    EXPECT_EQ(AnswerValue(lines, "missing"), "");
    // True in any case and the number 2 count as set. Other words, such as "yes", do not.
    EXPECT_TRUE(AnswerFlag("True"));
    EXPECT_TRUE(AnswerFlag("tRUE"));
    EXPECT_TRUE(AnswerFlag("2"));
    EXPECT_FALSE(AnswerFlag("0"));
    EXPECT_FALSE(AnswerFlag("False"));
    EXPECT_FALSE(AnswerFlag("yes"));
    EXPECT_TRUE(IsSecretSettingKey("SmtpPassword"));
    EXPECT_FALSE(IsSecretSettingKey("SmtpLogin"));
}

TEST(QuotePrice, Format)
{
    EXPECT_EQ(FormatQuotePrice(-0.0001), "-0.0001");
    // The expected texts fit a price rounded to four significant digits and then shown with four
    // decimals: 1234.5678 becomes 1235 and 1.23456 becomes 1.235.
    EXPECT_EQ(FormatQuotePrice(1234.5678), "1,235.0000");
    EXPECT_EQ(FormatQuotePrice(1.23456), "1.2350");
    EXPECT_EQ(FormatQuotePrice(0), "0.0000");
}

class ConnectivityTest : public kolapi::test::TKolSimSuite<ConnectivityTest> {
public:
    static constexpr const char* kSimFolder = "kolsim-connectivity";

protected:
    void SetUp() override
    {
        // The simulator serves the whole suite, so settings and failures scripted by an earlier
        // test are cleared first.
        Sim->Script("reset");
        // A new folder per test keeps an update file written by one test out of the next.
        Folder = wyv::test::testRoot() / ("app-" + std::to_string(++Counter));
        fs::create_directories(Folder);
    }
    void Make(TConnectivitySettings s = {})
    {
        // The simulator's CA file is set whatever settings the test passes, so that its HTTPS
        // addresses can be verified.
        s.Transport.CaFile = Sim->CaFile();
        // Library events go to EventMsg for the life of the worker, while results go to the target
        // named in each request.
        Worker = std::make_unique<TKolapiConnectivityThread>(nullptr, 0, Host.Target(EventMsg), Folder.string(), s);
        Worker->Start();
    }
    // The worker ends here, before the members are destroyed, so the host's window still exists
    // while it shuts down.
    void TearDown() override { Worker.reset(); }

    // Sends a login and waits for its result, which is null on a timeout. The result may also be a
    // failure, so a test that depends on success has to check Kind.
    TKolapiResultHeader* Login(bool polling = false)
    {
        TInternalConnectRequest req;
        req.FrontEndUrl = widetext::fromUtf8(Sim->HttpsUrl());
        req.AppName = u"App";
        req.AppVendor = u"Vendor";
        req.AppVersion = u"1.0";
        req.OsVersion = u"Linux";
        req.Login = u"user";
        req.Password = u"pw";
        req.UseHttpPolling = polling;
        req.Target = Host.Target();
        Worker->InternalConnect(req);
        return Host.NextResult();
    }

    static int Counter;
    fs::path Folder;
    THost Host;
    std::unique_ptr<TKolapiConnectivityThread> Worker;
};
int ConnectivityTest::Counter = 0;

TEST_F(ConnectivityTest, InitialParametersAndTheUpdateFile)
{
    Make();
    // ServerIdentity has blanks on both sides on purpose: the record keeps them, while the form
    // sent to the version service carries the trimmed text.
    Sim->Script("settings VersionControlServiceUrl=" + Sim->HttpsUrl("/vcs") +
                "\nsettings ServerIdentity= sim-1 \nsettings frontend_url=" + Sim->HttpsUrl() +
                "\nsettings SmtpPassword=hunter2\nvcs CurrentVersion=1.0\nvcs Mandatory=1\nvcs LatestVersion=1.1"
                "\nvcs LatestPackage=p\nvcs AutoupdateURL=https://u\nvcs IsVendorSupportedByServer=True"
                "\nvcs IsVersionSupportedByServer=1");
    TGetInitialDataRequest req;
    req.AppName = u"App";
    req.AppVendor = u" Vendor ";
    req.AppVersion = u"1.0";
    req.SystemUrl = widetext::fromUtf8(Sim->HttpsUrl("/settings"));
    req.Target = Host.Target();
    Worker->GetInitialData(req);
    TKolapiResultHeader* h = Host.NextResult();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind, 0);
    ASSERT_EQ(h->RecordType, InitialParamsRecordType);
    auto* rec = static_cast<TInitialParams*>(h->Data);
    EXPECT_EQ(Text(rec->ServerIdentity), " sim-1 ");
    EXPECT_EQ(Text(rec->SmtpPassword), "hunter2");
    EXPECT_EQ(Text(rec->SystemHost), "localhost");
    // The expected port is the text after the last colon of the address. The plus hands the macro
    // a plain value and not a reference into the record, and for the one-byte flags below it
    // prints a number and not a character.
    EXPECT_EQ(+rec->SystemPort, std::stoi(Sim->HttpsUrl().substr(Sim->HttpsUrl().rfind(':') + 1)));
    EXPECT_EQ(+rec->Version.Mandatory, 1);
    EXPECT_EQ(+rec->Version.IsVendorSupportedByServer, 1);
    EXPECT_EQ(Text(rec->Version.LatestVersion), "1.1");
    // The form carries the trimmed values; the password never reaches the log.
    EXPECT_NE(
        Sim->Get("/control/vcs-forms").find("ci_app_name=App&ci_vendor=Vendor&ci_version=1.0&server_identity=sim-1"),
        std::string::npos);
    EXPECT_FALSE(Host.HasErrorText("hunter2"));
    // Events of any kind are searched here, unlike in HasErrorText. The key must appear with its
    // value masked, which shows that the setting was logged and not just left out.
    bool logged = false;
    for (auto& e : Host.Events)
        logged = logged || e.Text == "SmtpPassword=***";
    EXPECT_TRUE(logged);
    const std::string ini = (Folder / "Update" / "Update.Ini").string();
    EXPECT_EQ(wyv::platform::iniReadString(ini, "UpdateInfo", "Mandatory", "?"), "1");
    EXPECT_EQ(wyv::platform::iniReadString(ini, "UpdateInfo", "LatestPackage", "?"), "p");

    // The decision on the version part.
    TVersionInformation info{};
    // The record begins with its version part, so copying sizeof info bytes from its start yields
    // the input for the decision.
    std::memcpy(&info, rec, sizeof info);
    Worker->CheckParams(Host.Target(), info);
    TKolapiResultHeader* d = Host.NextResult();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->RecordType, VersionDecisionRecordType);
    // The scripted answer is mandatory, with a latest version, a package and an update address,
    // which is the case with result 3 in the decision table.
    EXPECT_EQ(+static_cast<TVersionDecision*>(d->Data)->Result, 3);
    // Fetching the parameters and deciding on the version do not count as connecting.
    EXPECT_EQ(Worker->GetConnectionState(), csNew);
}

TEST_F(ConnectivityTest, AFetchWithoutVersionServiceFails)
{
    Make();
    TGetInitialDataRequest req;
    req.SystemUrl = widetext::fromUtf8(Sim->HttpsUrl("/settings"));
    req.Target = Host.Target();
    Worker->GetInitialData(req);
    TKolapiResultHeader* h = Host.NextResult();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind, 2);
    // The record comes even with a failed fetch, and the port taken from the requested address is
    // already filled in.
    EXPECT_EQ(+static_cast<TInitialParams*>(h->Data)->SystemPort,
              std::stoi(Sim->HttpsUrl().substr(Sim->HttpsUrl().rfind(':') + 1)));
    EXPECT_TRUE(Host.HasErrorText("VcsUrl is empty"));
}

TEST_F(ConnectivityTest, LoginStartsTheStreamAndLogoutEndsIt)
{
    Make();
    Sim->Script("login 42 777");
    TKolapiResultHeader* h = Login(true);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind, 0);
    ASSERT_EQ(h->RecordType, LoginRecordType);
    auto* rec = static_cast<TKolapiLoginResult*>(h->Data);
    EXPECT_EQ(+rec->UserId, 42);
    EXPECT_EQ(+rec->OnlineId, 777);
    // The text is reached through its offset, which gives a plain byte address inside the record.
    EXPECT_EQ(Text(reinterpret_cast<std::uint8_t*>(rec) + offsetof(TKolapiLoginResult, NotifyHost)), "127.0.0.1");
    EXPECT_EQ(+rec->NotifyPort, Sim->NotifyPort());
    EXPECT_EQ(Worker->GetConnectionState(), csConnected);
    // Eight login parameters with polling; the password masked in the log of the server.
    const auto requests = Sim->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find("213|Login4(241, TRifIntegerArray[8]{0,1,2,3,4,6,8,5}, ***)"), std::string::npos)
        << requests[0];
    // The stream logs in with user and online id (format 0).
    ASSERT_TRUE(Sim->WaitNotifyClients(1));
    ASSERT_TRUE(Host.PumpUntil([&] { return Worker->GetSentBytes() == 8; }));
    // Sent is not yet read: the simulator records the login when its reader gets it.
    EXPECT_TRUE(Host.PumpUntil([&] {
        // The format 0 login is the two ids as big-endian words: 42 is 0x2a and 777 is 0x309.
        return Sim->Get("/control/notify-logins").find("0000002a00000309") != std::string::npos;
    })) << Sim->Get("/control/notify-logins");

    Worker->Disconnect(Host.Target());
    TKolapiResultHeader* out = Host.NextResult();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Kind, 0);
    EXPECT_EQ(Worker->GetConnectionState(), csDisconnected);
    // Logging out also ends the notification stream, so the server is left with no client.
    EXPECT_TRUE(Sim->WaitNotifyClients(0));
}

TEST_F(ConnectivityTest, LoginFailures)
{
    Make();
    struct Row {
        const char* Script;
        std::int32_t Kind, Detail;
        const char* Text;
    } rows[] = {
        {"login 0 5", 3, 0, "Login business error"},
        {"fail 213 1 business -1", 3, -1, "Login error: Server error message: Incorrect login name or password"},
        {"fail 213 1 runtime boom", 2, 1, "Login error: Server error message: boom"},
        {"fail 213 5 http500", 2, 2, "Login error: Connectivity error message: Transport error"},
    };
    for (const Row& r : rows) {
        // The reset removes the failure scripted for the row before, so each row meets its own
        // script alone.
        Sim->Script(std::string("reset\n") + r.Script);
        // The same worker is used for all rows, so a failed login must leave it able to try again.
        TKolapiResultHeader* h = Login();
        ASSERT_TRUE(h) << r.Script;
        EXPECT_EQ(h->Kind, r.Kind) << r.Script;
        EXPECT_EQ(h->Detail, r.Detail) << r.Script;
        EXPECT_TRUE(Host.HasErrorText(r.Text)) << r.Script;
        EXPECT_EQ(Worker->GetConnectionState(), csFailed) << r.Script;
    }
}

TEST_F(ConnectivityTest, APlainHttpFrontEndIsRefusedUnlessAllowed)
{
    Make();
    TInternalConnectRequest req;
    req.FrontEndUrl = widetext::fromUtf8(Sim->PlainUrl());
    req.Target = Host.Target();
    Worker->InternalConnect(req);
    TKolapiResultHeader* h = Host.NextResult();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind, 2);
    EXPECT_EQ(h->Detail, 3);
    // The refusal comes before anything is sent, so the front end has seen no request.
    EXPECT_TRUE(Sim->Requests().empty());
    // The settings are passed when the worker is made, so allowing plain HTTP takes a new one. The
    // same request then succeeds.
    Worker.reset();
    TConnectivitySettings s;
    s.AllowPlainHttp = true;
    Make(s);
    Worker->InternalConnect(req);
    h = Host.NextResult();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kind, 0);
}

TEST_F(ConnectivityTest, QuotesAreCheckedAndSilenceIsWatched)
{
    TConnectivitySettings s;
    // Short times keep the test quick: a check every 20 ms, pings after 60 ms of silence and the
    // error after 400 ms.
    s.WatchdogIntervalMs = 20;
    s.PingAfterMs = 60;
    s.SilenceLimitMs = 400;
    Make(s);
    struct Sink : IKolapiQuoteSink {
        // Quotes may be added from a thread other than the test's, so the size is read under the
        // same lock.
        std::mutex M;
        std::vector<TCheckedQuote> Q;
        void AddQuote(const TCheckedQuote& q) override
        {
            std::lock_guard<std::mutex> g(M);
            Q.push_back(q);
        }
        std::size_t Size()
        {
            std::lock_guard<std::mutex> g(M);
            return Q.size();
        }
    } sink;
    Worker->SetQuoteSink(&sink);
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Sim->WaitNotifyClients(1));
    ASSERT_TRUE(Host.PumpUntil([&] { return Worker->GetSentBytes() == 8; }));
    // Silence: pings with the elapsed time.
    ASSERT_TRUE(Host.PumpUntil([&] {
        // A ping carries the elapsed time, which has to be above the 60 ms after which pings
        // begin.
        for (auto& e : Host.Events)
            if (e.Kind == 3 && e.Value > 60)
                return true;
        return false;
    }));
    // Four quotes for two limits. Number 3 has a negative bid, 4 has a time exactly at the upper
    // limit, 5 lies one millisecond below it and 6 is ordinary. The limit itself is refused, so 5
    // and 6 reach the sink, in that order.
    Sim->Notify(
        "quote 3 -0.0001 1 1700000000000\nquote 4 1 2 32503680000000\nquote 5 1 2 32503679999999\n"
        "quote 6 1.5 1.75 1700000000000");
    ASSERT_TRUE(Host.PumpUntil([&] { return sink.Size() == 2; }));
    EXPECT_EQ(+sink.Q[0].InstrumentId, 5);
    EXPECT_EQ(+sink.Q[1].InstrumentId, 6);
    EXPECT_DOUBLE_EQ(+sink.Q[1].Ask, 1.75);
    EXPECT_EQ(+sink.Q[1].Time, 1700000000000LL);
    // The events are posted to the host's window: wait until it has taken them.
    EXPECT_TRUE(Host.PumpUntil(
        [&] { return Host.HasErrorText("Negative quote error: Instrument_id=3 Bid=-0.0001 Ask=1.0000"); }));
    EXPECT_TRUE(Host.PumpUntil(
        [&] { return Host.HasErrorText("Invalid timestamp quote error: Instrument_id=4 TimeStamp=32503680000000"); }));
    // The record after silence pings 0.
    EXPECT_TRUE(Host.PumpUntil([&] {
        for (auto& e : Host.Events)
            if (e.Kind == 3 && e.Value == 0)
                return true;
        return false;
    }));
    // Then the error 4/101 once, and no more pings.
    ASSERT_TRUE(Host.PumpUntil([&] {
        for (auto& e : Host.Events)
            if (e.Kind == 1 && e.Type == 4 && e.Code == 101)
                return true;
        return false;
    }));
    // Events up to here may include pings. The 100 ms that follow are longer than the 60 ms ping
    // delay, so a watchdog still pinging would add one.
    const std::size_t n = Host.Events.size();
    Host.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    for (std::size_t i = n; i < Host.Events.size(); ++i)
        EXPECT_NE(Host.Events[i].Kind, 3);
    // The sink is a local object and ends before TearDown stops the worker, so it has to be
    // detached first.
    Worker->SetQuoteSink(nullptr);
}

TEST_F(ConnectivityTest, AServerCloseAndARestartOfTheStream)
{
    Make();
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Sim->WaitNotifyClients(1));
    ASSERT_TRUE(Host.PumpUntil([&] { return Worker->GetSentBytes() == 8; }));
    Sim->Notify("close");
    ASSERT_TRUE(Host.PumpUntil([&] {
        for (auto& e : Host.Events)
            if (e.Kind == 1 && e.Type == 4 && e.Code == 7)
                return true;
        return false;
    }));
    // The stream is started again with the login already held, without another InternalConnect.
    Worker->RestartTcpConnection();
    ASSERT_TRUE(Sim->WaitNotifyClients(1));
    // The count is 8 again and not 16, since it starts anew with the new client.
    ASSERT_TRUE(Host.PumpUntil([&] { return Worker->GetSentBytes() == 8; }));
}

class UpdateRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = wyv::test::testRoot() / "update";
        fs::create_directories(Folder);
        // The program is copied into the test's folder, which then serves as the update folder, so
        // the argument file it writes is found there.
        fs::copy_file(std::string(std::getenv("WYV_BINARY_DIR")) + "/bin/Update/Update.exe", Folder / "Update.exe",
                      fs::copy_options::overwrite_existing);
        SetUpdateFolder(Folder.string());
        fs::remove(Folder / "update-args.txt");
    }
    void TearDown() override { StopUpdateRunner(); }
    // Gives an empty text while the file does not exist yet, so it can be polled until the program
    // has written it.
    std::string Args() const
    {
        std::ifstream in(Folder / "update-args.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path Folder;
    THost Host;
};

TEST_F(UpdateRunnerTest, ModesArgumentsAndOutcomes)
{
    EXPECT_TRUE(IsAutoUpdateExeAvailable());
    int pid = 0;
    {
        // This one signals nothing, so no late signal reaches the runs below.
        wyv::test::ScopedEnv quiet("KOLUPDATE_OUTCOME", "exit");
        ASSERT_TRUE(StartUpdateProgram(pid, 7, "", nullptr));
    }
    EXPECT_GT(pid, 0);
    // The "--" line ends the expected text, so waiting for it avoids comparing a half-written
    // file.
    ASSERT_TRUE(Host.PumpUntil([&] { return Args().find("--") != std::string::npos; }));
    EXPECT_EQ(Args(), "--\n");

    // A component with blanks and quotes stays one argument: no shell.
    wyv::test::ScopedEnv outcome("KOLUPDATE_OUTCOME", "failed");
    // Without this, the arguments of the run before could be read as those of the next.
    fs::remove(Folder / "update-args.txt");
    ASSERT_TRUE(RunComponentUpdate(Host.Target(UpdateMsg), "comp; rm -rf \"x\"", nullptr));
    // A second update is refused while the first is under way, and it sends no outcome: one update
    // message is counted below.
    EXPECT_FALSE(RunComponentUpdate(Host.Target(UpdateMsg), "other", nullptr));
    ASSERT_TRUE(Host.PumpUntil([&] { return Host.Updates.size() == 1; }));
    EXPECT_EQ(Host.Updates[0], -1);
    EXPECT_EQ(Args(), "/x\ncomp; rm -rf \"x\"\n--\n");
    // The outcome can arrive before the runner is free again, and a start made too early would be
    // refused.
    Host.PumpUntil([] { return !IsUpdateBusy(); });

    // This program ends without signalling an outcome, and the host is still told -1, as for a
    // reported failure.
    wyv::test::ScopedEnv exitOnly("KOLUPDATE_OUTCOME", "exit");
    ASSERT_TRUE(RunComponentUpdate(Host.Target(UpdateMsg), "c", nullptr));
    ASSERT_TRUE(Host.PumpUntil([&] { return Host.Updates.size() == 2; }));
    EXPECT_EQ(Host.Updates[1], -1);
    Host.PumpUntil([] { return !IsUpdateBusy(); });

    wyv::test::ScopedEnv done("KOLUPDATE_OUTCOME", "done");
    ASSERT_TRUE(RunComponentUpdate(Host.Target(UpdateMsg), "c", nullptr));
    ASSERT_TRUE(Host.PumpUntil([&] { return Host.Updates.size() == 3; }));
    EXPECT_EQ(Host.Updates[2], 0);
    // After a finished update this instance starts no other.
    EXPECT_TRUE(IsUpdateBusy());
    EXPECT_FALSE(RunAutoUpdate(0, "", nullptr));
    // Each program started here is reaped as it ends: none stays a zombie.
    EXPECT_TRUE(wyv::test::waitUntil([] { return !wyv::test::hasChildNamed("Update.exe"); }, std::chrono::seconds(10)));
}

} // namespace
