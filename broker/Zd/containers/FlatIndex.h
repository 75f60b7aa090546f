// An open-addressing index of objects by a key that each object carries: one
// flat array of pointers probed linearly, grown to keep its load at most 1/2
// (deleted places count), where a probe for an absent key stays short. The
// key is read from the object when a probe needs it, so a place costs one
// pointer and an object must stay where it is, with its key unchanged, while
// it is filed. Answers nullptr for an absent key.
//
// TTraits gives `static TKey KeyOf(const TValue*)` and
// `static std::size_t Hash(const TKey&)`, spread over all bits (the low bits
// pick the place); keys are compared with ==.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zd {

template <class TValue, class TKey, class TTraits>
class TFlatIndex {
public:
    TValue* Find(const TKey& key) const
    {
        if (FEntries.empty())
            return nullptr;
        for (std::size_t i = TTraits::Hash(key) & FMask;; i = (i + 1) & FMask) {
            TValue* v = FEntries[i];
            if (v == nullptr)
                return nullptr;
            if (v != Deleted() && TTraits::KeyOf(v) == key)
                return v;
        }
    }

    // Files the object unless its key is filed already (as try_emplace).
    void Insert(TValue* value) { Put(value, false); }
    // Files the object in place of what its key had (as operator[]).
    void Assign(TValue* value) { Put(value, true); }
    // Files an object whose key the caller knows to be absent: takes the
    // first free place without comparing keys.
    void InsertAbsent(TValue* value)
    {
        Grow();
        Place(value, TTraits::Hash(TTraits::KeyOf(value)) & FMask);
    }

    // An object with the hash of its key, taken while the object is at hand.
    struct TItem {
        TValue* Value;
        std::size_t Hash;
    };
    static TItem ItemOf(TValue* value) { return ItemOf(value, TTraits::KeyOf(value)); }
    // The same, with the key the caller has just written into the object.
    static TItem ItemOf(TValue* value, const TKey& key) { return TItem{value, TTraits::Hash(key)}; }

    // Files a batch of objects none of whose keys is filed or twice in the
    // batch, with room made once for all of them.
    void InsertAbsentAll(const std::vector<TItem>& items)
    {
        if (items.empty())
            return;
        Reserve(FUsed + items.size());
        TValue** entries = FEntries.data();
        const std::size_t mask = FMask;
        std::size_t used = 0;
        // The places are random: each is asked for a few items ahead, so
        // that the table's misses overlap instead of coming one by one.
        constexpr std::size_t kAhead = 16;
        const std::size_t n = items.size();
        for (std::size_t k = 0; k < n; ++k) {
            if (k + kAhead < n)
                __builtin_prefetch(&entries[items[k + kAhead].Hash & mask], 1);
            const TItem& item = items[k];
            std::size_t i = item.Hash & mask;
            while (entries[i] != nullptr && entries[i] != Deleted())
                i = (i + 1) & mask;
            used += entries[i] == nullptr;
            entries[i] = item.Value;
        }
        FUsed += used;
        FSize += items.size();
    }

    // Unfiles this object (found by its key's probe and its address).
    void Erase(const TValue* value)
    {
        if (FEntries.empty())
            return;
        for (std::size_t i = TTraits::Hash(TTraits::KeyOf(value)) & FMask;; i = (i + 1) & FMask) {
            TValue*& v = FEntries[i];
            if (v == nullptr)
                return;
            if (v == value) {
                v = Deleted();
                --FSize;
                return;
            }
        }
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
    // Empties the index and keeps its room.
    void Clear()
    {
        std::fill(FEntries.begin(), FEntries.end(), nullptr);
        FSize = FUsed = 0;
    }
    std::size_t Size() const { return FSize; }

private:
    // Never the address of an object: the lowest page is never mapped.
    static TValue* Deleted() { return reinterpret_cast<TValue*>(std::uintptr_t{1}); }

    // Rehashes before a place is taken that would load the table over 1/2;
    // doubles unless deleted places make most of that load.
    void Grow()
    {
        if ((FUsed + 1) * 2 > FEntries.size())
            Rehash(FEntries.empty() ? 16 : FSize * 4 >= FEntries.size() ? FEntries.size() * 2 : FEntries.size());
    }

    // Takes the first free or deleted place from `i` on (room is there).
    void Place(TValue* value, std::size_t i)
    {
        for (;; i = (i + 1) & FMask) {
            TValue*& v = FEntries[i];
            if (v == nullptr)
                ++FUsed;
            if (v == nullptr || v == Deleted()) {
                v = value;
                ++FSize;
                return;
            }
        }
    }

    void Put(TValue* value, bool replace)
    {
        Grow();
        const TKey key = TTraits::KeyOf(value);
        TValue** free = nullptr;
        for (std::size_t i = TTraits::Hash(key) & FMask;; i = (i + 1) & FMask) {
            TValue*& v = FEntries[i];
            if (v == nullptr) {
                if (free == nullptr) {
                    free = &v;
                    ++FUsed;
                }
                break;
            }
            if (v == Deleted()) {
                if (free == nullptr)
                    free = &v;
                continue;
            }
            if (TTraits::KeyOf(v) == key) {
                if (replace)
                    v = value;
                return;
            }
        }
        *free = value;
        ++FSize;
    }

    void Rehash(std::size_t capacity)
    {
        std::vector<TValue*> old;
        old.swap(FEntries);
        FEntries.assign(capacity, nullptr);
        FMask = capacity - 1;
        FSize = FUsed = 0;
        for (TValue* v : old) {
            if (v != nullptr && v != Deleted())
                Place(v, TTraits::Hash(TTraits::KeyOf(v)) & FMask);
        }
    }

    std::vector<TValue*> FEntries;
    std::size_t FMask = 0;
    std::size_t FSize = 0; // objects filed
    std::size_t FUsed = 0; // places ever taken since the last rehash or clear: objects and deleted ones
};

} // namespace zd
