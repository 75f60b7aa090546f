#pragma once
// CTopOfBookSecurity: a security that keeps its own top of book beside
// prices and trades (the derivatives and the top-of-book instruments). It
// takes the top-of-book and security streams and answers
// OrderBookTopSummaryQryReq and SecurityQryReq once the first snapshot of
// each arrived.

#include "dom/security/Security.h"
#include "dom/security/TopOfBook.h"

namespace wyv {

class CTopOfBookSecurity : public CSecurity {
public:
    void readTopSummary(const COrderBookTopSummaryItem& item, bool snapshot) WYV_REQUIRES(m_lock)
    {
        m_top.read(item, snapshot);
    }
    void writeTopSummary(COrderBookTopSummaryItem& item, bool bid, bool ask) const WYV_REQUIRES(m_lock)
    {
        m_top.write(item, bid, ask);
    }
    const CTopOfBook& topOfBook() const { return m_top; }

    // Handlers. A kind may take an update its own way.
    virtual void orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveOrderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request);
    void securityUpd(const LMessagePtr<CWyvMessage>& message);
    void securityQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request);

protected:
    // withNumbers: the top keeps the number of bids and asks at the best price.
    explicit CTopOfBookSecurity(bool withNumbers) : m_top(withNumbers) {}

    MessageHandler streamHandler(uint16_t typeId, bool response) override;
    // The security and top-of-book services, in that order.
    void revokeTopServices(const LSmartPointer<CAddress>& address) WYV_REQUIRES(m_lock);

    CTopOfBook m_top WYV_GUARDED_BY(m_lock);

private:
    bool m_topService WYV_GUARDED_BY(m_lock) = false;
    bool m_securityService WYV_GUARDED_BY(m_lock) = false;
};

} // namespace wyv
