#pragma once
// COrderStore: one execution report as the order caches keep it. Built once
// from a report entry (CExecutionReportItem) and never changed: a cache that
// learns something new about an order builds a new record and replaces the
// old one. The record keeps the 53 fields of the generated ORDER_STORE_FIELDS
// table (the nested Instrument, OrderQtyData and PartyIDs with their own
// children) and writes them back in the table's order, whatever their order
// in the entry it came from; every other field of the entry is dropped.
//
// The kept fields are held as ready-to-append entry bytes, so writing a record
// into an answer is one copy. Records are shared by reference counting between
// the caches' sets and the answers being written; nothing changes them after
// updateFromReport, so they may be read from any thread.

#include "sys/message/GroupHelper.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wyv {

class COrderStore : public CRefCounter {
public:
    static constexpr uint16_t FIELD_CL_ORD_ID = 4107;
    static constexpr uint16_t FIELD_STR_ORDER_ID = 4133;
    static constexpr uint16_t FIELD_EXEC_TYPE = 4246;
    static constexpr uint16_t FIELD_ORD_STATUS = 4135;

    COrderStore() = default;

    // Fills a new record from the fields of a report entry. An entry without
    // ClOrdID is logged and kept without one. CWyvMessageError when an entry
    // runs past its message (nothing is kept then).
    void updateFromReport(const CGroupHelper& item);
    // Appends the kept fields to an entry being written (the caller closes
    // it). CWyvMessageError, with nothing appended, when they do not fit.
    void writeToReport(CGroupHelper& item) const;

    bool hasClOrdID() const { return m_hasClOrdID; }
    bool hasStrOrderID() const { return m_hasStrOrderID; }
    // Empty when absent.
    const std::string& clOrdID() const { return m_clOrdID; }
    const std::string& strOrderID() const { return m_strOrderID; }
    bool hasExecType() const { return m_execType >= 0; }
    uint8_t execType() const { return static_cast<uint8_t>(m_execType); }
    bool hasOrdStatus() const { return m_ordStatus >= 0; }
    uint8_t ordStatus() const { return static_cast<uint8_t>(m_ordStatus); }
    // The key answers are ordered by: StrOrderID when present, else ClOrdID.
    const std::string& effectiveKey() const { return m_hasStrOrderID ? m_strOrderID : m_clOrdID; }
    // The bytes writeToReport appends.
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    std::string m_clOrdID, m_strOrderID;
    int16_t m_execType = -1, m_ordStatus = -1;
    bool m_hasClOrdID = false, m_hasStrOrderID = false;
};

// The two orderings of records. OrderKeyLess compares StrOrderIDs when both
// records hold one, else ClOrdIDs; ClOrdIDLess compares ClOrdIDs only. Texts
// compare byte by byte (unsigned), a proper prefix first.
bool OrderKeyLess(const COrderStore& a, const COrderStore& b);
bool ClOrdIDLess(const COrderStore& a, const COrderStore& b);
// Neither OrderKeyLess(a, b) nor OrderKeyLess(b, a).
bool sameOrder(const COrderStore& a, const COrderStore& b);

} // namespace wyv
