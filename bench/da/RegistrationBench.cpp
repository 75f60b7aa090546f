// Start-up registration of both message families (system then main): field
// dictionaries and type catalogues filed into fresh services, as the main
// message set does once per process. The counter per_1000 is the time per
// thousand registrations.
#include "da/message/MainCatalogue.h"
#include "da/message/SystemCatalogue.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace wyv;

namespace {

void report(benchmark::State& state, size_t entries)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    state.counters["per_1000"] = benchmark::Counter(static_cast<double>(entries) / 1000.0,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_Register_FieldDictionaries(benchmark::State& state)
{
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dictionary = std::make_unique<CTypeDictionary>();
        CFieldIdMap systemById, mainById;
        CFieldNameMap systemByName, mainByName;
        state.ResumeTiming();
        registerSystemFieldDictionary(*dictionary, systemById, systemByName);
        registerMainFieldDictionary(*dictionary, mainById, mainByName);
        state.PauseTiming();
        entries = 140 + 1079;
        benchmark::DoNotOptimize(dictionary->getInfo(uint16_t{1091}));
        dictionary.reset();
        state.ResumeTiming();
    }
    report(state, entries);
}
BENCHMARK(BM_Register_FieldDictionaries)->Unit(benchmark::kMicrosecond);

void BM_Register_TypeCatalogues(benchmark::State& state)
{
    // The factories' classes look their types up in the process's registry
    // only when called; registration itself needs only the fresh one.
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_unique<CMessageTypeRegistry>();
        CTypeIdMap systemMap, mainMap;
        state.ResumeTiming();
        registerSystemMessageTypes(*registry, systemMap);
        registerMainMessageTypes(*registry, mainMap);
        state.PauseTiming();
        entries = 118 + 237;
        benchmark::DoNotOptimize(registry->getType(8341));
        registry.reset();
        state.ResumeTiming();
    }
    report(state, entries);
}
BENCHMARK(BM_Register_TypeCatalogues)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
