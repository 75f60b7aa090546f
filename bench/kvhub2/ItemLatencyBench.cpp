// A security update from the service to the security item's values-change
// delegate (the gateway, WyvComApi, the raw feed service, the data manager's
// pass and the item's application of the message), against the same update
// read by a plain local client of the same gateway in the same run. One
// in-process wyvsim pushes the equity's updates, stamping each update's
// number when it has gone out; the plain client reads frames on its own
// thread, the engine's pass runs on the main thread as often as it can.
// Latency: the receiver's clock minus the stamp, one steady clock. The
// update's number is its header sequence for the plain client and the
// item's number of trades (the scenario's trades are 0) for the delegate.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/engine/WendrixFeedSvcs.h"
#include "bench/gateway/FanoutPeers.h"
#include "bench/kvhub2/BenchLogin.h"
#include "bench/kvhub2/GatewayRig.h"
#include "bench/support/SkipRun.h"
#include "da/message/CPriceUpd.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Apartment.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/app/kvhub2/com/support/StandInFeeds.h"
#include "tests/app/kvhub2/support/EngineStandIns.h"
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"

namespace {

using namespace wyv::bench;
using namespace ulmar;

std::unique_ptr<TInterfacedDataItem> Items(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    if (d->DataChannel == dcWendrixExtConnection)
        return std::make_unique<test::TLoginStandIn>(s, t, std::move(d), p);
    return CreateStandardDataItem(s, t, std::move(d), p);
}

// The values-change delegate: one latency per update that carried its number.
struct TItemSide {
    CSendTimes* Times = nullptr;
    std::vector<std::int64_t> Latencies;
    bool Recording = false;
    int Seen = 0;
    void Changed(TSecurity* s, const TSecurityFieldIdSet& fields)
    {
        const std::int64_t now = nowNs();
        if (!fields.Contains(siNrTrades))
            return;
        ++Seen;
        const auto n = static_cast<std::uint32_t>(SecurityValueAsDouble(s->Value(siNrTrades)));
        const std::int64_t sent = Times->at(n);
        if (Recording && sent > 0)
            Latencies.push_back(now - sent);
    }
};

void BM_SecurityUpdateItemAgainstPlainClient(benchmark::State& state)
{
    CSendTimes times;
    TGatewayRig rig("kvhub2-itemlatency",
                    OneSecurityRig(static_cast<double>(state.range(0)), [&times](std::uint32_t n) { times.stamp(n); }));
    if (!RigStarted(state, rig))
        return;
    const std::string root = rig.Root();
    std::ofstream(root + "/reference.txt") << "8 EQ100001 First Equity Ltd\n";
    const int gatewayPort = rig.GatewayPort();
    {
        TUlmarConnection conn(Items, kvtest::StandInFeeds(root + "/reference.txt"));
        kvbench::SetBenchLogin(conn);
        conn.Services().Permissions().AsxEquitiesData = true;
        conn.Connect();
        if (!PumpUntil(
                conn, [&] { return conn.IsConnected() || conn.IsDisconnected(); }, std::chrono::seconds(60),
                std::chrono::milliseconds(5)) ||
            !conn.IsConnected()) {
            skipRun(state, "the engine did not connect");
            return;
        }
        auto* security = dynamic_cast<TSecurity*>(
            conn.SubscribeDataItem(std::make_unique<TDataDefinition_Security>("EQ100001", 3), false));
        TItemSide item;
        item.Times = &times;
        security->SubscribeValuesChangeEvent(MethodDelegate<&TItemSide::Changed>(&item));
        const int fd = connectTo(gatewayPort);
        if (fd < 0 || !loginAndSubscribe(fd, "bench", "bench", "EQ100001.EQ.ASX", true)) {
            skipRun(state, "the plain client cannot log in through the gateway");
            return;
        }
        CReceiver plain({fd}, wyv::CPriceUpd::TYPE_ID, times);
        plain.start();
        if (!PumpUntil(
                conn, [&] { return item.Seen > 2 && plain.warmClients() > 0; }, std::chrono::seconds(30),
                std::chrono::milliseconds(5))) {
            const std::string why = "no update reached both sides: item status " +
                                    std::to_string(int(security->Status())) + " " + security->ErrorText() +
                                    ", updates " + std::to_string(item.Seen);
            skipRun(state, why);
            plain.stop();
            return;
        }
        for (auto _ : state) {
            plain.resetWindow();
            item.Latencies.clear();
            item.Recording = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WINDOW_SECONDS);
            while (std::chrono::steady_clock::now() < end) {
                winmsg::PumpMessages();
                conn.Exercise();
            }
            item.Recording = false;
            const auto p = sorted(plain.takeLatencies()), f = sorted(item.Latencies);
            report(state, "plain", p);
            report(state, "item", f);
            if (!p.empty() && !f.empty()) {
                state.counters["p50_ratio"] =
                    static_cast<double>(f[f.size() / 2]) / static_cast<double>(p[p.size() / 2]);
                state.counters["p99_ratio"] =
                    static_cast<double>(f[f.size() * 99 / 100]) / static_cast<double>(p[p.size() * 99 / 100]);
            }
        }
        plain.stop();
        ::close(fd);
        security->UnsubscribeValuesChangeEvent(MethodDelegate<&TItemSide::Changed>(&item));
        conn.UnsubscribeDataItem(*security);
        conn.Disconnect();
        PumpUntil(
            conn, [&] { return conn.IsDisconnected(); }, std::chrono::seconds(30), std::chrono::milliseconds(5));
    }
    FinishRun(state, rig);
}
BENCHMARK(BM_SecurityUpdateItemAgainstPlainClient)->Apply(LatencyRuns);

} // namespace

BENCHMARK_MAIN();
