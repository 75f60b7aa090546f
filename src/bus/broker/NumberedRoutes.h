#pragma once
// CNumberedRoutes: one engine's exact routes, by the numbers of their
// addresses (AddressNumbers.h). The address's number indexes its slots
// directly, one per event type, each with the type's values in the order
// they were inserted; an event that carries the number reaches its run
// without a text hashed or compared. The engine holds the number from the
// address's first key to its last.
//
// By key (subscriptions, unsubscriptions, the tables' upkeep), the address's
// text is looked up in the numbers once.
//
// Validity: a slot pointer lasts until the next insertion or erasure of any
// key (generation() moves with each).

#include "bus/broker/AddressNumbers.h"
#include "bus/broker/BrokerRecords.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace wyv {

template <class Value>
class CNumberedRoutes {
public:
    using Run = std::vector<Value>;

    class CSlot {
    public:
        const CAddressTypeKey& key() const { return m_key; }
        Run& run() { return m_run; }
        const Run& run() const { return m_run; }

    private:
        friend class CNumberedRoutes;
        CAddressTypeKey m_key;
        uint32_t m_index = 0;
        Run m_run;
    };

    // How a number an event carries stands here.
    enum class EHeld : uint8_t {
        Here,   // its slots, if any, are this engine's
        Absent, // current, and this engine holds nothing of its address
        Stale,  // let go since it was taken: the text tells
    };

    explicit CNumberedRoutes(CAddressNumbers& numbers) : m_numbers(numbers) {}
    ~CNumberedRoutes() { clear(); }
    CNumberedRoutes(const CNumberedRoutes&) = delete;
    CNumberedRoutes& operator=(const CNumberedRoutes&) = delete;

    CAddressNumbers& numbers() const { return m_numbers; }

    EHeld held(CRouteNumber number) const
    {
        if (number.index < m_addresses.size() && m_addresses[number.index].number) {
            // This engine holds the index, so its generation is the index's now.
            return m_addresses[number.index].number == number ? EHeld::Here : EHeld::Stale;
        }
        return m_numbers.isCurrent(number) ? EHeld::Absent : EHeld::Stale;
    }
    // The number's slot of the type; the number is held Here or Absent.
    CSlot* find(CRouteNumber number, uint16_t typeId)
    {
        return const_cast<CSlot*>(static_cast<const CNumberedRoutes&>(*this).find(number, typeId));
    }
    const CSlot* find(CRouteNumber number, uint16_t typeId) const
    {
        if (number.index >= m_addresses.size() || m_addresses[number.index].number != number)
            return nullptr;
        for (const CSlot& slot : m_addresses[number.index].slots)
            if (slot.m_key.type->getId() == typeId)
                return &slot;
        return nullptr;
    }

    CSlot* find(const CAddressTypeKey& key)
    {
        return const_cast<CSlot*>(static_cast<const CNumberedRoutes&>(*this).find(key));
    }
    const CSlot* find(const CAddressTypeKey& key) const { return find(key.address->text(), key.type->getId()); }
    // By the address's text.
    CSlot* find(std::string_view text, uint16_t typeId)
    {
        return const_cast<CSlot*>(static_cast<const CNumberedRoutes&>(*this).find(text, typeId));
    }
    const CSlot* find(std::string_view text, uint16_t typeId) const
    {
        return m_values == 0 ? nullptr : find(m_numbers.find(text), typeId);
    }
    size_t count(const CAddressTypeKey& key) const
    {
        const CSlot* slot = find(key);
        return slot ? slot->m_run.size() : 0;
    }

    // Appends the value to the key's run, making the key's slot (and taking
    // its address's number) if needed.
    Value& insert(const CAddressTypeKey& key, Value value)
    {
        ++m_generation;
        if (CSlot* slot = find(key)) {
            ++m_values;
            return slot->m_run.emplace_back(std::move(value));
        }
        CRouteNumber number = m_numbers.find(key.address->text());
        if (!number || held(number) != EHeld::Here) {
            number = m_numbers.hold(key.address->text());
            if (number.index >= m_addresses.size())
                m_addresses.resize(number.index + 1);
            m_addresses[number.index].number = number;
        }
        CSlot& slot = m_addresses[number.index].slots.emplace_back();
        slot.m_key = key;
        slot.m_index = number.index;
        ++m_values;
        return slot.m_run.emplace_back(std::move(value));
    }

    // Erases the run's value at index, and the key with its last value (the
    // slot is gone then; with the address's last, its number).
    void erase(CSlot& slot, size_t index)
    {
        ++m_generation;
        slot.m_run.erase(slot.m_run.begin() + static_cast<std::ptrdiff_t>(index));
        --m_values;
        if (!slot.m_run.empty())
            return;
        CAddressSlots& address = m_addresses[slot.m_index];
        address.slots.erase(address.slots.begin() + (&slot - address.slots.data()));
        if (address.slots.empty())
            m_numbers.release(std::exchange(address.number, CRouteNumber{}));
    }

    // Calls f(key, value) for every value, address by address, each run in
    // order; f must not insert or erase.
    template <class F>
    void forEach(F&& f)
    {
        for (CAddressSlots& address : m_addresses)
            for (CSlot& slot : address.slots)
                for (Value& value : slot.m_run)
                    f(std::as_const(slot.m_key), value);
    }
    template <class F>
    void forEach(F&& f) const
    {
        for (const CAddressSlots& address : m_addresses)
            for (const CSlot& slot : address.slots)
                for (const Value& value : slot.m_run)
                    f(slot.m_key, value);
    }

    void clear()
    {
        ++m_generation;
        for (CAddressSlots& address : m_addresses)
            if (address.number)
                m_numbers.release(address.number);
        m_addresses.clear();
        m_values = 0;
    }
    bool empty() const { return m_values == 0; }
    size_t size() const { return m_values; }
    // Moves with every insertion and erasure.
    uint64_t generation() const { return m_generation; }

private:
    // One address's slots, at its number's index.
    struct CAddressSlots {
        CRouteNumber number; // none: the index is not held here
        std::vector<CSlot> slots;
    };

    CAddressNumbers& m_numbers;
    std::vector<CAddressSlots> m_addresses;
    size_t m_values = 0;
    uint64_t m_generation = 1;
};

} // namespace wyv
