// kivo-sim: runs a simulated feed server or quote server that sends sample traffic.
//   kivo-sim feed [--port P] [--rpc PATH] [--rate N]
//   kivo-sim quote [--hosts N] [--user U] [--rate N] [--compress]
// The quote server's password is taken from WYV_KIVO_PASSWORD, which it
// needs: there is no built-in one, as there is none on kivo-read's side. It
// logs a client in only with the user's name and a proof of that password.
// Both listen on loopback addresses only and run until interrupted.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/common/CommandLine.h"
#include "tools/ticker/SimFeedServer.h"
#include "tools/ticker/SimQuoteServer.h"

using namespace wyv::tools::ticker;

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    std::string what;
    int rate = 10;
    bool compress = false;
    CSimFeedServer::COptions feed;
    CSimQuoteServer::COptions quote;
    using wyv::tools::parseInteger;
    wyv::tools::CCommandLine line(
        "kivo-sim",
        "kivo-sim feed [--port P] [--rpc PATH] [--rate N]\n"
        "       kivo-sim quote [--hosts N] [--user U] [--rate N] [--compress]",
        "Runs a simulated feed server (feed) or quote server (quote) that sends sample traffic\n"
        "on loopback addresses until interrupted.",
        "The quote server logs a client in by challenge: with the user's name (--user, default trader)\n"
        "and a proof of the password, which comes from WYV_KIVO_PASSWORD (required: kivo-read --quote\n"
        "takes the same variable); a wrong user name or password is refused with result 20.");
    line.option("--port", "P", "feed: the port to listen on (0, the default, picks a free one)",
                [&](const std::string& v) { feed.port = uint16_t(parseInteger(v, 0, 65535)); })
        .option("--rpc", "PATH", "feed: also serve the RPC endpoint at PATH",
                [&](const std::string& v) { feed.rpcEndpoint = v; })
        .option("--rate", "N", "messages a second (default 10)",
                [&](const std::string& v) { rate = int(parseInteger(v, 1, 1000000)); })
        .option("--hosts", "N", "quote: the number of quote servers (default 1)",
                [&](const std::string& v) { quote.hosts.assign(size_t(parseInteger(v, 1, 255)), {}); })
        .option("--user", "U", "quote: the user it accepts (default trader)",
                [&](const std::string& v) { quote.user = v; })
        .flag("--compress", "quote: send the data compressed", [&] { compress = true; })
        .operands([&](const std::string& word) {
            if (!what.empty())
                return false;
            if (word != "feed" && word != "quote")
                throw wyv::tools::CBadValue("feed or quote, not " + word);
            what = word;
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (what.empty())
        return line.usageError("feed or quote?");
    if (what == "quote") {
        const char* password = std::getenv("WYV_KIVO_PASSWORD");
        if (!password || !*password)
            return line.usageError(
                "quote: set the password clients must prove in WYV_KIVO_PASSWORD (kivo-read "
                "--quote takes the same variable)");
        quote.password = password;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto traffic = sampleTraffic(1000);
    auto pause = std::chrono::milliseconds(1000 / rate);
    if (what == "feed") {
        CSimFeedServer server(feed);
        std::printf("feed server on 127.0.0.1:%u%s%s\n", server.port(), feed.rpcEndpoint.empty() ? "" : " and ",
                    feed.rpcEndpoint.c_str());
        std::fflush(stdout);
        for (size_t i = 0; !g_stop; ++i, std::this_thread::sleep_for(pause))
            server.send(traffic[i % traffic.size()]);
    } else {
        CSimQuoteServer server(quote);
        std::printf("quote server on %s port %u\n", server.hostList().c_str(), server.port());
        std::fflush(stdout);
        for (size_t i = 0; !g_stop; ++i, std::this_thread::sleep_for(pause))
            server.sendData(traffic[i % traffic.size()], compress);
    }
    return 0;
}
