/*
 * Maps address texts to counted numbers through a hash table of slots, each pointing at an entry
 * that holds the text and its hold count. The first hold of a text makes a number, later ones only
 * count up, and the last release moves the generation on and frees the index. Table, entries and
 * free list change together under the lock. Generations live in separate blocks that stay put
 * until destruction, which lets isCurrent read them without it.
 */
#include "bus/broker/AddressNumbers.h"

#include "sys/message/Address.h"

#include <stdexcept>
#include <utility>

namespace wyv {

namespace {
uint32_t textHash(std::string_view text) { return CAddress::hashOf(text.data(), text.size()); }
} // namespace

CAddressNumbers::CAddressNumbers()
{
    LockGuard guard(m_lock);
    // Takes up index 0, so that 0 can mean an empty slot or no number.
    m_entries.emplace_back();
    // The size must stay a power of two, since probes wrap with size - 1 as a mask; growSlots
    // keeps this by doubling.
    m_slots.resize(64);
}

CAddressNumbers::~CAddressNumbers()
{
    for (auto& block : m_generations)
        delete[] block.load(std::memory_order_relaxed);
}

std::atomic<uint32_t>* CAddressNumbers::generationOf(uint32_t index) const
{
    // Index 65537 lies in block 1, cell 1. The acquire pairs with the release store in hold, so a
    // reader that sees the block also sees its zeroed cells.
    std::atomic<uint32_t>* block = m_generations[index >> BLOCK_BITS].load(std::memory_order_acquire);
    return block ? &block[index & ((1u << BLOCK_BITS) - 1)] : nullptr;
}

size_t CAddressNumbers::homeOf(uint32_t hash) const
{
    // Fibonacci mixing: the high bits pick the slot.
    return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
}

size_t CAddressNumbers::slotOf(std::string_view text, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    // Ends because at least half the slots are empty. The hash is compared first, so texts are
    // seldom compared in vain.
    for (size_t i = homeOf(hash);; i = (i + 1) & mask) {
        const CSlot& slot = m_slots[i];
        if (slot.index == 0 || (slot.hash == hash && m_entries[slot.index].text == text))
            return i;
    }
}

void CAddressNumbers::growSlots()
{
    std::vector<CSlot> old = std::exchange(m_slots, std::vector<CSlot>(m_slots.size() * 2));
    const size_t mask = m_slots.size() - 1;
    for (const CSlot& slot : old) {
        if (slot.index == 0)
            continue;
        // The stored hash is enough to place a slot again; texts need no comparing, as they are
        // already distinct.
        size_t i = homeOf(slot.hash);
        while (m_slots[i].index != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void CAddressNumbers::eraseSlot(size_t hole)
{
    // Each slot of the cluster behind the hole whose probe does not start
    // past the hole moves into it, leaving its own place as the hole.
    const size_t mask = m_slots.size() - 1;
    // With the hole at 10, a slot at 12 whose home is 11 stays (1 < 2), for its probe never
    // crosses the hole; with home 10 it moves to 10, and 12 becomes the hole.
    for (size_t next = (hole + 1) & mask; m_slots[next].index != 0; next = (next + 1) & mask) {
        const size_t fromHome = (next - homeOf(m_slots[next].hash)) & mask;
        if (fromHome < ((next - hole) & mask))
            continue;
        m_slots[hole] = m_slots[next];
        hole = next;
    }
    m_slots[hole] = CSlot{};
    --m_used;
}

CRouteNumber CAddressNumbers::findLocked(std::string_view text) const
{
    const CSlot& slot = m_slots[slotOf(text, textHash(text))];
    if (slot.index == 0)
        return {};
    return {slot.index, generationOf(slot.index)->load(std::memory_order_relaxed)};
}

CRouteNumber CAddressNumbers::hold(std::string_view text)
{
    LockGuard guard(m_lock);
    const uint32_t hash = textHash(text);
    if (const CSlot& slot = m_slots[slotOf(text, hash)]; slot.index != 0) {
        ++m_entries[slot.index].holds;
        return {slot.index, generationOf(slot.index)->load(std::memory_order_relaxed)};
    }
    uint32_t index = 0;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        index = static_cast<uint32_t>(m_entries.size());
        if (index >= BLOCKS << BLOCK_BITS)
            throw std::length_error("no address number left");
        if (!m_generations[index >> BLOCK_BITS].load(std::memory_order_relaxed))
            m_generations[index >> BLOCK_BITS].store(new std::atomic<uint32_t>[1u << BLOCK_BITS](),
                                                     std::memory_order_release);
        m_entries.emplace_back();
    }
    m_entries[index] = CEntry{1, std::string(text)};
    // Growth must come before the slot is looked up, as it moves every position. With 64 slots the
    // 33rd number triggers it (66 > 64).
    if ((m_used + 1) * 2 > m_slots.size())
        growSlots();
    m_slots[slotOf(text, hash)] = CSlot{hash, index};
    ++m_used;
    // A new number: notes of texts without one taken before are looked at again.
    uint32_t made = m_made.load(std::memory_order_relaxed) + 1;
    // Skips 0 when the count wraps, because a note of 0 means not looked up.
    m_made.store(made == 0 ? 1 : made, std::memory_order_release);
    return {index, generationOf(index)->load(std::memory_order_relaxed)};
}

void CAddressNumbers::release(CRouteNumber number)
{
    LockGuard guard(m_lock);
    if (number.index == 0 || number.index >= m_entries.size())
        return;
    CEntry& entry = m_entries[number.index];
    std::atomic<uint32_t>& generation = *generationOf(number.index);
    // The order of the tests matters: a hold is taken off only once the number is known to be held
    // and of the current generation, so a stale number leaves the index's next address untouched.
    if (entry.holds == 0 || generation.load(std::memory_order_relaxed) != number.generation || --entry.holds > 0)
        return;
    // At once, not at reuse: a note of the number is stale from now on.
    generation.store(number.generation + 1, std::memory_order_release);
    // Must run before the entry is cleared, since slotOf finds the slot by comparing the entry's
    // text.
    eraseSlot(slotOf(entry.text, textHash(entry.text)));
    entry = CEntry{};
    m_free.push_back(number.index);
}

CRouteNumber CAddressNumbers::find(std::string_view text) const
{
    LockGuard guard(m_lock);
    return findLocked(text);
}

uint64_t CAddressNumbers::noteOf(std::string_view text) const
{
    LockGuard guard(m_lock);
    if (const CRouteNumber number = findLocked(text))
        return number.note();
    // Read under the same lock as the failed lookup, so no number can be made between the two. A
    // count of 3 gives 3 << 32, with index 0.
    return uint64_t{m_made.load(std::memory_order_relaxed)} << 32;
}

bool CAddressNumbers::isCurrent(CRouteNumber number) const
{
    // Keeps the block lookup inside the array, since a number may come from a note's raw bits.
    if (number.index == 0 || number.index >= BLOCKS << BLOCK_BITS)
        return false;
    const std::atomic<uint32_t>* generation = generationOf(number.index);
    return generation && generation->load(std::memory_order_acquire) == number.generation;
}

size_t CAddressNumbers::heldCount() const
{
    LockGuard guard(m_lock);
    return m_used;
}

} // namespace wyv
