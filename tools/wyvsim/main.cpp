// wyvsim: the simulated service on loopback ports. Prints one line
// "wyvsim: listening on ADDRESS:PORT" per port, then reads control commands,
// one a line, from standard input and answers each with one line.
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"

#include "da/message/MainMessageSet.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

using namespace wyv::sim;

namespace {

const char USAGE[] =
    "usage: wyvsim --users FILE [--port P]... [--bind ADDRESS] [--log FILE] [--rate R]\n"
    "              [--parts N] [--rows N] [--host-name NAME] [--push LIST|none] [--port-file FILE]\n"
    "  --port P       listen on P (0, the default, picks a free port); repeat for more ports\n"
    "  --bind A       listen on A instead of 127.0.0.1\n"
    "  --log FILE     append a line per request: type, a tab, address\n"
    "  --rate R       events a second per subscription (default 10)\n"
    "  --parts N      parts of a multi-part query answer (default 3), --rows N records each (200)\n"
    "  --symbols N    symbols in each list at ALLSYMB.<kind>.<market> (default 50)\n"
    "  --broker-books 1  order books with broker numbers, cross references and hidden volumes\n"
    "  --push LIST    address list pushed in account answers, host:port,... (default: our ports)\n"
    "  --port-file F  write the ports, one a line, to F once listening\n"
    "  --scenario F   answer and push the instruments and trades of scenario file F\n"
    "control commands on standard input: rate R | parts N | rows N | garbage [BYTES] | badsum |\n"
    "  silence on|off | slow MS | close | push LIST|none|(empty: our ports) |\n"
    "  kick SESSION [CODE] (a UserAccUpd closing the session, code 0x4000002 by default) | status | quit |\n"
    "  trades N (trade snapshots of N trades, not the whole day) | depth N (orders a side of new books) |\n"
    "  book ADDRESS N | levels ADDRESS N\n"
    "  (the order book after event N, and its first five levels a side, ';'-separated) |\n"
    "  symbols change N [KIND.MARKET] | symbols dump KIND.MARKET |\n"

    "  news ITEMS BYTES (the items of each news list and the length of their briefs) |\n"
    "  mktst ADDRESS STATE [STATUS] | mktzone ADDRESS ZONE OFFSET | hb period MS|stop|start|health 0|1\n";

int usage(const std::string& why)
{
    std::cerr << "wyvsim: " << why << "\n" << USAGE;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    CSimOptions options;
    options.ports.clear();
    std::string users, portFile, error;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (i + 1 >= argc)
            return usage("missing value after " + a);
        const std::string v = argv[++i];
        try {
            if (a == "--users")
                users = v;
            else if (a == "--port")
                options.ports.push_back(std::stoi(v));
            else if (a == "--bind") {
                in_addr addr{};
                if (::inet_pton(AF_INET, v.c_str(), &addr) != 1)
                    return usage("not an IPv4 address: " + v);
                options.bindAddress = ntohl(addr.s_addr);
            } else if (a == "--log")
                options.requestLog = v;
            else if (a == "--rate")
                options.rate = std::stod(v);
            else if (a == "--parts")
                options.parts = std::stoi(v);
            else if (a == "--rows")
                options.rows = std::stoi(v);
            else if (a == "--symbols")
                options.symbols = std::stoi(v);
            else if (a == "--broker-books")
                options.brokerBooks = v == "1";
            else if (a == "--host-name")
                options.hostName = v;
            else if (a == "--push") {
                options.pushNothing = v == "none";
                if (!options.pushNothing)
                    for (size_t at = 0; at <= v.size();) {
                        const size_t comma = std::min(v.find(',', at), v.size());
                        if (comma > at)
                            options.push.push_back(v.substr(at, comma - at));
                        at = comma + 1;
                    }
            } else if (a == "--scenario") {
                if (!loadSimScenario(v, error))
                    return usage(error);
            } else if (a == "--port-file")
                portFile = v;
            else
                return usage("unknown option " + a);
        } catch (const std::exception&) {
            return usage("bad value for " + a + ": " + v);
        }
    }
    if (users.empty())
        return usage("--users is required");
    if (options.ports.empty())
        options.ports.push_back(0);
    // Permit lines name message types: the families come first.
    wyv::mainMessageSetInstance();
    if (!options.users.load(users, error))
        return usage(error);

    // Signals are taken by sigwait below; threads started from here inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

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
