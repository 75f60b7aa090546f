// The market manager's loading requests to the history database (property,
// symbol-number and symbol-selection queries), the components made from the
// symbol updates of cash instruments, futures and commodities, and the
// second-market set-up.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/security/Security.h"

#include "da/message/CCashInstrumentSymbolUpd.h"
#include "da/message/CCommoditySymbolUpd.h"
#include "da/message/CConfigMessage.h"
#include "da/message/CEquityPropertiesQryReq.h"
#include "da/message/CFutureSymbolUpd.h"
#include "da/message/CIntRatePropertiesQryReq.h"
#include "da/message/CSymbolSelectSPQryReq.h"
#include "da/message/CSymbolUpdSeqNoSPQryReq.h"
#include "da/message/CWarrantPropertiesQryReq.h"
#include "sys/error/Assert.h"

#include <iterator>

namespace wyv {

using namespace market_kind;

namespace {
constexpr uint16_t STORED_TIMEOUT = 60;
constexpr uint8_t TIMEOUT = 2;

template <typename Request>
LMessagePtr<CWyvMessage> storedQuery(const LSmartPointer<CAddress>& database, const char* procName)
{
    LMessagePtr<Request> request(Request::createFromAddress(database, 0));
    request->setProcName(procName);
    putTimeOut(*request, STORED_TIMEOUT);
    return request.template copyOut<CWyvMessage>();
}
} // namespace

uint16_t SymbolKindLoad::securityTypeCode() const
{
    switch (m_Kind) {
        case EQUITY: return 1;
        case OPTION: return 2;
        case WARRANT: return 3;
        case INDEX: return 4;
        case CURRENCY: return 5;
        case COMBINATION: return 6;
        case FUTURE: return 7;
        case COMMODITY: return 8;
        case CASH: return 9;
        default: return 1;
    }
}

void CMarketManager::loadProperties()
{
    bool sent = false;
    if (m_LoadProperties) {
        if (m_SymbolDownloadTypes & EQUITY)
            retrieveEquityProperties(), sent = true;
        if (m_SymbolDownloadTypes & WARRANT)
            retrieveWarrantProperties(), sent = true;
        if (m_SymbolDownloadTypes & INT_RATE)
            retrieveIntRateProperties(), sent = true;
    }
    if (!sent)
        processSignal(PROPERTIES_LOADED);
}

template <typename Request>
void CMarketManager::retrieveProperties(bool& loaded, const char* procName, MessageHandler answer)
{
    loaded = false;
    LMessagePtr<CWyvMessage> request = storedQuery<Request>(m_DbAddress, procName);
    request->seal();
    cacheBroker().sendQueryRequestByValue(request, subscriber(), answer, EBrokerMode::Ordinary);
}

void CMarketManager::retrieveEquityProperties()
{
    retrieveProperties<CEquityPropertiesQryReq>(m_EquityPropertiesLoaded, "RetrieveEquityProperties",
                                                handler(&CMarketManager::onEquityPropertiesQryResp));
}

void CMarketManager::retrieveWarrantProperties()
{
    retrieveProperties<CWarrantPropertiesQryReq>(m_WarrantPropertiesLoaded, "RetrieveWarrantProperties",
                                                 handler(&CMarketManager::onWarrantPropertiesQryResp));
}

void CMarketManager::retrieveIntRateProperties()
{
    retrieveProperties<CIntRatePropertiesQryReq>(m_IntRatePropertiesLoaded, "RetrieveIntRateProperties",
                                                 handler(&CMarketManager::onIntRatePropertiesQryResp));
}

uint32_t CMarketManager::requestSymbolSeqNos()
{
    for (const uint32_t kind : {EQUITY, WARRANT, OPTION, INDEX, CURRENCY})
        if (const uint32_t sent = requestSymbols(kind))
            return sent;
    return 0;
}

namespace {
MessageHandler seqNoHandler(uint32_t kind);
}

uint32_t CMarketManager::requestSymbols(uint32_t kind)
{
    if (!(m_SymbolDownloadTypes & kind) || (m_LoadedTypes & kind) || (m_SelectRequestedTypes & kind))
        return 0;
    SymbolKindLoad& record = recordOf(kind);
    if (!(m_SeqNoRequestedTypes & kind)) {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
            << "MktMgr[" << ns() << "] "
            << "SymbolUpdSeqNo request, " << kindName(kind) << CTraceStream::endLine;
        LMessagePtr<CSymbolUpdSeqNoSPQryReq> request(CSymbolUpdSeqNoSPQryReq::createFromAddress(m_DbAddress, 0));
        request->setProcName("SymbolUpdSeqNo");
        putTimeOut(*request, STORED_TIMEOUT);
        request->setSecurityType(record.securityTypeCode());
        request->seal();
        record.m_PrevUpdSeqNo = record.m_UpdSeqNo;
        record.m_UpdSeqNo = -1;
        m_SeqNoRequestedTypes |= kind;
        cacheBroker().sendQueryRequestByValue(request.copyOut<CWyvMessage>(), subscriber(), seqNoHandler(kind),
                                              EBrokerMode::Ordinary);
        return kind;
    }
    if (!(m_SeqNoReceivedTypes & kind))
        return 0;
    selectSymbols(kind, ns(), false);
    if (m_SecondMarketAddress)
        selectSymbols(kind, m_SecondMarketAddress->lastPart(), true);
    m_SelectRequestedTypes |= kind;
    return kind;
}

namespace {

// The answer handlers of each kind's SymbolUpdSeqNo and first and second
// SymbolSelect; a kind not listed takes the currencies'.
struct KindAnswers {
    uint32_t kind;
    MessageHandler seqNo;
    MessageHandler select;
    MessageHandler secondSelect;
};

const KindAnswers& answersOf(uint32_t kind)
{
    using M = CMarketManager;
    const auto h = [](auto member) { return static_cast<MessageHandler>(member); };
    static const KindAnswers answers[] = {
        {EQUITY, h(&M::onEquitySymbolUpdSeqNoResp), h(&M::onEquitySymbolSelectResp),
         h(&M::onEquitySecondSymbolSelectResp)},
        {WARRANT, h(&M::onWarrantSymbolUpdSeqNoResp), h(&M::onWarrantSymbolSelectResp),
         h(&M::onWarrantSecondSymbolSelectResp)},
        {OPTION, h(&M::onOptionSymbolUpdSeqNoResp), h(&M::onOptionSymbolSelectResp),
         h(&M::onOptionSecondSymbolSelectResp)},
        {INDEX, h(&M::onIndexSymbolUpdSeqNoResp), h(&M::onIndexSymbolSelectResp), h(&M::onIndexSecondSymbolSelectResp)},
        {CURRENCY, h(&M::onCurrencySymbolUpdSeqNoResp), h(&M::onCurrencySymbolSelectResp),
         h(&M::onCurrencySecondSymbolSelectResp)},
    };
    for (const KindAnswers& row : answers)
        if (row.kind == kind)
            return row;
    return answers[std::size(answers) - 1];
}

MessageHandler seqNoHandler(uint32_t kind) { return answersOf(kind).seqNo; }

MessageHandler selectHandler(uint32_t kind, bool second)
{
    return second ? answersOf(kind).secondSelect : answersOf(kind).select;
}

} // namespace

void CMarketManager::selectSymbols(uint32_t kind, const std::string& market, bool second)
{
    SymbolKindLoad& record = recordOf(kind);
    LMessagePtr<CSymbolSelectSPQryReq> request(CSymbolSelectSPQryReq::createFromAddress(m_DbAddress, 0));
    request->setProcName("SymbolSelect");
    putTimeOut(*request, STORED_TIMEOUT);
    request->setMarketID(market.c_str());
    // A pending number (-1) is the only negative one; numbers past 2^31 are valid.
    wyvPrecondition((m_SeqNoRequestedTypes & kind) && record.m_UpdSeqNo != -1, MARKET_MANAGER_SOURCE, __LINE__);
    request->setSecurityType(record.securityTypeCode());
    request->seal();
    cacheBroker().sendQueryRequestByValue(request.copyOut<CWyvMessage>(), subscriber(), selectHandler(kind, second),
                                          EBrokerMode::Ordinary);
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
        << "MktMgr[" << market << "] Got " << kindName(kind)
        << " symbols from market, now requesting from DB for comparison..." << CTraceStream::endLine;
}

// ---- cash instruments, futures, commodities ----

void CMarketManager::otherSymbolUpd(const LMessagePtr<CWyvMessage>& message)
{
    const auto config = message_downcast<CConfigMessage>(message);
    LSmartPointer<CAddress> at(new CAddress(config->getConfigAddress()));
    const CMessageTypeDef& type = message->getMessageType();
    if (hasComponent(at, type)) {
        Component found = findComponent(at, type);
        ISubscriber& component = *found;
        component.configure(message);
        component.unregisterBroker();
        component.registerBroker();
        return;
    }
    Component made = createComponent(at, type);
    if (!made)
        return;
    static_cast<ISubscriber&>(*made).configure(message);
    made->setMarketManager(this);
}

void CMarketManager::onCashInstrumentSymbolUpd(const LMessagePtr<CWyvMessage>& message)
{
    otherSymbolUpd(message_downcast<CCashInstrumentSymbolUpd>(message));
}
void CMarketManager::onFutureSymbolUpd(const LMessagePtr<CWyvMessage>& message)
{
    otherSymbolUpd(message_downcast<CFutureSymbolUpd>(message));
}
void CMarketManager::onCommoditySymbolUpd(const LMessagePtr<CWyvMessage>& message)
{
    otherSymbolUpd(message_downcast<CCommoditySymbolUpd>(message));
}

void CMarketManager::otherSymbolQryResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind, const char* text)
{
    const uint8_t code = resultCodeOf(response);
    if (code == 1)
        return;
    auto& line = traceStream().setLevel(LOG_WARN) << text << resultCodeName(code);
    if (code == TIMEOUT) {
        line << ", retrying...";
        line << CTraceStream::endLine;
        subscribeMarket(LSmartPointer<CAddress>(new CAddress(response->getAddress())), kind);
        return;
    }
    line << CTraceStream::endLine;
}

void CMarketManager::onCashInstrumentSymbolQryResp(const LMessagePtr<CWyvMessage>& r)
{
    otherSymbolQryResp(r, CASH, "CashInstrument symbol response error: ");
}
void CMarketManager::onFutureSymbolQryResp(const LMessagePtr<CWyvMessage>& r)
{
    otherSymbolQryResp(r, FUTURE, "Future symbol response error: ");
}
void CMarketManager::onCommoditySymbolQryResp(const LMessagePtr<CWyvMessage>& r)
{
    otherSymbolQryResp(r, COMMODITY, "Commodity symbol response error: ");
}

// ---- second market ----

void CMarketManager::setEquityMarket(const LSmartPointer<CAddress>& address)
{
    m_SecondMarketAddress = address;
    m_EquityPattern = std::string(".EQ.") + address->lastPart();
    m_EquitySymbolPattern = std::string(".EQSM.") + address->lastPart();
}

void CMarketManager::setWarrantMarket(const LSmartPointer<CAddress>& address)
{
    m_SecondMarketAddress = address;
    m_WarrantPattern = std::string(".WR.") + address->lastPart();
    m_WarrantSymbolPattern = std::string(".WRSM.") + address->lastPart();
}

void CMarketManager::setOptionMarket(const LSmartPointer<CAddress>& address)
{
    m_SecondMarketAddress = address;
    m_OptionSymbolPattern = std::string(".OPSM.") + address->lastPart();
}

void CMarketManager::addCombinationMarket(const LSmartPointer<CAddress>& address)
{
    m_SecondMarketAddress = address;
    m_CombinationSymbolPatterns.push_back(std::string(".CBSM.") + address->lastPart());
}

void CMarketManager::setIntRateMarket(const LSmartPointer<CAddress>& address)
{
    m_SecondMarketAddress = address;
    m_IntRatePattern = std::string(".EQ.") + address->lastPart();
}

} // namespace wyv
