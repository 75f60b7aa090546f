// Decoding and converting received results: 2,000 TRifInstrument9 and 10,000
// TRifOrder7 (each with a child order, an action and an execution report).
// Ours: ReadObject from the range-checked stream, conversion to flat records,
// release by type code. Against, in the same run: memcpy of the same bytes
// (the ceiling) and a plain decoder that reads each record into one struct
// with the same checks (range, type ids, string counts).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifUserTypes.h"

using namespace kolapi;

namespace {
std::atomic<long> gAllocs{0};
}

void* operator new(std::size_t n)
{
    gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TRifTypeWrapper* Filled(const RifClass& c, int seed, int depth)
{
    if (&c == &RifClass_TRifBoolean)
        return new TRifBoolean(seed & 1);
    if (&c == &RifClass_TRifByte)
        return new TRifByte(static_cast<std::uint8_t>(seed));
    if (&c == &RifClass_TRifInteger)
        return new TRifInteger(seed * 3);
    if (&c == &RifClass_TRifLong)
        return new TRifLong(seed * 1000003LL);
    if (&c == &RifClass_TRifDouble)
        return new TRifDouble(seed * 0.25);
    if (&c == &RifClass_TRifString)
        return new TRifString(u"EUR/USD " + std::u16string(1, char16_t(u'a' + seed % 26)));
    std::unique_ptr<TRifTypeWrapper> o(c.Create());
    if (auto* r = dynamic_cast<TRifUserTypeWrapper*>(o.get())) {
        for (std::uint16_t i = 0; i < c.FieldCount; ++i)
            r->SetField(c.Fields[i].Number, Filled(*c.Fields[i].Class, seed + i, depth + 1));
    } else if (auto* a = dynamic_cast<TRifCommonArrayTypeWrapper*>(o.get())) {
        if (c.Element && depth < 2)
            a->Add(Filled(*c.Element, seed + 1, depth + 1));
    }
    return o.release();
}

std::vector<std::uint8_t> Body(const RifClass& array, int count)
{
    std::unique_ptr<TRifTypeWrapper> a(array.Create());
    auto* arr = static_cast<TRifCommonArrayTypeWrapper*>(a.get());
    for (int i = 0; i < count; ++i)
        arr->Add(Filled(*array.Element, i, 0));
    TRifMemoryStream s;
    a->WriteFull(s);
    return s.Bytes();
}

const std::vector<std::uint8_t>& Instruments()
{
    static const auto b = Body(RifClass_TRifInstrument9Array, 2000);
    return b;
}
const std::vector<std::uint8_t>& Orders()
{
    static const auto b = Body(RifClass_TRifOrder7Array, 10000);
    return b;
}

// ------------------------------------------------------------ plain decoder
struct PlainRecord {
    std::int32_t TypeId = 0;
    std::vector<std::int64_t> Numbers; // integers, longs, booleans, bytes
    std::vector<double> Doubles;
    std::vector<std::u16string> Texts;
    std::vector<std::vector<PlainRecord>> Lists;
};

struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    void Need(std::size_t n)
    {
        if (static_cast<std::size_t>(end - p) < n)
            throw std::runtime_error("Read range checking failed");
    }
    std::int32_t I32()
    {
        Need(4);
        std::uint32_t v = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        p += 4;
        return static_cast<std::int32_t>(v);
    }
    std::int64_t I64()
    {
        std::uint64_t hi = static_cast<std::uint32_t>(I32());
        return static_cast<std::int64_t>((hi << 32) | static_cast<std::uint32_t>(I32()));
    }
    std::uint8_t U8()
    {
        Need(1);
        return *p++;
    }
    std::u16string Text()
    {
        const std::int32_t id = I32();
        if (id == 0)
            return {};
        if (id != 9)
            throw std::runtime_error("type");
        const std::int32_t n = I32();
        if (n < 0)
            throw std::runtime_error("count");
        Need(static_cast<std::size_t>(n) * 2);
        std::u16string s(n, u'\0');
        for (std::int32_t i = 0; i < n; ++i)
            s[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
        p += 2 * n;
        return s;
    }
    void Record(const RifClass& c, PlainRecord& r)
    {
        if (I32() != c.TypeId)
            throw std::runtime_error("type");
        I32(); // version
        r.TypeId = c.TypeId;
        for (std::uint16_t i = 0; i < c.FieldCount; ++i) {
            const RifClass* f = c.Fields[i].Class;
            if (f == &RifClass_TRifInteger)
                r.Numbers.push_back(I32());
            else if (f == &RifClass_TRifLong)
                r.Numbers.push_back(I64());
            else if (f == &RifClass_TRifBoolean)
                r.Numbers.push_back(U8() == 1);
            else if (f == &RifClass_TRifByte)
                r.Numbers.push_back(U8());
            else if (f == &RifClass_TRifDouble) {
                std::int64_t b = I64();
                double d;
                std::memcpy(&d, &b, 8);
                r.Doubles.push_back(d);
            } else if (f == &RifClass_TRifString)
                r.Texts.push_back(Text());
            else if (f->Element)
                List(*f, r.Lists.emplace_back());
            else
                throw std::runtime_error("class");
        }
    }
    void List(const RifClass& c, std::vector<PlainRecord>& out)
    {
        const std::int32_t id = I32();
        if (id == 0)
            return;
        if (id != c.TypeId)
            throw std::runtime_error("type");
        const std::int32_t n = I32();
        if (n < 0)
            throw std::runtime_error("count");
        out.resize(n);
        for (auto& e : out)
            Record(*c.Element, e);
    }
};

void Decode(benchmark::State& state, const std::vector<std::uint8_t>& body, int count)
{
    {
        TRifMemoryStream warm(body.data(), body.size());
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(warm));
    }
    long allocs = 0;
    for (auto _ : state) {
        const long before = gAllocs.load();
        TRifMemoryStream s(body.data(), body.size());
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
        allocs = gAllocs.load() - before;
        benchmark::DoNotOptimize(o.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["allocs/object"] = static_cast<double>(allocs) / count;
}

void Plain(benchmark::State& state, const std::vector<std::uint8_t>& body, const RifClass& array, int count)
{
    {
        Reader warm{body.data(), body.data() + body.size()};
        std::vector<PlainRecord> out;
        warm.List(array, out);
    }
    long allocs = 0;
    for (auto _ : state) {
        const long before = gAllocs.load();
        std::vector<std::uint8_t> copy(body); // ours loads the body into its stream too
        Reader r{copy.data(), copy.data() + copy.size()};
        std::vector<PlainRecord> out;
        r.List(array, out);
        allocs = gAllocs.load() - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["allocs/object"] = static_cast<double>(allocs) / count;
}

void Memcpy(benchmark::State& state, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> dst(body.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), body.data(), body.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// Conversion of the decoded array into its flat list, then its release by
// type code, each timed on its own.
void ConvertRelease(benchmark::State& state, const std::vector<std::uint8_t>& body, const char* record,
                    std::int32_t code)
{
    TRifMemoryStream s(body.data(), body.size());
    std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
    const FlatRecordDesc& d = *FindFlatRecord(record);
    // One untimed round first: the heap grows to its working size once.
    KolapiReleaseRecord(code, FlatListFromRif(d, o.get()));
    double convert = 0, release = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TFlatList* list = FlatListFromRif(d, o.get());
        benchmark::DoNotOptimize(list);
        const auto t1 = std::chrono::steady_clock::now();
        if (KolapiReleaseRecord(code, list) != 0)
            state.SkipWithError("release refused");
        const auto t2 = std::chrono::steady_clock::now();
        convert += std::chrono::duration<double, std::milli>(t1 - t0).count();
        release += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["convert_ms"] = convert / static_cast<double>(state.iterations());
    state.counters["release_ms"] = release / static_cast<double>(state.iterations());
}

void BM_Instrument9_Decode(benchmark::State& s) { Decode(s, Instruments(), 2000); }
void BM_Instrument9_PlainDecoder(benchmark::State& s) { Plain(s, Instruments(), RifClass_TRifInstrument9Array, 2000); }
void BM_Instrument9_Memcpy(benchmark::State& s) { Memcpy(s, Instruments()); }
void BM_Instrument9_ConvertAndRelease(benchmark::State& s)
{
    ConvertRelease(s, Instruments(), "TFlatInstrument9", -243);
}
void BM_Order7_Decode(benchmark::State& s) { Decode(s, Orders(), 10000); }
void BM_Order7_PlainDecoder(benchmark::State& s) { Plain(s, Orders(), RifClass_TRifOrder7Array, 10000); }
void BM_Order7_Memcpy(benchmark::State& s) { Memcpy(s, Orders()); }
void BM_Order7_ConvertAndRelease(benchmark::State& s) { ConvertRelease(s, Orders(), "TFlatOrder7", -239); }

BENCHMARK(BM_Instrument9_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instrument9_PlainDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instrument9_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instrument9_ConvertAndRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order7_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order7_PlainDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order7_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Order7_ConvertAndRelease)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
