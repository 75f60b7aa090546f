// The session's properties through late binding (Invoke by DISPID, as a
// script host calls them) against the vtable call, on a session object made
// by the runtime from the registered library: a setter and a getter of an
// enumeration, and a text getter. Both forms reach the same member and copy
// the same values. The library is registered in a registry of the run's own.
#include "bench/support/RunFolders.h"
#include <benchmark/benchmark.h>

#include "bench/WyvComApi/PropertyCall.h"

#include "platform/com/Apartment.h"
#include "platform/com/Servers.h"
#include "platform/com/Variant.h"
#include "wyvcom/WyvComApi.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace com;

wyvcom::IWyvCom* session()
{
    static wyvcom::IWyvCom* s = [] {
        // The library logs into it until the process ends.
        const std::string root = wyv::bench::makeRunFolder("wyvcom-bench");
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ::setenv("XDG_STATE_HOME", root.c_str(), 1);
        ::setenv("WYV_LOG_DIR", root.c_str(), 1);
        const std::string reg = std::string(WYV_COMREG) + " register " + WYV_COM_LIBRARY + " > /dev/null";
        if (std::system(reg.c_str()) != 0)
            std::abort();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        wyvcom::IWyvCom* created = nullptr;
        if (FAILED(CoCreateInstance(wyvcom::CLSID_WyvCom, nullptr, CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                    reinterpret_cast<void**>(&created))))
            std::abort();
        return created;
    }();
    return s;
}

void VtablePutGetLastError(benchmark::State& state)
{
    wyvcom::IWyvCom* s = session();
    for (auto _ : state) {
        s->put_LastError(wyvcom::wyvgaHandleDisconnect_UnknownError);
        wyvcom::eUserAction value = wyvcom::wyvgaNone;
        s->get_LastError(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(VtablePutGetLastError);

void InvokePutGetLastError(benchmark::State& state)
{
    wyvcom::IWyvCom* s = session();
    CPropertyCall call(VT_I4);
    call.put.lVal = wyvcom::wyvgaHandleDisconnect_UnknownError;
    for (auto _ : state) {
        call.putThenGet(*s, 8);
        benchmark::DoNotOptimize(call.result.lVal);
    }
}
BENCHMARK(InvokePutGetLastError);

void VtableGetText(benchmark::State& state)
{
    wyvcom::IWyvCom* s = session();
    for (auto _ : state) {
        BSTR text = nullptr;
        s->get_ServerIPListName(&text);
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
}
BENCHMARK(VtableGetText);

void InvokeGetText(benchmark::State& state)
{
    wyvcom::IWyvCom* s = session();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        s->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.bstrVal);
        VariantClear(&result);
    }
}
BENCHMARK(InvokeGetText);

} // namespace

BENCHMARK_MAIN();
