#pragma once
// CRouteTable: a multimap from keys to runs of values, kept flat for the
// quote path. One open-addressing array of slots (power-of-two capacity,
// linear probing, at most half full), each slot holding its key's hash, the
// key and the key's values in one contiguous run, in the order they were
// inserted. A lookup reads the slot it lands on and its run; nothing is
// allocated but when a key's run grows or the array does. Erasure shifts
// the slots behind back (no tombstones), so probes stay short however the
// table churns.
//
// Validity: a slot pointer lasts until the next insertion or erasure of any
// key (generation() moves with each). A value reference lasts until its own
// key's run changes: the run's storage moves with its slot, not its address.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace wyv {

// Hash: the key's 64-bit hash (the table mixes it again, so a plain
// combination of fields will do); Equal: whether two keys are the same.
template <class Key, class Value, class Hash, class Equal>
class CRouteTable {
public:
    using Run = std::vector<Value>;

    class CSlot {
    public:
        const Key& key() const { return m_key; }
        Run& run() { return m_run; }
        const Run& run() const { return m_run; }

    private:
        friend class CRouteTable;
        uint64_t m_hash = 0; // 0: empty
        Key m_key{};
        Run m_run;
    };

    CRouteTable() = default;
    CRouteTable(const CRouteTable&) = delete;
    CRouteTable& operator=(const CRouteTable&) = delete;

    CSlot* find(const Key& key) { return const_cast<CSlot*>(std::as_const(*this).find(key)); }
    const CSlot* find(const Key& key) const { return m_keys == 0 ? nullptr : findHashed(key, hashOf(key)); }
    size_t count(const Key& key) const
    {
        const CSlot* slot = find(key);
        return slot ? slot->m_run.size() : 0;
    }

    // Appends the value to the key's run, making the key's slot if needed.
    Value& insert(const Key& key, Value value)
    {
        ++m_generation;
        const uint64_t hash = hashOf(key);
        if (CSlot* slot = m_keys == 0 ? nullptr : findHashed(key, hash)) {
            ++m_values;
            return slot->m_run.emplace_back(std::move(value));
        }
        if ((m_keys + 1) * 2 > m_slots.size())
            grow();
        CSlot& slot = m_slots[vacantFor(hash)];
        slot.m_hash = hash;
        slot.m_key = key;
        slot.m_run.emplace_back(std::move(value));
        ++m_keys;
        ++m_values;
        return slot.m_run.back();
    }

    // Erases the run's value at index, and the key with its last value (the
    // slot is gone then).
    void erase(CSlot& slot, size_t index)
    {
        ++m_generation;
        slot.m_run.erase(slot.m_run.begin() + static_cast<std::ptrdiff_t>(index));
        --m_values;
        if (slot.m_run.empty())
            removeSlot(static_cast<size_t>(&slot - m_slots.data()));
    }

    // Calls f(key, value) for every value, slot by slot, each run in order;
    // f must not insert or erase.
    template <class F>
    void forEach(F&& f)
    {
        for (CSlot& slot : m_slots)
            if (slot.m_hash != 0)
                for (Value& value : slot.m_run)
                    f(std::as_const(slot.m_key), value);
    }
    template <class F>
    void forEach(F&& f) const
    {
        for (const CSlot& slot : m_slots)
            if (slot.m_hash != 0)
                for (const Value& value : slot.m_run)
                    f(slot.m_key, value);
    }

    void clear()
    {
        ++m_generation;
        m_slots.clear();
        m_mask = 0;
        m_keys = m_values = 0;
    }
    bool empty() const { return m_values == 0; }
    size_t size() const { return m_values; }
    size_t keyCount() const { return m_keys; }
    size_t capacity() const { return m_slots.size(); }
    // Moves with every insertion and erasure.
    uint64_t generation() const { return m_generation; }

private:
    static constexpr size_t MIN_CAPACITY = 16;

    static uint64_t hashOf(const Key& key)
    {
        // Fibonacci mixing: the high bits pick the slot, so keys whose
        // hashes differ only in their high or low bits still spread.
        const uint64_t h = static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
        return h == 0 ? 1 : h;
    }
    size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> m_shift) & m_mask; }

    CSlot* findHashed(const Key& key, uint64_t hash)
    {
        return const_cast<CSlot*>(std::as_const(*this).findHashed(key, hash));
    }
    // The table holds at least one key.
    const CSlot* findHashed(const Key& key, uint64_t hash) const
    {
        for (size_t i = home(hash);; i = (i + 1) & m_mask) {
            const CSlot& slot = m_slots[i];
            if (slot.m_hash == 0)
                return nullptr;
            if (slot.m_hash == hash && Equal{}(slot.m_key, key))
                return &slot;
        }
    }
    size_t vacantFor(uint64_t hash) const
    {
        size_t i = home(hash);
        while (m_slots[i].m_hash != 0)
            i = (i + 1) & m_mask;
        return i;
    }

    void grow()
    {
        const size_t capacity = m_slots.empty() ? MIN_CAPACITY : m_slots.size() * 2;
        std::vector<CSlot> old = std::exchange(m_slots, std::vector<CSlot>(capacity));
        m_mask = capacity - 1;
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (CSlot& slot : old)
            if (slot.m_hash != 0)
                m_slots[vacantFor(slot.m_hash)] = std::move(slot);
    }

    // Backward shift: each slot of the cluster behind the hole whose home
    // does not lie after the hole (up to where it is) moves into it, and
    // leaves its own place as the hole, until an empty slot ends the run.
    void removeSlot(size_t hole)
    {
        for (size_t next = (hole + 1) & m_mask; m_slots[next].m_hash != 0; next = (next + 1) & m_mask) {
            const size_t fromHome = (next - home(m_slots[next].m_hash)) & m_mask;
            if (fromHome < ((next - hole) & m_mask))
                continue; // its probe starts past the hole
            m_slots[hole] = std::move(m_slots[next]);
            hole = next;
        }
        CSlot& freed = m_slots[hole];
        freed.m_hash = 0;
        freed.m_key = Key{};
        freed.m_run = Run{};
        --m_keys;
    }

    std::vector<CSlot> m_slots;
    size_t m_mask = 0;
    unsigned m_shift = 63;
    size_t m_keys = 0;
    size_t m_values = 0;
    uint64_t m_generation = 1;
};

} // namespace wyv
