#pragma once
// COrderAuthorisationCache: the cacheable of an OAU address. It keeps the
// orders waiting for an authorisation (latest OrdStatus 'J' or 'e'), one per
// ClOrdID: an update with another status removes the order. Once its snapshot
// is complete it provides the OrderAuthorisationQryReq service on the
// snapshot's own address and answers every query with all it holds, in
// ClOrdID order and in parts as needed.
//
// No lock: the broker calls it one message at a time.

#include "dom/orders/OrderSet.h"
#include "bus/cache/AddressedCacheable.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/Factory.h"

namespace wyv {

class CGroupHelper;
class CMessageBroker;

class COrderAuthorisationCache : public CAddressedCacheable {
public:
    explicit COrderAuthorisationCache(CMessageBroker* broker = nullptr) : CAddressedCacheable(broker) {}

    void unregisterBroker() override;
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void orderAuthorisationUpd(const LMessagePtr<CWyvMessage>& update);
    void orderAuthorisationQryResp(const LMessagePtr<CWyvMessage>& response);
    void answerQuery(const LMessagePtr<CWyvMessage>& request);

    bool isProviding() const { return m_providing; }
    uint32_t lastSeqNumber() const { return m_lastSeqNumber; }
    const CClOrdIDSet& pendingAuthorisations() const { return m_pending; }

private:
    void updateStoredAuthorisationOrder(uint32_t seqNumber, const CGroupHelper& item);
    // False when an entry stopped the filing.
    bool createStoredOrderView(const CWyvMessage& response);
    void provideOn(const char* address);

    bool m_providing = false;
    uint32_t m_lastSeqNumber = 0;
    CClOrdIDSet m_pending;
};

using COrderAuthorisationCacheCreator = LStandardCreator<LSmartPointer<ICacheable>, COrderAuthorisationCache>;

} // namespace wyv
