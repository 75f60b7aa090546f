#pragma once
// CSymbolStore: the records of one symbol list, each kept as the SymbolItem
// list entry an answer carries, written once when the record is saved. An
// answer then copies entries instead of writing fields, and a record costs
// its entry's bytes and a small header.
//
//   record     one allocation: header | u16 BE length | the entry's fields,
//              in the order and form CSymbolData::writeToItem writes them
//              (MktSpecificSymbolCode included; an answer without the code
//              leaves that field out and shortens the length)
//   by code    open addressing, linear probing, over record numbers
//   by UpdSeqNo (UpdSeqNo, record number) pairs appended as records are
//              numbered; sorted, and pairs a later numbering outdated
//              dropped, when an answer walks them
//
// Records are replaced, never removed one by one; clear empties the store.
// Not thread-safe: the owning cache's lock guards it.

#include "dom/symbol/SymbolData.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wyv {

class CWyvMessage;

class CStoredSymbol {
public:
    bool hasUpdSeqNo() const { return m_flags & HAS_SEQ; }
    uint32_t updSeqNo() const { return m_seq; }
    uint8_t listAction() const { return m_listAction; }
    std::string_view code() const;
    // Bytes of the entry (its length slot included), with or without the code.
    size_t entrySize(bool includeMktSpecificCode) const { return includeMktSpecificCode ? m_size : m_size - m_mktSize; }
    // Appends the entry at the end of an open message; the caller has
    // checked that entrySize bytes fit.
    void appendEntry(CWyvMessage& message, bool includeMktSpecificCode) const;
    CSymbolData decode() const;

private:
    friend class CSymbolStore;
    static constexpr uint8_t HAS_SEQ = 1;
    static constexpr uint8_t NUMBERED = 2; // in the UpdSeqNo order, under m_numberedAs

    const uint8_t* entry() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    uint32_t m_seq = 0;
    uint32_t m_numberedAs = 0;
    uint16_t m_size = 0;       // entry bytes
    uint16_t m_codeLength = 0; // the SecurityCode text, without its NUL
    uint16_t m_mktAt = 0;      // offset of the MktSpecificSymbolCode field in the entry
    uint16_t m_mktSize = 0;    // its bytes; 0 when absent
    uint8_t m_listAction = 0;
    uint8_t m_flags = 0;
};

class CSymbolStore {
public:
    CSymbolStore();
    ~CSymbolStore();
    CSymbolStore(const CSymbolStore&) = delete;
    CSymbolStore& operator=(const CSymbolStore&) = delete;

    size_t size() const { return m_records.size(); }
    void clear();
    // The record of a code, or null; valid until the next put or clear.
    const CStoredSymbol* find(std::string_view code) const;
    // Stores the record under its code (Symbol), replacing the one held.
    // numbered: the record takes its place in the UpdSeqNo order under its
    // UpdSeqNo (when present), leaving the place it had; otherwise it keeps
    // the place it had, if any.
    void put(const CSymbolData& record, bool numbered);
    // put of the record an entry's fields [fields, end) read as, when they
    // are already as the record would be written (each field once, in the
    // written order, texts not empty and ending with their only null,
    // ListAction not 0): their bytes are stored as they are. False, storing
    // nothing, for any other entry.
    bool putWritten(const uint8_t* fields, const uint8_t* end, bool numbered);
    // Stores the record unless its code is held; false when it was.
    bool insertIfAbsent(const CSymbolData& record);

    // Every numbered record by descending (UpdSeqNo, code), down to the
    // first of number 0 (not included). f(const CStoredSymbol&).
    template <typename F>
    void forEachDescending(F&& f)
    {
        sortOrder();
        for (auto it = m_order.rbegin(); it != m_order.rend() && it->seq != 0; ++it)
            f(*m_records[it->id]);
    }

    std::unordered_map<std::string, CSymbolData> decodeAll() const;

private:
    struct CSlot {
        uint32_t id = EMPTY;
        uint32_t hash = 0;
    };
    struct CPlace {
        uint32_t seq;
        uint32_t id;
    };
    static constexpr uint32_t EMPTY = UINT32_MAX;

    // The slot of the code, or the empty slot where it would go.
    size_t probe(std::string_view code, uint32_t hash) const;
    void grow();
    CStoredSymbol* encode(const CSymbolData& record);
    void place(CStoredSymbol* made, std::string_view code, bool numbered);
    void sortOrder();

    std::vector<CStoredSymbol*> m_records; // by record number
    std::vector<CSlot> m_slots;            // a power of two long
    std::vector<CPlace> m_order;           // sorted up to m_sorted
    size_t m_sorted = 0;
    size_t m_outdated = 0;              // places in m_order a later numbering left
    LMessagePtr<CWyvMessage> m_scratch; // where records are written before they are copied out
};

} // namespace wyv
