// Combination creation relayed to the market's control interface (the
// client's answer waits for the new symbol's update) and the quote relay.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/symbol/SymbolData.h"

#include "da/message/CCombinationSymbolCreateQryReq.h"
#include "da/message/CCombinationSymbolCreateQryResp.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQuoteActReq.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"

namespace wyv {

namespace {

constexpr uint16_t FIELD_ORIGINAL_TRANSACTION_ID = 55;

std::string afterLastDot(const std::string& text)
{
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

std::string beforeLastDot(const std::string& text)
{
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// Symbols of the control interface's namespace go to clients in theirs.
std::string clientAddress(const std::string& address)
{
    return afterLastDot(address) == "CL2" ? beforeLastDot(address) + ".CLI" : address;
}

} // namespace

void CMarketManager::CombinationSymbolUpd(const LMessagePtr<CWyvMessage>& message)
{
    const auto update = message_downcast<CCombinationSymbolUpd>(message);
    LSmartPointer<CAddress> at(new CAddress(update->getConfigAddress()));
    WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
        << "Got combination symbol update: " << message->dump(0) << CTraceStream::endLine;
    onSymbolUpd(message, at, m_CombinationSymbols);
    const std::string key = at->text();
    const auto held = m_PendingComboCreates.find(key);
    if (held != m_PendingComboCreates.end()) {
        WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
            << "CombinationSymbolUpd: Relayed combo symbol create with update for: " << key << CTraceStream::endLine;
        const LMessagePtr<CWyvMessage> answer = held->second;
        m_PendingComboCreates.erase(held);
        relayCombinationSymbolCreateResp(answer);
        return;
    }
    WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
        << "CombinationSymbolUpd: No combo create found to relay with update for: " << key << CTraceStream::endLine;
    m_UnmatchedComboUpdates.insert(key);
}

void CMarketManager::combinationSymbolCreateQryReq(const LMessagePtr<CWyvMessage>& message)
{
    const auto request = message_downcast<CCombinationSymbolCreateQryReq>(message);
    std::string market = afterLastDot(request->getAddress());
    if (market == "ASX")
        market = "CL2";
    LMessagePtr<CCombinationSymbolCreateQryReq> relayed(CCombinationSymbolCreateQryReq::createFromAddress(
        LSmartPointer<CAddress>(new CAddress("MKCTRL.IFC." + market)), 0));
    LSmartPointer<CSymbolLegList> legs;
    if (request->tryGetSymbolLegs(legs)) {
        LSmartPointer<CSymbolLegList> out = relayed->addSymbolLegs();
        while (LSmartPointer<CSymbolLegItem> leg = legs->nextEntry()) {
            CCombinationSymbolLeg read;
            read.readFromItem(leg);
            LSmartPointer<CSymbolLegItem> entry = out->addEntry();
            read.writeToItem(entry);
            entry->closeGroup();
        }
        out->closeGroup();
    }
    const uint32_t tx = request->getTransactionId();
    relayed->putField(FIELD_ORIGINAL_TRANSACTION_ID, &tx);
    relayed->seal();
    WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
        << "combinationSymbolCreateQryReq: Relayed combo symbol create: " << relayed->dump(0) << CTraceStream::endLine;
    cacheBroker().sendQueryRequestByValue(relayed.copyOut<CWyvMessage>(), subscriber(),
                                          handler(&CMarketManager::combinationSymbolCreateQryResp),
                                          EBrokerMode::Ordinary);
}

void CMarketManager::combinationSymbolCreateQryResp(const LMessagePtr<CWyvMessage>& message)
{
    const auto response = message_downcast<CCombinationSymbolCreateQryResp>(message);
    if (resultCodeOf(message) != 1) {
        relayCombinationSymbolCreateResp(message);
        return;
    }
    CSymbolData symbol;
    LSmartPointer<CSymbolItem> group;
    const bool missing = !response->tryGetSymbolGroup(group);
    if (!missing) {
        symbol.readFromItem(group, LSmartPointer<CAddress>());
        symbol.Address = clientAddress(symbol.Address);
    }
    const std::string key = missing ? std::string() : symbol.Address;
    if (m_UnmatchedComboUpdates.count(key)) {
        relayCombinationSymbolCreateResp(message);
        WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO) << "combinationSymbolCreateQryResp: Relayed combo symbol create "
                                                    "with update for: "
                                                 << message->dump(0) << CTraceStream::endLine;
    } else if (!missing) {
        m_PendingComboCreates.emplace(key, message);
        WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
            << "combinationSymbolCreateQryResp: Response came but no update yet for: " << key << ". Stored as pending."
            << CTraceStream::endLine;
    } else {
        WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO) << "combinationSymbolCreateQryResp: Response came with missing "
                                                    "SymbolItem: "
                                                 << message->dump(0) << CTraceStream::endLine;
    }
}

void CMarketManager::relayCombinationSymbolCreateResp(const LMessagePtr<CWyvMessage>& message)
{
    const auto upstream = message_downcast<CCombinationSymbolCreateQryResp>(message);
    uint32_t tx = 0;
    upstream->tryGetOriginalTransactionId(tx);
    std::string market = afterLastDot(upstream->getAddress());
    if (market == "CL2")
        market = "ASX";
    LMessagePtr<CCombinationSymbolCreateQryResp> answer(CCombinationSymbolCreateQryResp::createFromAddressText(
        tx, ("TMC.CREATE." + market).c_str(), resultCodeOf(message), 0));
    LSmartPointer<CSymbolItem> group;
    if (upstream->tryGetSymbolGroup(group)) {
        CSymbolData symbol;
        symbol.readFromItem(group, LSmartPointer<CAddress>());
        symbol.Address = clientAddress(symbol.Address);
        LSmartPointer<CSymbolItem> out = answer->addSymbolGroup();
        symbol.writeToItem(out, true);
        out->closeGroup();
    }
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

void CMarketManager::onQuoteActReq(const LMessagePtr<CWyvMessage>& message)
{
    const auto request = message_downcast<CQuoteActReq>(message);
    const std::string at = beforeLastDot(request->getAddress()) + ".CL2";
    LMessagePtr<CQuoteActReq> relayed(CQuoteActReq::createFromAddressText(at.c_str(), 0));
    bool side = false;
    if (request->tryGetBuyOrSell(side))
        relayed->setBuyOrSell(side);
    uint64_t volume = 0;
    if (request->tryGetLongOrderVolume(volume))
        relayed->setLongOrderVolume(volume);
    const uint32_t tx = request->getTransactionId();
    relayed->putField(FIELD_ORIGINAL_TRANSACTION_ID, &tx);
    relayed->seal();
    cacheBroker().sendActionRequestByValue(relayed.copyOut<CWyvMessage>(), subscriber(),
                                           handler(&CMarketManager::onQuoteActResp), EBrokerMode::Ordinary);
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO) << "Relayed QuoteActReq: " << relayed->dump(0) << CTraceStream::endLine;
}

void CMarketManager::onQuoteActResp(const LMessagePtr<CWyvMessage>& message)
{
    const auto& response = static_cast<const CResponseMessage&>(*message);
    uint32_t tx = 0;
    response.tryGetOriginalTransactionId(tx);
    const std::string at = beforeLastDot(message->getAddress()) + ".CLI";
    const uint8_t code = response.getResultCode();
    LMessagePtr<CWyvMessage> answer(code == 1 ? CSuccessResponse::createFromAddressText(tx, at.c_str(), code, 0)
                                              : CFailResponse::createFromAddressText(tx, at.c_str(), code, 0));
    answer->seal();
    cacheBroker().sendActionResponse(answer);
}

} // namespace wyv
