// What a trace statement costs its thread: an unwanted statement (through
// the stream, and in the inline-tested form) against a bare flag test, and
// one submission (lock, repeat compare, stamp, queue push) against a plain
// locked deque.
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceQueue.h"
#include "sys/trace/TraceStream.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <string>

using namespace wyv;

namespace {

volatile bool g_flag = false;

void BM_BareFlagTest(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        if (g_flag)
            ++n;
        if (g_flag)
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_BareFlagTest);

void BM_UnwantedStatement(benchmark::State& state)
{
    CTraceLog::startedInstance()->setLevel(LOG_WARN);
    for (auto _ : state) {
        traceStream().setArea(0x1).setLevel(LOG_DEBUG) << "value " << 42 << CTraceStream::endLine;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnwantedStatement);

// The hot-path form, tested inline before the thread's stream is touched.
void BM_UnwantedTraceLine(benchmark::State& state)
{
    CTraceLog::startedInstance()->setLevel(LOG_WARN);
    for (auto _ : state) {
        WYV_TRACE(0x1, LOG_DEBUG) << "value " << 42 << CTraceStream::endLine;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnwantedTraceLine);

void BM_PlainLockedDeque(benchmark::State& state)
{
    std::mutex lock;
    std::deque<std::string> queue;
    const std::string entry = "1[12345] INFO: a typical trace line of moderate length 42\r\n";
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(lock);
            queue.push_back(entry);
        }
        std::lock_guard<std::mutex> g(lock);
        queue.pop_front();
    }
}
BENCHMARK(BM_PlainLockedDeque);

void BM_TraceQueueSubmission(benchmark::State& state)
{
    CTraceQueue queue;
    std::string entries[2] = {"1[12345] INFO: a typical trace line of moderate length 42\r\n",
                              "1[12345] INFO: a typical trace line of moderate length 43\r\n"};
    size_t i = 0;
    std::string note, out;
    for (auto _ : state) {
        {
            wyv::RecursiveLockGuard g(queue.mutex());
            if (queue.acceptEntry(entries[i++ & 1], note))
                queue.enqueue(entries[i & 1]);
        }
        queue.popFront(out);
    }
}
BENCHMARK(BM_TraceQueueSubmission);

} // namespace

BENCHMARK_MAIN();
