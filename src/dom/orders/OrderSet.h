#pragma once
// The containers the order caches file records in.
//
// COrderSet holds one record per order under the sameness of OrderKeyLess
// (equal StrOrderIDs when both records hold one, else equal ClOrdIDs). That
// ordering is not transitive once records with and without StrOrderID meet,
// so a sorted set over it can miss an equal record and keep an order twice;
// here two indexes (by StrOrderID and by ClOrdID) find every stored record
// that is the same order as a new one, and file() replaces all of them. Walks
// go in the order of the effective key (StrOrderID when present, else
// ClOrdID), which is OrderKeyLess's order wherever that one is consistent;
// records of equal effective key keep their filing order.
//
// CClOrdIDSet holds one record per ClOrdID (the ClOrdIDLess sets), walked in
// ClOrdID order.
//
// Neither locks: each belongs to one cache, which the broker calls one
// message at a time.

#include "dom/orders/OrderStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace wyv {

class COrderSet {
    using Ordered = std::map<std::pair<std::string, uint64_t>, LSmartPointer<COrderStore>>;

public:
    // Files the record in place of every stored record of the same order;
    // the number replaced.
    size_t file(const LSmartPointer<COrderStore>& record);
    size_t size() const { return m_ordered.size(); }
    bool empty() const { return m_ordered.empty(); }
    // The stored record that is the same order as `probe`, or null (the
    // first in walk order when several are).
    LSmartPointer<COrderStore> find(const COrderStore& probe) const;

    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [key, record] : m_ordered)
            visit(record);
    }

private:
    void erase(Ordered::iterator it);

    Ordered m_ordered;
    std::unordered_map<std::string, Ordered::iterator> m_byStrOrderID;
    std::unordered_multimap<std::string, Ordered::iterator> m_byClOrdID;
    uint64_t m_next = 0;
};

class CClOrdIDSet {
public:
    // Replaces a stored record of the same ClOrdID; true when one was there.
    bool file(const LSmartPointer<COrderStore>& record);
    // True when a record of that ClOrdID was removed.
    bool remove(const std::string& clOrdID) { return m_records.erase(clOrdID) != 0; }
    bool contains(const std::string& clOrdID) const { return m_records.count(clOrdID) != 0; }
    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }

    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const auto& [key, record] : m_records)
            visit(record);
    }

private:
    std::map<std::string, LSmartPointer<COrderStore>> m_records;
};

} // namespace wyv
