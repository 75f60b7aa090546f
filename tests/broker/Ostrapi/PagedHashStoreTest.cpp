// The paged hash store: slot reuse across page boundaries, the range and
// empty-slot errors, duplicate keys, and the bucket count of a size hint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "broker/Ostrapi/PagedHashStore.h"

using namespace ostrapi;

namespace {

struct TRec {
    std::uint32_t Key;
    std::uint32_t Payload;
};

std::int32_t AddRec(THashPageManager& store, std::uint32_t key, std::uint32_t payload)
{
    TRec r{key, payload};
    void* at = nullptr;
    const std::int32_t slot = store.AddRecord(&r, 0, at);
    EXPECT_EQ(at, store.GetRecord(slot));
    return slot;
}

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EPageManagerError& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(PagedHashStore, BucketCountOfASizeHint)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1500, 1500}, {500, 500}, {250, 300}, {1, 100},
                                                           {0, 100},     {101, 200}, {100, 100}};
    for (const auto& [hint, buckets] : cases)
        EXPECT_EQ(THashTable::BucketCountFor(hint), buckets) << hint;
}

TEST(PagedHashStore, PagesGrowAndFreedSlotsAreReusedLowestFirst)
{
    THashPageManager store(sizeof(TRec), 3);
    EXPECT_EQ(store.PageCount(), 0);
    for (std::uint32_t k = 10; k < 14; ++k)
        EXPECT_EQ(AddRec(store, k, k * 2), static_cast<std::int32_t>(k - 10));
    EXPECT_EQ(store.PageCount(), 2);
    EXPECT_EQ(store.Capacity(), 6);
    void* before = store.GetRecord(0);
    store.Delete(1);
    EXPECT_EQ(AddRec(store, 20, 0), 1);
    EXPECT_EQ(store.PageCount(), 2);
    // Records never move while pages are added.
    for (std::uint32_t k = 30; k < 40; ++k)
        AddRec(store, k, 0);
    EXPECT_EQ(store.GetRecord(0), before);
    EXPECT_EQ(static_cast<TRec*>(store.Find(12))->Payload, 24u);
}

TEST(PagedHashStore, SlotErrors)
{
    THashPageManager store(sizeof(TRec), 3);
    AddRec(store, 1, 0);
    AddRec(store, 2, 0);
    store.Delete(1);
    const std::pair<std::int32_t, const char*> cases[] = {
        {3, "Page index out of bounds 1"}, {1, "Record is empty 1"}, {-3, "Page index out of bounds -1"}};
    for (const auto& [at, text] : cases) {
        const std::int32_t slot = at; // a lambda may not capture a structured binding
        EXPECT_EQ(ErrorOf([&] { store.GetRecord(slot); }), text) << slot;
        EXPECT_EQ(ErrorOf([&] { store.Delete(slot); }), text) << slot;
    }
    EXPECT_EQ(ErrorOf([] { TPageManager bad(0, 3); }), "Incorrect record size or count");
    TPageManager empty(4, 4);
    EXPECT_EQ(ErrorOf([&] { empty.RemoveLastPage(); }), "There is no page to remove");
    EXPECT_THROW(TDataPage(0, 4, 0), EDataPageError);
}

TEST(PagedHashStore, DuplicateKeysAreBothIndexedAndRemovedOneAtATime)
{
    THashPageManager store(sizeof(TRec), 4);
    AddRec(store, 99, 1);
    AddRec(store, 5, 0);
    AddRec(store, 99, 2);
    ASSERT_NE(store.Find(99), nullptr);
    EXPECT_EQ(store.Hash().Count(), 3u);
    store.Remove(99);
    // The lowest slot holding the key is freed, and the index entry left
    // names the record still held.
    EXPECT_FALSE(store.IsUsed(0));
    EXPECT_TRUE(store.IsUsed(2));
    ASSERT_NE(store.Find(99), nullptr);
    EXPECT_EQ(static_cast<TRec*>(store.Find(99))->Payload, 2u);
    store.Remove(99);
    EXPECT_EQ(store.Find(99), nullptr);
    store.Remove(99); // absent: nothing
    EXPECT_EQ(store.UsedCount(), 1);
}

TEST(PagedHashStore, HashKeepsBucketsSortedAndFindsAcrossManyKeys)
{
    THash hash(100, 1);
    for (std::uint32_t k = 0; k < 5000; ++k)
        hash.Add(k * 7919u, reinterpret_cast<void*>(static_cast<std::uintptr_t>(k + 1)));
    for (std::uint32_t k = 0; k < 5000; ++k)
        ASSERT_EQ(hash.Find(k * 7919u), reinterpret_cast<void*>(static_cast<std::uintptr_t>(k + 1)));
    EXPECT_EQ(hash.Find(3), nullptr);
    EXPECT_EQ(hash.Remove(7919u), reinterpret_cast<void*>(2));
    EXPECT_EQ(hash.Find(7919u), nullptr);
    // Unsigned comparison: the largest key still lands and is found.
    hash.Add(0xFFFFFFFFu, &hash);
    EXPECT_EQ(hash.Find(0xFFFFFFFFu), &hash);
    for (std::uint32_t k = 0; k < 100000; k += 997)
        EXPECT_LT(hash.BucketOf(k), hash.BucketCount());
}

TEST(PagedHashStore, ClearEmptiesHashAndPages)
{
    THashPageManager store(sizeof(TRec), 2);
    for (std::uint32_t k = 0; k < 5; ++k)
        AddRec(store, k, 0);
    store.Clear();
    EXPECT_EQ(store.PageCount(), 0);
    EXPECT_EQ(store.Find(3), nullptr);
    EXPECT_EQ(AddRec(store, 3, 0), 0);
}

// The page sizes the portfolio manager runs with: the last slot of a page,
// the first of the next, and the address of the first record kept across.
TEST(PagedHashStore, PageBoundariesAtTheManagersSizes)
{
    for (const std::int32_t perPage : {1500, 500}) {
        SCOPED_TRACE(perPage);
        THashPageManager store(sizeof(TRec), perPage);
        for (std::int32_t k = 0; k < perPage; ++k)
            ASSERT_EQ(AddRec(store, static_cast<std::uint32_t>(k + 1), 0), k);
        EXPECT_EQ(store.PageCount(), 1);
        EXPECT_EQ(ErrorOf([&] { store.GetRecord(perPage); }), "Page index out of bounds 1");
        void* first = store.GetRecord(0);
        EXPECT_EQ(AddRec(store, 100000, 7), perPage);
        EXPECT_EQ(store.PageCount(), 2);
        EXPECT_EQ(store.Capacity(), 2 * perPage);
        EXPECT_EQ(store.GetRecord(0), first);
        EXPECT_EQ(static_cast<TRec*>(store.Find(100000))->Payload, 7u);
        EXPECT_EQ(static_cast<TRec*>(store.Find(static_cast<std::uint32_t>(perPage)))->Key,
                  static_cast<std::uint32_t>(perPage));
        // A freed slot at the end of the first page is taken before the
        // second page's next one.
        store.Remove(static_cast<std::uint32_t>(perPage));
        EXPECT_EQ(ErrorOf([&] { store.GetRecord(perPage - 1); }), "Record is empty " + std::to_string(perPage - 1));
        EXPECT_EQ(AddRec(store, 200000, 0), perPage - 1);
    }
}

// The bucket of a key is floor(frac(k x 0.6180339887) x buckets) in extended
// precision, for every key up to the largest.
TEST(PagedHashStore, BucketOfAKeyIsTheFloorOfTheScaledFraction)
{
    for (const std::int32_t hint : {100, 500, 1500}) {
        const THash hash(hint, 1);
        auto expected = [&](std::uint32_t k) {
            const long double product = static_cast<long double>(k) * 0.6180339887L;
            return static_cast<std::int32_t>(std::floor((product - std::floor(product)) * hash.BucketCount()));
        };
        for (std::uint64_t k = 0; k <= 0xFFFFFFFFull; k += k < (1u << 20) ? 1 : 7919)
            ASSERT_EQ(hash.BucketOf(static_cast<std::uint32_t>(k)), expected(static_cast<std::uint32_t>(k))) << k;
        EXPECT_EQ(hash.BucketOf(0xFFFFFFFFu), expected(0xFFFFFFFFu));
    }
}
