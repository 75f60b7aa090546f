// The six send methods of the order: checks, the request built from the
// order's values and the session's identity, the requestor, the send and the
// event of the order-changing methods.
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/orders/WyvOrder.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CNewOrderMultiLegQryReq.h"
#include "da/message/CNewOrderSingleQryReq.h"
#include "da/message/COrderCancelReplaceRequestQryReq.h"
#include "da/message/COrderCancelRequestQryReq.h"
#include "da/message/COrderRequestChangeQryReq.h"
#include "da/message/COrderStatusQryReq.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "sys/error/WyvException.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

#include <ctime>
#include <optional>

namespace wyv::comapi {

namespace {

constexpr uint16_t FIELD_SESSION_ID = 79;
constexpr uint16_t REQUEST_TIMEOUT = 90;
constexpr uint8_t HANDL_INST = '1';
constexpr uint8_t PARTY_SOURCE = 'D';
constexpr int32_t UNSET = -1;
constexpr int32_t BOOL_UNSET = wyvcom::eWyvBool_UNDEFINED;
constexpr int32_t SENT_TO_OMS = wyvcom::eTOrdStatus_SENT_TO_OMS;
constexpr uint16_t COMBINATION = 6;

// Thrown while a request is filled: the order cannot be built.
struct CBuildError {
    std::string text;
};

TTime now() { return TTime(static_cast<int32_t>(std::time(nullptr))); }

// Security type code of the Instrument group; `amend` maps COMBINATION to 1.
uint16_t securityTypeCode(const std::string& word, bool amend)
{
    static const char* const words[] = {"OPTION", "WARRANT", "INDEX", "CURRENCY", "COMBINATION"};
    for (uint16_t i = 0; i < 5; ++i)
        if (word == words[i])
            return i == 4 && amend ? 1 : static_cast<uint16_t>(i + 2);
    return 1;
}

template <class Req>
void putIdentity(Req& r, const COrderValues& v, const COrderIdentity& id)
{
    field::set<uint64_t>(r, FIELD_SESSION_ID, id.sessionId);
    field::set<uint16_t>(r, CRequestMessage::FIELD_TIME_OUT, REQUEST_TIMEOUT);
    r.setClOrdID(v.clOrdId.value.c_str());
    r.setWyvUserId(id.userId);
    r.setAccountCode(v.accountCode.value.c_str());
    r.setMyBrokerNumber(id.brokerId);
}

template <class Item>
void putParty(Item& item, uint8_t role, const std::string& id)
{
    item.setPartyIDSource(PARTY_SOURCE);
    item.setPartyRole(role);
    item.setPartyID(id.c_str());
}

template <class Req>
void putParties(Req& r, const COrderValues& v, const COrderIdentity& id)
{
    auto list = r.addPartyIDs();
    auto entry = [&](uint8_t role, const std::string& text) {
        auto e = list->addEntry();
        putParty(*e, role, text);
        e->closeGroup();
    };
    entry(3, v.accountCode.value);
    entry(4, std::to_string(id.brokerId));
    if (v.orderGivenBy.set())
        entry(11, v.orderGivenBy.value);
    if (v.orderTakenBy.set())
        entry(12, v.orderTakenBy.value);
    list->closeGroup();
}

template <class Req>
void putInstrument(Req& r, const COrderValues& v, uint16_t code)
{
    auto g = r.addInstrument();
    g->setSymbol(v.symbol.value.c_str());
    g->setSecurityExchange(v.securityExchange.set() ? v.securityExchange.value.c_str() : "ASX");
    g->setSecurityType(code);
    g->closeGroup();
}

template <class Req>
void putStatementOfAdvice(Req& r, const COrderValues& v)
{
    if (v.soaMethod == 0)
        return;
    auto g = r.addStatementOfAdvice();
    if (v.soaDeclaration != 0)
        g->setSOADeclaration(static_cast<uint32_t>(v.soaDeclaration));
    if (v.soaJustification.set())
        g->setSOAJustification(v.soaJustification.value.c_str());
    g->setSOAMethod(static_cast<uint8_t>(v.soaMethod));
    if (v.soaRequired != BOOL_UNSET)
        g->setSOARequired(v.soaRequired != 0);
    if (v.soaNotes.set())
        g->setSOANotes(v.soaNotes.value.c_str());
    g->closeGroup();
}

// Fields 7 to 12 of a new order, shared with the amendment.
template <class Req>
void putOrderTerms(Req& r, const COrderValues& v)
{
    if (v.brokerageScheduleCode.set())
        r.setBrokerageScheduleCode(v.brokerageScheduleCode.value.c_str());
    if (v.clOrdLinkId.set())
        r.setClOrdLinkID(v.clOrdLinkId.value.c_str());
    if (v.estimatedBrokerage != 0)
        r.setEstimatedBrokerage(static_cast<uint32_t>(v.estimatedBrokerage));
    if (v.execInst.set())
        r.setExecInst(v.execInst.value.c_str());
    if (v.expireDate != 0)
        r.setExpireDate(TTime(dateToSeconds(v.expireDate)));
    if (v.instructionTime != 0)
        r.setInstructionTime(TTime(dateToSeconds(v.instructionTime)));
}

// IssuerSponsored to OrdType (new order fields 14 to 18).
template <class Req>
void putHolding(Req& r, const COrderValues& v)
{
    if (v.srn.set()) {
        auto g = r.addIssuerSponsored();
        g->setSRN(v.srn.value.c_str());
        g->closeGroup();
    }
    if (v.locateReqd != BOOL_UNSET)
        r.setLocateReqd(static_cast<uint16_t>(v.locateReqd));
    if (v.maxFloor != UNSET)
        r.setMaxFloor(static_cast<uint32_t>(v.maxFloor));
    if (v.notes.set())
        r.setNotes(v.notes.value.c_str());
    if (v.ordType != UNSET)
        r.setOrdType(static_cast<uint8_t>(v.ordType));
}

template <class Req>
void putQuantity(Req& r, const COrderValues& v)
{
    if (v.orderPreviewed != BOOL_UNSET)
        r.setOrderPreviewed(static_cast<uint16_t>(v.orderPreviewed));
    if (v.orderQty != UNSET) {
        auto g = r.addOrderQtyData();
        g->setOrderQty(static_cast<uint32_t>(v.orderQty));
        g->closeGroup();
    }
}

template <class Req>
void putPrices(Req& r, const COrderValues& v)
{
    if (v.price != UNSET)
        r.setPrice(v.price);
    if (v.stopPrice != UNSET)
        r.setStopPrice(v.stopPrice);
}

template <class Req>
void putStrategy(Req& r, const COrderValues& v)
{
    if (v.targetStrategy != UNSET)
        r.setTargetStrategy(static_cast<uint16_t>(v.targetStrategy));
    if (v.targetStrategyParameters.set())
        r.setTargetStrategyParameters(v.targetStrategyParameters.value.c_str());
}

// Fields 1 to 31 of a new order (single or multi-leg).
template <class Req>
void putNewOrder(Req& r, const COrderValues& v, const COrderIdentity& id, uint16_t code)
{
    if (!v.symbol.given && code != COMBINATION)
        throw CBuildError{"Empty symbol specified when NOT a NewOrderMultiLeg!"};
    putIdentity(r, v, id);
    putOrderTerms(r, v);
    putInstrument(r, v, code);
    putHolding(r, v);
    putQuantity(r, v);
    putParties(r, v, id);
    putPrices(r, v);
    if (v.side != UNSET)
        r.setSide(static_cast<uint8_t>(v.side));
    putStatementOfAdvice(r, v);
    if (v.tax != 0)
        r.setTax(v.tax);
    if (v.timeInForce != UNSET)
        r.setTimeInForce(static_cast<uint8_t>(v.timeInForce));
    putStrategy(r, v);
    r.setHandlInst(HANDL_INST);
    r.setTransactTime(now());
}

LMessagePtr<CWyvMessage> buildNew(const std::string& address, const COrderValues& v, const COrderIdentity& id)
{
    LMessagePtr<CNewOrderSingleQryReq> r(CNewOrderSingleQryReq::createFromAddressText(address.c_str(), 0));
    putNewOrder(*r, v, id, securityTypeCode(v.securityType.value, false));
    return LMessagePtr<CWyvMessage>(r);
}

LMessagePtr<CWyvMessage> buildMultiLeg(const std::string& address, const COrderValues& v, const COrderIdentity& id)
{
    LMessagePtr<CNewOrderMultiLegQryReq> r(CNewOrderMultiLegQryReq::createFromAddressText(address.c_str(), 0));
    putNewOrder(*r, v, id, COMBINATION);
    auto legs = r->addSymbolLegs();
    for (int i = 0; i < 4 && v.legCount > i; ++i) {
        auto e = legs->addEntry();
        e->setLegsRatio(static_cast<uint16_t>(v.legRatio[i]));
        e->setBuyOrSell(v.legBuySell[i] != 0);
        e->setSecurityAddress(v.legSecurity[i].value.c_str());
        e->closeGroup();
    }
    legs->closeGroup();
    return LMessagePtr<CWyvMessage>(r);
}

LMessagePtr<CWyvMessage> buildCancel(const std::string& address, const COrderValues& v, const COrderIdentity& id)
{
    LMessagePtr<COrderCancelRequestQryReq> r(COrderCancelRequestQryReq::createFromAddressText(address.c_str(), 0));
    putIdentity(*r, v, id);
    r->setOrigClOrdID(v.origClOrdId.value.c_str());
    r->setSide(static_cast<uint8_t>(v.side));
    if (v.orderQty != UNSET) {
        auto g = r->addOrderQtyData();
        g->setOrderQty(static_cast<uint32_t>(v.orderQty));
        g->closeGroup();
    }
    r->setTransactTime(now());
    return LMessagePtr<CWyvMessage>(r);
}

LMessagePtr<CWyvMessage> buildAmend(const std::string& address, const COrderValues& v, const COrderIdentity& id)
{
    LMessagePtr<COrderCancelReplaceRequestQryReq> r(
        COrderCancelReplaceRequestQryReq::createFromAddressText(address.c_str(), 0));
    putIdentity(*r, v, id);
    r->setOrigClOrdID(v.origClOrdId.value.c_str());
    r->setSide(static_cast<uint8_t>(v.side));
    r->setTransactTime(now());
    putOrderTerms(*r, v);
    if (v.symbol.set())
        putInstrument(*r, v, securityTypeCode(v.securityType.value, true));
    putHolding(*r, v);
    putQuantity(*r, v);
    if (v.orderGivenBy.set() || v.orderTakenBy.set())
        putParties(*r, v, id);
    putPrices(*r, v);
    if (v.side != UNSET)
        r->setSide(static_cast<uint8_t>(v.side));
    putStatementOfAdvice(*r, v);
    if (v.tax != 0)
        r->setTax(v.tax);
    if (v.timeInForce != UNSET)
        r->setTimeInForce(static_cast<uint8_t>(v.timeInForce));
    if (v.balanceQty != UNSET)
        r->setBalanceQty(static_cast<uint32_t>(v.balanceQty));
    putStrategy(*r, v);
    return LMessagePtr<CWyvMessage>(r);
}

LMessagePtr<CWyvMessage> buildAmendBackOffice(const std::string& address, const COrderValues& v,
                                              const COrderIdentity& id)
{
    LMessagePtr<COrderRequestChangeQryReq> r(COrderRequestChangeQryReq::createFromAddressText(address.c_str(), 0));
    field::set<uint64_t>(*r, FIELD_SESSION_ID, id.sessionId);
    field::set<uint16_t>(*r, CRequestMessage::FIELD_TIME_OUT, REQUEST_TIMEOUT);
    r->setWyvUserId(id.userId);
    r->setBrokerNumber(id.brokerId);
    r->setOrigClOrdID(v.origClOrdId.value.c_str());
    if (v.notes.set())
        r->setNotes(v.notes.value.c_str());
    if (v.orderGivenBy.set()) {
        auto g = r->addOrderGivenBy();
        putParty(*g, 11, v.orderGivenBy.value);
        g->closeGroup();
    }
    if (v.orderTakenBy.set()) {
        auto g = r->addRecievedBy();
        putParty(*g, 12, v.orderTakenBy.value);
        g->closeGroup();
    }
    if (v.srn.set())
        r->setSRN(v.srn.value.c_str());
    if (v.soaMethod != 0) {
        if (v.soaDeclaration != 0)
            r->setSOADeclaration(static_cast<uint32_t>(v.soaDeclaration));
        if (v.soaJustification.set())
            r->setSOAJustification(v.soaJustification.value.c_str());
        r->setSOAMethod(static_cast<uint8_t>(v.soaMethod));
        if (v.soaRequired != BOOL_UNSET)
            r->setSOARequired(v.soaRequired != 0);
        if (v.soaNotes.set())
            r->setSOANotes(v.soaNotes.value.c_str());
    }
    return LMessagePtr<CWyvMessage>(r);
}

struct CSendKind {
    const char* calledLog; // null: none
    const char* alreadySent;
    bool needsOrigClOrdId;
    MessageHandler handler;
    const char* sentLog;
    const char* eventLog;
    LMessagePtr<CWyvMessage> (*build)(const std::string&, const COrderValues&, const COrderIdentity&);
};

MessageHandler handlerOf(void (COrderRequestor::*fn)(const LMessagePtr<CWyvMessage>&))
{
    return static_cast<MessageHandler>(fn);
}

const CSendKind& sendKind(int kind)
{
    static const CSendKind kinds[] = {
        {"New Order called", "Order has been already sent", false, handlerOf(&COrderRequestor::newOrderSingleResp),
         "New Order Single sent:\n", "Fire_OrderStatusChanged(New) for order:", buildNew},
        {"New Order Multileg called", "Order has been already sent", false,
         handlerOf(&COrderRequestor::newOrderMultiLegResp), "New Order MultiLeg sent:\r\n",
         "Fire_OrderStatusChanged(NewMultiLeg) for order:", buildMultiLeg},
        {"Order Cancel called", "Order cancel has been already sent", true,
         handlerOf(&COrderRequestor::orderCancelResp), "Order Cancel Request sent:\r\n",
         "Fire_OrderStatusChanged(Cancel) for order:", buildCancel},
        {nullptr, "Order cancel has been already sent", true, handlerOf(&COrderRequestor::amendOrderResp),
         "Order Amend Request sent:\r\n", "Fire_OrderStatusChanged(Amend) for order:", buildAmend},
        {"Order Amend BackOffice called", "Order cancel has been already sent", true,
         handlerOf(&COrderRequestor::amendBackOfficeResp), "Order Amend Request sent:\r\n",
         "Fire_OrderStatusChanged(AmendBackOffice) for order:", buildAmendBackOffice},
    };
    return kinds[kind];
}

com::HRESULT refuse(const std::string& text, com::HRESULT hr) { return reportError(text, wyvcom::IID_IWyvOrder, hr); }

} // namespace

void CWyvOrder::dispatch(const LMessagePtr<CWyvMessage>& request, MessageHandler handler)
{
    // The host's thread and, after a TIMEOUT, the broker's may both get here.
    LSmartPointer<COrderRequestor> requestor(new COrderRequestor(this));
    LSmartPointer<COrderRequestor> old;
    {
        wyv::LockGuard hold(m_lock);
        old = m_requestor;
        m_requestor = requestor;
    }
    if (old)
        old->detach();
    setOrdStatus(SENT_TO_OMS);
    // The order requests are query requests in the catalogue, which the
    // broker's action path refuses: they go as queries.
    CMessageBroker::instance()->sendQueryRequest(request, LSmartPointer<IFilter>(),
                                                 LSmartPointer<IServiceRequestor>(requestor.raw()), handler,
                                                 EBrokerMode::Ordinary);
}

com::HRESULT CWyvOrder::send(ESend which)
{
    const CSendKind& kind = sendKind(which);
    if (kind.calledLog) {
        WYV_TRACE(0, LOG_DEBUG) << kind.calledLog << CTraceStream::endLine;
    }
    // The identity is read before the order's lock: the session's lock comes first.
    const COrderIdentity id = m_session ? m_session->orderIdentity() : COrderIdentity{};
    LMessagePtr<CWyvMessage> request;
    CEventValues before;
    std::string account;
    {
        wyv::LockGuard hold(m_lock);
        if (m_requestSent)
            return refuse(kind.alreadySent, com::E_FAIL);
        if (kind.needsOrigClOrdId && !m_v.origClOrdId.set())
            return refuse("Original Client order ID hasn't been set", com::E_INVALIDARG);
        if (!m_v.accountCode.set())
            return refuse("Account Code hasn't been set", com::E_INVALIDARG);
        // A counted leg without a security cannot be written as an address.
        if (which == SEND_MULTI_LEG)
            for (int i = 0; i < 4 && m_v.legCount > i; ++i)
                if (!m_v.legSecurity[i].given)
                    return refuse("Leg" + std::to_string(i + 1) + "Security hasn't been set", com::E_INVALIDARG);
        m_requestSent = true;
        account = m_v.accountCode.value;
        try {
            request = kind.build(orderAddressOf(account, id.brokerId), m_v, id);
        } catch (const CBuildError& e) {
            WYV_TRACE(0, LOG_ERROR) << "Assert " << e.text << " failed on line: " << __LINE__ << " file: " << __FILE__
                                    << CTraceStream::endLine;
            return refuse(e.text, com::E_FAIL);
        } catch (const CWyvException& e) {
            WYV_TRACE(0, LOG_ERROR) << "Order request cannot be built: " << e.text() << CTraceStream::endLine;
            return refuse(e.text(), com::E_FAIL);
        }
        before = eventValuesLocked();
    }
    m_session->subscribeOrderExecReports(account);
    // Queued for the host before the request goes: a fast answer's event,
    // queued from the bus's thread, must come after it.
    fire(before, kind.eventLog, before.clOrdId, before.errorText);
    // Dumped before it goes: from then on the broker's thread writes it.
    WYV_TRACE(0, LOG_INFO) << kind.sentLog << request->dump(0) << CTraceStream::endLine;
    dispatch(request, kind.handler);
    return com::S_OK;
}

com::HRESULT CWyvOrder::New() { return send(SEND_NEW); }
com::HRESULT CWyvOrder::NewMultiLeg() { return send(SEND_MULTI_LEG); }
com::HRESULT CWyvOrder::Cancel() { return send(SEND_CANCEL); }
com::HRESULT CWyvOrder::Amend() { return send(SEND_AMEND); }
com::HRESULT CWyvOrder::AmendBackOffice() { return send(SEND_AMEND_BACK_OFFICE); }

com::HRESULT CWyvOrder::RequestDetails()
{
    WYV_TRACE(0, LOG_DEBUG) << "Order Request details called" << CTraceStream::endLine;
    const COrderIdentity id = m_session ? m_session->orderIdentity() : COrderIdentity{};
    LMessagePtr<CWyvMessage> request;
    {
        wyv::LockGuard hold(m_lock);
        // A never-given account names no address.
        if (!m_v.accountCode.given)
            return refuse("Account Code hasn't been set", com::E_INVALIDARG);
        LMessagePtr<COrderStatusQryReq> r(
            COrderStatusQryReq::createFromAddressText(orderAddressOf(m_v.accountCode.value, id.brokerId).c_str(), 0));
        field::set<uint64_t>(*r, FIELD_SESSION_ID, id.sessionId);
        r->setBrokerNumber(id.brokerId);
        field::set<uint16_t>(*r, CRequestMessage::FIELD_TIME_OUT, REQUEST_TIMEOUT);
        r->setClOrdID(m_v.clOrdId.value.c_str());
        request = LMessagePtr<CWyvMessage>(r);
    }
    dispatch(request, handlerOf(&COrderRequestor::orderStatusQryResp));
    return com::S_OK;
}

} // namespace wyv::comapi
