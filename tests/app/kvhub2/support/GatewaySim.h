#pragma once
// wyvsim for the suites on ComFixture's gateway: started again on the port
// the gateway was pointed at, with the suite's users and scenario, and a
// wait that pumps this thread's messages (the gateway's and the engine's
// events arrive through them).
#include "tests/app/WyvComApi/ComFixture.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace kvtest {

// What a suite's wyvsim serves.
struct TWyvsimSetup {
    const char* Users = "";
    const char* Scenario = nullptr;   // with it, five symbols a list; without, wyvsim's own lists
    std::vector<std::string> Markets; // feeds put in the markets' time zone, which the serviced items wait for
    bool Orders = false;              // every order request the order system receives kept in sim/orders.bin
};

// The port in root's route file: the one the gateway was pointed at.
inline std::string RoutePort(const std::string& root)
{
    std::smatch m;
    const std::string list = wyv::test::readFile(root + "/data/IPList.xml");
    return std::regex_search(list, m, std::regex("port=\"([0-9]+)\"")) ? m[1].str() : "";
}

// sim's files in root: its users and its scenario.
inline void WriteWyvsimFiles(const std::string& root, const TWyvsimSetup& sim)
{
    wyv::test::writeOwnerOnly(root + "/sim/users.txt", sim.Users);
    if (sim.Scenario)
        std::ofstream(root + "/sim/scenario.txt") << sim.Scenario;
}

// wyvsim on port with root's files, listening, its markets zoned; into out.
inline void StartWyvsim(const std::string& root, const std::string& port, const TWyvsimSetup& sim,
                        wyv::test::CChildProcess*& out)
{
    std::vector<std::string> args{
        std::getenv("WYV_SIM"),    "--users", root + "/sim/users.txt", "--port", port, "--log",
        root + "/sim/requests.log"};
    if (sim.Scenario)
        args.insert(args.end(), {"--scenario", root + "/sim/scenario.txt", "--symbols", "5"});
    out = new wyv::test::CChildProcess(args);
    std::string line;
    ASSERT_TRUE(out->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
    for (const std::string& market : sim.Markets) {
        out->writeLine("mktzone FEED." + market + " AUS-East 600");
        ASSERT_TRUE(out->readUntil("ok mktzone", line)) << line;
    }
    if (sim.Orders) {
        out->writeLine("oms frames " + root + "/sim/orders.bin");
        ASSERT_TRUE(out->readUntil("ok oms", line)) << line;
    }
}

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace kvtest
