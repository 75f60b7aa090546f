// An open-addressing hash map from a small key to a non-null pointer: one
// flat array probed linearly, grown to keep its load at most 1/2 (deleted
// places count), where a probe for an absent key stays short. Answers nullptr for an absent key. Keys are compared with
// ==; THash spreads them over all bits (the low bits pick the place).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zd {

template <class TKey, class TValue, class THash>
class TFlatPointerMap {
public:
    TValue* Find(const TKey& key) const
    {
        if (FEntries.empty())
            return nullptr;
        for (std::size_t i = THash{}(key)&FMask;; i = (i + 1) & FMask) {
            const TEntry& e = FEntries[i];
            if (e.Value == nullptr)
                return nullptr;
            if (e.Value != Deleted() && e.Key == key)
                return e.Value;
        }
    }

    // Files the value unless the key is there already (as try_emplace).
    void Insert(const TKey& key, TValue* value) { Put(key, value, false); }
    // Files the value, replacing what the key had (as operator[]).
    void Assign(const TKey& key, TValue* value) { Put(key, value, true); }
    // Files a key the caller has just failed to Find (no change in between):
    // takes the first free place without looking for the key again.
    void InsertAbsent(const TKey& key, TValue* value)
    {
        Grow();
        for (std::size_t i = THash{}(key)&FMask;; i = (i + 1) & FMask) {
            TEntry& e = FEntries[i];
            if (e.Value == nullptr)
                ++FUsed;
            if (e.Value == nullptr || e.Value == Deleted()) {
                e.Key = key;
                e.Value = value;
                ++FSize;
                return;
            }
        }
    }

    struct TItem {
        TKey Key;
        TValue* Value;
    };
    // Files a batch of keys none of which is in the map or twice in the batch,
    // in the order of their places: the table is written front to back instead
    // of at one random place per key, which is what a large fill costs.
    // Empties `items`.
    void InsertAbsentAll(std::vector<TItem>& items)
    {
        if (items.empty())
            return;
        Reserve(FUsed + items.size());
        // A counting sort by place, a few places to a run, so that the table
        // is then written front to back as a stream. Each key is hashed once.
        const std::size_t runs = std::min<std::size_t>(FEntries.size(), 1u << 16);
        std::size_t shift = 0;
        while ((FEntries.size() >> shift) > runs)
            ++shift;
        FRunStarts.assign(runs + 1, 0);
        FPlaces.resize(items.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            FPlaces[k] = static_cast<std::uint32_t>(THash{}(items[k].Key) & FMask);
            ++FRunStarts[(FPlaces[k] >> shift) + 1];
        }
        for (std::size_t r = 1; r <= runs; ++r)
            FRunStarts[r] += FRunStarts[r - 1];
        FPlaced.resize(items.size());
        FPlacedAt.resize(items.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            const std::uint32_t at = FRunStarts[FPlaces[k] >> shift]++;
            FPlaced[at] = items[k];
            FPlacedAt[at] = FPlaces[k];
        }
        // The room reserved above holds every item: no growing on the way.
        for (std::size_t k = 0; k < FPlaced.size(); ++k) {
            for (std::size_t i = FPlacedAt[k];; i = (i + 1) & FMask) {
                TEntry& e = FEntries[i];
                if (e.Value == nullptr)
                    ++FUsed;
                if (e.Value == nullptr || e.Value == Deleted()) {
                    e.Key = FPlaced[k].Key;
                    e.Value = FPlaced[k].Value;
                    ++FSize;
                    break;
                }
            }
        }
        items.clear();
    }

    // Removes the key when it maps to `value`.
    void EraseIf(const TKey& key, const TValue* value)
    {
        if (FEntries.empty())
            return;
        for (std::size_t i = THash{}(key)&FMask;; i = (i + 1) & FMask) {
            TEntry& e = FEntries[i];
            if (e.Value == nullptr)
                return;
            if (e.Value != Deleted() && e.Key == key) {
                if (e.Value == value) {
                    e.Value = Deleted();
                    --FSize;
                }
                return;
            }
        }
    }
    void Erase(const TKey& key)
    {
        if (TValue* v = Find(key))
            EraseIf(key, v);
    }

    // Makes room for `count` keys without growing.
    void Reserve(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity / 2 <= count)
            capacity *= 2;
        if (capacity > FEntries.size())
            Rehash(capacity);
    }
    // Empties the map and keeps its room.
    void Clear()
    {
        for (TEntry& e : FEntries)
            e.Value = nullptr;
        FSize = FUsed = 0;
    }
    std::size_t Size() const { return FSize; }

private:
    struct TEntry {
        TKey Key;
        TValue* Value = nullptr; // nullptr: never used; Deleted(): freed
    };
    static TValue* Deleted() { return reinterpret_cast<TValue*>(alignof(std::max_align_t)); }

    // Rehashes before a place is taken that would load the table over 1/2;
    // doubles unless deleted places make most of that load.
    void Grow()
    {
        if ((FUsed + 1) * 2 > FEntries.size())
            Rehash(FEntries.empty() ? 16 : FSize * 4 >= FEntries.size() ? FEntries.size() * 2 : FEntries.size());
    }

    void Put(const TKey& key, TValue* value, bool replace)
    {
        Grow();
        TEntry* free = nullptr;
        for (std::size_t i = THash{}(key)&FMask;; i = (i + 1) & FMask) {
            TEntry& e = FEntries[i];
            if (e.Value == nullptr) {
                if (free == nullptr) {
                    free = &e;
                    ++FUsed;
                }
                break;
            }
            if (e.Value == Deleted()) {
                if (free == nullptr)
                    free = &e;
                continue;
            }
            if (e.Key == key) {
                if (replace)
                    e.Value = value;
                return;
            }
        }
        free->Key = key;
        free->Value = value;
        ++FSize;
    }

    void Rehash(std::size_t capacity)
    {
        std::vector<TEntry> old;
        old.swap(FEntries);
        FEntries.assign(capacity, TEntry{});
        FMask = capacity - 1;
        FSize = FUsed = 0;
        for (const TEntry& e : old) {
            if (e.Value != nullptr && e.Value != Deleted())
                Put(e.Key, e.Value, false);
        }
    }

    std::vector<TEntry> FEntries;
    // Scratch of InsertAbsentAll, kept warm. Places fit 32 bits: a table
    // of 2^32 entries would be far past any store's size.
    std::vector<std::uint32_t> FRunStarts;
    std::vector<std::uint32_t> FPlaces;
    std::vector<TItem> FPlaced;
    std::vector<std::uint32_t> FPlacedAt;
    std::size_t FMask = 0;
    std::size_t FSize = 0; // keys held
    std::size_t FUsed = 0; // places ever taken since the last rehash or clear: keys and deleted ones
};

} // namespace zd
