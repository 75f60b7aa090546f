#pragma once
// CNewestIndex: per address, the number of the newest waiting message of a
// link's outbox. Flat: each slot holds the address's hash and that number,
// and the address's text stays in the message it numbers, which the caller
// reads through `keyOf` to tell apart two addresses of one hash. So a quote
// costs one hash and a probe, no node is made or freed for it, and nothing
// has to follow the text when a message is replaced by its merge or its copy.
// Linear probing, at most half full; an erasure shifts the slots behind it
// back, so no slot is left marked as erased and a lookup ends at the first
// empty one. Not locked: the outbox's owner guards it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace wyv {

class CNewestIndex {
    struct CSlot {
        size_t hash = 0;
        uint64_t stored = 0; // the message's number + 1; 0: an empty slot
    };

public:
    // An address's slot, as find() gives it.
    class CRef {
    public:
        explicit operator bool() const { return m_slot != nullptr; }
        uint64_t number() const { return m_slot->stored - 1; }
        void set(uint64_t number) const { m_slot->stored = number + 1; }

    private:
        friend class CNewestIndex;
        explicit CRef(CSlot* slot) : m_slot(slot) {}
        CSlot* m_slot;
    };

    static size_t hashOf(std::string_view address) { return std::hash<std::string_view>()(address); }

    // The address's slot, or none. `keyOf(number)`: the address of the
    // message numbered so.
    template <typename KeyOf>
    CRef find(std::string_view address, size_t hash, const KeyOf& keyOf)
    {
        if (m_size == 0)
            return CRef(nullptr);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            CSlot& slot = m_slots[i];
            if (slot.stored == 0)
                return CRef(nullptr);
            if (slot.hash == hash && keyOf(slot.stored - 1) == address)
                return CRef(&slot);
        }
    }

    // For an address it does not hold.
    void insert(size_t hash, uint64_t number)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow();
        place({hash, number + 1});
        ++m_size;
    }

    // A slot find() gave; no other stays valid.
    void erase(CRef ref)
    {
        size_t hole = static_cast<size_t>(ref.m_slot - m_slots.data());
        m_slots[hole] = CSlot();
        --m_size;
        for (size_t i = (hole + 1) & m_mask; m_slots[i].stored != 0; i = (i + 1) & m_mask) {
            // A slot whose home lies cyclically in (hole, i] stays; any
            // other moves into the hole, which then moves to it.
            const size_t home = m_slots[i].hash & m_mask;
            if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
                m_slots[hole] = m_slots[i];
                m_slots[i] = CSlot();
                hole = i;
            }
        }
    }

    void clear()
    {
        if (m_size != 0)
            m_slots.assign(m_slots.size(), CSlot());
        m_size = 0;
    }

    size_t size() const { return m_size; }

private:
    void place(const CSlot& slot)
    {
        size_t i = slot.hash & m_mask;
        while (m_slots[i].stored != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }

    void grow()
    {
        std::vector<CSlot> old(m_slots.empty() ? 16 : m_slots.size() * 2);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const CSlot& slot : old)
            if (slot.stored != 0)
                place(slot);
    }

    std::vector<CSlot> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
};

} // namespace wyv
