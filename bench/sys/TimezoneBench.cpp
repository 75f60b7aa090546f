// Conversions of the time-zone database against glibc's localtime_r/mktime
// with the same zone, over times spread across several years.
//
// What each does: toLocalTime and toUtcTime map seconds to seconds;
// localtime_r also splits the result into calendar fields, and mktime also
// normalises and joins the fields before its zone lookup. The *Fields forms
// of ours do that same extra work (gmtime_r after toLocalTime; timegm before
// toUtcTime), so they compare like for like with glibc.
#include "sys/tz/Calendar.h"
#include "sys/tz/TZDB.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

using namespace wyv;

namespace {

const char* const kZone = "Australia/Sydney";

std::vector<int64_t> sampleTimes()
{
    std::vector<int64_t> times;
    const int64_t from = makeUtcTime(2015, 1, 1, 0, 0, 0);
    for (int i = 0; i < 4096; ++i)
        times.push_back(from + int64_t(i) * 86400 * 2 + (i * 7919) % 86400); // ~22 years, any time of day
    return times;
}

LSmartPointer<CTimezone> sydney()
{
    static CTZDB db(WYV_TZDB_FIXTURE, [] { return makeUtcTime(2040, 1, 1, 0, 0, 0); });
    return db.findTimezone(kZone);
}

void useGlibcZone()
{
    ::setenv("TZ", kZone, 1);
    ::tzset();
}

// Runs fn over the sample times, one per iteration.
template <typename Fn>
void overSampleTimes(benchmark::State& state, Fn fn)
{
    const std::vector<int64_t> times = sampleTimes();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(times[i]));
        i = (i + 1) & (times.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TzdbToLocal(benchmark::State& state)
{
    LSmartPointer<CTimezone> zone = sydney();
    overSampleTimes(state, [&](int64_t t) { return zone->toLocalTime(t); });
}

void BM_GlibcLocaltime(benchmark::State& state)
{
    useGlibcZone();
    struct tm parts;
    overSampleTimes(state, [&](int64_t t) {
        time_t value = static_cast<time_t>(t);
        return ::localtime_r(&value, &parts);
    });
}

void BM_TzdbToLocalFields(benchmark::State& state)
{
    LSmartPointer<CTimezone> zone = sydney();
    struct tm parts;
    overSampleTimes(state, [&](int64_t t) {
        const time_t local = static_cast<time_t>(zone->toLocalTime(t));
        return ::gmtime_r(&local, &parts);
    });
}

void BM_TzdbToUtcFromFields(benchmark::State& state)
{
    LSmartPointer<CTimezone> zone = sydney();
    std::vector<int64_t> times = sampleTimes();
    std::vector<struct tm> local(times.size());
    for (size_t k = 0; k < times.size(); ++k) {
        time_t t = static_cast<time_t>(times[k]);
        gmtime_r(&t, &local[k]);
    }
    size_t i = 0;
    for (auto _ : state) {
        struct tm parts = local[i];
        benchmark::DoNotOptimize(zone->toUtcTime(static_cast<int64_t>(::timegm(&parts))));
        i = (i + 1) & (times.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TzdbToUtc(benchmark::State& state)
{
    LSmartPointer<CTimezone> zone = sydney();
    overSampleTimes(state, [&](int64_t t) { return zone->toUtcTime(t); });
}

void BM_GlibcMktime(benchmark::State& state)
{
    useGlibcZone();
    std::vector<int64_t> times = sampleTimes();
    std::vector<struct tm> local(times.size());
    for (size_t k = 0; k < times.size(); ++k) {
        time_t t = static_cast<time_t>(times[k]);
        gmtime_r(&t, &local[k]); // the reading taken as a local wall-clock time
    }
    size_t i = 0;
    for (auto _ : state) {
        struct tm parts = local[i];
        parts.tm_isdst = -1;
        benchmark::DoNotOptimize(::mktime(&parts));
        i = (i + 1) & (times.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_TzdbToLocal);
BENCHMARK(BM_TzdbToLocalFields);
BENCHMARK(BM_GlibcLocaltime);
BENCHMARK(BM_TzdbToUtc);
BENCHMARK(BM_TzdbToUtcFromFields);
BENCHMARK(BM_GlibcMktime);
BENCHMARK_MAIN();
