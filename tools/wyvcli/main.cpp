// wyvcli: a local client for a person. Logs in, subscribes, queries and
// prints every message that arrives as its typed dump, one a line; on a
// terminal a status line below keeps the running count and rate. Every code
// it prints comes with its name and what it means (tools/common/CodeTexts.h).
#include "tools/common/CodeTexts.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Gateway.h"
#include "tools/common/StopSignals.h"
#include "tools/common/ToolLog.h"
#include "tools/common/WaitNotice.h"
#include "tools/wyvcli/CliSession.h"
#include "tools/wyvcli/TypedDump.h"
#include "tools/wyvsim/SimTypes.h"

#include "da/message/MainMessageSet.h"
#include "sys/error/ResultCodes.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypeDictionary.h"
#include "platform/text/Printable.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

using namespace wyv;
using namespace wyv::cli;

namespace {

const char SYNOPSIS[] =
    "wyvcli [--connect HOST:PORT] [--user NAME] [--credentials FILE] [--secure]\n"
    "              [--subscribe [TYPE:]ADDRESS]... [--query TYPE:ADDRESS]... [--no-account]\n"
    "              [--count N] [--seconds S] [--pace N] [--frames FILE] [--quiet] [--raw]";
const char DESCRIPTION[] =
    "Logs in to the gateway (or straight to a service), sends the subscriptions and queries and\n"
    "prints every message that arrives as its typed dump, one a line; a byte that is not text\n"
    "prints as \\xNN. With no subscription it ends once every query has had its last answer.\n"
    "When the gateway ends the session (its service link was lost, say) it logs in again on\n"
    "the same link, every 2 s while the service cannot be reached, and sends its requests again.";
const char EPILOGUE[] =
    "SIGINT, SIGTERM or SIGQUIT (Ctrl-C, Ctrl-\\) ends the run: \"stopped by SIGINT\", then the totals.\n"
    "exit status: 0 done, 1 the gateway or server could not be reached, did not answer the login\n"
    "             or the link was lost,\n"
    "             2 usage, 3 login refused (user name, password or rights)";

// ",NAME=VALUE" pieces after the address: fixed-size numeric fields of the
// dictionary, and "once" for a subscription kind sent as a one-off query.
bool requestFields(CRequestSpec& out, std::string& error)
{
    const auto comma = out.address.find(',');
    if (comma == std::string::npos)
        return true;
    std::string rest = out.address.substr(comma + 1);
    out.address.resize(comma);
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find(',', at), rest.size());
        const std::string piece = rest.substr(at, end - at);
        at = end + 1;
        if (piece == "once") {
            out.once = true;
            continue;
        }
        const auto eq = piece.find('=');
        try {
            const CFieldDef& def = CTypeDictionary::instance()->getInfo(piece.substr(0, eq));
            if (eq == std::string::npos || def.isText() || def.getSize() == 0 || def.getSize() > 8)
                throw std::invalid_argument(piece);
            const unsigned long long value = std::stoull(piece.substr(eq + 1));
            std::vector<uint8_t> bytes(def.getSize());
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(value >> (8 * i));
            out.fields.emplace_back(def.getId(), std::move(bytes));
        } catch (const std::exception&) {
            error = "not NAME=VALUE of a fixed-size field: " + piece;
            return false;
        } catch (const CWyvException&) {
            error = "not NAME=VALUE of a fixed-size field: " + piece;
            return false;
        }
    }
    return true;
}

bool requestSpec(const std::string& text, const char* defaultType, CRequestSpec& out, std::string& error)
{
    const auto colon = text.find(':');
    const std::string type = colon == std::string::npos ? defaultType : text.substr(0, colon);
    out.address = colon == std::string::npos ? text : text.substr(colon + 1);
    const int id = sim::typeIdOf(type);
    if (id < 0 || out.address.empty()) {
        error = "not TYPE:ADDRESS with a known type: " + text;
        return false;
    }
    out.type = static_cast<uint16_t>(id);
    return requestFields(out, error);
}

bool isDenied(const CWyvMessage& m)
{
    const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(m.getTypeId());
    return type && type->isKindOf(CResponseMessage::getType().getId()) &&
           m.hasField(CResponseMessage::FIELD_RESULT_CODE) &&
           static_cast<const CResponseMessage&>(m).getResultCode() == 8;
}

// A subscription of ours that the gateway ended with RETRY_OPERATION (its
// events were dropped under load): the line that says so; "" otherwise.
std::string endedSubscriptionText(const CWyvMessage& m, const CCliOptions& options)
{
    constexpr uint8_t RETRY_OPERATION = 15;
    const CMessageTypeDef* type = CMessageTypeRegistry::instance()->findType(m.getTypeId());
    if (!type || !type->isKindOf(CResponseMessage::getType().getId()) ||
        !m.hasField(CResponseMessage::FIELD_RESULT_CODE) ||
        static_cast<const CResponseMessage&>(m).getResultCode() != RETRY_OPERATION)
        return {};
    const std::string address = m.getAddress();
    if (std::none_of(options.subscriptions.begin(), options.subscriptions.end(),
                     [&](const CRequestSpec& s) { return !s.once && s.address == address; }))
        return {};
    return "subscription ended: " + printable(address) + " " + resultCodeName(RETRY_OPERATION) + " (" +
           tools::resultCodeWords(RETRY_OPERATION) + "): subscribe again";
}

// The gateway's sentence that comes with a refusal (RETRY_OPERATION says why
// in it), which the dump of the response's type does not show; "" when none.
std::string errorMessageOf(const CWyvMessage& m)
{
    static const uint16_t id = [] {
        try {
            return CTypeDictionary::instance()->getInfo("WyvErrorMsg").getId();
        } catch (const CWyvException&) {
            return uint16_t(0);
        }
    }();
    try {
        const CFieldValue value = id ? m.findFieldValue(id) : CFieldValue{nullptr, 0};
        if (!value.data)
            return {};
        const char* text = reinterpret_cast<const char*>(value.data);
        return std::string(text, ::strnlen(text, value.length));
    } catch (const CWyvException&) {
        return {}; // a field that does not decode: the dump says what it can
    }
}

struct CPrinter {
    bool terminal = false;
    bool quiet = false;
    bool raw = false;
    std::ofstream frames;
    std::mutex lock;
    std::condition_variable done;
    uint64_t count = 0;
    uint64_t limit = 0;
    double pace = 0; // messages a second taken at most (0: as they come)
    int exitCode = -1;
    bool loginAnswered = false;
    int stoppedBy = 0; // the stop signal that ended the run, if one did
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastStatus{};

    double rate() const
    {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return s > 0 ? static_cast<double>(count) / s : 0;
    }
    // After a message: a paced reader waits for its turn, reading nothing
    // meanwhile, so the sender sees a reader that slow.
    void keepPace()
    {
        if (pace <= 0)
            return;
        std::chrono::steady_clock::time_point due;
        {
            std::lock_guard<std::mutex> guard(lock);
            due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(count) / pace));
        }
        std::this_thread::sleep_until(due);
    }
    void clearStatus()
    {
        if (terminal)
            std::cout << "\r\033[K";
    }
    void status(bool force)
    {
        if (!terminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastStatus < std::chrono::milliseconds(200))
            return;
        lastStatus = now;
        std::cout << "\r\033[K" << count << " messages, " << std::fixed << std::setprecision(1) << rate() << " msg/s"
                  << std::flush;
    }
    void line(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        clearStatus();
        std::cout << text << "\n";
        status(true);
        std::cout << std::flush;
    }
    void message(const CWyvMessage& m)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (exitCode >= 0)
            return; // what arrives while the client stops is not counted
        ++count;
        if (frames.is_open())
            frames.write(reinterpret_cast<const char*>(m.bytes()), m.getLength()).flush();
        if (!quiet) {
            clearStatus();
            std::string text = raw ? oneLineDump(m) : readableDump(m);
            if (const std::string error = errorMessageOf(m);
                !error.empty() && text.find("WyvErrorMsg: ") == std::string::npos)
                text += "; WyvErrorMsg: " + error;
            std::cout << printable(text) << "\n";
        }
        status(!quiet);
        if (!terminal)
            std::cout << std::flush;
        if (limit && count >= limit)
            finish(0);
    }
    void finish(int code) // under the lock
    {
        if (exitCode < 0)
            exitCode = code;
        done.notify_all();
    }
};

// HOST:PORT with a host and a port of 1..65535; CBadValue otherwise.
std::string destinationOf(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw tools::CBadValue("not HOST:PORT: " + text);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        throw tools::CBadValue("not HOST:PORT: " + text);
    if (port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535)
        throw tools::CBadValue("port " + port + " is not 1..65535: " + text);
    return text;
}

// The command line as given, before its requests are read.
struct CCliArgs {
    CCliOptions options;
    std::string user, credentials, frames;
    double seconds = 0;
    double pace = 0;
    bool quiet = false;
    bool raw = false;
    uint64_t limit = 0;
    std::vector<std::string> subscriptions, queries;
};

void describeOptions(tools::CCommandLine& line, CCliArgs& a)
{
    line.option("--connect", "HOST:PORT",
                "the gateway or service; default 127.0.0.1 at the port the gateway\n"
                "reads: WYV_PORT, else the registry value LocalPort, else 5110",
                [&](const std::string& v) { a.options.destination = destinationOf(v); })
        .option("--user", "NAME", "the user name; it wins over the credentials file's and WYV_USER",
                [&](const std::string& v) { a.user = v; })
        .option("--credentials", "FILE",
                "user=NAME (or username=NAME) and password=TEXT lines, in a file readable\n"
                "by you alone (chmod 600); else WYV_USER and WYV_PASSWORD, else a prompt.\n"
                "The password is never taken from the command line",
                [&](const std::string& v) { a.credentials = v; })
        .flag("--secure", "run the key exchange and send the login encrypted", [&] { a.options.secure = true; })
        .option("--subscribe", "[TYPE:]ADDRESS",
                "a subscription, PriceQryReq unless TYPE is given (TradeQryReq:BHP.EQ.ASX)",
                [&](const std::string& v) { a.subscriptions.push_back(v); })
        .option("--query", "TYPE:ADDRESS",
                "a query, e.g. HistoricalTradeQryReq:BHP.EQ.ASX; after the address\n"
                ",NAME=VALUE puts a numeric field and ,once sends a subscription kind\n"
                "without Subscribe (TradeQryReq:BHP.EQ.ASX,COSDepth=600,once)",
                [&](const std::string& v) { a.queries.push_back(v); })
        .flag("--no-account",
              "do not ask for the session's account after the login. A gateway serves a\n"
              "session's other requests only once it knows the account: without it, it\n"
              "holds the subscriptions unanswered and refuses the queries (DENIED).\n"
              "For trying out a service directly, or the gateway's refusals",
              [&] { a.options.accountQuery = false; })
        .option("--count", "N", "stop after N messages",
                [&](const std::string& v) { a.limit = tools::parseInteger(v, 0, INT64_MAX); })
        .option("--seconds", "S",
                "stop after S seconds; with or without it, a login that has had no\n"
                "answer for 30 s ends the run (exit status 1)",
                [&](const std::string& v) { a.seconds = tools::parseDecimal(v, 0); })
        .option("--pace", "N", "take at most N messages a second, reading no faster (a slow reader)",
                [&](const std::string& v) { a.pace = tools::parseDecimal(v, 0); })
        .option("--frames", "FILE", "also write every received frame to FILE, back to back",
                [&](const std::string& v) { a.frames = v; })
        .flag("--quiet", "print no dumps, only the login line and the totals", [&] { a.quiet = true; })
        .flag("--raw",
              "print values as they travel: prices and turnovers in thousandths of the\n"
              "currency unit, times in seconds since 1970, addresses and codes as numbers\n"
              "(by default prices print as decimals, 2886 as 2.886, times as local time,\n"
              "a server's address dotted and a trade state, online state or market status\n"
              "by its name)",
              [&] { a.raw = true; })
        .refuse("--password",
                "a password is never taken from the command line: use --credentials, WYV_PASSWORD or the prompt");
}

// The subscriptions' and queries' texts read into the options; false with
// the error of the first that is not a request.
bool readRequests(CCliArgs& a, std::string& error)
{
    for (const auto& s : a.subscriptions) {
        CRequestSpec spec;
        if (!requestSpec(s, "PriceQryReq", spec, error))
            return false;
        a.options.subscriptions.push_back(spec);
    }
    for (const auto& q : a.queries) {
        CRequestSpec spec;
        if (!requestSpec(q, "", spec, error))
            return false;
        a.options.queries.push_back(spec);
    }
    return true;
}

// Why the link ended, or why it never came up.
std::string closeReason(const std::string& destination, const std::string& logPath, uint32_t code, bool opened)
{
    if (opened)
        return "link closed: " + tools::describeCode(tools::ECodeSeen::LinkClosed, code, destination, logPath);
    // The link never came up: find out why from here.
    bool refused = false;
    const std::string why = tools::dialProblem(destination, refused);
    return "connect: " + tools::describeCode(refused ? tools::ECodeSeen::NotListening : tools::ECodeSeen::Dial, code,
                                             destination, "", why);
}

// What the session's events print and how they end the run. The options
// and the printer outlive the session.
CCliEvents printedEvents(CPrinter& printer, const CCliOptions& options, const std::string& logPath)
{
    const bool requests = !options.subscriptions.empty() || !options.queries.empty();
    CCliEvents events;
    events.login = [&printer, &options, logPath, requests](bool ok, uint32_t code, uint64_t session,
                                                           const std::string& host, const std::string& reply) {
        {
            std::lock_guard<std::mutex> guard(printer.lock);
            printer.loginAnswered = true;
        }
        std::ostringstream text;
        if (ok)
            text << "login: ok session " << session << " host \"" << printable(host) << "\" reply \""
                 << printable(reply) << "\"";
        else
            text << "login: refused "
                 << tools::describeCode(tools::ECodeSeen::LoginAnswer, code, options.destination, logPath);
        printer.line(text.str());
        if (ok && !options.accountQuery && requests)
            printer.line(
                "note: --no-account: a gateway holds this session's subscriptions unanswered and refuses "
                "its queries (DENIED) until it knows the session's account");
        if (!ok) {
            std::lock_guard<std::mutex> guard(printer.lock);
            printer.finish(tools::exitStatusFor(tools::ECodeSeen::LoginAnswer, code));
        }
    };
    events.message = [&printer, &options](const CWyvMessage& m) {
        printer.message(m);
        if (const std::string ended = endedSubscriptionText(m, options); !ended.empty())
            printer.line(ended);
        printer.keepPace();
        if (!options.accountQuery && isDenied(m))
            printer.line(
                "note: DENIED: without the account query (--no-account) a gateway refuses the session's "
                "queries");
    };
    events.queriesAnswered = [&printer, &options] {
        if (!options.subscriptions.empty())
            return;
        std::lock_guard<std::mutex> guard(printer.lock);
        printer.finish(0);
    };
    events.sessionClosed = [&printer](uint64_t session, uint32_t code, bool again) {
        std::ostringstream text;
        text << "session closed: " << session << " code 0x" << std::hex << code << std::dec
             << (again ? "; logging in again" : "");
        printer.line(text.str());
    };
    events.retrying = [&printer, &options, logPath](uint32_t code) {
        printer.line(
            "relogin: " + tools::describeCode(tools::ECodeSeen::LoginAnswer, code, options.destination, logPath) +
            "; trying again in " + std::to_string(CCliSession::RELOGIN_PAUSE_MS / 1000) + " s");
    };
    events.closed = [&printer, &options, logPath](int code, bool opened) {
        {
            std::lock_guard<std::mutex> guard(printer.lock);
            if (printer.exitCode >= 0)
                return; // our own close at the end
        }
        printer.line(closeReason(options.destination, logPath, static_cast<uint32_t>(code), opened));
        std::lock_guard<std::mutex> guard(printer.lock);
        printer.finish(1);
    };
    return events;
}

// How long a login may go unanswered. A gateway answers every login within
// its own wait for its server (20 s, then TIMEOUT): what has said nothing
// for longer is no gateway.
constexpr std::chrono::seconds LOGIN_WAIT{30};

// What a run whose login has no answer yet waits for.
std::string waitNotice(const std::string& destination, bool loginSent)
{
    return tools::waitNoticeText(loginSent ? "login: sent to " + destination + ", waiting for its answer"
                                           : "connect: waiting for " + destination + " to take the link",
                                 LOGIN_WAIT);
}

// Until an event or a stop signal ends the run, or its time is up, or its
// login has had no answer for LOGIN_WAIT; the status line refreshed
// meanwhile, and the totals printed. A run that ends before its login was
// answered did nothing: it says so, exit status 1. The exit status.
int awaitEnd(CPrinter& printer, double seconds, const std::string& destination, const std::string& logPath,
             CCliSession& session)
{
    std::unique_lock<std::mutex> l(printer.lock);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds > 0 ? seconds : 1e9));
    const auto loginDeadline = printer.started + LOGIN_WAIT;
    tools::CWaitNotice notice(printer.started);
    while (printer.exitCode < 0) {
        const auto wake = std::min({deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500),
                                    printer.loginAnswered ? deadline : loginDeadline,
                                    printer.loginAnswered || notice.said() ? deadline : notice.dueAt()});
        if (printer.done.wait_until(l, wake) == std::cv_status::timeout && printer.exitCode < 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (!printer.loginAnswered && now >= loginDeadline)) {
                printer.exitCode = 0;
            } else if (!printer.loginAnswered && notice.due(now)) {
                // A silent peer would otherwise leave the screen blank until the end of the wait.
                l.unlock();
                const std::string text = waitNotice(destination, session.loginSent());
                l.lock();
                if (!printer.loginAnswered && printer.exitCode < 0) {
                    printer.clearStatus();
                    std::cout << text << "\n";
                    printer.status(true);
                    std::cout << std::flush;
                }
            } else {
                printer.status(true); // the rate decays while nothing arrives
            }
        }
    }
    printer.clearStatus();
    // A stop is the person's: it says so, and no fault is made of what it cut short.
    if (printer.stoppedBy != 0)
        std::cout << "stopped by " << tools::stopSignalName(printer.stoppedBy)
                  << (printer.loginAnswered ? "" : " before the login was answered") << "\n";
    if (printer.exitCode == 0 && !printer.loginAnswered && printer.stoppedBy != 0) {
        printer.exitCode = 1;
    } else if (printer.exitCode == 0 && !printer.loginAnswered) {
        const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - printer.started).count();
        std::cout << "login: no answer from " << destination << " in " << std::fixed << std::setprecision(1) << ran
                  << " s" << (logPath.empty() ? "" : "; the gateway's log " + logPath + " may say why") << "\n";
        printer.exitCode = 1;
    }
    std::cout << "total: " << printer.count << " messages, " << std::fixed << std::setprecision(1) << printer.rate()
              << " msg/s" << std::endl;
    return printer.exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    CCliArgs args;
    CCliOptions& options = args.options;
    tools::CCommandLine line("wyvcli", SYNOPSIS, DESCRIPTION, EPILOGUE);
    describeOptions(line, args);
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (options.destination.empty()) {
        std::vector<std::string> passedOver;
        options.destination = tools::gatewayDestination(&passedOver);
        for (const std::string& note : passedOver)
            std::cerr << "wyvcli: " << note << "." << std::endl;
    }
    mainMessageSetInstance();
    // The link's own trace lines go beside the gateway's log, not into the working folder.
    tools::openToolTraceLog("wyvcli.log");
    std::string error;
    if (!readRequests(args, error))
        return line.usageError(error);
    if (!tools::readCredentials({args.credentials, "WYV_USER", "WYV_PASSWORD", args.user}, options.credentials,
                                error)) {
        std::cerr << "wyvcli: " << error << std::endl;
        return 2;
    }

    const sigset_t stopSignals = tools::blockStopSignals(true);

    CPrinter printer;
    printer.terminal = ::isatty(STDOUT_FILENO) == 1;
    printer.quiet = args.quiet;
    printer.raw = args.raw;
    printer.limit = args.limit;
    printer.pace = args.pace;
    if (!args.frames.empty()) {
        // Frames carry what the user's session sees: the file is the user's
        // alone, as every log, an existing one included.
        if (const int fd = ::open(args.frames.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        printer.frames.open(args.frames, std::ios::binary | std::ios::trunc);
        if (!printer.frames)
            return line.usageError("cannot write " + args.frames);
    }
    // Where a gateway on this machine keeps the reasons behind its codes.
    const std::string logPath = tools::isLocalDestination(options.destination) ? tools::gatewayLogPath() : "";
    LSmartPointer<CCliSession> session(new CCliSession(options, printedEvents(printer, options, logPath)));
    session->start();

    // Signals arrive on this thread; the waiter below ends the run.
    std::thread([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::lock_guard<std::mutex> guard(printer.lock);
        if (printer.exitCode < 0)
            printer.stoppedBy = signal;
        printer.finish(0);
    }).detach();
    const int code = awaitEnd(printer, args.seconds, options.destination, logPath, *session);
    session->stop();
    std::_Exit(code);
}
