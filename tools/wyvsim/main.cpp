// wyvsim: the simulated service on loopback ports. Prints one line
// "wyvsim: listening on ADDRESS:PORT" per port, then reads control commands,
// one a line, from standard input and answers each with one line.
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"

#include "tools/common/CommandLine.h"
#include "tools/common/ToolLog.h"

#include "da/message/MainMessageSet.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

using namespace wyv::sim;

namespace {

const char SYNOPSIS[] =
    "wyvsim --users FILE [--port P]... [--bind ADDRESS] [--log FILE] [--rate R]\n"
    "              [--parts N] [--rows N] [--host-name NAME] [--push LIST|none] [--port-file FILE]";
const char DESCRIPTION[] =
    "The simulated service: speaks the gateway's wire protocol as a server on loopback ports,\n"
    "prints \"wyvsim: listening on 127.0.0.1:PORT\" for each, then reads control commands.";
const char EPILOGUE[] =
    "control commands on standard input: rate R | parts N | rows N | garbage [BYTES] | badsum |\n"
    "  silence on|off | slow MS | lag MS (snapshots of new subscriptions MS late) | close |\n"
    "  push LIST|none|(empty: our ports) |\n"
    "  kick SESSION [CODE] (a UserAccUpd closing the session, code 0x4000002 by default) | status | quit |\n"
    "  sent PREFIX (each subscription to an address that starts with PREFIX as ADDRESS=N, N the number of\n"
    "  its last event sent, 0 its snapshot) |\n"
    "  stamps ADDRESS (each event of ADDRESS sent since the last ask as SEQ=NS, NS the monotonic clock's\n"
    "  nanoseconds as it went out; the first ask starts watching ADDRESS) |\n"
    "  trades N (trade snapshots of N trades, not the whole day) | depth N (orders a side of new books) |\n"
    "  book ADDRESS N | levels ADDRESS N\n"
    "  (the order book after event N, and its first five levels a side, ';'-separated) |\n"
    "  symbols change N [KIND.MARKET] | symbols dump KIND.MARKET |\n"
    "  news ITEMS BYTES (the items of each news list and the length of their briefs) |\n"
    "  mktst ADDRESS STATE [STATUS] | mktzone ADDRESS ZONE OFFSET | hb period MS|stop|start|health 0|1\n"
    "The users file holds password digests that are enough to log in: keep it readable by you alone.";

// A users file others may read gives them every user's login.
void warnIfReadable(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077))
        std::cerr << "wyvsim: warning: " << path
                  << " can be read by others, and its password digests are enough to log in (chmod 600 " << path << ")"
                  << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    CSimOptions options;
    options.ports.clear();
    std::string users, portFile, error;
    const auto whole = [](const std::string& v) { return static_cast<int>(wyv::tools::parseInteger(v, 0, INT32_MAX)); };
    wyv::tools::CCommandLine line("wyvsim", SYNOPSIS, DESCRIPTION, EPILOGUE);
    line.option("--users", "FILE", "the users file (required); its lines are described in\n" + wyv::tools::readmePath(),
                [&](const std::string& v) { users = v; })
        .option("--port", "P", "listen on P (0, the default, picks a free port); repeat for more ports",
                [&](const std::string& v) {
                    options.ports.push_back(static_cast<int>(wyv::tools::parseInteger(v, 0, 65535)));
                })
        .option("--bind", "ADDRESS", "listen on ADDRESS instead of 127.0.0.1",
                [&](const std::string& v) {
                    in_addr addr{};
                    if (::inet_pton(AF_INET, v.c_str(), &addr) != 1)
                        throw wyv::tools::CBadValue("not an IPv4 address: " + v);
                    options.bindAddress = ntohl(addr.s_addr);
                })
        .option("--log", "FILE",
                "append a line per request: type, a tab, address; a request naming a\n"
                "session its link did not open adds ForeignSession, a tab, the session,\n"
                "type and address",
                [&](const std::string& v) { options.requestLog = v; })
        .option("--rate", "R", "events a second per subscription (default 10)",
                [&](const std::string& v) { options.rate = wyv::tools::parseDecimal(v, 0); })
        .option("--parts", "N", "parts of a multi-part query answer (default 3)",
                [&](const std::string& v) { options.parts = whole(v); })
        .option("--rows", "N", "records in each part (default 200)",
                [&](const std::string& v) { options.rows = whole(v); })
        .option("--symbols", "N", "symbols in each list at ALLSYMB.<kind>.<market> (default 50)",
                [&](const std::string& v) { options.symbols = whole(v); })
        .option("--broker-books", "1", "order books with broker numbers, cross references and hidden volumes",
                [&](const std::string& v) { options.brokerBooks = v == "1"; })
        .option("--host-name", "NAME", "the host name the login replies carry (default wyvsim)",
                [&](const std::string& v) { options.hostName = v; })
        .option("--push", "LIST|none", "address list pushed in account answers, host:port,... (default: our ports)",
                [&](const std::string& v) {
                    options.pushNothing = v == "none";
                    if (!options.pushNothing)
                        for (size_t at = 0; at <= v.size();) {
                            const size_t comma = std::min(v.find(',', at), v.size());
                            if (comma > at)
                                options.push.push_back(v.substr(at, comma - at));
                            at = comma + 1;
                        }
                })
        .option("--port-file", "FILE", "write the ports, one a line, to FILE once listening",
                [&](const std::string& v) { portFile = v; })
        .option("--scenario", "FILE", "answer and push the instruments and trades of the scenario file",
                [&](const std::string& v) {
                    if (!loadSimScenario(v, error))
                        throw wyv::tools::CBadValue(error);
                });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (users.empty())
        return line.usageError("--users is required");
    if (options.ports.empty())
        options.ports.push_back(0);
    // Permit lines name message types: the families come first.
    wyv::mainMessageSetInstance();
    if (!options.users.load(users, error))
        return line.usageError(error);
    warnIfReadable(users);

    // The links' own trace lines go beside the gateway's log, not into the working folder.
    wyv::tools::openToolTraceLog("wyvsim.log");

    // Signals are taken by sigwait below; threads started from here inherit the mask.
    const sigset_t stopSignals = wyv::tools::blockStopSignals();

    CSimServer server(std::move(options));
    if (!server.start(error)) {
        std::cerr << "wyvsim: " << error << std::endl;
        return 1;
    }
    for (const std::string& command : scenarioControls())
        server.control(command);
    std::ofstream ports;
    if (!portFile.empty())
        ports.open(portFile + ".tmp");
    for (int port : server.ports()) {
        std::cout << "wyvsim: listening on 127.0.0.1:" << port << std::endl;
        ports << port << "\n";
    }
    if (!portFile.empty()) {
        ports.close();
        // Renamed into place so a reader never sees half a file.
        std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::thread([&server] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "quit") {
                ::kill(::getpid(), SIGTERM);
                return;
            }
            if (!line.empty())
                std::cout << server.control(line) << std::endl;
        }
        // End of input alone does not stop a service started in the background.
    }).detach();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    std::cout << "wyvsim: stopped" << std::endl;
    std::_Exit(0); // the reader may still block on input
}
