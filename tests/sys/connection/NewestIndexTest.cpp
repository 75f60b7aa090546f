// The outbox's flat index against a plain map, under hashes chosen to
// collide: every lookup after any run of inserts, moves and erasures finds
// what the map holds, and nothing it does not.
#include "sys/connection/NewestIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace wyv::test {
namespace {

TEST(NewestIndex, FindsWhatAPlainMapHoldsThroughCollisionsAndErasures)
{
    // A message number's address: number n is of address n % 40.
    std::vector<std::string> addresses;
    addresses.reserve(40);
    for (int i = 0; i < 40; ++i)
        addresses.push_back("A" + std::to_string(i));
    const auto keyOf = [&](uint64_t number) -> std::string_view { return addresses[number % addresses.size()]; };
    // Hash spaces from all in one home to the real hash.
    const std::vector<std::function<size_t(size_t)>> hashes = {
        [](size_t) { return size_t{7}; },
        [](size_t a) { return a % 3; },
        [](size_t a) { return (a * 16) + 15; }, // homes at the table's end: the probe wraps
        [&](size_t a) { return CNewestIndex::hashOf(addresses[a]); },
    };
    for (size_t h = 0; h < hashes.size(); ++h) {
        SCOPED_TRACE("hash space " + std::to_string(h));
        CNewestIndex index;
        std::map<size_t, uint64_t> plain; // address -> number
        std::mt19937 random(static_cast<unsigned>(h) + 1);
        for (int step = 0; step < 20000; ++step) {
            const size_t a = random() % addresses.size();
            const size_t hash = hashes[h](a);
            CNewestIndex::CRef slot = index.find(addresses[a], hash, keyOf);
            ASSERT_EQ(static_cast<bool>(slot), plain.count(a) == 1);
            if (slot) {
                ASSERT_EQ(slot.number(), plain[a]);
            }
            const uint64_t number = a + addresses.size() * (random() % 1000);
            switch (random() % 3) {
                case 0: // a newer message of the address
                    if (slot)
                        slot.set(number);
                    else
                        index.insert(hash, number);
                    plain[a] = number;
                    break;
                default: // its newest leaves
                    if (slot) {
                        index.erase(slot);
                        plain.erase(a);
                    }
            }
            ASSERT_EQ(index.size(), plain.size());
        }
        for (size_t a = 0; a < addresses.size(); ++a) {
            const CNewestIndex::CRef slot = index.find(addresses[a], hashes[h](a), keyOf);
            ASSERT_EQ(static_cast<bool>(slot), plain.count(a) == 1) << addresses[a];
        }
        index.clear();
        EXPECT_EQ(index.size(), 0u);
        EXPECT_FALSE(index.find(addresses[0], hashes[h](0), keyOf));
    }
}

} // namespace
} // namespace wyv::test
