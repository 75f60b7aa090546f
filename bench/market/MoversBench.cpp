// 100,000 updateMover calls over 5,000 securities with a publication of the
// top 20's changes every 1,000 calls, against a plain std::set of the same
// entries (erase the old, insert the new, read the top 20 every 1,000).
#include "bus/broker/MessageBroker.h"
#include "da/message/MainMessageSet.h"
#include "dom/marketcache/MarketMovers.h"

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace wyv;

namespace {

constexpr int SECURITIES = 5000;
constexpr int CALLS = 100000;
// With 100,000 calls this makes 100 publications a round.
constexpr int PUBLISH_EVERY = 1000;

struct CInput {
    std::vector<std::string> names;
    std::vector<std::pair<int, int64_t>> calls; // security, new volume
};

// The generator has a fixed seed and the result is kept, so both benchmarks replay the same calls.
// The bounds are inclusive: securities run from 0 to 4,999, and volumes start at 1, so no call
// carries a volume of 0.
const CInput& input()
{
    static const CInput in = [] {
        CInput i;
        for (int s = 0; s < SECURITIES; ++s)
            i.names.push_back("S" + std::to_string(s) + ".EQ.ASX");
        std::mt19937 random(7);
        std::uniform_int_distribution<int> which(0, SECURITIES - 1);
        std::uniform_int_distribution<int64_t> volume(1, 10000000);
        for (int c = 0; c < CALLS; ++c)
            i.calls.emplace_back(which(random), volume(random));
        return i;
    }();
    return in;
}

void BM_UpdateMover(benchmark::State& state)
{
    mainMessageSetInstance();
    // Kept for the whole process and shared by all rounds. Its queues are emptied by hand at the
    // end of each round.
    static CMessageBroker* broker = new CMessageBroker;
    const CInput& in = input();
    for (auto _ : state) {
        // A new object each round, so every round starts from an empty ranking.
        LSmartPointer<CMarketMovers> movers(new CMarketMovers(
            CMarketMovers::VOLUME, LSmartPointer<CAddress>(new CAddress("TOP.MKTMVR.ASX")), {}, 5, true));
        movers->setBroker(*broker);
        movers->registerBroker();
        // The previous entry of each security, which updateMover needs beside the new one. A
        // security's first call passes a default entry.
        std::vector<CMarketMoverData> last(SECURITIES);
        for (int c = 0; c < CALLS; ++c) {
            const auto& [s, volume] = in.calls[static_cast<size_t>(c)];
            CMarketMoverData next;
            next.securityAddress = in.names[static_cast<size_t>(s)];
            next.volume = volume;
            movers->updateMover(next, last[static_cast<size_t>(s)]);
            // Moved only after updateMover has read next, since the move empties it.
            last[static_cast<size_t>(s)] = std::move(next);
            // c counts from 0, so the first publication follows call 999 and the last follows call
            // 99,999, leaving no changes unpublished.
            if ((c + 1) % PUBLISH_EVERY == 0)
                movers->publishChanges();
        }
        movers->unregisterBroker();
        // Empties what the round queued, so that the next round does not inherit it.
        broker->firstTask().drainQueue();
        broker->secondTask().drainQueue();
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}

struct CPlainEntry {
    std::string address;
    int64_t volume = 0;
    // Orders by volume, then by address. Without the address, two securities at volume 500 would
    // count as equal and the set would keep only one of them.
    bool operator<(const CPlainEntry& o) const { return volume != o.volume ? volume < o.volume : address < o.address; }
};

void BM_PlainSet(benchmark::State& state)
{
    const CInput& in = input();
    for (auto _ : state) {
        std::set<CPlainEntry> ranking;
        std::vector<CPlainEntry> last(SECURITIES);
        std::vector<CPlainEntry> top;
        for (int c = 0; c < CALLS; ++c) {
            const auto& [s, volume] = in.calls[static_cast<size_t>(c)];
            CPlainEntry next{in.names[static_cast<size_t>(s)], volume};
            // The set finds an entry by its value, so the old one must be erased before last is
            // overwritten. On a security's first call the old entry has volume 0 and matches
            // nothing, so erase does nothing.
            ranking.erase(last[static_cast<size_t>(s)]);
            ranking.insert(next);
            last[static_cast<size_t>(s)] = std::move(next);
            if ((c + 1) % PUBLISH_EVERY == 0) {
                top.clear();
                // The set ascends, so reading from the back gives the largest volumes first. The
                // walk ends at 20 entries, or sooner if the set holds fewer.
                for (auto it = ranking.rbegin(); it != ranking.rend() && top.size() < 20; ++it)
                    top.push_back(*it);
                benchmark::DoNotOptimize(top.data());
            }
        }
        benchmark::DoNotOptimize(ranking.size());
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}

} // namespace

BENCHMARK(BM_UpdateMover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSet)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
