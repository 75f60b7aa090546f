#pragma once
// The market manager's loading record of one security kind: its symbols as
// an ordered set of entries, and where the kind stands in loading them from
// the history database.
//
// Entry order: entries without the xref flag first, then by sequence number
// (unsigned). The address takes no part, so two entries with the same flag
// and number are one element of the set.

#include "sys/message/Address.h"
#include "sys/message/MessageTypeRegistry.h"

#include <cstdint>
#include <set>
#include <vector>

namespace wyv {

class CSecurity;

struct SymbolEntry {
    SymbolEntry() = default;
    SymbolEntry(LSmartPointer<CAddress> address, uint32_t seqNo, bool xref, bool deleted)
        : m_Address(std::move(address)), m_SeqNo(seqNo), m_Xref(xref), m_Deleted(deleted)
    {
    }
    bool operator<(const SymbolEntry& other) const
    {
        return m_Xref == other.m_Xref ? m_SeqNo < other.m_SeqNo : !m_Xref;
    }

    LSmartPointer<CAddress> m_Address;
    uint32_t m_SeqNo = 0;
    bool m_Xref = false;
    bool m_Deleted = false;
    // The entry's security as last found, while the components' generation
    // is m_FoundIn: a symbol query looks each one up only the first time
    // (the lookup was most of an answer's cost).
    mutable CSecurity* m_Found = nullptr;
    mutable uint64_t m_FoundIn = 0;
};

class SymbolKindLoad {
public:
    SymbolKindLoad(const CMessageTypeDef& updateType, uint32_t kind) : m_Kind(kind), m_UpdateType(&updateType) {}

    // A new recovery's loading: the set emptied, the counts back to 0.
    void reset()
    {
        m_Symbols.clear();
        m_NewestFirst.clear();
        m_NewestFirstValid = false;
        m_SelectTries = 0;
        m_UpdSeqNo = 0;
        m_FirstSelectDone = false;
        m_SecondSelectDone = false;
        m_IntradaySeqNo = 0;
    }
    int32_t nextIntradaySeqNo() { return ++m_IntradaySeqNo; }
    int32_t getIntradaySeqNo() const { return m_IntradaySeqNo; }
    // TSecurityType of the kind bit; 1 for a bit that names none.
    uint16_t securityTypeCode() const;
    const CMessageTypeDef& updateType() const { return *m_UpdateType; }
    // The set changes through these two (and reset), which keep newestFirst.
    bool insertSymbol(const SymbolEntry& entry)
    {
        const bool inserted = m_Symbols.insert(entry).second;
        m_NewestFirstValid &= !inserted;
        return inserted;
    }
    void eraseSymbol(const SymbolEntry& entry)
    {
        m_Symbols.erase(entry);
        m_NewestFirstValid = false;
    }
    // The set's entries in reverse order, as pointers side by side: a whole
    // answer walks them, and a walk of the tree waits on each node in turn
    // (the nodes lie apart in memory; the walk cost more than the answer's
    // writing). Made again after the set changed.
    const std::vector<const SymbolEntry*>& newestFirst() const
    {
        if (!m_NewestFirstValid) {
            m_NewestFirst.clear();
            m_NewestFirst.reserve(m_Symbols.size());
            for (auto it = m_Symbols.end(); it != m_Symbols.begin();)
                m_NewestFirst.push_back(&*--it);
            m_NewestFirstValid = true;
        }
        return m_NewestFirst;
    }

    std::set<SymbolEntry> m_Symbols;
    int32_t m_SelectTries = 0;
    // -1 while a sequence number request is pending.
    int32_t m_UpdSeqNo = 0;
    int32_t m_PrevUpdSeqNo = 0;
    uint32_t m_Kind;
    const CMessageTypeDef* m_UpdateType;
    bool m_FirstSelectDone = false;
    bool m_SecondSelectDone = false;
    int32_t m_IntradaySeqNo = 0;

private:
    mutable std::vector<const SymbolEntry*> m_NewestFirst;
    mutable bool m_NewestFirstValid = false;
};

} // namespace wyv
