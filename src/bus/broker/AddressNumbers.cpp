#include "bus/broker/AddressNumbers.h"

#include "sys/message/Address.h"

#include <stdexcept>

namespace wyv {

size_t CAddressNumbers::CTextHash::operator()(std::string_view text) const
{
    return CAddress::hashOf(text.data(), text.size());
}

CAddressNumbers::CAddressNumbers() { m_entries.emplace_back(); }

CAddressNumbers::~CAddressNumbers()
{
    for (auto& block : m_generations)
        delete[] block.load(std::memory_order_relaxed);
}

std::atomic<uint32_t>* CAddressNumbers::generationOf(uint32_t index) const
{
    std::atomic<uint32_t>* block = m_generations[index >> BLOCK_BITS].load(std::memory_order_acquire);
    return block ? &block[index & ((1u << BLOCK_BITS) - 1)] : nullptr;
}

CRouteNumber CAddressNumbers::findLocked(std::string_view text) const
{
    auto it = m_byText.find(text);
    if (it == m_byText.end())
        return {};
    return {it->second, generationOf(it->second)->load(std::memory_order_relaxed)};
}

CRouteNumber CAddressNumbers::hold(std::string_view text)
{
    LockGuard guard(m_lock);
    if (auto it = m_byText.find(text); it != m_byText.end()) {
        ++m_entries[it->second].holds;
        return {it->second, generationOf(it->second)->load(std::memory_order_relaxed)};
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
    auto added = m_byText.emplace(std::string(text), index).first;
    m_entries[index] = CEntry{1, &added->first};
    // A new number: notes of texts without one taken before are looked at again.
    uint32_t made = m_made.load(std::memory_order_relaxed) + 1;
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
    if (entry.holds == 0 || generation.load(std::memory_order_relaxed) != number.generation || --entry.holds > 0)
        return;
    // At once, not at reuse: a note of the number is stale from now on.
    generation.store(number.generation + 1, std::memory_order_release);
    m_byText.erase(*entry.text);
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
    return uint64_t{m_made.load(std::memory_order_relaxed)} << 32;
}

bool CAddressNumbers::isCurrent(CRouteNumber number) const
{
    if (number.index == 0 || number.index >= BLOCKS << BLOCK_BITS)
        return false;
    const std::atomic<uint32_t>* generation = generationOf(number.index);
    return generation && generation->load(std::memory_order_acquire) == number.generation;
}

size_t CAddressNumbers::heldCount() const
{
    LockGuard guard(m_lock);
    return m_byText.size();
}

} // namespace wyv
