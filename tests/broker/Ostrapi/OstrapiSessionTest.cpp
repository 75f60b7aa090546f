// The whole dealing chain on loopback: the host harness starts Ostrapi, which
// loads Kolapi and Zd and logs in to the simulated front end through nginx;
// the session reaches its ready state; the front end's instruments, account,
// position and order read back through the host queries; a quote arrives as
// kind 3 once the host asked for it; an order is answered with kind 8; Finish
// releases everything and a second Start works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <regex>
#include <thread>

#include "OstrapiSupport.h"
#include "broker/Kolapi/rif/RifUserTypes.h"
#include "broker/Kolapi/rif/RifStream.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/support/TestEnv.h"
#include "tools/kolsim/SimBook.h"
#include "tools/ostrhost/OstrapiHost.h"

namespace fs = std::filesystem;
using namespace kolapi;
using kolsim::DemoAccount;
using kolsim::DemoInstrument;
using kolsim::DemoPosition;
using namespace ostrapi::test;

namespace {

constexpr std::int32_t kUser = 21, kAccount = 501, kEur = 6, kGold = 7, kOrder = 9001;
// Instrument 300 of account 501 and instrument 44 of account 502 share one
// position key under the data layer's own formula (300 + 501 x 256 = 44 +
// 502 x 256): both must still arrive as positions of their own.
constexpr std::int32_t kSecondAccount = 502, kYen = 300, kPound = 44;
constexpr auto kWait = std::chrono::seconds(20);

// A front-end answer: status 0 and the object, as the script's hex.
std::string Answer(const TRifTypeWrapper& object)
{
    TRifMemoryStream s;
    RifStreamWriter::WriteByte(s, 0);
    RifStreamWriter::WriteInteger(s, 0);
    RifStreamWriter::WriteFullObject(s, &object);
    std::string hex;
    char b[3];
    for (std::uint8_t c : s.Bytes()) {
        std::snprintf(b, sizeof b, "%02X", c);
        hex += b;
    }
    return hex;
}

// The settings, the version check (the vendor accepted or not) and the login.
std::string Login(const kolapi::test::TKolSim& sim, std::int32_t user, bool vendorSupported)
{
    return "login " + std::to_string(user) + " 31\nsettings VersionControlServiceUrl=" + sim.HttpsUrl("/vcs") +
           "\nsettings frontend_url=" + sim.HttpsUrl() +
           "\nvcs CurrentVersion=1.0\nvcs IsVendorSupportedByServer=" + (vendorSupported ? "true" : "false") +
           "\nvcs IsVersionSupportedByServer=true";
}

std::string Script(const kolapi::test::TKolSim& sim)
{
    TRifInstrument9Array instruments;
    instruments.Add(DemoInstrument(kEur, u"EUR/USD", 4, 1));
    instruments.Add(DemoInstrument(kGold, u"XAU/USD", 2, 100));
    instruments.Add(DemoInstrument(kPound, u"GBP/USD", 4, 1));
    instruments.Add(DemoInstrument(kYen, u"USD/JPY", 2, 1));

    TRifAccountDetails3Array accounts;
    accounts.Add(
        DemoAccount(kAccount, kUser,
                    {DemoPosition(1, kAccount, kUser, kEur, 100000), DemoPosition(2, kAccount, kUser, kYen, 5000)}));
    accounts.Add(DemoAccount(kSecondAccount, kUser, {DemoPosition(3, kSecondAccount, kUser, kPound, 7000)}));

    auto* order = new TRifOrder7();
    order->SetInteger(1, 3);
    order->SetString(2, u"B");
    order->SetInteger(3, kOrder);
    order->SetInteger(4, kAccount);
    order->SetInteger(5, 2);
    order->SetInteger(6, 3);
    order->SetInteger(8, kGold);
    order->SetInteger(9, 3);
    order->SetInteger(10, 3);
    order->SetInteger(12, 1);
    order->SetDouble(14, 12.5);
    order->SetLong(16, 1700000000000);
    TRifOrder7Array orders;
    orders.Add(order);

    return Login(sim, kUser, true) + "\nanswer 153 " + Answer(instruments) + "\nanswer 210 " + Answer(accounts) +
           "\nanswer 196 " + Answer(orders);
}

// The simulated front end behind nginx in a folder of the test's own, the
// library's log and host folder there, and a host that loaded the library.
struct TSessionRig {
    explicit TSessionRig(const std::string& label)
        : Root(wyv::test::freshFolder(label)), Sim(Root / "kolsim"), Ca("KOLAPI_CA_FILE", Sim.CaFile().c_str()),
          Logs("WYV_LOGGER_DIR", (Root / "log").c_str()), HostFolder("OSTRAPI_HOST_FOLDER", Root.c_str()),
          Host((BuildLib() / "libOstrapi.so").string())
    {
    }
    std::int32_t Start()
    {
        const std::string settings = Sim.HttpsUrl("/settings");
        return Host.Start(TOstrapiHost::kHostMessage, Host.Window(), 2, "trader", "secret", settings.c_str());
    }
    std::vector<std::string> Lines() const { return LogLines(Root / "log"); }

    fs::path Root;
    kolapi::test::TKolSim Sim;
    wyv::test::ScopedEnv Ca, Logs, HostFolder;
    TOstrapiHost Host;
};

bool Ready(const TOstrapiHostNotice& n) { return n.As<std::int32_t>() == 3; }

template <class T>
std::vector<T> Records(std::int32_t count, T* records)
{
    std::vector<T> out(records, records + (records ? count : 0));
    std::free(records);
    return out;
}

} // namespace

TEST(OstrapiSession, TheWholeChainAgainstTheSimulatedFrontEnd)
{
    TSessionRig rig("ostrapi-session");
    kolapi::test::TKolSim& sim = rig.Sim;
    TOstrapiHost& host = rig.Host;
    sim.Script(Script(sim));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(rig.Start(), 0);
        // A host thread reads the instruments, at a host's pace, while the
        // worker builds the result sets: both create or re-rule the one
        // instrument set. A read that meets a rebuild may see a row missing
        // (-4); nothing else goes wrong.
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!stop) {
                std::int32_t n = 0;
                ostrapi::OstrapiInstrument* r = nullptr;
                const std::int32_t code = host.GetInstruments(1, 1, 1, &n, &r);
                EXPECT_TRUE(code == 0 || code == -13 || code == -4) << code;
                std::free(r);
                ++reads;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const bool ready = host.WaitForKind(2, kWait, Ready);
        stop = true;
        reader.join();
        ASSERT_TRUE(ready) << "the session did not get ready";
        EXPECT_GT(reads.load(), 0);
        TOstrapiHostNotice error;
        EXPECT_FALSE(host.Find(18, error)) << std::string(error.As<ostrapi::OstrapiError>().Text);

        std::int32_t count = 0;
        ostrapi::OstrapiInstrument* instruments = nullptr;
        ASSERT_EQ(host.GetInstruments(1, 1, 1, &count, &instruments), 0);
        const auto ins = Records(count, instruments);
        ASSERT_EQ(ins.size(), 4u);
        EXPECT_EQ(std::string(ins[0].InstrumentName), "EUR/USD");

        ostrapi::OstrapiAccountData* accounts = nullptr;
        ASSERT_EQ(host.GetAccountsData(0, &count, &accounts), 0);
        const auto acc = Records(count, accounts);
        ASSERT_EQ(acc.size(), 2u);
        EXPECT_EQ(+acc[0].AccountId + acc[1].AccountId, kAccount + kSecondAccount);

        ostrapi::OstrapiPosition* positions = nullptr;
        ASSERT_EQ(host.GetPositions(0, 0, &count, &positions), 0);
        EXPECT_EQ(Records(count, positions).size(), 3u);
        const struct {
            std::int32_t Account, Instrument;
            const char* Name;
            std::int32_t Size;
        } held[] = {{kAccount, kEur, "EUR/USD", 100000},
                    {kAccount, kYen, "USD/JPY", 5000},
                    {kSecondAccount, kPound, "GBP/USD", 7000}};
        for (const auto& h : held) {
            SCOPED_TRACE(h.Name);
            ASSERT_EQ(host.GetPositions(h.Account, h.Instrument, &count, &positions), 0);
            const auto one = Records(count, positions);
            ASSERT_EQ(one.size(), 1u);
            EXPECT_EQ(+one[0].AccountId, h.Account);
            EXPECT_EQ(+one[0].SymbolID, h.Instrument);
            EXPECT_EQ(std::string(one[0].SymbolName), h.Name);
        }
        EXPECT_EQ(host.GetPositions(kAccount, 0, &count, &positions), -12);

        ostrapi::OstrapiOrder* orders = nullptr;
        ASSERT_EQ(host.GetOrders(0, &count, &orders), 0);
        const auto ord = Records(count, orders);
        ASSERT_EQ(ord.size(), 1u);
        EXPECT_EQ(+ord[0].OrderId, kOrder);
        EXPECT_EQ(+ord[0].SymbolID, kGold);
        EXPECT_EQ(std::string(ord[0].BuySell), "Buy");
        EXPECT_DOUBLE_EQ(+ord[0].Price, 1250.0); // times the multiplier 100
        EXPECT_EQ(+ord[0].IssueDate, 1700000000000);
        ASSERT_EQ(host.GetOrders(kOrder, &count, &orders), 0);
        EXPECT_EQ(Records(count, orders).size(), 1u);
        // No such order: nothing to return, in one zeroed record the host frees.
        EXPECT_EQ(host.GetOrders(kOrder + 1, &count, &orders), -13);
        const auto unmatched = Records(count, orders);
        ASSERT_EQ(unmatched.size(), 1u);
        EXPECT_EQ(+unmatched[0].OrderId, 0);
        // One order list per account.
        int orderLists = 0;
        for (const std::string& r : sim.Requests())
            orderLists += r.rfind("196|", 0) == 0 ? 1 : 0;
        EXPECT_EQ(orderLists, 2 * (round + 1));

        // Quotes: asked for by the host, added to the server portfolio by the
        // manager's pass on this thread, then pushed by the front end.
        auto portfolioCalls = [&] {
            int n = 0;
            for (const std::string& r : sim.Requests())
                n += r.rfind("233|", 0) == 0 ? 1 : 0;
            return n;
        };
        const int before = portfolioCalls();
        ASSERT_EQ(host.StartQuotes(kEur), 0);
        EXPECT_EQ(host.StartQuotes(0), -12);
        ASSERT_TRUE(sim.WaitNotifyClients(1));
        ASSERT_TRUE(host.WaitUntil([&] { return portfolioCalls() > before; }, kWait))
            << "no portfolio change reached the front end";
        sim.Notify("quote 6 1.23456 1.23466 1700000000000");
        TOstrapiHostNotice quotes;
        ASSERT_TRUE(host.WaitForKind(3, kWait));
        ASSERT_TRUE(host.Find(3, quotes));
        const auto q = quotes.As<ostrapi::OstrapiQuote>();
        EXPECT_EQ(+q.InstrumentId, kEur);
        EXPECT_EQ(std::string(q.SymbolName), "EUR/USD");
        EXPECT_NEAR(+q.FirstPrice, 1.23456, 1e-5);

        // Orders: an issued order is answered; an unknown instrument refused.
        ASSERT_EQ(host.IssueOrder(kAccount, kEur, 1, 1, 2, 1.2345), 0);
        EXPECT_EQ(host.IssueOrder(kAccount, 999, 1, 1, 2, 1.2345), -4);
        EXPECT_EQ(host.IssueOrder(kAccount, kEur, 1, 3, 0, 1.2345), -12);
        ASSERT_TRUE(host.WaitForKind(8, kWait));

        // The other trading calls, each answered with its kind. A new price
        // for an order is in the host's units, as for a new order: the gold
        // order's 1300 reaches the front end as 13.
        const struct {
            const char* Name;
            std::function<std::int32_t()> Call;
            std::int32_t Kind;
        } calls[] = {
            {"ModifyOrder", [&] { return host.ModifyOrder(kOrder, 1300.0, 3); }, 9},
            {"CancelOrder", [&] { return host.CancelOrder(kOrder); }, 10},
            {"CancelOrderReplaceToMarket", [&] { return host.CancelOrderReplaceToMarket(kOrder); }, 11},
            {"ClosePositionAtMarket", [&] { return host.ClosePositionAtMarket(kAccount, kEur); }, 12},
            {"IssueRfq", [&] { return host.IssueRfq(0, kAccount, kEur, 1000, 2); }, 13},
            {"CancelRfq", [&] { return host.CancelRfq(77); }, 15},
            {"ConfirmRfq", [&] { return host.ConfirmRfq(77, 2); }, 16},
        };
        for (const auto& c : calls) {
            SCOPED_TRACE(c.Name);
            ASSERT_EQ(c.Call(), 0);
            ASSERT_TRUE(host.WaitForKind(c.Kind, kWait));
        }
        std::string modify;
        for (const std::string& r : sim.Requests())
            if (r.find("ModifyOrder3(") != std::string::npos)
                modify = r;
        // The RFQ of operation 0 carries the letter "U" (a Rif text of one unit).
        std::string rfq;
        for (const std::string& r : sim.Requests())
            if (r.find("IssueRfq3(") != std::string::npos)
                rfq = r;
        EXPECT_NE(rfq.substr(rfq.rfind('|')).find("000000010055"), std::string::npos) << rfq;
        EXPECT_EQ(host.GetQuotesHistory(kEur, 1, 45000.0, 45000.0), -12);
        // Order, stop price, limit price, lots.
        EXPECT_NE(modify.find(std::to_string(kOrder) + ", 0, 13, 3,"), std::string::npos) << modify;
        ASSERT_EQ(host.ObtainServerTime(), 0);
        ASSERT_TRUE(host.WaitForKind(17, kWait));
        TOstrapiHostNotice time;
        ASSERT_TRUE(host.Find(17, time));
        EXPECT_GT(time.As<double>(), 45000.0);
        std::int32_t lot = -1;
        EXPECT_EQ(host.GetFxLotSize(0, &lot), -12);
        EXPECT_EQ(lot, 0);

        EXPECT_EQ(host.Finish(), 0);
        EXPECT_EQ(host.ReleaseAll(), 0);
        std::int32_t none = 0;
        ostrapi::OstrapiOrder* nothing = nullptr;
        EXPECT_EQ(host.GetOrders(0, &none, &nothing), -2);
    }
    const auto lines = rig.Lines();
    EXPECT_TRUE(HasLine(lines, "Successful calling GetInitialData: 0"));
    EXPECT_TRUE(HasLine(lines, "PositionFR is completed."));
    // The password never reaches the log.
    EXPECT_FALSE(HasLine(lines, "secret"));
    // Kolapi's lines, which come through Ostrapi's log, are stamped once as
    // every other, and no line is empty; the end leaves no view's last
    // notification without the window it goes to.
    EXPECT_TRUE(HasLine(lines, "Kolapi log message: "));
    const std::regex stampedTwice(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    const auto empty =
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.empty() || l == "\r"; });
    const auto twice = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return std::regex_search(l, stampedTwice); });
    EXPECT_EQ(0, empty);
    EXPECT_TRUE(twice == lines.end()) << *twice;
    EXPECT_FALSE(HasLine(lines, "NotifyError!"));
}

// A user without accounts has no order list to wait for: the session still
// gets ready. The data layer then holds no row for the user (it knows users
// through their accounts), which the account query reports as a failure.
TEST(OstrapiSession, AUserWithoutAccountsGetsReady)
{
    TSessionRig rig("ostrapi-noaccounts");
    rig.Sim.Script(Login(rig.Sim, 22, true));
    ASSERT_EQ(rig.Start(), 0);
    ASSERT_TRUE(rig.Host.WaitForKind(2, kWait, Ready));
    std::int32_t count = 0;
    ostrapi::OstrapiAccountData* accounts = nullptr;
    EXPECT_EQ(rig.Host.GetAccountsData(0, &count, &accounts), -4);
    EXPECT_EQ(accounts, nullptr);
    ostrapi::OstrapiOrder* orders = nullptr;
    EXPECT_EQ(rig.Host.GetOrders(0, &count, &orders), -13);
    EXPECT_EQ(rig.Host.Finish(), 0);
    EXPECT_EQ(rig.Host.ReleaseAll(), 0);
    EXPECT_TRUE(HasLine(rig.Lines(), "GetAccountsData returned NULL"));
}

// A version check the front end refuses stops the session before the login:
// the host is told (type 2, code 1001), and a call the internal API then
// refuses (not connected) fails at once instead of waiting for an answer
// that never comes.
TEST(OstrapiSession, ARefusedVersionStopsTheSessionAndRefusedCallsFail)
{
    TSessionRig rig("ostrapi-refused");
    rig.Sim.Script(Login(rig.Sim, 23, false));
    ASSERT_EQ(rig.Start(), 0);
    ASSERT_TRUE(rig.Host.WaitForKind(18, kWait));
    TOstrapiHostNotice error;
    ASSERT_TRUE(rig.Host.Find(18, error));
    const auto e = error.As<ostrapi::OstrapiError>();
    EXPECT_EQ(+e.ErrorType, 2);
    EXPECT_EQ(+e.ErrorCode, 1001);
    EXPECT_NE(std::string(e.Text).find("Application version is not supported by system. Please contact support."),
              std::string::npos)
        << e.Text;
    EXPECT_EQ(rig.Host.CancelOrder(5), -4);
    EXPECT_EQ(rig.Host.ObtainServerTime(), -4);
    EXPECT_EQ(rig.Host.Finish(), 0);
    EXPECT_EQ(rig.Host.ReleaseAll(), 0);
    const auto lines = rig.Lines();
    EXPECT_TRUE(HasLine(lines, "InternalProcessVcsParams Result = vartUnsupportedVendor; ErrorCode = "));
    EXPECT_TRUE(HasLine(lines, "Error calling Cancel order: "));
    EXPECT_FALSE(HasLine(lines, "KolapiInternalConnect"));
}
