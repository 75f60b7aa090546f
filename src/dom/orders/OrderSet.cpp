/*
 * Files order records so that a new one displaces whatever it matches. COrderSet keeps its records
 * in one sorted map, with two indexes holding iterators into it, so file and erase must change all
 * three together. CClOrdIDSet needs just one map.
 */
#include "dom/orders/OrderSet.h"

#include <vector>

namespace wyv {

// The map entry goes last, because `stored` and the index lookups depend on it.
void COrderSet::erase(Ordered::iterator it)
{
    const COrderStore& stored = *it->second;
    if (stored.hasStrOrderID())
        m_byStrOrderID.erase(stored.strOrderID());
    auto [first, last] = m_byClOrdID.equal_range(stored.clOrdID());
    // Several records may share a ClOrdID under different StrOrderIDs, so the iterator picks the
    // right index entry.
    for (auto c = first; c != last; ++c)
        if (c->second == it) {
            m_byClOrdID.erase(c);
            break;
        }
    m_ordered.erase(it);
}

// With S1/C1 and a record of C2 without StrOrderID stored, filing S1/C2 replaces both and returns
// 2.
size_t COrderSet::file(const LSmartPointer<COrderStore>& record)
{
    std::vector<Ordered::iterator> same;
    if (record->hasStrOrderID()) {
        if (auto s = m_byStrOrderID.find(record->strOrderID()); s != m_byStrOrderID.end())
            same.push_back(s->second);
    }
    auto [first, last] = m_byClOrdID.equal_range(record->clOrdID());
    for (auto c = first; c != last; ++c)
        // With both StrOrderIDs present only those decide (done above).
        if (!(record->hasStrOrderID() && c->second->second->hasStrOrderID()))
            same.push_back(c->second);
    // Erasing waits until the walk is over, since it would invalidate the range. No iterator is
    // collected twice.
    for (auto it : same)
        erase(it);
    // The running number makes each key unique, so this insertion always succeeds.
    auto it = m_ordered.emplace(std::make_pair(record->effectiveKey(), m_next++), record).first;
    if (record->hasStrOrderID())
        m_byStrOrderID.emplace(record->strOrderID(), it);
    m_byClOrdID.emplace(record->clOrdID(), it);
    return same.size();
}

// Gathers the same matches as file, but keeps the least by OrderKeyLess.
LSmartPointer<COrderStore> COrderSet::find(const COrderStore& probe) const
{
    LSmartPointer<COrderStore> best;
    auto consider = [&](const LSmartPointer<COrderStore>& r) {
        if (!best || OrderKeyLess(*r, *best))
            best = r;
    };
    if (probe.hasStrOrderID())
        if (auto s = m_byStrOrderID.find(probe.strOrderID()); s != m_byStrOrderID.end())
            consider(s->second->second);
    auto [first, last] = m_byClOrdID.equal_range(probe.clOrdID());
    for (auto c = first; c != last; ++c)
        if (!(probe.hasStrOrderID() && c->second->second->hasStrOrderID()))
            consider(c->second->second);
    return best;
}

bool CClOrdIDSet::file(const LSmartPointer<COrderStore>& record)
{
    // try_emplace leaves an existing record untouched, hence the assignment below.
    auto [it, inserted] = m_records.try_emplace(record->clOrdID(), record);
    if (!inserted)
        it->second = record;
    return !inserted;
}

} // namespace wyv
