// What the kvhub2 benchmarks against a real gateway share: a folder of the
// run's own, an in-process wyvsim with the run's users and scenario, the
// settings that point the WyvClient that WyvComApi starts at it (every
// folder and port the run's own), and WyvComApi registered in the run's
// registry store, with this thread in a single-threaded apartment.
// Targets that use it define WYV_COM_LIBRARY, WYV_COMREG and WYV_BIN_DIR.
#pragma once

#include "bench/support/RunFolders.h"
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "bench/kvhub2/LatencyCounters.h"
#include "tests/support/LoopbackPorts.h"
#include "bench/support/SkipRun.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Apartment.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"

namespace wyv::bench {

struct TRigOptions {
    const char* Users = "";
    const char* Scenario = "";
    double Rate = 0;                          // updates a second to subscribers; 0 for wyvsim's default
    int Symbols = 0;                          // symbols of wyvsim's lists; 0 for its default
    bool MarketZones = false;                 // the markets' time zone, which serviced items wait for
    std::function<void(std::uint32_t)> Stamp; // called as each update goes out, with its number
};

// One user with equities data and one streaming equity, EQ100001.EQ.ASX, its
// updates at rate a second over five-symbol lists, each stamped as it goes out.
inline TRigOptions OneSecurityRig(double rate, std::function<void(std::uint32_t)> stamp)
{
    static const char users[] =
        "user bench password=bench id=7 broker=4 features=0x188140E markets=ASX\n"
        "permit bench SecurityQryReq subs=50 filter=None address=*.*.*\n"
        "permit bench PriceQryReq subs=50 filter=None address=*.*.*\n"
        "permit bench EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
        "permit bench SymbolQryReq subs=50 filter=None address=*.*.*\n"
        "permit bench CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
        "permit bench MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n";
    static const char scenario[] =
        "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 trades=0 "
        "ticks=45.10,45.20,45.15,45.05\n";
    return {users, scenario, rate, 5, true, std::move(stamp)};
}

// WyvComApi takes the gateway's port from the settings once, when it first
// starts in a process: every rig of a process (each repetition makes one)
// serves on the port the first one chose.
inline int ProcessGatewayPort()
{
    // WyvComApi starts the gateway on a port named beforehand: one that the
    // kernel hands out to no other socket and no other test process takes.
    static const int port = wyv::test::freeLoopbackPort();
    return port;
}

// True once nothing listens on the loopback port, so the next rig's gateway
// can take it; false when it is still taken at the timeout.
inline bool WaitPortFree(int port, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::usleep(20000);
    }
}

class TGatewayRig {
public:
    // stampPrefix: only the updates of addresses starting so are stamped (empty for all).
    TGatewayRig(const std::string& name, TRigOptions options, const std::string& stampPrefix = "")
        : FRoot(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        for (const char* d : {"data", "logs", "run", "sim"})
            std::filesystem::create_directories(FRoot + "/" + d);
        std::filesystem::permissions(FRoot + "/run", std::filesystem::perms::owner_all);
        // The in-process service's traces go to the run's folder, never the
        // caller's, up to the process's end (the folder is removed after it).
        ::setenv("WYV_LOG_DIR", (FRoot + "/logs").c_str(), 1);
        std::filesystem::current_path(FRoot + "/logs");
        std::ofstream(FRoot + "/sim/scenario.txt") << options.Scenario;
        wyv::mainMessageSetInstance();
        if (!wyv::sim::loadSimScenario(FRoot + "/sim/scenario.txt", FError))
            return;
        wyv::sim::CSimOptions o;
        o.users.parse(options.Users, FError);
        if (options.Rate > 0)
            o.rate = options.Rate;
        if (options.Symbols > 0)
            o.symbols = options.Symbols;
        o.pushNothing = true;
        FSim = std::make_unique<wyv::sim::CSimServer>(std::move(o));
        if (options.Stamp)
            FSim->setPublishHook(
                [stamp = options.Stamp, stampPrefix](const std::string& address, std::uint32_t n, std::uint32_t) {
                    if (address.rfind(stampPrefix, 0) == 0)
                        stamp(n);
                });
        if (!FSim->start(FError))
            return;
        if (options.MarketZones)
            for (const char* market : {"MKTST.ASX", "MKTST.CLI", "MKTST.HST"})
                FSim->control(std::string("mktzone FEED.") + market + " AUS-East 600");
        std::ofstream(FRoot + "/data/IPList.xml")
            << "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\"" << FSim->ports()[0]
            << "\"/>\n</route>\n";
        FGatewayPort = ProcessGatewayPort();
        const std::string path = std::string(WYV_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, std::string>>{{"XDG_CONFIG_HOME", FRoot},
                                                                        {"XDG_STATE_HOME", FRoot},
                                                                        {"XDG_DATA_HOME", FRoot},
                                                                        {"XDG_RUNTIME_DIR", FRoot + "/run"},
                                                                        {"WYV_DATA_DIR", FRoot + "/data"},
                                                                        {"WYV_LOG_DIR", FRoot + "/logs"},
                                                                        {"WYV_PORT", std::to_string(FGatewayPort)},
                                                                        {"PATH", path}})
            ::setenv(key, value.c_str(), 1);
        const std::string reg = std::string(WYV_COMREG) + " register " + WYV_COM_LIBRARY + " > /dev/null";
        if (std::system(reg.c_str()) != 0) {
            FError = "cannot register the library";
            return;
        }
        com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
        FOk = true;
    }
    TGatewayRig(const TGatewayRig&) = delete;
    TGatewayRig& operator=(const TGatewayRig&) = delete;
    ~TGatewayRig() { Finish(); }

    bool Ok() const { return FOk; }
    const std::string& Error() const { return FError; }
    const std::string& Root() const { return FRoot; }
    int GatewayPort() const { return FGatewayPort; }

    // Stops the gateway WyvComApi started (it runs until told) and waits
    // until it has let its port go and ended, then stops wyvsim; the folder
    // goes at exit;
    // false when the gateway did not take the stop.
    bool Finish()
    {
        bool stopped = true;
        if (FOk) {
            const std::string stop = std::string(WYV_BIN_DIR) + "/WyvClient -k > /dev/null 2>&1";
            stopped = std::system(stop.c_str()) == 0 && WaitPortFree(FGatewayPort, std::chrono::seconds(20)) &&
                      wyv::bench::waitForNoGateway(std::string(WYV_BIN_DIR) + "/WyvClient", std::chrono::seconds(20));
            FOk = false;
        }
        if (FSim)
            FSim->stop();
        FSim.reset();
        // The libraries in this process log into it until the process ends.
        if (!FRoot.empty())
            wyv::bench::removeAtExit(FRoot);
        FRoot.clear();
        return stopped;
    }

private:
    std::string FRoot;
    std::string FError;
    std::unique_ptr<wyv::sim::CSimServer> FSim;
    int FGatewayPort = 0;
    bool FOk = false;
};

// False, and the run skipped with the rig's error, when the rig did not start.
inline bool RigStarted(benchmark::State& state, const TGatewayRig& rig)
{
    if (!rig.Ok())
        skipRun(state, rig.Error());
    return rig.Ok();
}

// This thread's messages pumped a step at a time, the engine's pass run after
// each, until done holds; false at the timeout.
template <class TEngine>
bool PumpUntil(TEngine& engine, const std::function<bool()>& done, std::chrono::seconds timeout,
               std::chrono::milliseconds step)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(step);
        engine.Exercise();
    }
    return true;
}

// A run's end: the rig finished, a gateway that did not take the stop the run's error.
inline void FinishRun(benchmark::State& state, TGatewayRig& rig)
{
    if (!rig.Finish())
        skipRun(state, "the gateway did not take the stop");
}

// The latency runs: updates at a thousand a second, three timed windows, in wall-clock milliseconds.
inline void LatencyRuns(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace wyv::bench
