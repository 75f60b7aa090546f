#pragma once
// The response-cache filter of historical-price queries and the broker-number
// request filter.

#include "sys/message/Filter.h"
#include "sys/message/MessageKinds.h"

#include <sstream>

namespace wyv {

// Asked by the response cache whether a query may be served from the cache and
// stored there: only historical-price queries (type 369 and its descendants)
// with the default item limit (no LimitNumItems, 400 or all bits set).
class CPriceHistCacheFilter : public IFilter {
public:
    static constexpr uint16_t HISTORICAL_PRICE_QRY_REQ = 369;
    static constexpr uint16_t FIELD_LIMIT_NUM_ITEMS = 519;

    bool filterRequest(LMessagePtr<CWyvMessage>& request) override;
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return true; }
    std::string describe() override { return "Price History Request Filter"; }
};

// Rebuilds requests of the typed request class T so that they carry the
// session's broker number, whatever the client put there: same address,
// sequence number and TransactionId, the other fields copied in their order,
// MyBrokerNumber appended. Other requests pass unchanged.
template <typename T>
class LBrokerIdRequestFilter : public IFilter {
public:
    static constexpr uint16_t FIELD_MY_BROKER_NUMBER = 526;

    void setId(const void*, uint16_t brokerNumber) override { m_brokerNumber = brokerNumber; }
    bool filterRequest(LMessagePtr<CWyvMessage>& request) override
    {
        if (request->getTypeId() != T::getType().getId())
            return true;
        LMessagePtr<CWyvMessage> rebuilt(T::createFromAddressText(request->getAddress(), request->getSeqNumber()));
        rebuilt->setTransactionIdInPlace(request->getTransactionId());
        for (CFieldIterator it(request.buffer()); it.next();) {
            const uint16_t id = it.getId();
            if (id != CWyvMessage::FIELD_ADDRESS && id != CWyvMessage::FIELD_TRANSACTION_ID &&
                id != FIELD_MY_BROKER_NUMBER)
                rebuilt->copyField(*request, it.entry());
        }
        rebuilt->putField(FIELD_MY_BROKER_NUMBER, &m_brokerNumber);
        request = rebuilt;
        return true;
    }
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return true; }
    std::string describe() override
    {
        std::ostringstream text;
        text << "BrokerID " << T::getType().getName() << " filter ID = " << m_brokerNumber;
        return text.str();
    }

private:
    uint16_t m_brokerNumber = 0;
};

} // namespace wyv
