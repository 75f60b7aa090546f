// A security update from the service through the gateway to the data
// message the engine's pump takes (WyvComApi's raw messages, the raw feed
// service's parse and forward), against the same update read by a plain
// local client of the same gateway in the same run: one in-process wyvsim
// pushes BHP's price at a fixed rate to both subscribers, stamping each
// update's number when it has gone out; the plain client reads frames on
// its own thread, the pump polls the apartment and both feed services on the
// main thread. Latency: the receiver's clock minus the stamp, one steady
// clock. The update's number is its header sequence for the plain client and
// its NumberOfTrades (the scenario's trades are 0) for the data message.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gateway/FanoutPeers.h"
#include "bench/kvhub2/GatewayRig.h"
#include "bench/support/SkipRun.h"
#include "da/message/CPriceUpd.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Apartment.h"
#include "tests/app/kvhub2/support/FeedPump.h"
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"

namespace {

using namespace wyv::bench;
using namespace ulmar;

constexpr std::uint8_t IndexSource = 11; // a source whose securities are served by their prices
const char USERS[] = "user bench password=bench id=7 broker=4 markets=ASX\n";
const char SCENARIO[] =
    "instrument BHP.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 trades=0 "
    "ticks=45.10,45.20,45.15,45.05\n";

void BM_SecurityUpdatePumpAgainstPlainClient(benchmark::State& state)
{
    CSendTimes times;
    TGatewayRig rig("kvhub2-latency", {USERS, SCENARIO, static_cast<double>(state.range(0)), 0, false,
                                       [&times](std::uint32_t n) { times.stamp(n); }});
    if (!RigStarted(state, rig))
        return;
    const int gatewayPort = rig.GatewayPort();
    {
        TServices services;
        test::TFeedPump pump(services);
        TDataDefinition_WendrixExtConnection login;
        login.ApplicationId = "Bench";
        login.Version = "1.0";
        login.UserName = "bench";
        login.Password = "bench";
        pump.Connect(login, 100); // Init starts the gateway
        if (!pump.PumpUntil([&] { return pump.Raw.StateMachine().Gateway().State() == gsOnline; },
                            std::chrono::seconds(60))) {
            skipRun(state, "the feed did not get online");
            return;
        }
        pump.Subscribe(pump.Raw, 1, TDataDefinition_Security("BHP", IndexSource), ServiceIdWendrixRawConnection,
                       "BHP.EQ.ASX", IndexSource);
        const int fd = connectTo(gatewayPort);
        if (fd < 0 || !loginAndSubscribe(fd, "bench", "bench", "BHP.EQ.ASX", true)) {
            skipRun(state, "the plain client cannot log in through the gateway");
            return;
        }
        CReceiver plain({fd}, wyv::CPriceUpd::TYPE_ID, times);
        plain.start();
        if (!pump.PumpUntil([&] { return pump.Of(1, dmtSecurity).size() > 2 && plain.warmClients() > 0; },
                            std::chrono::seconds(20))) {
            std::string why = "no update reached both sides within 20 s: pump " +
                              std::to_string(pump.Of(1, dmtSecurity).size()) + ", plain " +
                              std::to_string(plain.warmClients());
            for (const auto& e : services.TakeLog())
                if (e.MessageType >= lmtWarning)
                    why += "; " + e.Text;
            skipRun(state, why);
            plain.stop();
            return;
        }
        pump.Items.clear();

        // The data manager's pass, as often as the thread allows: the
        // apartment's messages (the session's events), then every feed
        // service's queued data messages.
        std::vector<std::int64_t> feed;
        std::size_t dropped = 0;
        const auto pass = [&] {
            winmsg::PumpMessages();
            for (TFeedSvc* svc : {static_cast<TFeedSvc*>(&pump.Api), static_cast<TFeedSvc*>(&pump.Raw)})
                for (auto& m : svc->Exercise(pump.Now())) {
                    const std::int64_t now = nowNs();
                    if (m->DataMessageType != dmtSecurity || m->DataItemId != 1)
                        continue;
                    const auto& s = static_cast<const TDataMessage_Security&>(*m);
                    if (!s.Assigned().Contains(siNrTrades)) {
                        ++dropped;
                        continue;
                    }
                    const std::int64_t sent = times.at(static_cast<uint32_t>(s.Get<std::int32_t>(siNrTrades)));
                    if (sent > 0)
                        feed.push_back(now - sent);
                }
        };
        for (auto _ : state) {
            plain.resetWindow();
            feed.clear();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WINDOW_SECONDS);
            while (std::chrono::steady_clock::now() < end)
                pass();
            const auto p = sorted(plain.takeLatencies()), f = sorted(feed);
            report(state, "plain", p);
            report(state, "pump", f);
            if (!p.empty() && !f.empty()) {
                state.counters["added_p50_us"] = static_cast<double>(f[f.size() / 2] - p[p.size() / 2]) / 1e3;
                state.counters["added_p99_us"] =
                    static_cast<double>(f[f.size() * 99 / 100] - p[p.size() * 99 / 100]) / 1e3;
                state.counters["p50_ratio"] =
                    static_cast<double>(f[f.size() / 2]) / static_cast<double>(p[p.size() / 2]);
                state.counters["p99_ratio"] =
                    static_cast<double>(f[f.size() * 99 / 100]) / static_cast<double>(p[p.size() * 99 / 100]);
            }
        }
        state.counters["pump_without_number"] = static_cast<double>(dropped);
        plain.stop();
        ::close(fd);
    }
    FinishRun(state, rig);
}
BENCHMARK(BM_SecurityUpdatePumpAgainstPlainClient)->Apply(LatencyRuns);

} // namespace

BENCHMARK_MAIN();
