// The flat route table on its own: runs in insertion order, erasure inside
// a walk, growth and backward-shift deletion with keys that all collide.
#include "bus/broker/RouteTable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace wyv;

namespace {

struct CSpreadHash {
    uint64_t operator()(int key) const { return static_cast<uint64_t>(key); }
};
// Every key on one home slot: each lookup probes the whole cluster.
struct CCollidingHash {
    uint64_t operator()(int) const { return 7; }
};
struct CSameKey {
    bool operator()(int a, int b) const { return a == b; }
};

// A value that owns memory, so that a moved-from or doubly freed one shows
// under the sanitizers.
using Value = std::unique_ptr<std::string>;
Value text(const std::string& s) { return std::make_unique<std::string>(s); }

template <class Table>
std::vector<std::string> runOf(const Table& table, int key)
{
    std::vector<std::string> out;
    if (const auto* slot = table.find(key))
        for (const Value& v : slot->run())
            out.push_back(*v);
    return out;
}

// What the table holds, as a plain map of runs, to set against a model.
template <class Table>
std::map<int, std::vector<std::string>> contentsOf(const Table& table)
{
    std::map<int, std::vector<std::string>> out;
    table.forEach([&](int key, const Value& v) { out[key].push_back(*v); });
    return out;
}

using Spread = CRouteTable<int, Value, CSpreadHash, CSameKey>;
using Colliding = CRouteTable<int, Value, CCollidingHash, CSameKey>;

TEST(RouteTable, AKeysValuesStayInTheOrderTheyCameAndTheKeyGoesWithItsLast)
{
    Spread table;
    EXPECT_EQ(table.find(1), nullptr);
    table.insert(1, text("a"));
    table.insert(2, text("x"));
    table.insert(1, text("b"));
    table.insert(1, text("c"));
    EXPECT_EQ(runOf(table, 1), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(table.count(1), 3u);
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table.keyCount(), 2u);

    table.erase(*table.find(1), 1);
    EXPECT_EQ(runOf(table, 1), (std::vector<std::string>{"a", "c"}));
    table.erase(*table.find(1), 0);
    table.erase(*table.find(1), 0);
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_EQ(table.count(1), 0u);
    EXPECT_EQ(table.keyCount(), 1u);
    EXPECT_EQ(runOf(table, 2), (std::vector<std::string>{"x"}));
    table.erase(*table.find(2), 0);
    EXPECT_TRUE(table.empty());
}

TEST(RouteTable, ValuesErasedDuringAWalkOfTheirRunLeaveTheOthersInOrder)
{
    Spread table;
    for (int i = 0; i < 10; ++i)
        table.insert(5, text(std::to_string(i)));
    // Every odd one goes, as the engine's unsubscription walks its key.
    auto* slot = table.find(5);
    for (size_t i = 0; slot && i < slot->run().size();) {
        if (std::stoi(*slot->run()[i]) % 2 == 1)
            table.erase(*slot, i);
        else
            ++i;
    }
    EXPECT_EQ(runOf(table, 5), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
}

TEST(RouteTable, GrowingKeepsEveryRunWholeAndItsValuesWhereTheyWere)
{
    Spread table;
    table.insert(0, text("first"));
    const std::string* held = table.find(0)->run()[0].get();
    std::string* heldValue = &*table.find(0)->run()[0];
    const size_t before = table.capacity();
    for (int key = 1; key < 5000; ++key) {
        table.insert(key, text("k" + std::to_string(key)));
        if (key % 3 == 0)
            table.insert(key, text("again" + std::to_string(key)));
    }
    EXPECT_GT(table.capacity(), before);
    // At most half full.
    EXPECT_LE(table.keyCount() * 2, table.capacity());
    for (int key = 1; key < 5000; ++key) {
        std::vector<std::string> want{"k" + std::to_string(key)};
        if (key % 3 == 0)
            want.push_back("again" + std::to_string(key));
        ASSERT_EQ(runOf(table, key), want) << key;
    }
    // A run's storage moves with its slot: what it holds stays put.
    EXPECT_EQ(table.find(0)->run()[0].get(), held);
    EXPECT_EQ(&*table.find(0)->run()[0], heldValue);
}

TEST(RouteTable, EveryInsertionAndErasureMovesTheGeneration)
{
    Spread table;
    uint64_t seen = table.generation();
    table.insert(1, text("a"));
    EXPECT_NE(table.generation(), seen);
    seen = table.generation();
    table.find(1)->run()[0] = text("b"); // a value changed in place is no erasure
    EXPECT_EQ(table.generation(), seen);
    table.erase(*table.find(1), 0);
    EXPECT_NE(table.generation(), seen);
    seen = table.generation();
    table.clear();
    EXPECT_NE(table.generation(), seen);
}

// Keys that all share one home slot, inserted and erased in an order that
// leaves holes inside the cluster: each erasure's backward shift must keep
// every other key findable, and nothing may be found twice or lost.
TEST(RouteTable, KeysThatAllCollideStayFindableThroughErasuresAnywhereInTheirCluster)
{
    Colliding table;
    std::map<int, std::vector<std::string>> model;
    for (int key = 0; key < 40; ++key) {
        table.insert(key, text("v" + std::to_string(key)));
        model[key].push_back("v" + std::to_string(key));
        if (key % 4 == 0) {
            table.insert(key, text("w" + std::to_string(key)));
            model[key].push_back("w" + std::to_string(key));
        }
    }
    // Middle, head and tail of the cluster, and the last of runs of two.
    for (int key : {17, 0, 39, 20, 21, 1, 38, 8}) {
        auto* slot = table.find(key);
        ASSERT_NE(slot, nullptr) << key;
        while (table.find(key))
            table.erase(*table.find(key), 0);
        model.erase(key);
        ASSERT_EQ(contentsOf(table), model) << "after " << key;
        for (const auto& [k, run] : model)
            ASSERT_EQ(runOf(table, k), run) << k << " after " << key;
        EXPECT_EQ(table.find(key), nullptr);
    }
    // Erased keys come back at the end of the cluster.
    table.insert(17, text("back"));
    EXPECT_EQ(runOf(table, 17), (std::vector<std::string>{"back"}));
    EXPECT_EQ(table.keyCount(), model.size() + 1);
}

constexpr uint64_t inverseOf(uint64_t odd)
{
    uint64_t x = odd; // right in its low 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}
// The key's thousands are its home among the first 16 slots: the table
// multiplies by the golden ratio and homes a key by the hash's top bits,
// so the hash undoes the multiply below a home put there.
struct CHomeHash {
    uint64_t operator()(int key) const
    {
        const auto home = static_cast<uint64_t>(key / 1000);
        return ((home << 60) | static_cast<uint64_t>(key)) * inverseOf(0x9E3779B97F4A7C15ull);
    }
};
using Homed = CRouteTable<int, Value, CHomeHash, CSameKey>;

// A at its home 5, B at its home 6, C homed at 5 behind them: A's erasure
// must bring C back past B, which stays at home.
TEST(RouteTable, AnErasureBringsBackAKeyBehindOneThatIsAtItsHome)
{
    Homed table;
    table.insert(5000, text("A"));
    table.insert(6000, text("B"));
    table.insert(5001, text("C"));
    table.erase(*table.find(5000), 0);
    EXPECT_EQ(runOf(table, 6000), (std::vector<std::string>{"B"}));
    EXPECT_EQ(runOf(table, 5001), (std::vector<std::string>{"C"}));
}

// Homes at the array's last slots, so that clusters wrap round to the
// front, and keys coming and going at random against a plain map.
TEST(RouteTable, KeysComingAndGoingAtRandomAreFoundAsAPlainMapHoldsThem)
{
    Homed table;
    std::map<int, std::vector<std::string>> model;
    std::mt19937 random(78);
    for (int step = 0; step < 4000; ++step) {
        // At most six keys: the array stays at 16 slots, homes 13 to 15.
        const int key = static_cast<int>(13 + random() % 3) * 1000 + static_cast<int>(random() % 2);
        // Runs of one or two, so that keys come and go often.
        const size_t held = model.count(key) ? model[key].size() : 0;
        if (held == 0 || (held == 1 && random() % 2 == 0)) {
            table.insert(key, text(std::to_string(step)));
            model[key].push_back(std::to_string(step));
        } else {
            const size_t index = random() % model[key].size();
            table.erase(*table.find(key), index);
            model[key].erase(model[key].begin() + static_cast<std::ptrdiff_t>(index));
            if (model[key].empty())
                model.erase(key);
        }
        ASSERT_EQ(contentsOf(table), model) << "step " << step;
        for (const auto& [k, run] : model)
            ASSERT_EQ(runOf(table, k), run) << k << " at step " << step;
    }
    EXPECT_EQ(table.keyCount(), model.size());
    EXPECT_EQ(table.capacity(), 16u);
}

} // namespace
