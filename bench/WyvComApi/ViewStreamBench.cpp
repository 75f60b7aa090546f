// Execution reports streamed by wyvsim through the gateway to one order view
// of the COM library, against a plain local client subscribed to the same
// kind of address through the same gateway: events a second and the latency
// from the service's send to the receiver (the view's sink on the host's
// apartment thread; the plain client's socket reader). Both sides log in,
// subscribe one account's order view and receive the same stream at the
// same rate; the service, the gateway and the receivers share one clock.
#include <benchmark/benchmark.h>

#include "bench/gateway/FanoutPeers.h"
#include "bench/gateway/GatewayProcess.h"
#include "bench/support/SkipRun.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewUpd.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Servers.h"
#include "platform/com/Variant.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "da/message/MainMessageSet.h"
#include "sys/message/MessageKinds.h"
#include "tools/wyvsim/SimServer.h"
#include "wyvcom/WyvComApi.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wyv::bench {

namespace {

constexpr double WINDOW_SECONDS = 2.0;
const char USERS[] = "user bench password=bench id=7 broker=4 features=4\n";

std::unique_ptr<sim::CSimServer> startSim(double rate, CSendTimes& times)
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse(USERS, error);
    o.rate = rate;
    o.pushNothing = true;
    auto s = std::make_unique<sim::CSimServer>(std::move(o));
    s->setPublishHook([&times](const std::string&, uint32_t n, uint32_t) { times.stamp(n); });
    if (!s->start(error))
        throw std::runtime_error(error);
    return s;
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(std::chrono::milliseconds(1));
    }
    return true;
}

// The host's message loop for `ms`: blocked until a message comes, as a host
// in its message loop is (the plain client waits in epoll alike), not waking
// on a short poll.
void pumpFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        winmsg::PumpMessages(
            std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), std::chrono::milliseconds(50)));
}

// CPU of this process (the service, the receiver) and of the gateway, so
// that both sides are charged for the same work.
int64_t cpuNs(const CGateway& gateway)
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ns = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_usec * 1000; };
    return ns(u.ru_utime) + ns(u.ru_stime) + gateway.cpuNs();
}

// The run's timed windows so far, reported as one: the counters shown are the
// last report's, and a p99 of one window rests on its twenty slowest events.
struct CWindows {
    uint64_t delivered = 0;
    double seconds = 0;
    int64_t cpu = 0;
    std::vector<int64_t> latencies;
};

void report(benchmark::State& state, CWindows& all, uint64_t delivered, double seconds, int64_t cpu,
            const std::vector<int64_t>& lat)
{
    all.delivered += delivered;
    all.seconds += seconds;
    all.cpu += cpu;
    all.latencies.insert(all.latencies.end(), lat.begin(), lat.end());
    state.counters["events_per_s"] = static_cast<double>(all.delivered) / all.seconds;
    if (all.delivered)
        state.counters["cpu_us_ev"] = static_cast<double>(all.cpu) / 1e3 / static_cast<double>(all.delivered);
    if (!all.latencies.empty()) {
        std::vector<int64_t> sorted = all.latencies;
        std::sort(sorted.begin(), sorted.end());
        state.counters["p50_us"] = static_cast<double>(sorted[sorted.size() / 2]) / 1e3;
        state.counters["p99_us"] = static_cast<double>(sorted[sorted.size() * 99 / 100]) / 1e3;
    }
}

// The view's sink: counts the reports and times each by its sequence number
// (the SecondaryOrderID the service stamped).
class CTimingSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                    public com::IDispatchImpl<wyvcom::IOrderViewEventsSink> {
public:
    BEGIN_COM_MAP(CTimingSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IOrderViewEvents, wyvcom::IOrderViewEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IOrderViewEventsSink)
    END_COM_MAP()
    const CSendTimes* times = nullptr;
    uint64_t delivered = 0;
    bool synchronised = false;
    std::vector<int64_t> latencies;
    com::HRESULT OnUpdate(com::BSTR, com::BSTR, com::BSTR, com::LONG sequence, com::LONG, com::BSTR, com::BSTR,
                          com::LONG, com::BSTR, wyvcom::eTSide, com::VARIANT, com::LONG, com::LONG, com::LONG,
                          wyvcom::eTTimeInForce, com::VARIANT, wyvcom::eTOrderCapacity, com::BSTR, wyvcom::eTExecType,
                          wyvcom::eTOrdStatus, wyvcom::eTExecRestatementReason, com::VARIANT, com::LONG, com::LONG,
                          com::LONG, com::LONG, com::LONG, com::VARIANT, com::BSTR, com::LONG, com::LONG, com::LONG,
                          com::LONG, com::BSTR, com::BSTR, com::BSTR, com::BSTR, com::BSTR, com::BSTR,
                          wyvcom::eTOrdType, com::VARIANT, wyvcom::eTargetStrategy, com::BSTR, wyvcom::eWyvBool,
                          com::VARIANT_BOOL) override
    {
        const int64_t now = nowNs();
        if (!synchronised || sequence <= 0)
            return com::S_OK;
        ++delivered;
        if (const int64_t sent = times->at(static_cast<uint32_t>(sequence)); sent > 0 && latencies.size() < 200000)
            latencies.push_back(now - sent);
        return com::S_OK;
    }
    com::HRESULT OnCommandError(wyvcom::eCommandType, com::BSTR, com::LONG, com::BSTR) override { return com::S_OK; }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus s) override
    {
        synchronised = s == wyvcom::eViewStatus_Synchronised;
        return com::S_OK;
    }
};

// The run's own folder: removed as the process ends.
std::string g_runFolder;

// Both benchmarks run in the run's own folder, entered once: the logs of the
// process, its gateway and the library go to the working folder, which is
// otherwise the caller's (a source tree).
void enterRunFolder()
{
    static const bool entered = [] {
        g_runFolder = std::filesystem::temp_directory_path() / ("wyvcom-viewbench-" + std::to_string(::getpid()));
        const std::string& root = g_runFolder;
        std::filesystem::create_directories(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_runFolder, ignored);
        });
        std::filesystem::current_path(root);
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ::setenv("XDG_STATE_HOME", root.c_str(), 1);
        ::setenv("WYV_LOG_DIR", root.c_str(), 1);
        return true;
    }();
    (void)entered;
}

// The library registered in a registry of the run's own, once.
bool registerLibrary()
{
    static const bool done = [] {
        enterRunFolder();
        const std::string reg = std::string(WYV_COMREG) + " register " + WYV_COM_LIBRARY + " > /dev/null";
        if (std::system(reg.c_str()) != 0)
            return false;
        com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
        return true;
    }();
    return done;
}

void BM_ViewStreamPlainClient(benchmark::State& state)
{
    enterRunFolder();
    const double rate = static_cast<double>(state.range(0));
    CSendTimes times;
    auto sim = startSim(rate, times);
    CGateway gateway(sim->ports()[0]);
    const int fd = connectTo(gateway.port);
    const uint64_t session = fd < 0 ? 0 : loginAndSubscribe(fd, "bench", "bench", "", true);
    if (!session) {
        skipRun(state, "the plain client cannot log in through the gateway");
        return;
    }
    CReceiver receiver({fd}, COrderViewUpd::TYPE_ID, times);
    receiver.start();
    LMessagePtr<COrderViewQryReq> s(COrderViewQryReq::createFromAddressText("STREAM1.ORD.OMS_4", 0));
    s->setBrokerNumber(4);
    s->putField(CResponseMessage::FIELD_SESSION_ID, &session);
    s->setSubscribe(true);
    s->seal();
    sendAll(fd, s->bytes(), s->getLength());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.warmClients() == 0 && std::chrono::steady_clock::now() < end)
        ::usleep(10000);
    if (receiver.warmClients() == 0) {
        skipRun(state, "no report reached the plain client within 10 s");
        return;
    }
    CWindows all;
    for (auto _ : state) {
        receiver.resetWindow();
        ::usleep(10000);
        const int64_t t0 = nowNs();
        const int64_t c0 = cpuNs(gateway);
        ::usleep(static_cast<useconds_t>(WINDOW_SECONDS * 1e6));
        const uint64_t delivered = receiver.delivered();
        report(state, all, delivered, static_cast<double>(nowNs() - t0) / 1e9, cpuNs(gateway) - c0,
               receiver.takeLatencies());
    }
    receiver.stop();
    ::close(fd);
    sim->stop();
}

void BM_ViewStreamComView(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    if (!registerLibrary()) {
        skipRun(state, "cannot register the library");
        return;
    }
    CSendTimes times;
    auto sim = startSim(rate, times);
    CGateway gateway(sim->ports()[0]);
    // A gateway whose last local client leaves stops: one stays connected
    // until the library's link is in.
    const int hold = connectTo(gateway.port);
    // The library's link goes to this gateway; no Init: the gateway runs.
    ::setenv("WYV_PORT", std::to_string(gateway.port).c_str(), 1);
    wyvcom::IWyvCom* session = nullptr;
    if (com::FAILED(com::CoCreateInstance(wyvcom::CLSID_WyvCom, nullptr, com::CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                          reinterpret_cast<void**>(&session)))) {
        skipRun(state, "cannot create the session");
        return;
    }
    auto text = [](const char* t) { return com::bstrFrom(com::ansiToWide(t)); };
    com::BSTR user = text("bench"), app = text("Bench"), ver = text("1.0"), none = text("");
    session->Login(user, user, app, ver, none, none);
    wyvcom::eOnlineStatus oms = wyvcom::OnlineStatus_DISCONNECTED;
    pumpUntil(
        [&] {
            session->get_OnlineStatus(&oms);
            return oms == wyvcom::OnlineStatus_ONLINE;
        },
        20000);
    com::CComObject<CTimingSink>* sink = nullptr;
    com::CComObject<CTimingSink>::CreateInstance(&sink);
    sink->AddRef();
    sink->times = &times;
    com::VARIANT empty;
    com::VariantInit(&empty);
    com::BSTR account = text("STREAM2");
    wyvcom::IOrderView* view = nullptr;
    const com::HRESULT hr = session->Subscribe(wyvcom::CommandType_ExecReportByAccount, account, empty, empty, &view);
    if (oms != wyvcom::OnlineStatus_ONLINE || com::FAILED(hr) || !view) {
        skipRun(state, "the session did not get its order system online or its view");
    } else {
        com::IConnectionPointContainer* container = nullptr;
        view->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        com::IConnectionPoint* point = nullptr;
        container->FindConnectionPoint(wyvcom::DIID__IOrderViewEvents, &point);
        com::DWORD cookie = 0;
        point->Advise(sink->GetUnknown(), &cookie);
        view->Activate();
        if (!pumpUntil([&] { return sink->delivered > 0; }, 10000))
            skipRun(state, "no report reached the view within 10 s");
        else {
            CWindows all;
            for (auto _ : state) {
                pumpFor(10);
                sink->delivered = 0;
                sink->latencies.clear();
                const int64_t t0 = nowNs();
                const int64_t c0 = cpuNs(gateway);
                pumpFor(static_cast<int>(WINDOW_SECONDS * 1000));
                report(state, all, sink->delivered, static_cast<double>(nowNs() - t0) / 1e9, cpuNs(gateway) - c0,
                       sink->latencies);
            }
        }
        point->Unadvise(cookie);
        point->Release();
        container->Release();
        view->Release();
    }
    session->Disconnect();
    session->Release();
    if (hold >= 0)
        ::close(hold);
    sink->Release();
    for (com::BSTR b : {user, app, ver, none, account})
        com::SysFreeString(b);
    // The library stops its services once unused (references handed back to
    // this apartment go first), so that the next run's session links to that
    // run's gateway.
    pumpUntil([] { return false; }, 200);
    com::CoFreeUnusedLibraries();
    sim->stop();
}

void rates(benchmark::internal::Benchmark* b)
{
    for (int rate : {1000, 5000})
        b->Arg(rate);
    b->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_ViewStreamPlainClient)->Apply(rates);
BENCHMARK(BM_ViewStreamComView)->Apply(rates);

} // namespace wyv::bench

BENCHMARK_MAIN();
