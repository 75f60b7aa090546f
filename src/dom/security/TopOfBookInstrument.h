#pragma once
// Currencies, futures, commodities and cash instruments: securities that
// also keep the top of book (with the number of bids and asks at the best
// price), answering OrderBookTopSummaryQryReq and SecurityQryReq once their
// first snapshot of each arrived. The four share this class; each keeps its
// own name and factory key ("CR", "FT", "CM", "CH").

#include "dom/security/Security.h"
#include "dom/security/TopOfBook.h"

namespace wyv {

class CTopOfBookInstrument : public CSecurity {
public:
    void unregisterBroker() override;
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void readTopSummary(const COrderBookTopSummaryItem& item, bool snapshot) { m_top.read(item, snapshot); }
    void writeTopSummary(COrderBookTopSummaryItem& item, bool bid, bool ask) const { m_top.write(item, bid, ask); }

    void orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveOrderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request);
    void securityUpd(const LMessagePtr<CWyvMessage>& message);
    void securityQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request);

    const CTopOfBook& topOfBook() const { return m_top; }

protected:
    CTopOfBookInstrument() = default;

private:
    bool m_topService = false;
    bool m_securityService = false;
    CTopOfBook m_top{true};
};

class CCurrency : public CTopOfBookInstrument {
public:
    CCurrency() = default;
};
class CFuture : public CTopOfBookInstrument {
public:
    CFuture() = default;
};
class CCommodity : public CTopOfBookInstrument {
public:
    CCommodity() = default;
};
class CCashInstrument : public CTopOfBookInstrument {
public:
    CCashInstrument() = default;
};

} // namespace wyv
