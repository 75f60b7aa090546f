#pragma once
// The fill history and order audit sub-caches of an ORD address: every
// execution report they receive, in arrival order, never keyed or removed
// (first the snapshot's reports, then one per update). Once the snapshot is
// complete each provides its query service on the address and answers every
// query with all it holds, in parts as needed. A sequence number that does
// not rise is logged, and the reports are kept all the same.

#include "dom/orders/OrderBaseCache.h"
#include "dom/orders/OrderStore.h"

#include <cstdint>
#include <vector>

namespace wyv {

class CGroupHelper;

struct COrderHistoryKind {
    const char* className;    // "COrderFillHistoryCache"
    const char* updateName;   // "orderFillHistoryUpd"
    const char* responseName; // "orderFillHistoryQryResp"
    uint16_t updateType;
    uint16_t responseType;
    uint16_t requestType;
    int emptyListLevel; // of the empty-snapshot line
    LMessagePtr<CWyvMessage> (*reply)(const LMessagePtr<CWyvMessage>& request, uint32_t sequenceNumber);
};

class COrderHistoryCache : public COrderBaseCache {
public:
    COrderHistoryCache(const COrderHistoryKind& kind, CMessageBroker* broker) : COrderBaseCache(broker), m_kind(kind) {}

    void onUpdate(const LMessagePtr<CWyvMessage>& update);
    void onSnapshot(const LMessagePtr<CWyvMessage>& response);
    void answerQuery(const LMessagePtr<CWyvMessage>& request);

    uint32_t lastSeqNumber() const { return m_lastSeqNumber; }
    const std::vector<LSmartPointer<COrderStore>>& reports() const { return m_reports; }

private:
    void checkSequence(uint32_t seqNumber, const char* what) const;
    void append(const CGroupHelper& item);

    const COrderHistoryKind& m_kind;
    uint32_t m_lastSeqNumber = 0;
    std::vector<LSmartPointer<COrderStore>> m_reports;
};

class COrderFillHistoryCache : public COrderHistoryCache {
public:
    explicit COrderFillHistoryCache(CMessageBroker* broker = nullptr);
    void orderFillHistoryUpd(const LMessagePtr<CWyvMessage>& update) { onUpdate(update); }
    void orderFillHistoryQryResp(const LMessagePtr<CWyvMessage>& response) { onSnapshot(response); }
};

class COrderAuditCache : public COrderHistoryCache {
public:
    explicit COrderAuditCache(CMessageBroker* broker = nullptr);
    void orderAuditUpd(const LMessagePtr<CWyvMessage>& update) { onUpdate(update); }
    void orderAuditQryResp(const LMessagePtr<CWyvMessage>& response) { onSnapshot(response); }
};

} // namespace wyv
