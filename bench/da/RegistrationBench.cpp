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

// Times register(service) on a fresh service per iteration; making and
// freeing the service (a megabyte of tables, the maps) is left out of the time.
template <typename Service, typename Register>
void measure(benchmark::State& state, size_t entries, Register registerInto)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto service = std::make_unique<Service>();
        state.ResumeTiming();
        registerInto(*service);
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    state.counters["per_1000"] =
        benchmark::Counter(static_cast<double>(entries) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A fresh service with the maps of both families.
struct CFieldServices {
    CTypeDictionary dictionary;
    CFieldIdMap systemById, mainById;
    CFieldNameMap systemByName, mainByName;
};
struct CTypeServices {
    CMessageTypeRegistry registry;
    CTypeIdMap systemMap, mainMap;
};

void BM_Register_FieldDictionaries(benchmark::State& state)
{
    measure<CFieldServices>(state, 140 + 1079, [](CFieldServices& s) {
        registerSystemFieldDictionary(s.dictionary, s.systemById, s.systemByName);
        registerMainFieldDictionary(s.dictionary, s.mainById, s.mainByName);
        benchmark::DoNotOptimize(s.dictionary.getInfo(uint16_t{1091}));
    });
}
BENCHMARK(BM_Register_FieldDictionaries)->Unit(benchmark::kMicrosecond);

void BM_Register_TypeCatalogues(benchmark::State& state)
{
    measure<CTypeServices>(state, 118 + 237, [](CTypeServices& s) {
        registerSystemMessageTypes(s.registry, s.systemMap);
        registerMainMessageTypes(s.registry, s.mainMap);
        benchmark::DoNotOptimize(s.registry.getType(8341));
    });
}
BENCHMARK(BM_Register_TypeCatalogues)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
