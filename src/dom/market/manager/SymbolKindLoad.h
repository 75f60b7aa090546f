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

namespace wyv {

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
};

class SymbolKindLoad {
public:
    SymbolKindLoad(const CMessageTypeDef& updateType, uint32_t kind) : m_Kind(kind), m_UpdateType(&updateType) {}

    // A new recovery's loading: the set emptied, the counts back to 0.
    void reset()
    {
        m_Symbols.clear();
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
};

} // namespace wyv
