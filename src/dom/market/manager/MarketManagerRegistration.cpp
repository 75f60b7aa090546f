// What the market manager registers with the broker: the status
// subscriptions, its property, symbol and combination services and
// publications, and the symbol-list subscriptions of a market address.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"

#include "da/message/CCashInstrumentSymbolQryReq.h"
#include "da/message/CCashInstrumentSymbolUpd.h"
#include "da/message/CClearMarketInfoUpd.h"
#include "da/message/CCombinationSymbolCreateQryReq.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CCommoditySymbolQryReq.h"
#include "da/message/CCommoditySymbolUpd.h"
#include "da/message/CCurrencySymbolQryReq.h"
#include "da/message/CCurrencySymbolUpd.h"
#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/CEquitySymbolQryReq.h"
#include "da/message/CEquitySymbolUpd.h"
#include "da/message/CFutureSymbolQryReq.h"
#include "da/message/CFutureSymbolUpd.h"
#include "da/message/CIndexSymbolQryReq.h"
#include "da/message/CIndexSymbolUpd.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/COptionSymbolQryReq.h"
#include "da/message/COptionSymbolUpd.h"
#include "da/message/CQuoteActReq.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolUpd.h"
#include "da/message/CWarrantSymbolQryReq.h"
#include "da/message/CWarrantSymbolUpd.h"

#include <ios>

namespace wyv {

using namespace market_kind;

namespace {

// Handed to putTimeOut for those rows of the table below that ask for a timeout; the others go out
// without one being set here.
constexpr uint16_t LIST_TIMEOUT = 90;

using M = CMarketManager;
using QueryFactory = WYV_Data_Block* (*)(const LSmartPointer<CAddress>&);

// Gives the factories of the different query classes one signature, so that the table can hold
// them as plain function pointers.
template <typename Query>
WYV_Data_Block* makeQuery(const LSmartPointer<CAddress>& at)
{
    return Query::createFromAddress(at, 0);
}

// All that is needed to subscribe to one kind of symbol list and to end that subscription again.
// The bit is tested against a mask of kinds, and updateType names the update message by which the
// subscription is removed.
struct KindRow {
    uint32_t bit;
    QueryFactory query;
    bool timeout;
    MessageHandler update;
    MessageHandler response;
    const char* text;
    const CMessageTypeDef& (*updateType)();
};

#define WYV_H(member) static_cast<MessageHandler>(&M::member)
// Drives both subscribeMarket and unsubscribeMarket, so a kind added here is handled in both
// directions. EQUITY and RECOMMENDATION share query, handlers and update type and differ in bit,
// text and timeout. INT_RATE has no row: that bit brings no symbol list, only the property
// services in registerServices.
const KindRow KIND_ROWS[] = {
    {OPTION, makeQuery<COptionSymbolQryReq>, true, WYV_H(onOptionSymbolUpd), WYV_H(onOptionSymbolQryResp),
     "Get all option series", &COptionSymbolUpd::getType},
    {WARRANT, makeQuery<CWarrantSymbolQryReq>, true, WYV_H(onWarrantSymbolUpd), WYV_H(onWarrantSymbolQryResp),
     "Get all warrant series", &CWarrantSymbolUpd::getType},
    {INDEX, makeQuery<CIndexSymbolQryReq>, true, WYV_H(onIndexSymbolUpd), WYV_H(onIndexSymbolQryResp),
     "Get all indices", &CIndexSymbolUpd::getType},
    {EQUITY, makeQuery<CEquitySymbolQryReq>, true, WYV_H(onEquitySymbolUpd), WYV_H(onEquitySymbolQryResp),
     "Get all equities", &CEquitySymbolUpd::getType},
    {RECOMMENDATION, makeQuery<CEquitySymbolQryReq>, false, WYV_H(onEquitySymbolUpd), WYV_H(onEquitySymbolQryResp),
     "Get all recommendations", &CEquitySymbolUpd::getType},
    {CURRENCY, makeQuery<CCurrencySymbolQryReq>, true, WYV_H(onCurrencySymbolUpd), WYV_H(onCurrencySymbolQryResp),
     "Get all currencies", &CCurrencySymbolUpd::getType},
    {COMMODITY, makeQuery<CCommoditySymbolQryReq>, false, WYV_H(onCommoditySymbolUpd), WYV_H(onCommoditySymbolQryResp),
     "Get all commodities", &CCommoditySymbolUpd::getType},
    {FUTURE, makeQuery<CFutureSymbolQryReq>, false, WYV_H(onFutureSymbolUpd), WYV_H(onFutureSymbolQryResp),
     "Get all futures", &CFutureSymbolUpd::getType},
    {CASH, makeQuery<CCashInstrumentSymbolQryReq>, false, WYV_H(onCashInstrumentSymbolUpd),
     WYV_H(onCashInstrumentSymbolQryResp), "Get all cash inst", &CCashInstrumentSymbolUpd::getType},
    {COMBINATION, makeQuery<CCombinationSymbolQryReq>, false, WYV_H(CombinationSymbolUpd),
     WYV_H(onCombinationSymbolQryResp), "Get all combination symbols", &CCombinationSymbolUpd::getType},
};

// Builds the wildcard address of a suffix, so that one registration covers each security name in
// front of it: the suffix .XY gives *.XY.
LSmartPointer<CAddress> pattern(const std::string& suffix)
{
    return LSmartPointer<CAddress>(new CAddress("*" + suffix));
}

} // namespace

// Subscribes to the status addresses first and then provides the services. The symbol lists are
// not requested here; that is left to subscribeMarket.
void CMarketManager::registerBroker()
{
    CMessageBroker& broker = cacheBroker();
    const auto subscribeStatus = [&](const LSmartPointer<CAddress>& at, const char* text) {
        LMessagePtr<CMarketOnlineStatusQryReq> request(CMarketOnlineStatusQryReq::createFromAddress(at, 0));
        broker.addSubscriber(request.copyOut<CWyvMessage>(), subscriber(), handler(&M::onMarketOnlineStatusUpd),
                             handler(&M::onMarketOnlineStatusQryResp), 0, EBrokerMode::Ordinary);
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN) << text << CTraceStream::endLine;
    };
    // Either status address may be absent, and its subscription is then left out, here as in
    // unregisterBroker.
    if (m_FeedStatusAddress)
        subscribeStatus(m_FeedStatusAddress, "get feed online status");
    if (m_HistDbStatusAddress)
        subscribeStatus(m_HistDbStatusAddress, "get HistDB online status");
    registerServices(true);
    // Only a trace. The interest-rate registration itself has already happened in
    // registerServices, where m_SkipPropertyServices can also suppress it.
    if (m_SymbolDownloadTypes & INT_RATE) {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN)
            << "Registering for Int. Rates : m_SymbolDownloadTypes = " << m_SymbolDownloadTypes
            << ", Address = " << ("*" + m_IntRatePattern) << CTraceStream::endLine;
    }
}

// Steps 3 to 8 of the registration, or their undoing.
void CMarketManager::registerServices(bool provide)
{
    CMessageBroker& broker = cacheBroker();
    // The request handler matters only when providing; a revocation goes by address, type and
    // publisher.
    const auto service = [&](const LSmartPointer<CAddress>& at, const CMessageTypeDef& type, MessageHandler onRequest) {
        if (provide)
            broker.provideServiceComponent(at, type, publisher(), onRequest);
        else
            broker.revokeServiceComponent(at, type, publisher());
    };
    const auto publication = [&](const LSmartPointer<CAddress>& at, const CMessageTypeDef& type) {
        if (provide)
            broker.registerPublisherComponent(at, type, publisher());
        else
            broker.unregisterPublisherComponent(at, type, publisher());
    };
    const auto properties = [&](uint32_t kind, const std::string& suffix) {
        // Two conditions: the kind must be among the downloaded ones, and the property services
        // must not be switched off as a whole. The switch does not touch the symbol services
        // further down.
        if (!(m_SymbolDownloadTypes & kind) || m_SkipPropertyServices)
            return;
        const LSmartPointer<CAddress> at = pattern(suffix);
        service(at, CEquityPropertyQryReq::getType(), handler(&M::onEquityPropertyQryReq));
        publication(at, CEquityPropertyUpd::getType());
    };
    properties(EQUITY, m_EquityPattern);
    properties(WARRANT, m_WarrantPattern);
    properties(INT_RATE, m_IntRatePattern);
    // Holds pointers to the pattern members, not copies; the array lives only for this call. The
    // kinds share the CSymbolQryReq and CSymbolUpd types and are told apart by address pattern and
    // handler.
    const std::pair<uint32_t, std::pair<const std::string*, MessageHandler>> symbols[] = {
        {EQUITY, {&m_EquitySymbolPattern, handler(&M::onEquitySymbolQryReq)}},
        {WARRANT, {&m_WarrantSymbolPattern, handler(&M::onWarrantSymbolQryReq)}},
        {OPTION, {&m_OptionSymbolPattern, handler(&M::onOptionSymbolQryReq)}},
        {INDEX, {&m_IndexSymbolPattern, handler(&M::onIndexSymbolQryReq)}},
        {CURRENCY, {&m_CurrencySymbolPattern, handler(&M::onCurrencySymbolQryReq)}},
    };
    for (const auto& [kind, row] : symbols) {
        if (!(m_SymbolDownloadTypes & kind))
            continue;
        const LSmartPointer<CAddress> at = pattern(*row.first);
        service(at, CSymbolQryReq::getType(), row.second);
        publication(at, CSymbolUpd::getType());
    }
    // Combinations can have several patterns. Each gets a query service and a publication under
    // its wildcard, and a creation service under a fixed address.
    if (m_SymbolDownloadTypes & COMBINATION)
        for (const std::string& suffix : m_CombinationSymbolPatterns) {
            const LSmartPointer<CAddress> at = pattern(suffix);
            service(at, CCombinationSymbolQryReq::getType(), handler(&M::onCombinationSymbolQryReq));
            publication(at, CCombinationSymbolUpd::getType());
            // The creation address takes the part after the last dot: .AB.CD gives TMC.CREATE.CD.
            // Without a dot, rfind returns npos, npos + 1 wraps to 0, and the whole suffix is
            // used.
            const size_t dot = suffix.rfind('.');
            service(LSmartPointer<CAddress>(new CAddress("TMC.CREATE." + suffix.substr(dot + 1))),
                    CCombinationSymbolCreateQryReq::getType(), handler(&M::combinationSymbolCreateQryReq));
        }
    // Quote services depend on the list of addresses alone, not on the download types.
    for (const LSmartPointer<CAddress>& at : m_QuoteServiceAddresses)
        service(at, CQuoteActReq::getType(), handler(&M::onQuoteActReq));
}

// Undoes registerBroker and also ends the clear-market and symbol-list subscriptions that were
// made later. Those two have flags, because they may not have been made at all.
void CMarketManager::unregisterBroker()
{
    if (m_FeedStatusAddress)
        unsubscribe(m_FeedStatusAddress, CMarketOnlineStatusUpd::getType());
    if (m_HistDbStatusAddress)
        unsubscribe(m_HistDbStatusAddress, CMarketOnlineStatusUpd::getType());
    registerServices(false);
    if (m_ClearMarketInfoSubscribed) {
        // Cleared along with the subscription, so a second call does not remove it again.
        m_ClearMarketInfoSubscribed = false;
        unsubscribe(m_MarketAddress, CClearMarketInfoUpd::getType());
    }
    if (m_MarketSubscribed) {
        m_MarketSubscribed = false;
        unsubscribeMarket(m_MarketAddress);
        // The second market address is optional and shares the flag of the first.
        if (m_SecondMarketAddress)
            unsubscribeMarket(m_SecondMarketAddress);
    }
}

void CMarketManager::subscribeMarket(const LSmartPointer<CAddress>& address, uint32_t kinds)
{
    // Zero stands for all configured kinds. Any other mask is taken as it is, which lets
    // onSymbolQryResp ask again for a single kind.
    if (kinds == 0)
        kinds = m_SymbolDownloadTypes;
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN) << "Market Manager subscribing on address " << address->text()
                                             << ", type=0x" << std::hex << kinds << std::dec << CTraceStream::endLine;
    for (const KindRow& row : KIND_ROWS) {
        if (!(kinds & row.bit))
            continue;
        // A new request is built for each kind, so a timeout set on one does not carry over to the
        // next.
        LMessagePtr<CWyvMessage> request(row.query(address));
        if (row.timeout)
            putTimeOut(*request, LIST_TIMEOUT);
        cacheBroker().addSubscriber(request, subscriber(), row.update, row.response, 0, EBrokerMode::SecondTask);
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN) << row.text << CTraceStream::endLine;
    }
}

void CMarketManager::unsubscribeMarket(const LSmartPointer<CAddress>& address)
{
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_WARN)
        << "Market Manager unsubscribing from address " << address->text() << CTraceStream::endLine;
    // Goes by the configured mask, so m_SymbolDownloadTypes must still hold the bits that were set
    // when the lists were subscribed.
    for (const KindRow& row : KIND_ROWS)
        if (m_SymbolDownloadTypes & row.bit)
            unsubscribe(address, row.updateType());
}

// Takes the answers of the list queries. Success needs nothing further here, since the symbols
// themselves are handled elsewhere; a timeout, code 2, repeats the subscription, and other errors
// are only logged.
void CMarketManager::onSymbolQryResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind)
{
    const uint8_t code = resultCodeOf(response);
    if (code == 1)
        return;
    // The trace line is left open here, and both branches below finish it, so that the code and
    // the decision to retry appear as one entry.
    auto& line = traceStream().setLevel(LOG_WARN)
                 << kindName(kind) << " symbol response error: " << resultCodeName(code);
    if (code != 2) {
        line << CTraceStream::endLine;
        return;
    }
    line << ", retrying..." << CTraceStream::endLine;
    // The address is taken from the answer rather than from m_MarketAddress, so the retry goes to
    // the address that timed out, and only for the kind that did.
    subscribeMarket(LSmartPointer<CAddress>(new CAddress(response->getAddress())), kind);
}

void CMarketManager::onCombinationSymbolQryResp(const LMessagePtr<CWyvMessage>& response)
{
    onSymbolQryResp(response, COMBINATION);
}

// The answer is sealed as it was created, with no property group added. The property values reach
// subscribers as the publications made in propertiesResp.
void CMarketManager::onEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CWyvMessage> answer(
        CEquityPropertyQryResp::createResponseTo(message_downcast<CEquityPropertyQryReq>(request), 1, 0));
    answer->seal();
    cacheBroker().sendQueryResponse(answer);
}

} // namespace wyv
