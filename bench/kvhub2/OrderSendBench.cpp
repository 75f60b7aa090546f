// One order from send to the order system's first answer: through the
// engine's order request and its private order-response item (snapshot,
// order command, WyvComApi's order, the gateway, wyvsim's order system and
// back through the response item), against the same order made and sent
// straight through WyvComApi's order object, as wyvcomhost sends it, in the
// same process and run. Both sides log in as the same user to the same
// gateway (as two users of equal rights: a user's order ids count per
// session, so one user's two sessions would make the same ids), send the
// same fields, and stop the clock at the order system's first answer: its
// acceptance or the order's first execution report, whichever the order
// takes first (they come by two paths); the sides alternate order by order.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "app/kvhub2/engine/WendrixFeedSvcs.h"
#include "bench/kvhub2/BenchLogin.h"
#include "bench/kvhub2/GatewayRig.h"
#include "bench/support/SkipRun.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Apartment.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Servers.h"
#include "platform/com/Variant.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/app/kvhub2/com/support/StandInFeeds.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "tools/wyvsim/SimScenario.h"
#include "tools/wyvsim/SimServer.h"
#include "wyvcom/WyvComApi.h"

namespace {

using namespace ulmar;
using namespace wyv::bench;

// Per iteration. With the three iterations registered below, each side sends 300 timed orders,
// after one warm-up order of its own.
constexpr int ORDERS_PER_SIDE = 100;
// Trading, trading information and record of advice, with the data the order request checks against.
const char USERS[] =
    "user bench password=bench id=1001 group=3 broker=9 features=0x188140E markets=ASX\n"
    "permit bench SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench DABrokerGroupQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench SearchAccountQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench AccountLinksQryReq subs=50 filter=None address=*.*.*\n"
    "permit bench OrderGiverQryReq subs=50 filter=None address=*.*.*\n"
    "user direct password=direct id=1002 group=3 broker=9 features=0x188140E markets=ASX\n"
    "permit direct SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct DABrokerGroupQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct SearchAccountQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct AccountLinksQryReq subs=50 filter=None address=*.*.*\n"
    "permit direct OrderGiverQryReq subs=50 filter=None address=*.*.*\n";
// Both sides depend on these names: the engine's request and SendDirect each use ACC1 and
// EQ100001, and the reference text lists the same symbol. A change here has to be made in all of
// them.
const char SCENARIO[] =
    "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 "
    "trades=300 ticks=45.10,45.20,45.15\n"
    "account ACC1 Bench 9 C\n"
    "accountlink account ACC1\n"
    "ordergiver ACC1 Giver 1\n"
    "brokergroup 9 Nine Broker Nine\n";
const char REFERENCE[] = "8 EQ100001 First Equity Ltd\n12 EQ1 First Issuer\n";

// A steady clock does not jump when the system time is set, and start and answer are both read
// from it in this process, so their difference is a true duration.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both sides wait the same way: the thread's messages and an engine pass,
// round after round, as the latency benchmark of the items does.
TUlmarConnection* gEngine = nullptr;
// The condition is tested before the deadline and before any pumping, so one that already holds
// returns true at once. The loop does not sleep, since a sleep would add its own length to the
// latencies. While gEngine is set, engine passes also run during the direct side's waits, which
// keeps the waiting cost alike for both.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages();
        if (gEngine)
            gEngine->Exercise();
    }
    return true;
}

// Adapts the standard item factory to the signature the connection takes for creating its items.
std::unique_ptr<TInterfacedDataItem> Items(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    return CreateStandardDataItem(s, t, std::move(d), p);
}

// The response item's changes: the time of the order system's first answer.
struct TAnswer {
    // Sent holds the engine's own value for the sent-to-order-system status. At stays 0 until an
    // answer comes, so 0 doubles as the mark for "not answered yet".
    TOrderResponseDataItem* Item;
    std::uint8_t Sent;
    std::int64_t At = 0;
    void Changed()
    {
        // Skips the empty status and the one that only says the order went out. For the statuses
        // 0, Sent, X, Y the time is taken at X, and Y leaves it alone because At is no longer 0.
        if (At == 0 && Item->OrderStatus() != 0 && Item->OrderStatus() != Sent)
            At = nowNs();
    }
};

// The host's sink on one WyvComApi order: the time of the first answer.
class COrderSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                   public com::IDispatchImpl<wyvcom::IWyvOrderEventsSink> {
public:
    // Answers to the event interface's id as well as to IDispatch, because a connection point asks
    // a sink for the event interface it serves.
    BEGIN_COM_MAP(COrderSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IWyvOrderEvents, wyvcom::IWyvOrderEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvOrderEventsSink)
    END_COM_MAP()
    std::int64_t answered = 0;
    com::HRESULT OrderStatusChanged(com::BSTR, com::LONG, com::BSTR, wyvcom::eTOrdStatus status) override
    {
        // The same rule as TAnswer in WyvComApi's own terms: the sent status and -1 do not count,
        // and only the first status after them sets the time.
        if (answered == 0 && status != wyvcom::eTOrdStatus_SENT_TO_OMS && status != -1)
            answered = nowNs();
        return com::S_OK;
    }
};

// Owns one BSTR for the length of a scope and lends it out through b. Copying is deleted because
// two owners would free the same string twice.
class CBstr {
public:
    explicit CBstr(const char* text) : b(com::bstrFrom(com::ansiToWide(text))) {}
    ~CBstr() { com::SysFreeString(b); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    com::BSTR b;
};

// The session the direct side sends through, created and logged in as a host does.
class CSessionEvents : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                       public com::IDispatchImpl<wyvcom::IWyvComEventsSink> {
public:
    BEGIN_COM_MAP(CSessionEvents)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IWyvComEvents, wyvcom::IWyvComEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvComEventsSink)
    END_COM_MAP()
    bool connected = false;
    // Status 2: logged in.
    com::HRESULT OnConnectionStatus(com::LONG status) override
    {
        // Once status 2 has been seen the flag stays true: the statuses 1, 2, 0 leave it set. The
        // comma expression stores the flag and then returns S_OK.
        return connected = connected || status == 2, com::S_OK;
    }
    com::HRESULT OnMessage(com::VARIANT) override { return com::S_OK; }
    com::HRESULT OnOMSStatusChanged(com::LONG) override { return com::S_OK; }
    com::HRESULT OnCommandError(com::LONG, com::BSTR, com::LONG, com::BSTR) override { return com::S_OK; }
};

// Hooks a sink to a source by the usual COM steps: ask for the container, find the point for the
// event interface, advise. The interfaces obtained on the way are released here, and the cookie
// stays 0 if either look-up fails.
com::DWORD advise(com::IUnknown* source, const com::IID& iid, com::IUnknown* sink)
{
    com::IConnectionPointContainer* container = nullptr;
    source->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    com::IConnectionPoint* point = nullptr;
    com::DWORD cookie = 0;
    if (container && container->FindConnectionPoint(iid, &point) == com::S_OK) {
        point->Advise(sink, &cookie);
        point->Release();
    }
    if (container)
        container->Release();
    return cookie;
}

// One order straight through WyvComApi, with the fields the engine's order command gives it.
std::int64_t SendDirect(wyvcom::IWyvCom* session)
{
    // A latency is in nanoseconds and -1 stands for failure, here as in sendEngine, so callers
    // test for a value below 0.
    wyvcom::IWyvOrder* order = nullptr;
    if (session->CreateOrder(&order) != com::S_OK || !order)
        return -1;
    com::CComObject<COrderSink>* sink = nullptr;
    com::CComObject<COrderSink>::CreateInstance(&sink);
    // This function's own reference keeps the sink alive until the last Release below, so the
    // answer time can be read whatever the connection point does with its reference.
    sink->AddRef();
    // Advised before New, so that a status raised while the order is being sent is caught too.
    advise(order, wyvcom::DIID__IWyvOrderEvents, sink->GetUnknown());
    // Creating the order and hooking the sink fall outside the measured time; setting the fields
    // and sending fall inside.
    const std::int64_t start = nowNs();
    {
        CBstr account("ACC1"), schedule("C"), exchange("ASX"), symbol("EQ100001");
        order->put_AccountCode(account.b);
        order->put_BrokerageScheduleCode(schedule.b);
        order->put_SecurityExchange(exchange.b);
        order->put_Symbol(symbol.b);
        order->put_OrdType(wyvcom::eTOrdType_LIMIT);
        order->put_OrderQty(300);
        // The same price as the engine side's limit in another scale: the scenario's tick of 45.10
        // is 45100 in thousandths here and 451000 in ten-thousandths there.
        order->put_Price(45100);
        order->put_Side(wyvcom::eTSide_BUY);
        order->put_TimeInForce(wyvcom::eTTimeInForce_GOOD_TILL_CANCEL);
        order->put_SOARequired(wyvcom::eWyvBool_FALSE);
    }
    // If New fails, the wait is skipped and the result is -1. If the answer came during New, the
    // condition already holds and PumpUntil returns without a round.
    const bool sent = order->New() == com::S_OK && PumpUntil([&]() -> bool { return sink->answered != 0; });
    const std::int64_t latency = sent ? sink->answered - start : -1;
    order->Release();
    sink->Release();
    return latency;
}

void BM_OrderSendToFirstStatusAgainstWyvComApi(benchmark::State& state)
{
    TGatewayRig rig("kvhub2-ordersend", {USERS, SCENARIO, 0, 5, true, {}});
    if (!RigStarted(state, rig))
        return;
    const std::string root = rig.Root();
    std::ofstream(root + "/reference.txt") << REFERENCE;
    std::uint8_t sent = 0;
    // Translates the status that COrderSink ignores into the engine's value, so both sides skip
    // the same step. If there were no translation, sent would keep its 0, which TAnswer skips
    // anyway.
    TWendrixApi::TryWyvToOrderStatus(wyvcom::eTOrdStatus_SENT_TO_OMS, sent);
    {
        // The block ends the connection's life before FinishRun deals with the rig it talks to.
        TUlmarConnection conn(Items, kvtest::StandInFeeds(root + "/reference.txt"));
        kvbench::SetBenchLogin(conn);
        // Set before Connect, because PumpUntil runs engine passes only through this pointer and
        // the connection needs them to progress.
        gEngine = &conn;
        conn.Connect();
        // Waiting for either outcome lets a refused connection end the wait early instead of using
        // up the 60 seconds; the second test then tells the two apart.
        if (!PumpUntil([&] { return conn.IsConnected() || conn.IsDisconnected(); }, std::chrono::seconds(60)) ||
            !conn.IsConnected()) {
            skipRun(state, "the engine did not connect");
            return;
        }
        auto request = conn.CreateOrderRequest();
        // The request is filled once and serves every engine order, each sent from a fresh
        // snapshot of it. The fields match those in SendDirect: 300 shares, a limit buy, the same
        // account and symbol.
        request->LoadBuy("ACC1");
        request->SetMarketId(omkAsx);
        request->SetSymbolAndSource("EQ100001", 3);
        request->SetOrderType(otLimit);
        request->SetTriggerTypeId(ttImmediate);
        request->SetTimeInForce(1);
        request->SetTotalQuantity(300);
        request->SetLimitValue(451000);
        request->SetRoaNoAdvice(true);
        // Setting the fields is not enough: the data the request checks against comes from the
        // gateway, so it can turn valid only after some rounds of messages and passes.
        if (!PumpUntil([&] { return request->Valid(); })) {
            skipRun(state, "the order request did not become valid");
            return;
        }
        const auto sendEngine = [&]() -> std::int64_t {
            // The clock starts before the snapshot, so the engine side's time includes taking it,
            // making the definition and subscribing the response item that sends the order.
            const std::int64_t start = nowNs();
            auto snapshot = request->CreateSnapshot();
            auto* item = dynamic_cast<TOrderResponseDataItem*>(
                conn.SubscribeDataItem(snapshot->CreateOrderResponseDefinition(), true));
            if (!item)
                return -1;
            TAnswer answer{item, sent};
            item->SubscribeValuesChangeEvent(MethodDelegate<&TAnswer::Changed>(&answer));
            // An item error ends the wait without an answer time, and the result is then -1. An
            // answer that came before the error still counts.
            const bool ok = PumpUntil([&] { return answer.At != 0 || item->HasError(); });
            // The delegate points at a local variable, so it has to be unhooked before this
            // function returns.
            item->UnsubscribeValuesChangeEvent(MethodDelegate<&TAnswer::Changed>(&answer));
            const std::int64_t answered = answer.At;
            conn.UnsubscribeDataItem(*item);
            return ok && answered != 0 ? answered - start : -1;
        };

        // Stays null if the object cannot be created; the checks below rely on that.
        wyvcom::IWyvCom* session = nullptr;
        com::CLSID clsid{};
        com::CLSIDFromProgID(u"WyvComApi.WyvCom", &clsid);
        com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                              reinterpret_cast<void**>(&session));
        com::CComObject<CSessionEvents>* events = nullptr;
        com::CComObject<CSessionEvents>::CreateInstance(&events);
        events->AddRef();
        if (session) {
            // Hooked before Login, so the status that reports the login cannot be missed.
            advise(session, wyvcom::DIID__IWyvComEvents, events->GetUnknown());
            com::VARIANT none;
            com::VariantInit(&none);
            session->Init(none);
            CBstr user("direct"), password("direct"), app("Bench"), version("1.0"), empty("");
            session->Login(user.b, password.b, app.b, version.b, empty.b, empty.b);
        }
        if (!session || !PumpUntil([&] { return events->connected; }, std::chrono::seconds(60))) {
            skipRun(state, "the direct session did not log in");
        } else if (SendDirect(session) < 0) {
            // Each side sends one untimed order first. This keeps one-time costs of a first order
            // out of the figures and shows that both paths get answers before the loop starts.
            skipRun(state, "the direct warm-up order got no answer");
        } else if (sendEngine() < 0) {
            skipRun(state, "the engine's warm-up order got no answer");
        } else {
            for (auto _ : state) {
                std::vector<std::int64_t> engine, direct;
                for (int i = 0; i < ORDERS_PER_SIDE; ++i) {
                    // The two declarators run from left to right, so the engine's order is
                    // answered before the direct one starts. Taking turns like this spreads any
                    // drift in the machine or the gateway over both sides.
                    const std::int64_t e = sendEngine(), d = SendDirect(session);
                    if (e < 0 || d < 0) {
                        // If both orders of a pair fail, the message names the engine's.
                        const std::string why = std::string(e < 0 ? "the engine's" : "the direct") + " order " +
                                                std::to_string(i) + " got no answer";
                        state.SkipWithError(why.c_str());
                        break;
                    }
                    engine.push_back(e);
                    direct.push_back(d);
                }
                // Sorted so that a percentile can be read by index: with 100 values the median
                // used below is element 50.
                const auto en = sorted(engine), di = sorted(direct);
                report(state, "engine", en);
                report(state, "wyvcomapi", di);
                // Guards both the indexing and the division, since a failure on the first pair
                // leaves both lists empty.
                if (!en.empty() && !di.empty())
                    state.counters["p50_ratio"] =
                        static_cast<double>(en[en.size() / 2]) / static_cast<double>(di[di.size() / 2]);
            }
        }
        if (session)
            session->Release();
        events->Release();
        conn.Disconnect();
        // The engine still needs its passes to finish disconnecting, so gEngine is cleared only
        // after this wait and before the connection is destroyed.
        PumpUntil([&] { return conn.IsDisconnected(); });
        gEngine = nullptr;
    }
    FinishRun(state, rig);
}
// Real time is used because much of an order's path is waiting, which CPU time would not show. The
// reported time covers a whole round of 200 orders; the latencies per order are in the counters.
BENCHMARK(BM_OrderSendToFirstStatusAgainstWyvComApi)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
