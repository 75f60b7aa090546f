#pragma once
// CExecutionReportCache: the cacheable of an ORD address ("<account>.ORD.
// OMS_<broker>"). It keeps the four order sub-caches of that address, makes
// each when the first snapshot response of its kind arrives, routes every
// update and snapshot response of the four update types to its sub-cache,
// names them after itself, and has them revoke their services when the cache
// framework unregisters it. An update of a kind whose sub-cache does not
// exist yet is dropped.
//
// No lock: the broker calls its handlers one message at a time.

#include "dom/orders/OrderHistoryCaches.h"
#include "dom/orders/OrderViewCaches.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"

namespace wyv {

class CExecutionReportCache : public ICacheable {
public:
    explicit CExecutionReportCache(CMessageBroker* broker = nullptr) : m_broker(broker) {}

    void registerBroker() override {}
    void unregisterBroker() override;
    std::string getName() const override { return m_address ? m_address->text() : std::string(); }
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void markChanged() override {}

    void orderViewUpd(const LMessagePtr<CWyvMessage>& update);
    void orderViewQryResp(const LMessagePtr<CWyvMessage>& response);
    void linkedOrdersUpd(const LMessagePtr<CWyvMessage>& update);
    void linkedOrdersQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderFillUpd(const LMessagePtr<CWyvMessage>& update);
    void orderFillQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderAuditUpd(const LMessagePtr<CWyvMessage>& update);
    void orderAuditQryResp(const LMessagePtr<CWyvMessage>& response);

    // Null until the first snapshot response of their kind.
    COrderViewCache* orderViewCache() const { return m_orderView.raw(); }
    CLinkedOrdersCache* linkedOrdersCache() const { return m_linkedOrders.raw(); }
    COrderFillHistoryCache* fillHistoryCache() const { return m_fillHistory.raw(); }
    COrderAuditCache* auditCache() const { return m_audit.raw(); }

private:
    template <typename Sub>
    Sub& ensure(LSmartPointer<Sub>& sub);

    CMessageBroker* m_broker;
    LSmartPointer<CAddress> m_address;
    LSmartPointer<COrderViewCache> m_orderView;
    LSmartPointer<CLinkedOrdersCache> m_linkedOrders;
    LSmartPointer<COrderFillHistoryCache> m_fillHistory;
    LSmartPointer<COrderAuditCache> m_audit;
};

using CExecutionReportCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, CExecutionReportCache>;

} // namespace wyv
