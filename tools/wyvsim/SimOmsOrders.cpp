#include "tools/wyvsim/SimOmsOrders.h"

#include "tools/wyvsim/SimState.h"

#include "sys/connection/ConnectionHandler.h"

#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CInstrumentItem.h"
#include "da/message/CNewOrderMultiLegQryReq.h"
#include "da/message/CNewOrderSingleQryReq.h"
#include "da/message/COrderCancelReplaceRequestQryReq.h"
#include "da/message/COrderCancelRequestQryReq.h"
#include "da/message/COrderRequestChangeQryReq.h"
#include "da/message/COrderStatusQryReq.h"
#include "da/message/COrderStatusQryResp.h"
#include "da/message/COrderQtyDataItem.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/CPartyIDsItem.h"
#include "da/message/CPartyIDsList.h"
#include "sys/message/MessageTypeRegistry.h"

#include <sstream>

namespace wyv::sim {

namespace {

constexpr uint8_t SUCCESS = 1;
constexpr uint16_t FIELD_TEXT = 4154;
constexpr uint16_t FIELD_ERROR_SEVERITY = 8192;
constexpr uint16_t FIELD_CL_ORD_ID = 4107;
constexpr uint16_t FIELD_ORIG_CL_ORD_ID = 4137;
constexpr uint16_t FIELD_STR_ORDER_ID = 4133;
constexpr uint16_t FIELD_ACCOUNT_CODE = 5123;
constexpr uint16_t FIELD_INSTRUMENT = 8197;
constexpr uint16_t FIELD_SIDE = 4150;
constexpr uint16_t FIELD_ORD_TYPE = 4136;
constexpr uint16_t FIELD_TIME_IN_FORCE = 4155;
constexpr uint16_t FIELD_ORDER_QTY_DATA = 8193;
constexpr uint16_t FIELD_PRICE = 4140;

// The request status each accepted request reports: its ExecType, the
// order's status after it and the ExecType of the order's own row.
struct CReportKind {
    uint16_t request;
    char execType;
    char status;
    char orderExecType;
};
constexpr CReportKind REPORTS[] = {
    {CNewOrderSingleQryReq::TYPE_ID, 'K', '0', '0'},     {CNewOrderMultiLegQryReq::TYPE_ID, 'K', '0', '0'},
    {COrderCancelRequestQryReq::TYPE_ID, 'M', '4', '4'}, {COrderCancelReplaceRequestQryReq::TYPE_ID, 'L', '5', '5'},
    {COrderRequestChangeQryReq::TYPE_ID, 'L', '0', 'D'},
};

const CReportKind* reportKind(uint16_t type)
{
    for (const CReportKind& k : REPORTS)
        if (k.request == type)
            return &k;
    return nullptr;
}

std::string textField(const CWyvMessage& m, uint16_t id)
{
    const char* text = nullptr;
    return field::tryGet(m, id, text) ? std::string(text) : std::string();
}

bool parseCode(const std::string& word, uint8_t& code)
{
    static const std::pair<const char*, uint8_t> names[] = {{"TIMEOUT", 2}, {"NOTFOUND", 7}, {"DENIED", 8}};
    for (const auto& [name, value] : names)
        if (word == name) {
            code = value;
            return true;
        }
    try {
        size_t used = 0;
        const unsigned long n = std::stoul(word, &used);
        code = static_cast<uint8_t>(n);
        return used == word.size() && n < 256;
    } catch (const std::exception&) {
        return false;
    }
}

Message responseTo(const CWyvMessage& request, uint8_t code)
{
    const CMessageTypeRegistry* registry = CMessageTypeRegistry::instance();
    const uint16_t type = registry->getResponseType(request.getTypeId()).getId();
    return Message(registry->getResponseFactory(type)(request.getTransactionId(), request.getAddress(), code, 0));
}

} // namespace

// The order fields a request carries; an amendment brings only its quantity and price.
void CSimOmsOrders::take(COrder& order, const CWyvMessage& request, bool isNew)
{
    uint8_t byte = 0;
    int32_t price = 0;
    if (isNew) {
        order.account = textField(request, FIELD_ACCOUNT_CODE);
        LSmartPointer<CInstrumentItem> instrument;
        if (field::tryGetRecord(request, FIELD_INSTRUMENT, instrument)) {
            const char* text = nullptr;
            if (instrument->tryGetSymbol(text))
                order.symbol = text;
            if (instrument->tryGetSecurityExchange(text))
                order.exchange = text;
        }
        if (field::tryGet(request, FIELD_SIDE, byte))
            order.side = byte;
        if (field::tryGet(request, FIELD_ORD_TYPE, byte))
            order.ordType = byte;
        if (field::tryGet(request, FIELD_TIME_IN_FORCE, byte))
            order.timeInForce = byte;
    }
    LSmartPointer<COrderQtyDataItem> qty;
    uint32_t quantity = 0;
    if (field::tryGetRecord(request, FIELD_ORDER_QTY_DATA, qty) && qty->tryGetOrderQty(quantity))
        order.quantity = quantity;
    if (field::tryGet(request, FIELD_PRICE, price)) {
        order.hasPrice = true;
        order.price = price;
    }
}

namespace {

Message report(const std::string& address, uint32_t number, const std::string& clOrdId, const std::string& origClOrdId,
               const std::string& strOrderId, char execType, char status, const CSimOmsOrders::COrder& order)
{
    LMessagePtr<COrderViewUpd> u(COrderViewUpd::createFromAddressText(address.c_str(), number));
    auto e = u->addExecutionReportGroup();
    e->setClOrdID(clOrdId.c_str());
    if (!origClOrdId.empty())
        e->setOrigClOrdID(origClOrdId.c_str());
    e->setStrOrderID(strOrderId.c_str());
    e->setExecType(static_cast<uint8_t>(execType));
    e->setOrdStatus(static_cast<uint8_t>(status));
    if (!order.account.empty()) {
        auto parties = e->addPartyIDs();
        auto p = parties->addEntry();
        p->setPartyID(order.account.c_str());
        p->setPartyRole(3);
        p->closeGroup();
        parties->closeGroup();
    }
    if (!order.symbol.empty()) {
        auto instrument = e->addInstrument();
        instrument->setSymbol(order.symbol.c_str());
        if (!order.exchange.empty())
            instrument->setSecurityExchange(order.exchange.c_str());
        instrument->closeGroup();
    }
    if (order.quantity != 0) {
        auto qty = e->addOrderQtyData();
        qty->setOrderQty(order.quantity);
        qty->closeGroup();
        e->setLeavesQty(status == '4' ? 0 : order.quantity);
        e->setCumQty(0);
    }
    if (order.hasPrice)
        e->setPrice(order.price);
    if (order.side != 0)
        e->setSide(order.side);
    if (order.ordType != 0)
        e->setOrdType(order.ordType);
    if (order.timeInForce != 0)
        e->setTimeInForce(order.timeInForce);
    e->closeGroup();
    u->seal();
    return Message(u);
}

} // namespace

uint32_t CSimOmsOrders::nextReportNumber(const std::string& address)
{
    uint32_t& last = m_reportNumbers.try_emplace(address, FIRST_REPORT_NUMBER - 1).first->second;
    return ++last;
}

bool CSimOmsOrders::handle(CSimLink& link, const LMessagePtr<CWyvMessage>& request)
{
    const uint16_t type = request->getTypeId();
    const CReportKind* kind = reportKind(type);
    if (!kind && type != COrderStatusQryReq::TYPE_ID)
        return false;
    const std::string clOrdId = textField(*request, FIELD_CL_ORD_ID);
    const std::string address = request->getAddress();
    Message answer, update, orderRow;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_frames.is_open()) {
            m_frames.write(reinterpret_cast<const char*>(request->bytes()), request->getLength());
            m_frames.flush();
        }
        if (!m_failures.empty()) {
            const CFailure f = m_failures.front();
            m_failures.pop_front();
            answer = responseTo(*request, f.code);
            if (!f.text.empty())
                field::set<const char*>(*answer, FIELD_TEXT, f.text.c_str());
            if (f.withSeverity)
                field::set<uint32_t>(*answer, FIELD_ERROR_SEVERITY, f.severity);
        } else if (kind) {
            // A cancellation or amendment reports on the order it names; the
            // back-office amendment names no ClOrdID of its own.
            const std::string orig = textField(*request, FIELD_ORIG_CL_ORD_ID);
            const std::string reported = clOrdId.empty() ? orig : clOrdId;
            std::shared_ptr<COrder>& slot = m_orders[reported];
            bool known = slot != nullptr;
            if (!slot) {
                const auto it = orig == reported ? m_orders.end() : m_orders.find(orig);
                known = it != m_orders.end();
                slot = known ? it->second : std::make_shared<COrder>();
            }
            COrder& order = *slot;
            if (order.strOrderId.empty())
                order.strOrderId = "W" + std::to_string(m_nextOrderId++);
            order.status = static_cast<uint8_t>(kind->status);
            // Cancelling a known order leaves its quantity and price as they were.
            if (!known || type != COrderCancelRequestQryReq::TYPE_ID)
                take(order, *request, type == CNewOrderSingleQryReq::TYPE_ID);
            answer = responseTo(*request, SUCCESS);
            field::set<const char*>(*answer, FIELD_STR_ORDER_ID, order.strOrderId.c_str());
            update = report(address, nextReportNumber(address), reported, "", order.strOrderId, kind->execType,
                            kind->status, order);
            if (m_orderRows)
                orderRow = report(address, nextReportNumber(address), reported, reported == orig ? "" : orig,
                                  order.strOrderId, kind->orderExecType, kind->status, order);
        } else {
            LMessagePtr<COrderStatusQryResp> r(
                COrderStatusQryResp::createFromAddressText(request->getTransactionId(), address.c_str(), SUCCESS, 0));
            auto list = r->addExecutionReports();
            if (const auto it = m_orders.find(clOrdId); it != m_orders.end()) {
                auto e = list->addEntry();
                e->setClOrdID(clOrdId.c_str());
                e->setStrOrderID(it->second->strOrderId.c_str());
                e->setExecType('J');
                e->setOrdStatus(it->second->status);
                e->closeGroup();
            }
            list->closeGroup();
            answer = Message(r);
        }
    }
    answer->seal();
    link.send(answer);
    if (update)
        link.send(update);
    if (orderRow)
        link.send(orderRow);
    return true;
}

bool CSimOmsOrders::control(const std::string& command, const std::string& arguments, std::string& reply)
{
    if (command != "oms")
        return false;
    std::istringstream in(arguments);
    std::string verb, word;
    in >> verb;
    std::lock_guard<std::mutex> guard(m_lock);
    if (verb == "fail" && in >> word) {
        CFailure f{0, false, 0, {}};
        if (!parseCode(word, f.code)) {
            reply = "error: oms fail takes a result code";
            return true;
        }
        if (in >> f.severity)
            f.withSeverity = true;
        std::getline(in >> std::ws, f.text);
        m_failures.push_back(f);
        reply = "ok oms fail " + std::to_string(m_failures.size());
    } else if (verb == "frames" && in >> word) {
        m_frames.close();
        m_frames.open(word, std::ios::binary | std::ios::app);
        reply = m_frames.is_open() ? "ok oms frames" : "error: cannot open " + word;
    } else if (verb == "orderrows" && in >> word && (word == "on" || word == "off")) {
        m_orderRows = word == "on";
        reply = "ok oms orderrows " + word;
    } else if (verb == "clear") {
        m_failures.clear();
        m_orders.clear();
        reply = "ok oms clear";
    } else {
        reply = "error: oms fail CODE [SEVERITY [TEXT]] | oms frames FILE | oms orderrows on|off | oms clear";
    }
    return true;
}

} // namespace wyv::sim
