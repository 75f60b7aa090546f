// An order's Price and AccountCode through late binding (Invoke by DISPID,
// as a script host calls them) against the vtable call, on an order handed
// out by a logged-in session: the library registered in a registry of the
// run's own, the gateway started by Init, wyvsim as the service. Both forms
// reach the same member and copy the same values; the text forms free what
// they are given.
#include "bench/support/RunFolders.h"
#include <benchmark/benchmark.h>

#include "bench/WyvComApi/PropertyCall.h"

#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Servers.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/tools/wyvsim/ChildProcess.h"
#include "wyvcom/WyvComApi.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace com;
using wyv::test::CChildProcess;

// Everything the four benchmarks need, built once: order() keeps the only instance in a static, so
// they share one session and one order, and the setup runs before a timed loop begins.
struct CMachine {
    std::string root;
    CChildProcess* sim = nullptr;
    wyvcom::IWyvCom* session = nullptr;
    wyvcom::IWyvOrder* order = nullptr;

    // Each step leans on those before it: the route file needs the port the service prints, and
    // the environment must stand before the registering command and the library use it. Where a
    // failure is checked for, the process aborts, since without an online session there is nothing
    // to time.
    CMachine()
    {
        root = std::filesystem::temp_directory_path() / ("wyvorder-bench-" + std::to_string(::getpid()));
        for (const char* d : {"data", "logs", "run", "sim"})
            std::filesystem::create_directories(root + "/" + d);
        // This becomes XDG_RUNTIME_DIR below, which must be open to its owner alone; the call
        // replaces whatever mode the umask left.
        std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
        // The working folder is this run's own, not the caller's (a source tree).
        std::filesystem::current_path(root);
        // The stream is a temporary, closed at the end of the statement, so the users are on disk
        // before the service starts.
        std::ofstream(root + "/sim/users.txt") << "user alice password=secret id=1001 broker=9\n";
        sim = new CChildProcess({WYV_SIM, "--users", root + "/sim/users.txt", "--port", "0"});
        std::string line;
        if (!sim->readUntil("wyvsim: listening on 127.0.0.1:", line))
            std::abort();
        std::ofstream(root + "/data/IPList.xml")
            << "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\""
            << line.substr(line.rfind(':') + 1) << "\"/>\n</route>\n";
        const std::string gateway = std::filesystem::path(WYV_CLIENT_PROGRAM).parent_path();
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"XDG_CONFIG_HOME", root},
                 {"XDG_STATE_HOME", root},
                 {"XDG_DATA_HOME", root},
                 {"XDG_RUNTIME_DIR", root + "/run"},
                 {"WYV_DATA_DIR", root + "/data"},
                 {"WYV_LOG_DIR", root + "/logs"},
                 {"WYV_PORT", std::to_string(wyv::test::freeLoopbackPort())},
                 {"WYV_COM_WAIT_DIVISOR", "20"},
                 {"PATH", gateway + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")}})
            ::setenv(name, value.c_str(), 1);
        const std::string reg = std::string(WYV_COMREG) + " register " + WYV_COM_LIBRARY + " > /dev/null";
        if (std::system(reg.c_str()) != 0)
            std::abort();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(wyvcom::CLSID_WyvCom, nullptr, CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                    reinterpret_cast<void**>(&session))))
            std::abort();
        VARIANT none;
        VariantInit(&none);
        BSTR user = bstrFrom(u"alice"), password = bstrFrom(u"secret"), empty = bstrFrom(u"");
        if (FAILED(session->Init(none)) || FAILED(session->Login(user, password, empty, empty, empty, empty)))
            std::abort();
        // An in-parameter stays the caller's under COM's rules, so the texts are freed here once
        // Login has returned.
        for (BSTR b : {user, password, empty})
            SysFreeString(b);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        wyvcom::eConnectionState status = wyvcom::ConnState_Disconnected;
        // The comma operator asks for the status afresh before each test. The pump in the body is
        // needed because this thread is a single-threaded apartment, which gets calls from other
        // threads through its messages.
        while (session->get_ConnectionStatus(&status), status != wyvcom::ConnState_Online) {
            if (std::chrono::steady_clock::now() > end)
                std::abort();
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        }
        if (FAILED(session->CreateOrder(&order)))
            std::abort();
    }
    // Runs after main, as the instance is static. The order goes before its session, and the
    // service is ended last, after the wait for the gateway, so that it outlives its client.
    ~CMachine()
    {
        order->Release();
        session->Disconnect();
        session->Release();
        wyv::bench::waitForNoGateway(WYV_CLIENT_PROGRAM, std::chrono::seconds(20));
        delete sim;
        // The library in this process logs into it until the process ends.
        wyv::bench::removeAtExit(root);
    }
};

wyvcom::IWyvOrder* order()
{
    // Built on the first call, whichever benchmark makes it. The pointer is lent: callers must not
    // release it, as the destructor does.
    static CMachine machine;
    return machine.order;
}

// These must name the members that the vtable benchmarks call, or the paired timings would compare
// different work.
constexpr DISPID PRICE = 24;
constexpr DISPID ACCOUNT_CODE = 1;

void VtablePutGetPrice(benchmark::State& state)
{
    wyvcom::IWyvOrder* o = order();
    LONG n = 0;
    for (auto _ : state) {
        o->put_Price(++n);
        LONG value = 0;
        o->get_Price(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(VtablePutGetPrice);

void InvokePutGetPrice(benchmark::State& state)
{
    wyvcom::IWyvOrder* o = order();
    CPropertyCall call(VT_I4);
    for (auto _ : state) {
        ++call.put.lVal;
        // The parameters point at `put`, so the new number goes in without rebuilding them. A LONG
        // owns nothing, so `result` may be overwritten uncleared.
        call.putThenGet(*o, PRICE);
        benchmark::DoNotOptimize(call.result.lVal);
    }
}
BENCHMARK(InvokePutGetPrice);

void VtablePutGetAccountCode(benchmark::State& state)
{
    wyvcom::IWyvOrder* o = order();
    BSTR account = bstrFrom(u"ACCOUNT-0001");
    for (auto _ : state) {
        o->put_AccountCode(account);
        BSTR value = nullptr;
        o->get_AccountCode(&value);
        benchmark::DoNotOptimize(value);
        // The getter hands over a string that the caller owns, so each round must free it.
        SysFreeString(value);
    }
    SysFreeString(account);
}
BENCHMARK(VtablePutGetAccountCode);

void InvokePutGetAccountCode(benchmark::State& state)
{
    wyvcom::IWyvOrder* o = order();
    CPropertyCall call(VT_BSTR);
    // The call object owns this string from here on and frees it in its destructor, hence no
    // SysFreeString below.
    call.put.bstrVal = bstrFrom(u"ACCOUNT-0001");
    for (auto _ : state) {
        call.putThenGet(*o, ACCOUNT_CODE);
        benchmark::DoNotOptimize(call.result.bstrVal);
        // Needed each round: the next get writes over `result`, and the string in it would leak.
        VariantClear(&call.result);
    }
}
BENCHMARK(InvokePutGetAccountCode);

} // namespace

BENCHMARK_MAIN();
