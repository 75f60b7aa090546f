// A news snapshot of 5,000 headlines and then an update of each of them,
// merged by the recent-news item (rows and a sorted index of references)
// against a plain row vector with a std::map from reference to row, doing
// the same copies, look-ups and field merges. Both warm, one message pair
// per iteration.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/kvhub2/items/news/NewsDataItems.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

using namespace ulmar;

namespace {

// Both benchmarks report twice this number as items per iteration, one merge per row for the
// snapshot and one for the update, so 10,000.
constexpr int Count = 5000;

// The fixed seed gives both benchmarks the same references in the same order. The random digits
// make them arrive unsorted, and the loop index keeps them unique when a draw repeats: 123 drawn
// at 4 and at 9 gives R123.4 and R123.9.
std::vector<std::string> Refs()
{
    std::mt19937 random(7);
    std::vector<std::string> refs;
    for (int i = 0; i < Count; ++i)
        refs.push_back("R" + std::to_string(random() % 100000000) + "." + std::to_string(i));
    return refs;
}

std::unique_ptr<TDataMessage_NewsItems> Message(const std::vector<std::string>& refs, bool snapshot,
                                                std::uint8_t sensitivity)
{
    auto m = std::make_unique<TDataMessage_NewsItems>(NowDateTime());
    for (const auto& ref : refs) {
        // The snapshot and the update differ only in flag, sensitivity and time, so the update
        // finds each reference, and its ANN, already present.
        const int i = m->Items.AddItem();
        m->Items.SetRef(i, ref);
        m->Items.SetHeadline(i, "Headline " + ref);
        m->Items.SetSensitivity(i, sensitivity);
        m->Items.SetReleaseDateTime(i, 46000.5);
        m->Items.AddAnnouncer(i, "ANN");
    }
    m->ReplacementSnapshot = snapshot;
    return m;
}

void BM_NewsMerge_Item(benchmark::State& state)
{
    const auto refs = Refs();
    test::TEngineFixture f;
    f.Services.Permissions().AsxNews = true;
    f.ServiceOnline(8);
    auto* news = dynamic_cast<TRecentNewsItemsDataItem*>(
        f.Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_RecentNewsItems>(2), false));
    const auto snapshot = Message(refs, true, 1);
    const auto update = Message(refs, false, 2);
    const double now = NowDateTime();
    for (auto _ : state) {
        // Both messages are built before the loop and handed straight to the item, so neither
        // message building nor a feed is timed.
        news->ProcessDataMessage(*snapshot, now);
        news->ProcessDataMessage(*update, now);
        benchmark::DoNotOptimize(news->Items().Count());
    }
    state.SetItemsProcessed(state.iterations() * 2 * Count);
}
BENCHMARK(BM_NewsMerge_Item)->Unit(benchmark::kMicrosecond);

void BM_NewsMerge_PlainMap(benchmark::State& state)
{
    const auto refs = Refs();
    const auto snapshot = Message(refs, true, 1);
    const auto update = Message(refs, false, 2);
    std::vector<TNewsItem> rows;
    std::map<std::string, int> index;
    auto apply = [&](const TDataMessage_NewsItems& m) {
        for (int i = 0; i < m.Items.Count(); ++i) {
            const TNewsItem& item = m.Items.Item(i);
            // The size is read before the row is pushed, so it is the index the new row will get:
            // with three rows held, a new reference maps to 3. Single rows are not erased, so
            // stored indices stay right.
            const auto [it, added] = index.try_emplace(item.Ref, static_cast<int>(rows.size()));
            if (added) {
                rows.push_back(item);
                continue;
            }
            TNewsItem& row = rows[static_cast<std::size_t>(it->second)];
            row.Headline = item.Headline;
            // A stored 0 takes any value, a stored 1 takes any but 0, and a higher one stays. Here
            // the snapshot's 1 becomes the update's 2.
            if (row.Sensitivity == 0 || (row.Sensitivity == 1 && item.Sensitivity != 0))
                row.Sensitivity = item.Sensitivity;
            for (const auto& code : item.Announcers)
                if (std::find(row.Announcers.begin(), row.Announcers.end(), code) == row.Announcers.end())
                    row.Announcers.push_back(code);
            row.ReceivedDateTime = m.Time;
        }
    };
    for (auto _ : state) {
        // Clearing the vector keeps its capacity, while the map frees its nodes and allocates them
        // again in each iteration.
        rows.clear();
        index.clear();
        apply(*snapshot);
        apply(*update);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * Count);
}
BENCHMARK(BM_NewsMerge_PlainMap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
