#pragma once
// CTradeBudget: the trades that all courses of sales hold together, against
// a bound of their own within the gateway's memory (64 MB, WYV_TRADE_BYTES in
// test runs). Each security bounds its own course (CSecurity::MAX_TRADES);
// thousands of them, each fed trades, would hold gigabytes. Past the bound a
// security that takes a trade sheds its oldest down to its share, the bound
// over the securities that hold trades, so every course keeps its newest
// (one at least: the bound holds while fewer securities than its trades hold
// any, a quarter of a million by default); what was shed is asked upstream again by a query that wants it. The first
// shedding and every SHED_LINE_EVERY after it are a WARN line.

#include "sys/overload/OverloadLimits.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace wyv {

class CTradeBudget {
public:
    // The bound and a trade's room against it (sys/overload/OverloadLimits.h).
    static constexpr size_t DEFAULT_BYTES = overload::TRADE_BUDGET_BYTES;
    static constexpr size_t TRADE_BYTES = overload::TRADE_BYTES;
    static constexpr uint64_t SHED_LINE_EVERY = 1000000;

    explicit CTradeBudget(size_t bytes = DEFAULT_BYTES);
    // The process's, its bound read from WYV_TRADE_BYTES at first use.
    static CTradeBudget& instance();

    // A course of sales went from `before` trades to `after`.
    void changed(size_t before, size_t after);
    // How many trades a course may keep now: `most` under the bound, else its share.
    size_t allowance(size_t most) const;
    // A course shed `n` trades to keep its share.
    void shed(size_t n, const std::string& code, size_t kept);

    size_t trades() const { return m_trades.load(std::memory_order_relaxed); }
    size_t limitTrades() const { return m_limit; }

private:
    const size_t m_limit;
    std::atomic<size_t> m_trades{0};
    std::atomic<size_t> m_courses{0}; // those holding trades
    std::atomic<uint64_t> m_shed{0};
};

} // namespace wyv
