/*
 * Keeps process-wide counts of trades and of the courses that hold them, and derives from both how
 * many trades one course may keep. The counts are right only if each change of a course's size is
 * reported through changed. They are relaxed atomics read one by one, so under concurrent use an
 * allowance is an estimate.
 */
#include "dom/security/TradeBudget.h"

#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cstdlib>

namespace wyv {

namespace {

size_t boundFromEnvironment()
{
    const char* text = std::getenv("WYV_TRADE_BYTES");
    if (text == nullptr || *text == '\0')
        return CTradeBudget::DEFAULT_BYTES;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The whole text must be a number of at least 65536: "65535" and "70000x" both give the
    // default.
    return *end == '\0' && value >= 65536 ? static_cast<size_t>(value) : CTradeBudget::DEFAULT_BYTES;
}

} // namespace

// At least one trade, even for a bound smaller than TRADE_BYTES.
CTradeBudget::CTradeBudget(size_t bytes) : m_limit(std::max<size_t>(1, bytes / TRADE_BYTES)) {}

CTradeBudget& CTradeBudget::instance()
{
    static CTradeBudget budget(boundFromEnvironment());
    return budget;
}

void CTradeBudget::changed(size_t before, size_t after)
{
    // The sizes are unsigned, so a decrease is subtracted the other way round: from 5 to 3 takes
    // off 2.
    if (after >= before)
        m_trades.fetch_add(after - before, std::memory_order_relaxed);
    else
        m_trades.fetch_sub(before - after, std::memory_order_relaxed);
    if (before == 0 && after != 0)
        m_courses.fetch_add(1, std::memory_order_relaxed);
    else if (before != 0 && after == 0)
        m_courses.fetch_sub(1, std::memory_order_relaxed);
}

size_t CTradeBudget::allowance(size_t most) const
{
    if (m_trades.load(std::memory_order_relaxed) <= m_limit)
        return most;
    // With a limit of 1000 and 8 courses, each may keep 125; with 2000 courses the division gives
    // 0 and is raised to 1.
    const size_t courses = std::max<size_t>(1, m_courses.load(std::memory_order_relaxed));
    return std::min(most, std::max<size_t>(1, m_limit / courses));
}

void CTradeBudget::shed(size_t n, const std::string& code, size_t kept)
{
    const uint64_t before = m_shed.fetch_add(n, std::memory_order_relaxed);
    // Writes a line when the total crosses a multiple of SHED_LINE_EVERY: from 999990, shedding 20
    // does so.
    if (before != 0 && before / SHED_LINE_EVERY == (before + n) / SHED_LINE_EVERY)
        return;
    traceStream().setArea(0).setLevel(LOG_WARN)
        << "The courses of sales hold " << static_cast<uint64_t>(trades() + n) << " trades, past their bound of "
        << static_cast<uint64_t>(m_limit) << " (" << static_cast<uint64_t>(m_limit * TRADE_BYTES)
        << " bytes): shedding the oldest trades, " << code << " keeps its newest " << static_cast<uint64_t>(kept)
        << " (" << before + n << " trades shed so far)" << CTraceStream::endLine;
}

} // namespace wyv
