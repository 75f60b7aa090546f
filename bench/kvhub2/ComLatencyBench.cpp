// A security update from the service to a host's values-change call on
// kvhub2's security object, through IDispatch.Invoke (with the begin-changes
// call before it), against the same update at an engine delegate on the same
// item and against a plain local client of the same gateway, in the same run:
// an in-process wyvsim pushes the equity's updates, stamping each update's
// number as it goes out; the engine runs its passes on this thread between
// the thread's messages, as the item benchmark does. The delegate is hooked
// before the object subscribes, so it runs first and the sink's time holds
// the object's whole path. The update's number is its NumberOfTrades (the
// scenario's trades are 0) on the engine's side, the header sequence for the
// plain client.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "bench/gateway/FanoutPeers.h"
#include "bench/kvhub2/BenchConnection.h"
#include "bench/kvhub2/GatewayRig.h"
#include "bench/support/SkipRun.h"
#include "da/message/CPriceUpd.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/StandInFeeds.h"
#include "tools/kvhost/EventSink.h"

namespace {

using namespace ulmar;
using namespace kvcom;
using namespace wyv::bench;

constexpr com::DISPID ON_VALUES_CHANGE = 201;

std::uint32_t UpdateNumber(const TSecurity& s)
{
    return static_cast<std::uint32_t>(SecurityValueAsDouble(s.Value(siNrTrades)));
}

// The engine delegate.
struct TDelegateSide : TLatencySide {
    void Changed(TSecurity* s, const TSecurityFieldIdSet& fields)
    {
        const std::int64_t now = nowNs();
        if (fields.Contains(siNrTrades))
            Take(now, UpdateNumber(*s));
    }
};

// The host's sink: its values-change call, through Invoke.
class TComSink : public kvhost::TEventSink {
public:
    TComSink() : TEventSink(kvtlb::DIID_IKvSecurityEvents) {}
    TLatencySide Side;
    TSecurity* Item = nullptr;
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        const std::int64_t now = nowNs();
        if (id == ON_VALUES_CHANGE && Item)
            Side.Take(now, UpdateNumber(*Item));
        return com::S_OK;
    }
};

void BM_SecurityUpdateComSinkAgainstDelegateAndPlainClient(benchmark::State& state)
{
    CSendTimes times;
    TGatewayRig rig("kvhub2-comlatency",
                    OneSecurityRig(static_cast<double>(state.range(0)), [&times](std::uint32_t n) { times.stamp(n); }));
    if (!RigStarted(state, rig))
        return;
    std::ofstream(rig.Root() + "/reference.txt") << "8 EQ100001 First Equity Ltd\n";
    InitInternalServices();
    InitMainConnection();
    {
        TEngineSetup setup = DefaultEngineSetup();
        setup.Feeds = kvtest::StandInFeeds(rig.Root() + "/reference.txt");
        MainConnection().SetEngineSetup(std::move(setup));
        kvbench::TBenchConnection connection(u"bench", u"bench");
        TUlmarConnection& engine = connection.Engine();
        TDelegateSide item;
        item.Times = &times;
        TComSink sink;
        sink.Side.Times = &times;
        kvtlb::IKvSecurity* security = nullptr;
        TSecurity* engineItem = nullptr;
        if (!connection.WaitConnected(std::chrono::seconds(60))) {
            skipRun(state, "the connection object did not connect");
        } else {
            engine.Services().Permissions().AsxEquitiesData = true;
            engineItem = dynamic_cast<TSecurity*>(
                engine.SubscribeDataItem(std::make_unique<TDataDefinition_Security>("EQ100001", 3), false));
            if (engineItem)
                engineItem->SubscribeValuesChangeEvent(MethodDelegate<&TDelegateSide::Changed>(&item));
            com::BSTR symbol = com::bstrFrom(u"EQ100001");
            connection->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_AsxRealtimeEquities, com::VARIANT{},
                                          com::VARIANT_FALSE, &security);
            com::SysFreeString(symbol);
        }
        if (security && engineItem && static_cast<TKvSecurity*>(security)->Item() == engineItem) {
            sink.Item = engineItem;
            sink.Advise(security);
            const int fd = connectTo(rig.GatewayPort());
            if (fd < 0 || !loginAndSubscribe(fd, "bench", "bench", "EQ100001.EQ.ASX", true)) {
                skipRun(state, "the plain client cannot log in through the gateway");
            } else {
                CReceiver plain({fd}, wyv::CPriceUpd::TYPE_ID, times);
                plain.start();
                if (!PumpUntil(
                        engine, [&] { return sink.Side.Seen > 2 && item.Seen > 2 && plain.warmClients() > 0; },
                        std::chrono::seconds(30), std::chrono::milliseconds(1))) {
                    skipRun(state, "no update reached every side");
                } else {
                    for (auto _ : state) {
                        plain.resetWindow();
                        item.Latencies.clear();
                        sink.Side.Latencies.clear();
                        item.Recording = sink.Side.Recording = true;
                        const auto end =
                            std::chrono::steady_clock::now() + std::chrono::duration<double>(WINDOW_SECONDS);
                        while (std::chrono::steady_clock::now() < end) {
                            winmsg::PumpMessages();
                            engine.Exercise();
                        }
                        item.Recording = sink.Side.Recording = false;
                        const auto p = sorted(plain.takeLatencies()), d = sorted(item.Latencies),
                                   c = sorted(sink.Side.Latencies);
                        report(state, "plain", p);
                        report(state, "delegate", d);
                        report(state, "com", c);
                        if (!c.empty() && !d.empty() && !p.empty()) {
                            const auto p50 = [](const std::vector<std::int64_t>& v) {
                                return static_cast<double>(v[v.size() / 2]);
                            };
                            state.counters["com_to_delegate_p50"] = p50(c) / p50(d);
                            state.counters["com_to_plain_p50"] = p50(c) / p50(p);
                            state.counters["added_by_com_p50_us"] = (p50(c) - p50(d)) / 1e3;
                        }
                    }
                }
                plain.stop();
            }
            if (fd >= 0)
                ::close(fd);
        } else if (engine.IsConnected()) {
            skipRun(state, "the security object did not share the engine's item");
        }
        if (engineItem) {
            engineItem->UnsubscribeValuesChangeEvent(MethodDelegate<&TDelegateSide::Changed>(&item));
            engine.UnsubscribeDataItem(*engineItem);
        }
        sink.Unadvise();
        if (security)
            security->Release();
    }
    FreeMainConnection();
    FreeInternalServices();
    FinishRun(state, rig);
}
BENCHMARK(BM_SecurityUpdateComSinkAgainstDelegateAndPlainClient)->Apply(LatencyRuns);

} // namespace

BENCHMARK_MAIN();
