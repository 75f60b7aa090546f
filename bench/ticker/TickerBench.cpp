// Records per second from a dump file at full speed, against reading the raw
// messages without decoding; text and XML forms against a plain snprintf loop.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ticker/Kivoapi.h"
#include "ticker/MvApi.h"
#include "ticker/RecordPrinter.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;

namespace {

constexpr size_t kMessages = 20000;

// A dump file of sample traffic that plays in an endless loop, removed at exit.
struct CLoopingDump {
    std::string path = "/tmp/kivo-bench-" + std::to_string(::getpid()) + ".dat";
    CLoopingDump() { writeFile(path, dumpFile(sampleTraffic(kMessages), 0x41)); }
    ~CLoopingDump() { std::remove(path.c_str()); }
};

const std::string& loopingDump()
{
    static const CLoopingDump dump;
    return dump.path;
}

void openDump(CMvApi& api)
{
    api.emulateFeedServer(loopingDump().c_str());
    api.initialize(4096);
}

void BM_ReadRecordFromDump(benchmark::State& state)
{
    CMvApi api;
    openDump(api);
    std::vector<unsigned char> record(4096);
    int64_t records = 0;
    for (auto _ : state)
        records += api.readRecord(record.data()) > 0;
    state.SetItemsProcessed(records);
}

void BM_ReadAndDropRecordFromDump(benchmark::State& state)
{
    CMvApi api;
    openDump(api);
    int64_t messages = 0;
    for (auto _ : state)
        messages += api.readAndDropRecord() > 0;
    state.SetItemsProcessed(messages);
}

// Decoded records of the sample traffic, kept for the printers.
std::vector<std::vector<unsigned char>> sampleRecords()
{
    CMvApi api;
    api.emulateFeedServer(loopingDump().c_str());
    std::vector<std::vector<unsigned char>> out;
    for (Bytes& m : sampleTraffic(1000)) {
        std::vector<unsigned char> r(4096);
        if (api.convertRecord(r.data(), m.data(), int(m.size())) > 0)
            out.push_back(std::move(r));
    }
    return out;
}

template <PrintForm Form>
void BM_Print(benchmark::State& state)
{
    auto records = sampleRecords();
    char out[4096];
    size_t i = 0;
    for (auto _ : state) {
        const char* r = reinterpret_cast<const char*>(records[i++ % records.size()].data());
        benchmark::DoNotOptimize(printRecord(Form, r, out, sizeof out, 4096));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same header and field numbers through snprintf alone, with no value typing.
void BM_SnprintfBaseline(benchmark::State& state)
{
    auto records = sampleRecords();
    char out[4096];
    size_t i = 0;
    for (auto _ : state) {
        const char* r = reinterpret_cast<const char*>(records[i++ % records.size()].data());
        int n = std::snprintf(out, sizeof out, "<%02d.%02d.%03d.%03d.%d>{0.11}%s", KApiGetMessageType(r),
                              KApiGetSecurityType(r), KApiGetExchangeId(r), KApiGetMarketCenter(r),
                              KApiGetFieldCount(r) + 1, r + 10);
        for (const char* f = KApiGetNextField(r, nullptr); f && n < 4000; f = KApiGetNextField(r, f))
            n += std::snprintf(out + n, sizeof out - size_t(n), "{%d.%d}%ld", KApiGetFieldId(f), KApiGetValueType(f),
                               KApiFieldToLong(f));
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(BM_ReadAndDropRecordFromDump);
BENCHMARK(BM_ReadRecordFromDump);
BENCHMARK(BM_SnprintfBaseline);
BENCHMARK_TEMPLATE(BM_Print, PrintForm::Text)->Name("BM_DataToString");
BENCHMARK_TEMPLATE(BM_Print, PrintForm::Xml)->Name("BM_DataToXml");

BENCHMARK_MAIN();
