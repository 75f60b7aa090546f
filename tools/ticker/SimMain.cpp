// kivo-sim: runs a simulated feed server or quote server that sends sample traffic.
//   kivo-sim feed [--port P] [--rpc PATH] [--rate N]
//   kivo-sim quote [--hosts N] [--user U] [--rate N] [--compress]
// The quote server's password is taken from WYV_KIVO_PASSWORD. Both listen on
// loopback addresses only and run until interrupted.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/ticker/SimFeedServer.h"
#include "tools/ticker/SimQuoteServer.h"

using namespace wyv::tools::ticker;

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return std::fprintf(stderr, "usage: kivo-sim feed|quote [options]\n"), 2;
    std::string what = argv[1];
    int rate = 10;
    bool compress = false;
    CSimFeedServer::COptions feed;
    CSimQuoteServer::COptions quote;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--port" && more)
            feed.port = uint16_t(std::atoi(argv[++i]));
        else if (a == "--rpc" && more)
            feed.rpcEndpoint = argv[++i];
        else if (a == "--rate" && more)
            rate = std::max(1, std::atoi(argv[++i]));
        else if (a == "--hosts" && more)
            quote.hosts.assign(size_t(std::max(1, std::atoi(argv[++i]))), {});
        else if (a == "--user" && more)
            quote.user = argv[++i];
        else if (a == "--compress")
            compress = true;
        else
            return std::fprintf(stderr, "kivo-sim: unknown option %s\n", a.c_str()), 2;
    }
    if (const char* password = std::getenv("WYV_KIVO_PASSWORD"))
        quote.password = password;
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
    } else if (what == "quote") {
        CSimQuoteServer server(quote);
        std::printf("quote server on %s port %u\n", server.hostList().c_str(), server.port());
        std::fflush(stdout);
        for (size_t i = 0; !g_stop; ++i, std::this_thread::sleep_for(pause))
            server.sendData(traffic[i % traffic.size()], compress);
    } else {
        return std::fprintf(stderr, "kivo-sim: feed or quote\n"), 2;
    }
    return 0;
}
