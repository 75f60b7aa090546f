// What the kvhub2 latency benchmarks share: the measuring window, a free
// loopback port for the gateway, one side's latencies, and their p50 and p99
// as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/gateway/FanoutPeers.h"

namespace wyv::bench {

// How long each side is measured.
constexpr double WINDOW_SECONDS = 2.0;

// One side's latencies: a numbered update or report counts once, when its
// number is new (0 is none), against the time that number was sent.
struct TLatencySide {
    CSendTimes* Times = nullptr;
    std::vector<std::int64_t> Latencies;
    bool Recording = false;
    int Seen = 0;
    std::uint32_t Last = 0;
    void Take(std::int64_t now, std::uint32_t n)
    {
        if (n == 0 || n == Last)
            return;
        Last = n;
        ++Seen;
        const std::int64_t sent = Times->at(n);
        if (Recording && sent > 0)
            Latencies.push_back(now - sent);
    }
};

inline std::vector<std::int64_t> sorted(std::vector<std::int64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Counters "<side>_p50_us", "<side>_p99_us" and "<side>_n" of sorted latencies in ns.
inline void report(benchmark::State& state, const char* side, const std::vector<std::int64_t>& lat)
{
    if (lat.empty())
        return;
    state.counters[std::string(side) + "_p50_us"] = static_cast<double>(lat[lat.size() / 2]) / 1e3;
    state.counters[std::string(side) + "_p99_us"] = static_cast<double>(lat[lat.size() * 99 / 100]) / 1e3;
    state.counters[std::string(side) + "_n"] = static_cast<double>(lat.size());
}

} // namespace wyv::bench
