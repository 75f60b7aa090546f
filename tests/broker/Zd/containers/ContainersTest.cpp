// The store's containers: hash tables, paged stores, reference lists,
// reference arrays, id sets and version maps, and the storages built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "broker/Zd/store/RecordStorages.h"
#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/containers/FlatIndex.h"
#include "broker/Zd/containers/HashTables.h"
#include "broker/Zd/common/SharedProcs.h"
#include "broker/Zd/containers/IdSetsAndVersionMaps.h"
#include "tests/broker/Zd/Packed.h"

using namespace zd;

namespace {
// Runs f and gives back the text of the library exception it raises. An exception of another type
// passes through and fails the test; when nothing is raised, the marker text makes the comparison
// fail with a readable message.
template <class F>
std::string RaisedText(F f)
{
    try {
        f();
    } catch (const EZdException& e) {
        return e.what();
    }
    return "<nothing raised>";
}
} // namespace

// ------------------------------------------------------------ hash tables

TEST(ZdHash, BucketCountIsRoundedUpToHundreds)
{
    // 250 needs three hundreds and gives 300, while an exact 100 is not raised further. A request
    // of 0 still gives 100, so a bucket index has a range to fall into.
    struct {
        std::int32_t Requested, Buckets;
    } cases[] = {{1, 100}, {100, 100}, {101, 200}, {0, 100}, {250, 300}};
    for (auto c : cases)
        EXPECT_EQ(THashTable::BucketCount(c.Requested), c.Buckets) << c.Requested;
}

TEST(ZdHash, MultiplicativeIndexMatchesExtendedPrecision)
{
    THash hash(100, TDuplicates::Accept);
    // The index is the fraction of key x 0.6180339887 times the table size, cut to a whole number:
    // 1 gives 0.618 and bucket 61, 2 gives 1.236, whose fraction puts it in bucket 23.
    EXPECT_EQ(hash.HashIndex(0), 0);
    EXPECT_EQ(hash.HashIndex(1), 61);
    EXPECT_EQ(hash.HashIndex(2), 23);
    // The exact fraction lands every key where 80-bit arithmetic does.
    const long double c = 0.6180339887L;
    for (std::int32_t size : {100, 300, 1000}) {
        // Takes each key up to 5000 and then strides through the rest of the 32-bit range, about
        // 46,000 keys per size. The counter has 64 bits, because a 32-bit one would wrap before
        // reaching the end.
        for (std::uint64_t key = 0; key < (1ull << 32); key += key < 5000 ? 1 : 104729) {
            long double p = static_cast<long double>(key) * c;
            auto expected = static_cast<std::int32_t>(std::floor((p - std::floor(p)) * size));
            ASSERT_EQ(MultiplicativeIndex(key, size), expected) << key << " of " << size;
        }
    }
    // Either side of where 64-bit arithmetic stops being enough: the exact
    // fraction worked out in 128 bits.
    for (std::int32_t size : {1 << 29, (1 << 29) + 1, std::numeric_limits<std::int32_t>::max()}) {
        for (std::uint64_t key : {0xFFFFFFFFull, 0x100000000ull, 2654435769ull, ~0ull}) {
            // The constant is held as 6180339887 parts of 10^10, so the remainder is the exact
            // fraction in those parts. For key 1 and size 100 it is 6180339887, and times 100 over
            // 10^10 gives 61. The greatest key makes a product of about 97 bits, hence the 128-bit
            // type.
            unsigned __int128 fraction = static_cast<unsigned __int128>(key) * 6180339887u % 10000000000u;
            auto expected = static_cast<std::int32_t>(fraction * static_cast<unsigned>(size) / 10000000000u);
            EXPECT_EQ(MultiplicativeIndex(key, size), expected) << key << " of " << size;
        }
    }
}

// Keys that share buckets, filed ascending (the shortcut past the last key),
// descending and mixed, with duplicates at and before the end: every key is
// found with the value of one of its entries, absent ones are not, and a
// table that rejects duplicates refuses the last key again.
TEST(ZdHash, KeysInAnyOrderAreFoundAndDuplicatesKept)
{
    // A thousand multiples of 3 in 100 buckets average ten to a bucket. As the keys are all
    // multiples of 3, k + 1 is absent for each of them, which the lookups below rely on.
    std::vector<std::uint32_t> ascending;
    for (std::uint32_t k = 1; k <= 1000; ++k)
        ascending.push_back(k * 3);
    std::vector<std::uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::uint32_t> mixed = ascending;
    // The seed is fixed, so a failure comes back on the next run.
    std::shuffle(mixed.begin(), mixed.end(), std::mt19937(7));
    for (const auto& keys : {ascending, descending, mixed}) {
        THash hash(100, TDuplicates::Accept);
        for (std::uint32_t k : keys)
            hash.Insert(k, k + 1);
        hash.Insert(3000, 1); // a second entry of the greatest key
        hash.Insert(3, 2);    // and of the smallest
        for (std::uint32_t k : ascending) {
            std::uintptr_t v = hash.Find(k);
            if (k == 3000 || k == 3) {
                // The table does not promise which of two equal keys a search meets, so either
                // value passes: 3001 or 1 for key 3000, 4 or 2 for key 3.
                EXPECT_TRUE(v == k + 1 || v == (k == 3 ? 2u : 1u)) << k;
            } else {
                EXPECT_EQ(v, k + 1) << k;
            }
            EXPECT_EQ(hash.Find(k + 1), 0u) << k + 1;
        }
        // 3003 lies past the greatest key, where a search can run off the end of its bucket.
        EXPECT_EQ(hash.Find(3003), 0u);
        // Delete takes out one entry and returns its value, or 0 when the key is absent. Two
        // entries therefore need two deletes, and a stored value of 0 could not be told from a
        // miss.
        EXPECT_NE(hash.Delete(3000), 0u);
        EXPECT_NE(hash.Delete(3000), 0u);
        EXPECT_EQ(hash.Delete(3000), 0u);
    }
    THash unique(100, TDuplicates::Reject);
    for (std::uint32_t k : ascending)
        unique.Insert(k, k);
    // The last key and the first are both tried, since the shortcut for a key past the end must
    // not skip the check for duplicates.
    EXPECT_THROW(unique.Insert(3000, 1), EHashError);
    EXPECT_THROW(unique.Insert(3, 1), EHashError);
}

// A lookup repeated with no change in between may be answered from the last
// one; every change in between is seen by the next lookup.
TEST(ZdHash, RepeatedLookupsSeeEveryChange)
{
    THash hash(100, TDuplicates::Accept);
    // This miss may be remembered too, so the insert that follows has to drop a remembered absence
    // as well as a remembered value.
    EXPECT_EQ(hash.Find(7), 0u);
    hash.Insert(7, 70); // after a miss of the same key
    EXPECT_EQ(hash.Find(7), 70u);
    EXPECT_EQ(hash.Find(7), 70u);
    hash.Insert(7, 71); // a second entry: the search decides which is found
    const std::uintptr_t first = hash.Find(7);
    EXPECT_TRUE(first == 70u || first == 71u);
    // Delete removes the same entry that Find has just answered with, so the other one must show
    // up next.
    EXPECT_EQ(hash.Delete(7), first);
    EXPECT_EQ(hash.Find(7), first == 70u ? 71u : 70u);
    EXPECT_NE(hash.Delete(7), 0u);
    EXPECT_EQ(hash.Find(7), 0u);
    hash.Insert(107, 5); // filed and then found without a search
    hash.Insert(8, 6);   // before a greater key of its bucket, if they share one
    EXPECT_EQ(hash.Find(107), 5u);
    EXPECT_EQ(hash.Find(8), 6u);
    hash.Clear();
    EXPECT_EQ(hash.Find(8), 0u);
    EXPECT_EQ(hash.Find(107), 0u);
}

// Lookups of a few keys in turn, each asked twice (the second may be the
// remembered answer), between inserts, deletes and clears: every answer is
// the table's state at the time.
TEST(ZdHash, RememberedAnswersFollowEveryChange)
{
    THash hash(100, TDuplicates::Accept);
    std::unordered_map<std::uint32_t, std::uintptr_t> model;
    std::mt19937 random(21);
    const std::uint32_t keys[] = {1, 65, 129, 2, 66, 7, 300, 364, 1000};
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t key = keys[random() % std::size(keys)];
        switch (random() % 8) {
            case 0:
                // Inserts go in only for absent keys: the table would keep two entries of one key,
                // and the map could not say which of them a lookup meets.
                if (model.count(key) == 0) {
                    // Starts at 1, because a stored 0 would read as an absent key.
                    const std::uintptr_t value = 1 + static_cast<std::uintptr_t>(step);
                    hash.Insert(key, value);
                    model[key] = value;
                }
                break;
            case 1:
                ASSERT_EQ(hash.Delete(key), model.count(key) != 0 ? model[key] : 0u) << "step " << step;
                model.erase(key);
                break;
            case 2:
                // Clears are kept rare, about 26 in 20000 steps, so that the table has time to
                // fill between them.
                if (step % 97 == 0) {
                    hash.Clear();
                    model.clear();
                }
                break;
            default: break;
        }
        // The key asked for is drawn apart from the key changed, so a remembered answer is also
        // tested against changes to other keys.
        const std::uint32_t asked = keys[random() % std::size(keys)];
        auto it = model.find(asked);
        ASSERT_EQ(hash.Find(asked), it == model.end() ? 0u : it->second) << "step " << step;
        ASSERT_EQ(hash.Find(asked), it == model.end() ? 0u : it->second) << "step " << step;
    }
}

// Byte keys: bytes after the first weighted by their place in a four-byte
// group, the key padded with blanks to whole groups; worked out exactly.
TEST(ZdHash, ByteKeyIndexWeighsEachByteAndPadsWithBlanks)
{
    struct TCase {
        std::vector<std::uint8_t> Key;
        std::int32_t In100, In300;
    };
    // The sum is multiplied and cut as for integer keys. For {7} it is 0x202020 = 2105376; times
    // 0.6180339887 that is 1301193.927, and the fraction gives bucket 92 of 100 and 278 of 300.
    const TCase cases[] = {
        {{7}, 92, 278},                                    // blanks alone: 0x202020
        {{0, 1}, 43, 130},                                 // 1 x 2^24 + 0x2020
        {{0, 1, 2}, 45, 135},                              // + 2 x 2^16 + 0x20
        {{0, 1, 2, 3}, 32, 97},                            // + 3 x 2^8, no padding
        {{9, 1, 2, 3, 4}, 72, 217},                        // the fifth byte weighs 1
        {{0, 255, 255, 255, 255, 255}, 93, 280},           // a sum beyond 32 bits
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 38, 114}, // the 12-byte keys of the store
    };
    for (const TCase& c : cases) {
        const auto size = static_cast<std::uint8_t>(c.Key.size());
        // Each key gets a table of its own, because the key length is fixed when a table is
        // created.
        EXPECT_EQ(TBytesHash(100, TDuplicates::Accept, size).HashIndex(c.Key.data()), c.In100) << c.Key.size();
        EXPECT_EQ(TBytesHash(300, TDuplicates::Accept, size).HashIndex(c.Key.data()), c.In300) << c.Key.size();
    }
}

TEST(ZdHash, IntegerTableKeepsEqualKeysAndByteTableTheFirst)
{
    THash hash(100, TDuplicates::Accept);
    hash.Insert(7, 0x10);
    hash.Insert(7, 0x20);
    // One delete takes out one of the two entries; the key is gone only after the second.
    EXPECT_NE(hash.Delete(7), 0u);
    EXPECT_NE(hash.Find(7), 0u) << "the second entry of the key is still there";
    EXPECT_NE(hash.Delete(7), 0u);
    EXPECT_EQ(hash.Delete(7), 0u) << "an absent key deletes nothing";

    TBytesHash bytes(100, TDuplicates::Accept, 3);
    const std::uint8_t a[3] = {1, 2, 3}, b[3] = {9, 2, 3};
    EXPECT_EQ(bytes.HashIndex(a), bytes.HashIndex(b)) << "the first byte does not enter the sum";
    bytes.Insert(a, 0x10);
    // The table accepts this second insert of the key without an exception, yet lookups go on
    // answering with the first value.
    bytes.Insert(a, 0x20);
    bytes.Insert(b, 0x30);
    EXPECT_EQ(bytes.Find(a), 0x10u) << "the first entry of a key stays";
    EXPECT_EQ(bytes.Find(b), 0x30u) << "keys in one bucket are told apart";
    // A null key is a plain miss for Find, whereas Insert and Delete raise an exception for it.
    EXPECT_EQ(bytes.Find(nullptr), 0u);
}

TEST(ZdHash, RefusalsAndStatistics)
{
    // The exception comes from the constructor, so the object is created inside the lambda.
    EXPECT_EQ(RaisedText([] { TBytesHash h(10, TDuplicates::Accept, 0); }), "TBytesHash.Create: Key length < 1");
    TBytesHash bytes(10, TDuplicates::Reject, 4);
    EXPECT_EQ(RaisedText([&] { bytes.Insert(nullptr, 1); }), "TBytesHash.Insert: Key not assigned");
    EXPECT_EQ(RaisedText([&] { bytes.Delete(nullptr); }), "TBytesHash.Delete: Key not assigned");
    THash strict(10, TDuplicates::Reject);
    strict.Insert(5, 1);
    // The expected text ends with a blank, which is part of the message.
    EXPECT_EQ(RaisedText([&] { strict.Insert(5, 2); }), "Duplicate key ");

    THash empty(10, TDuplicates::Accept);
    // The requested 10 appears as 100 after rounding, and a table without entries reports 0 as its
    // least count per bucket.
    EXPECT_EQ(empty.DumpInfo(),
              "    THash DumpInfo:\r\n       Size: 100\r\n       KeySize: 4\r\n       ObjCount: 0\r\n"
              "       MinPerObj: 0\r\n       MaxPerObj: 0");
}

// -------------------------------------------------------- paged record store

TEST(ZdPages, SlotsAreReusedLowestFirstAndChecked)
{
    // Records of 8 bytes, two to a page, so the third record opens a second page.
    TPageManager pages(8, 2);
    std::uint64_t v = 0;
    EXPECT_EQ(pages.AddRecord(&v).Slot, 0);
    EXPECT_EQ(pages.AddRecord(&v).Slot, 1);
    EXPECT_EQ(pages.AddRecord(&v).Slot, 2);
    EXPECT_EQ(pages.PageCount(), 2);
    pages.DeleteRecord(0);
    // Slot 0 is taken again before slot 3, which is still unused on the second page.
    EXPECT_EQ(pages.AddRecord(&v).Slot, 0);
    pages.DeleteRecord(1);
    EXPECT_EQ(RaisedText([&] { pages.GetRecord(1); }), "Record is empty 1");
    // Slot 4 would lie on page 4 / 2 = 2, and the pages are 0 and 1. An empty slot on an existing
    // page gives the other message.
    EXPECT_EQ(RaisedText([&] { pages.GetRecord(4); }), "Page index out of bounds 2");
    EXPECT_EQ(RaisedText([] { TPageManager bad(0, 5); }), "Incorrect record size or count");
    EXPECT_EQ(pages.IndexOfRecord(pages.GetRecord(2)), 2);
    // An address outside the pages maps to -1 and raises nothing.
    EXPECT_EQ(pages.IndexOfRecord(&v), -1);
}

TEST(ZdPages, KeyedManagerReportsChangesUnlessMuted)
{
    struct TRec {
        std::uint32_t Key;
        std::uint32_t Value;
    };
    THashPageManager pages(sizeof(TRec), 4);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> seen; // kind, value read at the report
    // The handler reads the record during the report. For a delete this works only because the
    // report comes while the record's bytes are still in place.
    pages.SetOnChange([&](std::int32_t, std::uint8_t* r, std::uint8_t kind) {
        seen.emplace_back(kind, reinterpret_cast<TRec*>(r)->Value);
    });
    TRec a{1, 10};
    pages.Add(&a);
    TRec a2{1, 11};
    pages.AddOrUpdate(1, &a2);
    pages.Delete(1);
    pages.Delete(1); // a second delete of the key does nothing
    // The delete reports 11, the value of the update before it, and the second delete adds no
    // line.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{rcAdded, 10}, {rcUpdated, 11}, {rcDeleted, 11}}));

    seen.clear();
    pages.BeginUpdate();
    pages.BeginUpdate();
    pages.Add(&a);
    pages.EndUpdate();
    // After one of the two ends the manager is still muted, so this add must stay silent.
    pages.Add(&a2);
    pages.EndUpdate();
    EXPECT_TRUE(seen.empty()) << "two begins need two ends, and nothing is reported later";
    TRec b{2, 20};
    pages.Add(&b);
    // Exactly one report: the muted adds are not delivered late, and reporting works again.
    EXPECT_EQ(seen.size(), 1u);
}

// ----------------------------------------------------------- reference lists

TEST(ZdReferenceLists, AListHoldsOneNodeARecordAndOneAnId)
{
    TIntRM rm(4);
    // The first word of a record is its id. r1 and r1b share id 1 at different addresses, which
    // separates the same record from the same id.
    std::int32_t r1[2] = {1, 0}, r2[2] = {2, 0}, r1b[2] = {1, 0};
    TIntRMNode* head = nullptr;
    // Add and Remove return the head, which can change, so the caller has to store the result each
    // time.
    head = rm.Add(head, r1);
    head = rm.Add(head, r2);
    head = rm.Add(head, r1);  // same record
    head = rm.Add(head, r1b); // same id, another record: repointed
    // ListCount walks one list, while Count covers the nodes of the whole manager; they agree here
    // because there is one list.
    EXPECT_EQ(rm.ListCount(head), 2);
    EXPECT_EQ(rm.Count(), 2);
    // The node of id 1 kept its place at the head and now points at the other record.
    EXPECT_EQ(V(head->Record), r1b);

    head = rm.Remove(head, 1);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(V(head->Id), 2) << "removing the head moves it to the second node";
    head = rm.Remove(head, 2);
    // Removing the last node gives a null head, which is how an empty list looks.
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(rm.Count(), 0);
}

// A fill appends to a manager that starts empty, and the lists it builds
// answer finds and removals as any other; a manager already holding nodes
// keeps updating them in place during a fill.
TEST(ZdReferenceLists, FillsAppendWhenEmptyAndStillUpdateOtherwise)
{
    TIntRM rm(4);
    // Sized once and not grown afterwards: the nodes keep the addresses of these elements, and a
    // reallocation would leave them dangling.
    std::vector<std::array<std::int32_t, 2>> recs(300);
    TIntRMNode* heads[2] = {nullptr, nullptr};
    {
        // The fill lasts until the end of this block; the scope object ends it.
        TFillScope<TIntRM> fill(rm, recs.size());
        for (std::size_t i = 0; i < recs.size(); ++i) {
            recs[i] = {static_cast<std::int32_t>(i + 1), 0};
            // Records are dealt in turn, so heads[0] gets the odd ids 1 to 299 and heads[1] the
            // even ids 2 to 300.
            heads[i % 2] = rm.Add(heads[i % 2], recs[i].data());
            // A look in the middle of the fill sees every node added so far.
            if (i == 150) {
                // i = 150 has just been added to heads[0], so its node must already be found and
                // be the last one.
                EXPECT_EQ(rm.FindByRecord(heads[0], recs[150].data()), rm.LastNode(heads[0]));
            }
        }
    }
    EXPECT_EQ(rm.Count(), 300);
    EXPECT_EQ(rm.ListCount(heads[0]), 150);
    EXPECT_EQ(V(rm.LastNode(heads[1])->Id), 300);
    TIntRMNode* prev = nullptr;
    ASSERT_NE(rm.FindById(heads[0], 101, &prev), nullptr);
    // Neighbours within a list are two ids apart, so the node before 101 is 99, not 100.
    EXPECT_EQ(V(prev->Id), 99);
    EXPECT_EQ(rm.FindById(heads[1], 101), nullptr) << "each list finds only its own nodes";
    heads[0] = rm.Remove(heads[0], 101);
    EXPECT_EQ(rm.FindById(heads[0], 101), nullptr);
    // Taking out 101 has to join 99 directly to 103.
    EXPECT_EQ(V(rm.FindById(heads[0], 99)->Next->Id), 103);

    std::int32_t again[2] = {103, 0};
    {
        TFillScope<TIntRM> fill(rm, 1);
        heads[0] = rm.Add(heads[0], again);
    }
    // Of 150 nodes one was removed, and the fill added none: 149. Appending blindly would give 150
    // and leave id 103 in the list twice.
    EXPECT_EQ(rm.ListCount(heads[0]), 149) << "a manager holding nodes repoints the one with that id";
    EXPECT_EQ(V(rm.FindById(heads[0], 103)->Record), again);
}

TEST(ZdReferenceLists, SortListOrdersByRecordAndSkipsShortLists)
{
    TIntRM rm(4);
    int calls = 0;
    // The compare function gets the addresses of the records, not of the nodes. The difference
    // serves as the result because these small ids cannot overflow it.
    auto compare = [&](const void* a, const void* b) {
        ++calls;
        return *static_cast<const std::int32_t*>(a) - *static_cast<const std::int32_t*>(b);
    };
    EXPECT_EQ(rm.SortList(nullptr, compare), 0);
    std::int32_t recs[5][1] = {{5}, {3}, {9}, {1}, {7}};
    TIntRMNode* head = rm.Add(nullptr, recs[0]);
    // SortList returns the number of nodes, and with a single node it does not call the compare
    // function at all.
    EXPECT_EQ(rm.SortList(head, compare), 1);
    EXPECT_EQ(calls, 0);
    for (int i = 1; i < 5; ++i)
        head = rm.Add(head, recs[i]);
    EXPECT_EQ(rm.SortList(head, compare), 5);
    std::vector<std::int32_t> ids;
    // The walk starts from the head held before the sort, and that head now leads to the smallest
    // id. Sorting therefore moves the records among the nodes while the head node stays first.
    for (TIntRMNode* n = head; n != nullptr; n = n->Next)
        ids.push_back(std::int32_t{n->Id});
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 5, 7, 9}));
}

// Random appends and removals at the head, the middle and the end of a few
// lists sharing one manager: each list walks, ends and answers predecessors
// as a plain vector of its ids does.
TEST(ZdReferenceLists, LinksFollowAddsAndRemovalsAnywhere)
{
    TIntRM rm(8);
    std::vector<std::array<std::int32_t, 1>> recs(400);
    for (std::size_t i = 0; i < recs.size(); ++i)
        recs[i] = {static_cast<std::int32_t>(i + 1)};
    constexpr int kLists = 3;
    TIntRMNode* heads[kLists] = {};
    std::vector<std::int32_t> model[kLists];
    std::mt19937 random(14);
    for (int step = 0; step < 4000; ++step) {
        const int l = static_cast<int>(random() % kLists);
        std::vector<std::int32_t>& ids = model[l];
        // Three steps in five add, so the lists tend to grow; an empty list has nothing to remove
        // and gets an add.
        if (ids.empty() || random() % 5 < 3) {
            // Ids are dealt to lists by their remainder, so no id is in two lists.
            std::size_t r = (random() % (recs.size() / kLists)) * kLists + static_cast<std::size_t>(l);
            // 400 / 3 gives 133 ids for a list, and the greatest index is 132 x 3 + 2 = 398,
            // inside the records.
            const std::int32_t id = recs[r][0];
            heads[l] = rm.Add(heads[l], recs[r].data());
            // Adding an id that is already in the list leaves its node where it is, so the vector
            // must not gain a second entry.
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        } else {
            const std::int32_t id = ids[random() % ids.size()];
            heads[l] = rm.Remove(heads[l], id);
            ids.erase(std::find(ids.begin(), ids.end(), id));
        }
        std::vector<std::int32_t> walked;
        for (TIntRMNode* n = heads[l]; n != nullptr; n = n->Next)
            walked.push_back(std::int32_t{n->Id});
        ASSERT_EQ(walked, ids) << "step " << step;
        if (ids.empty()) {
            ASSERT_EQ(rm.LastNode(heads[l]), nullptr);
            continue;
        }
        ASSERT_EQ(V(rm.LastNode(heads[l])->Id), ids.back()) << "step " << step;
        const std::size_t at = random() % ids.size();
        // Starts as a value that no find would give. If the search left it untouched for the first
        // node, the check for null below would catch it.
        TIntRMNode* prev = reinterpret_cast<TIntRMNode*>(1);
        ASSERT_NE(rm.FindById(heads[l], ids[at], &prev), nullptr);
        if (at == 0) {
            ASSERT_EQ(prev, nullptr) << "step " << step;
        } else {
            ASSERT_NE(prev, nullptr);
            ASSERT_EQ(V(prev->Id), ids[at - 1]) << "step " << step;
        }
    }
    std::int32_t total = 0;
    for (int l = 0; l < kLists; ++l)
        total += static_cast<std::int32_t>(model[l].size());
    // The manager's count is the sum over its lists, so a node lost or counted twice in one of
    // them shows here.
    EXPECT_EQ(rm.Count(), total);
    // The heads are not reset by this call and point at released nodes afterwards, so they must
    // not be used again.
    for (int l = 0; l < kLists; ++l)
        rm.ClearList(heads[l]);
    EXPECT_EQ(rm.Count(), 0);
}

// A cleared store refilled reuses its pages at their old places: records get
// the same slots, addresses map back to them, and the emptied store maps none.
TEST(ZdPages, ARefilledStoreMapsItsAddressesAgain)
{
    TPageManager pages(8, 2);
    std::vector<const std::uint8_t*> first;
    // Seven records at two to a page fill slots 0 to 6 on four pages.
    for (std::uint64_t v = 0; v < 7; ++v)
        first.push_back(pages.AddRecord(&v).Address);
    pages.Clear();
    EXPECT_EQ(pages.PageCount(), 0);
    EXPECT_EQ(pages.IndexOfRecord(first[0]), -1) << "a kept page is outside the emptied store";
    // Three records take slots 0 to 2 and with them the first two pages. The third page, where
    // first[4] lay, stays out of use.
    for (std::uint64_t v = 10; v < 13; ++v)
        pages.AddRecord(&v);
    EXPECT_EQ(pages.IndexOfRecord(first[2]), 2);
    EXPECT_EQ(pages.IndexOfRecord(first[4]), -1) << "a page not yet taken again maps nowhere";
    std::uint64_t v = 13;
    // Slot 3 is the second place on a page already taken again, so its address must be the one
    // from the first filling.
    EXPECT_EQ(pages.AddRecord(&v).Address, first[3]);
    // The values run 10, 11, 12, so slot 2 holds 12. The loop variable is gone by now, so this
    // reads the store's own copy.
    EXPECT_EQ(*reinterpret_cast<const std::uint64_t*>(pages.GetRecord(2)), 12u);
    EXPECT_EQ(pages.Count(), 4);
}

// Over refills of other sizes, every way to a slot's record (taking it,
// reading it back, the address map) names the same bytes.
TEST(ZdPages, SlotAddressesAgreeAcrossRefills)
{
    const std::int32_t perPage[] = {1, 2, 3, 7};
    // The sequences shrink, grow, repeat a size and pass through an empty fill, so kept pages are
    // sometimes too many and sometimes too few.
    const std::vector<std::int32_t> fills[] = {{7, 3, 12, 0, 5}, {1, 9, 9, 2}, {20, 1, 20}};
    for (std::int32_t size : perPage) {
        for (const std::vector<std::int32_t>& sequence : fills) {
            TPageManager pages(8, size);
            for (std::int32_t count : sequence) {
                SCOPED_TRACE(testing::Message() << "per page " << size << ", fill of " << count);
                pages.Clear();
                for (std::int32_t i = 0; i < count; ++i) {
                    // The value names the fill and the slot: a fill of 12 writes 12000 to 12011,
                    // so bytes left from a fill of another size would be noticed.
                    const std::uint64_t value =
                        1000u * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(i);
                    const TSlotRecord taken = pages.AddRecord(&value);
                    ASSERT_EQ(taken.Slot, i);
                    ASSERT_EQ(pages.IndexOfRecord(taken.Address), i);
                    ASSERT_EQ(pages.RecordAt(i), taken.Address);
                    ASSERT_EQ(pages.GetRecord(i), taken.Address);
                }
                EXPECT_EQ(pages.Count(), count);
                // Rounds up to whole pages: 7 records at 3 to a page need (7 + 2) / 3 = 3, and an
                // empty fill needs none.
                EXPECT_EQ(pages.PageCount(), (count + size - 1) / size);
                for (std::int32_t i = 0; i < count; ++i) {
                    std::uint64_t stored;
                    // Read back after the whole fill, so a record overwritten by a later one is
                    // caught as well.
                    std::memcpy(&stored, pages.RecordAt(i), 8);
                    EXPECT_EQ(stored, 1000u * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(i));
                }
                if (count > 1) {
                    // A freed slot in the middle is taken again at its address.
                    std::uint8_t* middle = pages.RecordAt(count / 2);
                    pages.DeleteRecord(count / 2);
                    // RecordAt answers a freed slot with null, where GetRecord raises an
                    // exception.
                    EXPECT_EQ(pages.RecordAt(count / 2), nullptr);
                    const std::uint64_t again =
                        1000u * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(count / 2);
                    // The freed slot is the lowest one free, so the new record lands there, even
                    // if the last page still has room.
                    EXPECT_EQ(pages.AddRecord(&again).Address, middle);
                }
            }
        }
    }
}

// -------------------------------------------------------- reference arrays

TEST(ZdReferences, UniqueListsRepointAndPlainListsHoldDuplicates)
{
    TCustomReference list(0);
    // A requested capacity of 0 gives the default of 1000.
    EXPECT_EQ(list.Capacity(), 1000);
    std::int32_t a[1] = {4}, b[1] = {4};
    // Add returns true when the list changed: for a new entry and for one pointed at another
    // record. Adding the very same record again returns false.
    EXPECT_TRUE(list.Add(a, 0));
    EXPECT_FALSE(list.Add(a, 0));
    EXPECT_TRUE(list.Add(b, 0));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RecordAt(0), b);

    // With the flag off, Add no longer looks for equal keys, so id 4 now stands in the list twice,
    // once for each record.
    list.Unique = false;
    list.Add(a, 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Delete(4, 0));
    EXPECT_EQ(list.Count(), 0) << "one delete removes every entry of the keys";
}

TEST(ZdReferences, GrowthKeepsOrderAndSortByEntrySeesEntries)
{
    TCustomReference list(0);
    // One more than the default capacity of 1000, so the last add forces the list to grow.
    std::vector<std::int32_t> ids(1001);
    for (std::int32_t i = 0; i < 1001; ++i) {
        // Ids go in descending, 1000 first and 0 last, so the sort below has to move nearly all of
        // them.
        ids[i] = 1000 - i;
        list.Add(&ids[i], 0);
    }
    EXPECT_EQ(list.Capacity(), 2000);
    EXPECT_EQ(list.Entry(1000).Id, 0);
    // The final argument makes the sort hand over the list's entries instead of the records, so
    // the compare function can read the id kept in the entry.
    list.Sort(
        [](const void* a, const void* b) {
            return static_cast<const TReferenceEntry*>(a)->Id - static_cast<const TReferenceEntry*>(b)->Id;
        },
        true);
    for (std::int32_t i = 0; i < 1001; ++i)
        ASSERT_EQ(list.Entry(i).Id, i);
}

TEST(ZdReferences, BytesListExchangeChecksPositions)
{
    TBytesCustomReference list(4, 4);
    std::int32_t recs[3] = {1, 2, 3};
    for (auto& r : recs)
        list.Add(&r);
    // Positions 0 and 2 trade places. Position 5 is past the three entries and raises an exception
    // that names it.
    list.Exchange(0, 2);
    EXPECT_EQ(list.RecordAt(0), &recs[2]);
    EXPECT_EQ(RaisedText([&] { list.Exchange(0, 5); }), "Reference index out of bounds: 5");
    EXPECT_EQ(RaisedText([] { TBytesCustomReference bad(4, 0); }), "TBytesCustomReference.Create: AKeySize < 1");
}

TEST(ZdReferences, FilterBlocksLoadSetsAndFlags)
{
    std::int32_t groups[3] = {5, 5, 6};
    TFilterBlock block{};
    // The flag is loaded as given even though there is nothing to select from, which leaves a
    // filter that is on with an empty set.
    block.UseInstruments = 1; // with no instrument array
    block.GroupIds = groups;
    block.GroupCount = 3;
    TFilter filter;
    // Put in beforehand to show that loading a block replaces the old content and does not add to
    // it.
    filter.AddInstrument(99);
    FilterFromRules(&block, &filter);
    EXPECT_TRUE(filter.UseInstruments);
    EXPECT_TRUE(filter.Instruments().empty());
    // The repeated 5 is kept once. The groups are loaded although their flag is off, so sets and
    // flags are independent of each other.
    EXPECT_EQ(filter.Groups(), (std::vector<std::int32_t>{5, 6}));
    EXPECT_FALSE(filter.UseGroups);
}

// ----------------------------------------------- id sets and version maps

TEST(ZdVersions, OnlyNewerVersionsAreAccepted)
{
    // The first version of an id is accepted whatever it is, even -1. After that a version must be
    // greater than the stored one; an equal one is refused.
    TIdToVersionMap map(0);
    struct {
        std::int32_t Id, Version;
        bool Accepted;
    } steps[] = {{7, 3, true}, {7, 3, false}, {7, 2, false}, {7, 4, true}, {8, -1, true}, {8, 0, true}};
    for (auto s : steps)
        EXPECT_EQ(map.SetVersion(s.Id, s.Version), s.Accepted) << s.Id << "/" << s.Version;

    TBytesIdToVersionMap bytes(12);
    // Three 32-bit words make up the 12-byte key the map was created for.
    std::int32_t key[3] = {1, 2, 3};
    EXPECT_TRUE(bytes.SetVersion(key, 0x1FFFFFFFFll));
    EXPECT_FALSE(bytes.SetVersion(key, 0x1FFFFFFFFll));
    EXPECT_TRUE(bytes.SetVersion(key, 0x200000000ll)) << "a greater high half wins over a smaller low half";
    // A null key is refused with false; no exception is raised.
    EXPECT_FALSE(bytes.SetVersion(nullptr, 5));
}

TEST(ZdVersions, IdSetWalksInInsertionOrderOnce)
{
    TIntegerIdsStorage ids(10);
    int calls = 0;
    ids.ForEachId([&](std::int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    // The second 5 adds nothing and does not move the first, so the walk gives 5, 3, 9.
    for (std::int32_t id : {5, 3, 5, 9})
        ids.AddId(id);
    std::vector<std::int32_t> seen;
    ids.ForEachId([&](std::int32_t id) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 3, 9}));
    ids.Reset();
    EXPECT_FALSE(ids.Contains(5));
    EXPECT_EQ(RaisedText([] { TIntegerIdsStorage bad(0); }), "TIntegerIdsStorage.Create: ARecordsPerPage < 1");
}

// ------------------------------------------------------------- storages

TEST(ZdStorages, OrderGroupsHoldUpToThreeChildren)
{
    TOrderStorage orders(20);
    // Builds an order with nothing set but what the grouping looks at: its id, its parent and its
    // flag.
    auto child = [](std::uint32_t id, std::uint32_t parent, std::uint8_t flag = 0) {
        ZdEOrderRecord o{};
        o.OrderId = id;
        o.ParentOrderId = parent;
        o.OrderFlag = flag;
        return o;
    };
    orders.Add(child(5, 5));
    EXPECT_EQ(orders.FindGroup(5), nullptr) << "an order that is its own parent files no group";
    orders.Add(child(11, 50));
    orders.Add(child(12, 50, 1));
    orders.Add(child(13, 50));
    // The fourth child of parent 50 finds the group full. It is stored as an order but does not
    // become a member.
    orders.Add(child(14, 50));
    const ZdEOrderGroupRecord* group = orders.FindGroup(50);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(V(group->Member1), 11);
    EXPECT_EQ(V(group->Member2), 12);
    EXPECT_EQ(V(group->Member3), 13);
    // One child with the flag, number 12, is enough to set it for the group.
    EXPECT_EQ(V(group->Flag), 1);
    // Order 14 still names parent 50 when the three members are gone, but the group goes with its
    // last member.
    for (std::int32_t id : {11, 12, 13})
        orders.Delete(id);
    EXPECT_EQ(orders.FindGroup(50), nullptr) << "a group without members is deleted";
}

// An order written in its slot is stored, grouped and reported as a copy of
// the same record would be; a writer that fails leaves no trace.
TEST(ZdStorages, OrderWrittenInItsSlotMatchesACopiedOne)
{
    struct TCase {
        std::uint32_t Id, Parent;
        std::uint8_t Flag;
        std::int32_t DeleteBefore; // an id deleted first, 0 for none
    };
    // The deletes free slots in the middle, so later orders go into places that held other data.
    // Order 12 comes a second time after being deleted, which refills its place in group 50.
    const TCase cases[] = {
        {5, 5, 0, 0},    {11, 50, 0, 0}, {12, 50, 1, 0}, {13, 50, 0, 0}, {14, 50, 0, 0}, {7, 0, 0, 0},
        {15, 60, 0, 12}, {16, 60, 1, 0}, {3, 0, 1, 5},   {12, 50, 0, 0}, {17, 17, 0, 0},
    };
    auto make = [](const TCase& c) {
        ZdEOrderRecord o{};
        o.OrderId = c.Id;
        o.ParentOrderId = c.Parent;
        o.OrderFlag = c.Flag;
        // A quarter of a small id is exact in a float, so the prices cannot differ by rounding.
        o.Price = static_cast<float>(c.Id) / 4;
        o.Login.Assign(u"trader");
        return o;
    };
    const ZdEOrderRecord zero{};
    // Two stores of the same page size get the same operations in the same order, so even their
    // slot numbers must agree.
    TOrderStorage copied(4), written(4);
    std::vector<std::array<std::int32_t, 3>> copiedLog, writtenLog;
    // Makes a change handler that writes down slot, id and kind of change. The log is captured by
    // reference and must outlive the store that calls the handler.
    auto recorder = [](std::vector<std::array<std::int32_t, 3>>& log) {
        return [&log](std::int32_t slot, std::uint8_t* record, std::uint8_t kind) {
            std::int32_t id;
            std::memcpy(&id, record, 4);
            log.push_back({slot, id, kind});
        };
    };
    copied.SetOnChange(recorder(copiedLog));
    written.SetOnChange(recorder(writtenLog));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        if (c.DeleteBefore != 0) {
            copied.Delete(c.DeleteBefore);
            written.Delete(c.DeleteBefore);
        }
        const ZdEOrderRecord source = make(c);
        ZdEOrderRecord* a = copied.Add(source);
        ZdEOrderRecord* b = written.AddWritten([&](ZdEOrderRecord* t) {
            // The slot comes zero-filled whatever it held before.
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): zero-filled is every byte, padding included
            EXPECT_EQ(std::memcmp(t, &zero, sizeof *t), 0);
            *t = source;
        });
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): hosts read the records as bytes, padding included
        EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
        EXPECT_EQ(written.Find(static_cast<std::int32_t>(c.Id)), b);
    }
    EXPECT_EQ(written.Count(), copied.Count());
    EXPECT_EQ(writtenLog, copiedLog);
    // 5 and 17 are their own parents and must have no group in either store; 50 and 60 gather
    // members.
    for (std::int32_t parent : {5, 17, 50, 60}) {
        const ZdEOrderGroupRecord* ga = copied.FindGroup(parent);
        const ZdEOrderGroupRecord* gb = written.FindGroup(parent);
        // Checks that both are missing or both present before the comparison below reads through
        // them.
        ASSERT_EQ(ga == nullptr, gb == nullptr) << parent;
        if (ga != nullptr) {
            EXPECT_EQ(std::memcmp(ga, gb, sizeof *ga), 0) << parent;
        }
    }
    // The dumps must agree as texts, so any figure they report has to match as well.
    EXPECT_EQ(written.DumpInfo(), copied.DumpInfo());

    // A failed writing gives the slot back: nothing is filed or reported,
    // and the next order takes that slot.
    const std::size_t reported = writtenLog.size();
    const std::int32_t count = written.Count();
    // The writer sets the id before it throws, so an order filed too early would be found under
    // 99.
    EXPECT_THROW(written.AddWritten([](ZdEOrderRecord* t) {
        t->OrderId = 99;
        throw std::runtime_error("conversion failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(written.Count(), count);
    EXPECT_EQ(written.Find(99), nullptr);
    EXPECT_EQ(writtenLog.size(), reported);
    // Both stores get the same next order. Had the failed writing kept its slot, the written store
    // would report a different slot here.
    copied.Add(make({20, 50, 0, 0}));
    written.AddWritten([&](ZdEOrderRecord* t) { *t = make({20, 50, 0, 0}); });
    EXPECT_EQ(writtenLog.back(), copiedLog.back()) << "the same slot as the copied store's";
    EXPECT_EQ(written.DumpInfo(), copied.DumpInfo());
}

TEST(ZdStorages, DeletingAnAccountGivesBackItsListsAndDataBlock)
{
    TAccountStorage accounts(TAccountPageSizes{10, 20, 20, 100, 20, 10, 10}, 64);
    ZdEDealerAccountRecord fresh{};
    fresh.AccountId = 3;
    ZdEDealerAccountRecord* a = accounts.Add(fresh);
    // The storage provides the data block while adding; the record passed in had none.
    ASSERT_NE(V(a->UserData), nullptr);
    std::int32_t records[2][2] = {{1, 0}, {2, 0}};
    accounts.LinkPosition(a, records[0]);
    accounts.LinkTicket(a, records[1]);
    accounts.LinkOrder(a, records[0]);
    // The count covers the nodes of all accounts, so the 0 after the delete shows that this
    // account's node was given back.
    EXPECT_EQ(accounts.PositionsRM().Count(), 1);
    accounts.Delete(3);
    EXPECT_EQ(accounts.PositionsRM().Count(), 0);
    EXPECT_EQ(accounts.TicketsRM().Count(), 0);
    EXPECT_EQ(accounts.OrdersRM().Count(), 0);
}

TEST(ZdStorages, CompositeIdsAndPairKeys)
{
    // The first value goes into the low 16 bits and the second into the high 16, so the two
    // extremes share no bit.
    EXPECT_EQ(GetCompositeId(65535, 0), 0x0000FFFFu);
    EXPECT_EQ(GetCompositeId(0, 65535), 0xFFFF0000u);
    // One step past either bound. The arguments are wider than 16 bits, so such values arrive
    // whole and are refused, not cut to fit.
    for (auto bad : {std::pair<std::int64_t, std::int64_t>{65536, 0}, {-1, 0}}) {
        EXPECT_EQ(RaisedText([&] { GetCompositeId(bad.first, bad.second); }),
                  "GetCompositeId failed. Values violate bounds [0..65535]");
    }
    // The expected keys agree with counting ids from 29999 and multiplying the first by 1024: 1 x
    // 1024 + 2 = 1026. An id of 0 counts as 0, so the second pair gives 0 + 1 = 1.
    EXPECT_EQ(TDefaultConversionRatesStorage::PairKey(30000, 30001), 1026);
    EXPECT_EQ(TDefaultConversionRatesStorage::PairKey(0, 30000), 1);
}

TEST(ZdStorages, RatesOfPairsWithTheSamePairKeyStayApart)
{
    TDefaultConversionRatesStorage rates;
    // 30000 -> 31024 and 30001 -> 30000 have the same pair key.
    ASSERT_EQ(TDefaultConversionRatesStorage::PairKey(30000, 31024),
              TDefaultConversionRatesStorage::PairKey(30001, 30000));
    // With equal pair keys the second rate would overwrite the first if the storage looked at the
    // key alone, so both must read back.
    rates.SetRate(30000, 31024, 1.5);
    rates.SetRate(30001, 30000, 0.25);
    EXPECT_EQ(rates.GetRate(30000, 31024), 1.5);
    EXPECT_EQ(rates.GetRate(30001, 30000), 0.25);
    EXPECT_EQ(rates.Count(), 2);
    // A pair without a rate gives 0.0, so a caller has to check for it before dividing.
    EXPECT_EQ(rates.GetRate(1, 2), 0.0);
}

TEST(ZdStorages, BestCounterpartyQuote)
{
    TCPQuoteStorage quotes(10);
    auto quote = [&](std::uint32_t cp, double bid, double ask, double minAmount) {
        ZdECPQuoteRecord q{};
        // Combines counterparty and instrument, so quotes of several counterparties for instrument
        // 7 get different keys.
        q.CPQuoteKey = GetCompositeId(cp, 7);
        q.InstrumentId = 7;
        q.CounterpartyId = cp;
        q.CPBid = bid;
        q.CPAsk = ask;
        q.MinAmount = minAmount;
        q.MaxAmount = 1000;
        return quotes.Add(q);
    };
    ZdECPQuoteRecord* first = quote(1, 1.5, 1.7, 0);
    quote(2, 1.5, 1.6, 0);
    quote(3, 1.9, 1.4, 100);
    // An amount of 0 finds no quote, although two of them have a minimum of 0.
    EXPECT_EQ(quotes.BestQuote(7, 0, 0), nullptr);
    EXPECT_EQ(quotes.BestQuote(7, 0, 99.9), first) << "equal bids keep the lower slot; min 100 is out";
    // The minimum itself is allowed: at 100 the third quote joins, and its bid of 1.9 is the
    // highest.
    EXPECT_EQ(quotes.BestQuote(7, 0, 100)->CounterpartyId, 3u);
    // Side 1 looks for the lowest ask. 1.4 is out because 50 is below that quote's minimum of 100,
    // and 1.6 beats 1.7.
    EXPECT_EQ(quotes.BestQuote(7, 1, 50)->CounterpartyId, 2u);
}

TEST(ZdStorages, QuoteWindowStatistics)
{
    ZdEInstrumentRecord instrument{};
    instrument.InstrumentId = 4;
    instrument.Decimals = 2;
    TQuoteInfoProcessor one(10, 1);
    one.UpdateQuote(&instrument, 1.234, 1.256, 0);
    one.UpdateQuote(&instrument, 2.111, 2.333, 0);
    const ZdEQuoteInfoRecord* info = one.Find(4);
    EXPECT_EQ(V(info->WindowCount), 1);
    EXPECT_DOUBLE_EQ(info->WindowSum, 2.111 + 2.333) << "a window of one holds the last quote, unrounded";

    TQuoteInfoProcessor three(10, 3);
    three.UpdateQuote(&instrument, 1.234, 1.256, 9);
    info = three.Find(4);
    // The high, low and open follow the first of the two prices, rounded to the instrument's 2
    // decimals: 1.234 becomes 1.23.
    EXPECT_DOUBLE_EQ(info->High, 1.23);
    EXPECT_DOUBLE_EQ(info->Low, 1.23);
    EXPECT_DOUBLE_EQ(info->Open, 1.23);
    // The middle of the rounded prices less the middle of the unrounded ones. The expected value
    // repeats the same steps because both middles are about 1.245 and the difference is near zero.
    EXPECT_DOUBLE_EQ(info->Deviation, (1.23 + 1.26) / 2 - (1.234 + 1.256) / 2);
    // The latest unrounded price less the rounded open, about 0.004.
    EXPECT_DOUBLE_EQ(info->Change, 1.234 - 1.23);
    three.UpdateQuote(&instrument, 1.264, 1.256, 9);
    // The record is not looked up again, so the update must have changed it in place. The first
    // price went from 1.23 to 1.26 after rounding, which is 3 points at 2 decimals.
    EXPECT_EQ(V(info->Window[1].DeltaA), 3);
    EXPECT_EQ(V(info->Window[1].StreakA), 1);
    EXPECT_EQ(V(info->Window[1].DeltaB), 0) << "no move keeps the earlier delta, which was 0";
    EXPECT_DOUBLE_EQ(info->High, 1.26);
}

TEST(ZdStorages, InstrumentsFormNameAndUnderlyingGroups)
{
    TInstrumentStorage instruments(TInstrumentPageSizes{10, 10, 10, 10, 10, 10, 10, 10, 10}, 0);
    auto make = [](std::uint32_t id, const char16_t* symbol, std::uint32_t type, std::uint32_t underlying,
                   std::int32_t decimals) {
        ZdEInstrumentRecord r{};
        r.InstrumentId = id;
        r.DisplaySymbol.Assign(symbol);
        r.Symbol.Assign(symbol);
        r.InstrumentType = type;
        r.UnderlyingInstrumentId = underlying;
        r.Decimals = decimals;
        return r;
    };
    // An underlying id of 0 means that there is none. The second instrument names the first as its
    // underlying, and that forms the group.
    ZdEInstrumentRecord* main = instruments.Add(make(1, u"GOLD", 2, 0, 2));
    ZdEInstrumentRecord* derived = instruments.Add(make(2, u"GOLDF", 2, 1, 4));
    const ZdEInsGroupRecord* underlying = instruments.FindUnderlyingGroup(1);
    ASSERT_NE(underlying, nullptr);
    EXPECT_EQ(V(derived->UnderlyingGroupId), 1);
    // The group takes the greatest number of decimals among the two, 4 over 2.
    EXPECT_EQ(V(underlying->MaxDecimals), 4);
    EXPECT_EQ(V(underlying->MainInstrumentId), 1u);
    const ZdEInsGroupRecord* named = instruments.FindNameGroup(main->NameGroupId);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Name.Str(), u"GOLD-") << "a kind other than 1 is named symbol-display name";

    main->DisplaySymbol.Assign(u"XAU");
    // Writing to the record does not tell the storage that the name has changed, so the instrument
    // has to be regrouped by id after the edit.
    instruments.RegroupInstrument(1);
    // The group id is read from the record again, because regrouping may have given it another
    // one.
    named = instruments.FindNameGroup(main->NameGroupId);
    EXPECT_EQ(named->Name.Str(), u"XAU-");
    EXPECT_EQ(instruments.NameGroups().FindByName(u"gold-"), nullptr) << "the renamed instrument left its old group";
}

// The index behind the reference lists answers as std::unordered_map does
// (try_emplace, operator[], erase of a given object, batches of absent keys)
// through growth and the reuse of deleted places, with keys that crowd few
// places.
namespace {
struct TKeyed {
    std::uint64_t Key;
};
template <bool Crowded>
struct TKeyedTraits {
    static std::uint64_t KeyOf(const TKeyed* v) { return v->Key; }
    static std::size_t Hash(std::uint64_t k)
    {
        // The crowded form has 7 hash values for 3000 keys, so long runs of collisions are
        // certain. The other form multiplies first to spread neighbouring keys.
        return Crowded ? k % 7 : std::hash<std::uint64_t>{}(k * 0x9E3779B97F4A7C15ull);
    }
};
template <bool Crowded>
void CheckFlatIndexAgainstAMap()
{
    constexpr std::uint64_t kKeys = 3000;
    // Two objects for each key: equal keys at different addresses show whether an operation kept
    // the old object or took the new one. The index holds their addresses, so the vector is not
    // resized.
    std::vector<std::array<TKeyed, 2>> objects(kKeys);
    for (std::uint64_t k = 0; k < kKeys; ++k)
        objects[k] = {TKeyed{k}, TKeyed{k}};
    TFlatIndex<TKeyed, std::uint64_t, TKeyedTraits<Crowded>> index;
    std::unordered_map<std::uint64_t, TKeyed*> model;
    std::mt19937 random(Crowded ? 5 : 6);
    for (int step = 0; step < 20000; ++step) {
        // The first half draws from 3000 keys and makes the index grow; the second half stays
        // within 200, where inserts keep meeting places left by deletes.
        const std::uint64_t key = random() % (step < 10000 ? kKeys : 200);
        TKeyed* value = &objects[key][random() % 2];
        switch (random() % 5) {
            case 0:
                // Insert leaves an object already filed under the key in place, as try_emplace
                // does; Assign below replaces it.
                index.Insert(value);
                model.try_emplace(key, value);
                break;
            case 1:
                index.Assign(value);
                model[key] = value;
                break;
            case 2:
                // InsertAbsent is called only when the key is missing, a condition the caller has
                // to ensure.
                if (model.count(key) == 0) {
                    index.InsertAbsent(value);
                    model[key] = value;
                }
                break;
            case 3:
                // A batch is built on one step in 50 at most; the other draws fall through to the
                // erase.
                if (step % 50 == 0) {
                    std::vector<typename decltype(index)::TItem> batch;
                    // Steps of 7 keep the same remainder, so in the crowded form a whole batch of
                    // up to 40 keys shares one hash value.
                    for (std::uint64_t k = key; k < kKeys && batch.size() < 40; k += 7) {
                        if (model.count(k) == 0) {
                            batch.push_back(index.ItemOf(&objects[k][k % 2]));
                            model[k] = batch.back().Value;
                        }
                    }
                    index.InsertAbsentAll(batch);
                    break;
                }
                [[fallthrough]];
            default: {
                // Erase takes out the given object, not just its key. If the index holds the other
                // object of the pair, nothing may change, and the model follows the same rule.
                index.Erase(value);
                auto it = model.find(key);
                if (it != model.end() && it->second == value)
                    model.erase(it);
            }
        }
        auto it = model.find(key);
        ASSERT_EQ(index.Find(key), it == model.end() ? nullptr : it->second) << "step " << step;
        // The size shows a place that is counted twice or not released, which a lookup of one key
        // would miss.
        ASSERT_EQ(index.Size(), model.size());
    }
    // Goes through all keys at the end, since a step checks just the key it drew and damage to
    // others could pass unseen.
    for (std::uint64_t k = 0; k < kKeys; ++k) {
        auto it = model.find(k);
        ASSERT_EQ(index.Find(k), it == model.end() ? nullptr : it->second);
    }
    index.Clear();
    EXPECT_EQ(index.Find(1), nullptr);
    EXPECT_EQ(index.Size(), 0u);
}
} // namespace

TEST(ZdFlatIndex, AnswersAsAnUnorderedMapThroughGrowthAndDeletes)
{
    CheckFlatIndexAgainstAMap<false>();
    CheckFlatIndexAgainstAMap<true>();
}

// ------------------------------------------------------- shared procedures

TEST(ZdShared, FloatTestsSidesAndRounding)
{
    // A difference of 5e-11 counts as equal and one of 2e-10 does not, so the tolerance lies
    // between them. The -1 says that the first value is smaller.
    EXPECT_EQ(CompareWithEpsilon(1.0, 1.0 + 5e-11), 0);
    EXPECT_EQ(CompareWithEpsilon(1.0, 1.0 + 2e-10), -1);
    // A value that is not a number compares as equal to 1, so a result of 0 does not prove that
    // both are numbers.
    EXPECT_EQ(CompareFloat(std::nan(""), 1.0), 0);
    EXPECT_EQ(CompareMoney(1.004, 1.0049), 0);
    EXPECT_EQ(SideOfFloat(-1e-12), 0);
    // Side 2 stands for a negative amount, and an amount within the tolerance has side 0.
    EXPECT_EQ(SideOfFloat(-1e-3), 2);
    // Ordered comparisons with a value that is not a number are false, yet this test answers true
    // for it.
    EXPECT_TRUE(IsDefinitelyNegative(std::nan("")));
    EXPECT_NEAR(RoundToDecimals(1.23456, 4), 1.2346, 1e-12);
    // -1.25 / 0.1 + 0.5 is -12, which gives -1.2. The same half added to 12.5 gives 13, so the
    // positive value would go to 1.3.
    EXPECT_NEAR(RoundToDecimals(-1.25, 1), -1.2, 1e-12) << "halves of negative values go to zero";
    // 0.0005 at 4 decimals is 5 points.
    EXPECT_EQ(PointsBetween(4, 1.2345, 1.2350), 5);
    EXPECT_EQ(LibraryEpsilon(10), 9e-11);
    EXPECT_EQ(LibraryEpsilon(0), 0.0);
}

// The rounding keeps its power of ten per decimal count: every result must be
// bit for bit what the power computed on each call gave, inside the kept
// range and beyond it.
TEST(ZdShared, RoundingIsBitIdenticalToThePowerComputedEachTime)
{
    // Adds a half and cuts towards zero, all in long double, and narrows only the result.
    // Narrowing earlier could change the last bit.
    auto reference = [](double value, int decimals) {
        long double unit = std::pow(10.0L, -decimals);
        return static_cast<double>(std::trunc(static_cast<long double>(value) / unit + 0.5L) * unit);
    };
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.25,
                                  -1.25,
                                  1.23455,
                                  1e300,
                                  -1e-300,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 4000; ++i)
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    // Negative counts round to tens, hundreds and so on, and the wide span reaches counts on both
    // sides of the kept range.
    for (int decimals = -40; decimals <= 40; ++decimals) {
        for (double v : values) {
            double ours = RoundToDecimals(v, decimals), theirs = reference(v, decimals);
            // The bits are compared because 0.0 == -0.0 holds. -1.25 with no decimals gives
            // trunc(-0.75), which is -0.0, and that sign must match.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs))
                << v << " to " << decimals << " decimals";
        }
    }
}

TEST(ZdShared, TextsAndDates)
{
    // The first two digits are the month and the next two are kept as they are: 0312 becomes
    // Mar12. Texts that are too short give the marker, not an exception.
    struct {
        const char16_t* In;
        const char16_t* Out;
    } expiry[] = {{u"1212", u"Dec12"}, {u"0312", u"Mar12"}, {u"13", u"<n/a>"}, {u"1", u"<n/a>"}};
    for (auto e : expiry)
        EXPECT_EQ(ExpiryText(e.In), e.Out);
    EXPECT_EQ(FirstCurrencyOfSymbol(u"EUR/USD"), u"EUR");
    // Nothing before the slash and no slash at all both give an empty text.
    EXPECT_EQ(FirstCurrencyOfSymbol(u"/USD"), u"");
    EXPECT_EQ(FirstCurrencyOfSymbol(u"EURUSD"), u"");
    EXPECT_EQ(FieldCodeFromLetter(u"d"), 0);
    EXPECT_EQ(FieldCodeFromLetter(u"S"), 3);
    // 25569 is the number of days from 30 December 1899, the zero of this date form, to 1 January
    // 1970.
    EXPECT_EQ(UnixMsToDateTime(0), 25569.0);
    // One and a half days after that date: 1.5 x 86,400,000 = 129,600,000 milliseconds.
    EXPECT_EQ(DateTimeToUnixMs(25570.5), 129600000);
    EXPECT_EQ(StrToFloatDot(u" 2.5", -1), 2.5);
    // The point is the only decimal sign taken, so a comma makes the whole text invalid and gives
    // the default. The integer form likewise refuses 12x instead of reading 12.
    EXPECT_EQ(StrToFloatDot(u"2,5", -1), -1);
    EXPECT_EQ(StrToIntDef(u"12x", 7), 7);
    EXPECT_TRUE(IsTrueText(u" true\t"));
}
