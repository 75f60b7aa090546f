// ostrhost [--credentials FILE] [--seconds N] [--library PATH] SETTINGS_URL
// The dealing chain from a host's side: loads Ostrapi (which loads Kolapi and
// Zd beside it), starts it against the front end whose settings are at
// SETTINGS_URL and runs a short script, printing each step and every
// notification that arrives, one a line:
//   start, the session's ready state, the instruments, accounts, positions
//   and orders; an order issued on the first account and instrument; the
//   first open order modified and cancelled; then the notifications that
//   still come for N seconds (without --seconds, until SIGINT or SIGTERM);
//   Finish.
// The login name and password come from FILE (lines "user=..." or
// "username=..." and "password=...", owner-only), else OSTRHOST_LOGIN and OSTRHOST_PASSWORD;
// never from the command line. The library is PATH, else libOstrapi.so in
// the lib folder beside this program's bin folder. Exit status 0, 1 when a
// step fails, 2 for usage.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "tools/common/CommandLine.h"
#include "tools/common/Credentials.h"
#include "tools/common/StopSignals.h"
#include "tools/common/WaitNotice.h"
#include "tools/ostrhost/OstrapiHost.h"
#include "tools/ostrhost/OstrhostText.h"

namespace {

using namespace std::chrono;
using ostrapi::OstrapiNotification;

std::string fixedText(const char* text, std::size_t size) { return std::string(text, ::strnlen(text, size)); }

// Prints the notices that came since the last call.
class CNoticePrinter {
public:
    explicit CNoticePrinter(TOstrapiHost& host) : m_host(host) {}
    void printNew()
    {
        const auto notices = m_host.Notices();
        for (; m_printed < notices.size(); ++m_printed)
            print(notices[m_printed]);
        std::cout.flush();
    }
    // Pumps this thread (Ostrapi's timers live on it) and prints the notices
    // until done() holds; false on time-out or a stop request. A wait that
    // lasts says what it waits for (what, unless empty: the wait is the
    // run's own) and how long it waits.
    bool waitFor(const std::function<bool()>& done, milliseconds timeout, const std::string& what = {})
    {
        const auto end = steady_clock::now() + timeout;
        wyv::tools::CWaitNotice notice;
        for (;;) {
            winmsg::PumpMessages(milliseconds(20));
            printNew();
            if (done())
                return true;
            if (wyv::tools::stopRequested() || steady_clock::now() >= end)
                return false;
            if (notice.due() && !what.empty()) {
                std::cout << wyv::tools::waitNoticeText(what, timeout, "the run", "it") << "\n";
                std::cout.flush();
            }
        }
    }
    // The first notice of the kind; what names it for the wait's notice.
    bool waitForKind(std::int32_t kind, milliseconds timeout, const std::string& what)
    {
        TOstrapiHostNotice ignored;
        return waitFor([&] { return m_host.Find(kind, ignored); }, timeout,
                       "waiting for the front end's answer (notice " + what + ")");
    }

private:
    static void print(const TOstrapiHostNotice& n)
    {
        static const char* const names[] = {"",
                                            "",
                                            "system",
                                            "quotes",
                                            "quote-history",
                                            "accounts-changed",
                                            "orders-changed",
                                            "positions-changed",
                                            "issue-order",
                                            "modify-order",
                                            "cancel-order",
                                            "replace-order",
                                            "close-market",
                                            "issue-rfq",
                                            "rfq-changed",
                                            "cancel-rfq",
                                            "confirm-rfq",
                                            "server-time",
                                            "error"};
        const char* name = n.Kind >= 2 && n.Kind <= 18 ? names[n.Kind] : "unknown";
        std::cout << "notice " << name;
        switch (n.Kind) {
            case 2: std::cout << " state " << ostrhost::SystemStateText(n.As<std::int32_t>()); break;
            case 3:
                for (std::int32_t i = 0; i < n.Value; ++i) {
                    const auto q = n.As<ostrapi::OstrapiQuote>(static_cast<std::size_t>(i));
                    std::cout << " " << q.InstrumentId << " " << fixedText(q.SymbolName, sizeof q.SymbolName) << " "
                              << q.FirstPrice << "/" << q.SecondPrice;
                }
                break;
            case 8:
            case 9:
            case 10:
            case 11:
            case 12:
            case 13:
            case 15:
            case 16: std::cout << " id " << n.As<std::int32_t>(); break;
            case 17: std::cout << " " << n.As<double>(); break;
            case 18: {
                const auto e = n.As<ostrapi::OstrapiError>();
                std::cout << " type " << e.ErrorType << " code " << e.ErrorCode << " "
                          << fixedText(e.Text, sizeof e.Text);
                break;
            }
            default: std::cout << " " << n.Value; break;
        }
        std::cout << "\n";
    }

    TOstrapiHost& m_host;
    std::size_t m_printed = 0;
};

struct COptions {
    std::string credentials, library, settingsUrl;
    int seconds = -1;
};

std::string defaultLibrary()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "lib" / "libOstrapi.so").string();
}

// Says what a call answered; false unless it answered 0.
bool step(const std::string& what, std::int32_t result)
{
    std::cout << what << ": " << result << "\n";
    std::cout.flush();
    return result == 0;
}

// How long the start may take: the front end's settings, its version
// check and the login, each connection of which the library gives 30 s to
// open, its TLS handshake included: past that the library names the
// failure ("SSL connection timeout") before this wait ends.
constexpr auto READY_WAIT = seconds(40);
// How long a call's answer may take.
constexpr auto WAIT = seconds(30);

// The status of a run whose step did not succeed: a stop cut it short and
// is no failure (main says the run was stopped).
int notDone() { return wyv::tools::stopRequested() ? 0 : 1; }

int runScript(TOstrapiHost& host, const std::string& login, const std::string& password, const COptions& options)
{
    CNoticePrinter notices(host);
    if (!step("start", host.Start(TOstrapiHost::kHostMessage, host.Window(), 2, login.c_str(), password.c_str(),
                                  options.settingsUrl.c_str())))
        return 1;
    TOstrapiHostNotice error;
    const bool ready = notices.waitFor(
        [&] {
            TOstrapiHostNotice n;
            return host.Find(2, n, [](const TOstrapiHostNotice& s) { return s.As<std::int32_t>() == 3; }) ||
                   host.Find(18, error);
        },
        READY_WAIT,
        "start: waiting for the front end at " + options.settingsUrl +
            ": its settings, then the login (each connection has 30 s to open, its TLS handshake included)");
    TOstrapiHostNotice state;
    if (!ready || !host.Find(2, state, [](const TOstrapiHostNotice& s) { return s.As<std::int32_t>() == 3; })) {
        if (wyv::tools::stopRequested())
            return 0;
        std::cout << "the session did not get ready"
                  << (ready ? "" : " in " + std::to_string(READY_WAIT.count()) + " s") << "\n";
        return 1;
    }
    std::cout << "ready\n";

    std::int32_t count = 0;
    ostrapi::OstrapiInstrument* instruments = nullptr;
    if (!step("instruments", host.GetInstruments(1, 1, 1, &count, &instruments)))
        return 1;
    std::int32_t firstInstrument = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::cout << "instrument " << instruments[i].InstrumentId << " "
                  << fixedText(instruments[i].InstrumentName, sizeof instruments[i].InstrumentName) << "\n";
        if (i == 0)
            firstInstrument = instruments[i].InstrumentId;
    }
    std::free(instruments);

    ostrapi::OstrapiAccountData* accounts = nullptr;
    if (!step("accounts", host.GetAccountsData(0, &count, &accounts)))
        return 1;
    std::int32_t firstAccount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::cout << "account " << accounts[i].AccountId << " equity " << ostrhost::MoneyText(accounts[i].Equity)
                  << " cash " << ostrhost::MoneyText(accounts[i].Cash) << "\n";
        if (i == 0)
            firstAccount = accounts[i].AccountId;
    }
    std::free(accounts);

    ostrapi::OstrapiPosition* positions = nullptr;
    if (host.GetPositions(0, 0, &count, &positions) == 0)
        for (std::int32_t i = 0; i < count; ++i)
            std::cout << "position account " << positions[i].AccountId << " "
                      << fixedText(positions[i].SymbolName, sizeof positions[i].SymbolName) << " "
                      << fixedText(positions[i].Operation, sizeof positions[i].Operation) << " " << positions[i].Size
                      << "\n";
    std::free(positions);

    ostrapi::OstrapiOrder* orders = nullptr;
    std::int32_t openOrder = 0;
    double openPrice = 0;
    std::int32_t openSize = 0;
    if (host.GetOrders(0, &count, &orders) == 0)
        for (std::int32_t i = 0; i < count; ++i) {
            std::cout << "order " << orders[i].OrderId << " account " << orders[i].AccountId << " "
                      << fixedText(orders[i].SymbolName, sizeof orders[i].SymbolName) << " "
                      << fixedText(orders[i].BuySell, sizeof orders[i].BuySell) << " " << orders[i].Size << " at "
                      << ostrhost::PriceText(orders[i].Price, ostrhost::PriceDecimals(orders[i].Price)) << "\n";
            if (i == 0) {
                openOrder = orders[i].OrderId;
                openPrice = orders[i].Price;
                openSize = orders[i].Size;
            }
        }
    std::free(orders);
    notices.printNew();

    if (firstAccount == 0 || firstInstrument == 0) {
        std::cout << "no account or instrument to trade\n";
        return 1;
    }
    // A market buy of two lots; the front end answers with the order's id.
    if (!step("issue order (account " + std::to_string(firstAccount) + ", instrument " +
                  std::to_string(firstInstrument) + ", buy 2 lots)",
              host.IssueOrder(firstAccount, firstInstrument, 1, 1, 2, 1.2345)) ||
        !notices.waitForKind(8, WAIT, "issue-order"))
        return notDone();
    if (openOrder != 0) {
        // The open order: a price a tenth higher, in its instrument's decimals, one lot more; then cancelled.
        const int decimals = ostrhost::PriceDecimals(openPrice);
        const std::string priceText = ostrhost::PriceText(openPrice * 1.1, decimals);
        const double price = std::stod(priceText);
        if (!step("modify order " + std::to_string(openOrder) + " (" + std::to_string(openSize + 1) + " lots at " +
                      priceText + ")",
                  host.ModifyOrder(openOrder, price, openSize + 1)) ||
            !notices.waitForKind(9, WAIT, "modify-order"))
            return notDone();
        if (!step("cancel order " + std::to_string(openOrder), host.CancelOrder(openOrder)) ||
            !notices.waitForKind(10, WAIT, "cancel-order"))
            return notDone();
    }
    std::cout << (options.seconds >= 0 ? "following the notifications for " + std::to_string(options.seconds) + " s"
                                       : std::string("following the notifications; Ctrl-C ends"))
              << "\n";
    std::cout.flush();
    notices.waitFor([] { return false; },
                    options.seconds >= 0 ? milliseconds(seconds(options.seconds)) : milliseconds(hours(24 * 365)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    COptions options;
    wyv::tools::CCommandLine line(
        "ostrhost", "ostrhost [--credentials FILE] [--seconds N] [--library PATH] SETTINGS_URL",
        "Loads Ostrapi (which loads Kolapi and Zd beside it), starts it against the front end whose settings\n"
        "are at SETTINGS_URL and runs a short dealing script: the instruments, accounts, positions and\n"
        "orders, an order issued, the first open order modified and cancelled, printing each step and every\n"
        "notification that arrives; then the notifications that still come, and Finish.",
        "SIGINT, SIGTERM or SIGQUIT (Ctrl-C, Ctrl-\\) ends the script where it is (\"stopped by SIGINT\"), then\n"
        "Finish. The start waits 40 s at most for the session to get ready, each call 30 s for its answer.\n"
        "exit status: 0 done or stopped, 1 a step failed, 2 usage");
    line.option("--credentials", "FILE",
                "user=NAME (or username=NAME) and password=TEXT lines, in a file readable by\n"
                "you alone (chmod 600); else OSTRHOST_LOGIN and OSTRHOST_PASSWORD",
                [&](const std::string& v) { options.credentials = v; })
        .option("--seconds", "N", "follow the notifications for N seconds (default: until SIGINT or SIGTERM)",
                [&](const std::string& v) { options.seconds = int(wyv::tools::parseInteger(v, 0, 86400)); })
        .option("--library", "PATH", "the Ostrapi library (default: lib/libOstrapi.so beside bin/)",
                [&](const std::string& v) { options.library = v; })
        .operands([&](const std::string& word) {
            if (!options.settingsUrl.empty())
                return false;
            options.settingsUrl = word;
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (options.settingsUrl.empty())
        return line.usageError("no SETTINGS_URL given");
    wyv::tools::CCredentials credentials;
    std::string error;
    if (!wyv::tools::readCredentials({options.credentials, "OSTRHOST_LOGIN", "OSTRHOST_PASSWORD", {}, true},
                                     credentials, error)) {
        std::cerr << "ostrhost: " << error << "\n";
        return 2;
    }
    std::string& login = credentials.user;
    std::string& password = credentials.password;
    // A stop ends the script where it is, then Finish as at its end; a
    // Finish held up (a connection still opening) ends the process after
    // the stop's grace.
    wyv::tools::catchStopSignals("ostrhost");
    int status = 1;
    try {
        TOstrapiHost host(options.library.empty() ? defaultLibrary() : options.library);
        status = runScript(host, login, password, options);
        if (wyv::tools::stopRequested())
            std::cout << "stopped by " << wyv::tools::stopSignalName() << "\n";
        std::fill(password.begin(), password.end(), '\0');
        if (!step("finish", host.Finish()))
            status = 1;
        host.ReleaseAll();
    } catch (const std::exception& e) {
        std::cerr << "ostrhost: " << e.what() << "\n";
        return 1;
    }
    std::cout << "done\n";
    return status;
}
