#pragma once
// The order view and linked orders sub-caches of an ORD address: the current
// state of an account's orders. Each loads its snapshot's execution reports,
// applies every later update (also while the snapshot is still arriving) and,
// once the snapshot is complete (an empty one, one without PartialResponse,
// or its part marked 2), provides its query service on the address: every
// query is answered with all the orders, then all the pending requests, in
// as many parts as they need; each part carries the sequence number of the
// last snapshot or update applied.
//
// Reports whose ExecType is a request status ('J' to 'M') are pending
// requests, filed by ClOrdID; the others are orders (COrderSet). An update
// whose OrdStatus finishes a request ('Z', 'T', 'd') removes that request.

#include "dom/orders/OrderBaseCache.h"
#include "dom/orders/OrderSet.h"

#include <cstdint>

namespace wyv {

class CGroupHelper;
class CMessageTypeDef;

// What tells the two view caches apart.
struct COrderViewKind {
    const char* className;  // starts the log lines
    const char* updateName; // the update handler's name in its log line
    uint16_t updateType;    // OrderViewUpd, LinkedOrdersUpd
    uint16_t responseType;  // the snapshot and query response type
    uint16_t requestType;   // the query request served
    LMessagePtr<CWyvMessage> (*reply)(const LMessagePtr<CWyvMessage>& request, uint32_t sequenceNumber);
};

class COrderViewCacheBase : public COrderBaseCache {
public:
    COrderViewCacheBase(const COrderViewKind& kind, CMessageBroker* broker) : COrderBaseCache(broker), m_kind(kind) {}

    const char* className() const { return m_kind.className; }

    // One update message and one snapshot response of the cache's kind.
    void onUpdate(const LMessagePtr<CWyvMessage>& update);
    void onSnapshot(const LMessagePtr<CWyvMessage>& response);
    // The service handler: the whole content, whatever the query asks.
    void answerQuery(const LMessagePtr<CWyvMessage>& request);

    uint32_t lastSeqNumber() const { return m_lastSeqNumber; }
    const COrderSet& orders() const { return m_orders; }
    const CClOrdIDSet& requests() const { return m_requests; }

private:
    bool updateStoredOrderView(uint32_t seqNumber, const CGroupHelper& item);
    void fileReport(const CGroupHelper& item);

    const COrderViewKind& m_kind;
    uint32_t m_lastSeqNumber = 0;
    COrderSet m_orders;
    CClOrdIDSet m_requests;
};

class COrderViewCache : public COrderViewCacheBase {
public:
    explicit COrderViewCache(CMessageBroker* broker = nullptr);
    void orderViewUpd(const LMessagePtr<CWyvMessage>& update) { onUpdate(update); }
    void orderViewQryResp(const LMessagePtr<CWyvMessage>& response) { onSnapshot(response); }
};

class CLinkedOrdersCache : public COrderViewCacheBase {
public:
    explicit CLinkedOrdersCache(CMessageBroker* broker = nullptr);
    void linkedOrdersUpd(const LMessagePtr<CWyvMessage>& update) { onUpdate(update); }
    void linkedOrdersQryResp(const LMessagePtr<CWyvMessage>& response) { onSnapshot(response); }
};

} // namespace wyv
