#pragma once
// CEquity: the security cache of one equity. Beside prices and trades it
// keeps the equity properties, answers SecurityQryReq with prices and top of
// book, and holds one cached live depth (created by the first depth or
// security snapshot) that takes the order-book messages reaching the equity.

#include "dom/orderbook/LiveDepth.h"
#include "dom/security/EquityPropertyHolder.h"
#include "dom/security/Security.h"

namespace wyv {

class CEquity : public CEquityPropertyHolder<CSecurity>, public IModelContainer {
public:
    CEquity() = default;
    ~CEquity() override;

    // Component mode: the security's prices and a primary live depth.
    void registerBroker() override;
    void unregisterBroker() override;
    void unregisterServices(const LSmartPointer<CAddress>& address) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void modelReady() override {}
    void responseReceived(IComponent*) override { snapshotCounted(); }

    // A listener of the equity is a listener of its live depth too (a depth
    // is made for it when there is none).
    void addListener(const LSmartPointer<IModelListener>& listener);
    void removeListener(const LSmartPointer<IModelListener>& listener);
    // Serves the depth at the address (a depth is made when missing); stop
    // drops the depth.
    void startDepthService(const LSmartPointer<CAddress>& address);
    void stopDepthService(const LSmartPointer<CAddress>& address);

    void subscribeEquityProperties();
    void unsubscribeEquityProperties();

    // Handlers.
    void securityUpd(const LMessagePtr<CWyvMessage>& message);
    void securityQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request);
    void orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookShortUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookFullUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response);

    const LSmartPointer<CLiveDepth>& depth() const { return m_depth; }

protected:
    MessageHandler streamHandler(uint16_t typeId, bool response) override;
    uint32_t expectedSnapshots() const override WYV_REQUIRES(m_lock) { return m_depth && !m_depth->isCached() ? 2 : 1; }
    void clearForMarket() override WYV_REQUIRES(m_lock);

private:
    CLiveDepth& ensureDepth() WYV_REQUIRES(m_lock);
    // Both publishing signals: on starts, off stops.
    void setPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type, bool on);

    LSmartPointer<CLiveDepth> m_depth WYV_GUARDED_BY(m_lock);
    bool m_propertiesSubscribed WYV_GUARDED_BY(m_lock) = false;
    bool m_securityService WYV_GUARDED_BY(m_lock) = false;
    std::vector<LSmartPointer<IModelListener>> m_listeners WYV_GUARDED_BY(m_lock);
};

} // namespace wyv
