// Late binding against the direct table call: a method taking (I4, BSTR),
// called by DISPID through the generated thunk and straight through the
// interface. Both calls reach the same implementation with the same values.
#include <benchmark/benchmark.h>

#include "combench/ComBench.h"
#include "platform/comclass/DispatchImpl.h"

namespace {

using namespace com;
using namespace combench;

struct Measure final : IDispatchImpl<IMeasure> {
    HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Add(LONG count, BSTR text, LONG* total) override
    {
        *total = count + static_cast<LONG>(SysStringLen(text));
        return S_OK;
    }
};

void DirectCall(benchmark::State& state)
{
    Measure object;
    IMeasure* itf = &object;
    BSTR text = bstrFrom(u"ABC.AX");
    LONG count = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(itf);
        LONG total = 0;
        HRESULT hr = itf->Add(count, text, &total);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(total);
    }
    SysFreeString(text);
}
BENCHMARK(DirectCall);

void LateBoundInvoke(benchmark::State& state)
{
    Measure object;
    IDispatch* itf = &object;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BSTR; // last argument first
    args[0].bstrVal = bstrFrom(u"ABC.AX");
    args[1].vt = VT_I4;
    args[1].lVal = 1;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    for (auto _ : state) {
        benchmark::DoNotOptimize(itf);
        HRESULT hr = itf->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
        benchmark::DoNotOptimize(result.lVal);
    }
    VariantClear(&args[0]);
}
BENCHMARK(LateBoundInvoke);

} // namespace

BENCHMARK_MAIN();
