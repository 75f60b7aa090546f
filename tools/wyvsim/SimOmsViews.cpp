#include "tools/wyvsim/SimOmsViews.h"

#include "da/message/CAppConfigQryReq.h"
#include "da/message/CAppConfigQryResp.h"
#include "da/message/CBrokerScheduleItem.h"
#include "da/message/CBrokerScheduleList.h"
#include "da/message/CBrokerageScheduleQryResp.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CInstrumentItem.h"
#include "da/message/COrderQtyDataItem.h"
#include "da/message/COrderViewQryResp.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/CPartyIDsItem.h"
#include "da/message/CPartyIDsList.h"

#include <sstream>

namespace wyv::sim {

namespace {

std::string itemOf(const std::string& address) { return address.substr(0, address.find('.')); }

void party(CPartyIDsList& list, uint8_t role, const char* id)
{
    auto p = list.addEntry();
    p->setPartyID(id);
    p->setPartyRole(role);
    p->closeGroup();
}

// Every field of the report's event arguments, each with its own value.
void fullReport(CExecutionReportItem& e)
{
    e.setAvgPx(1205);
    e.setBrokerage(1995);
    e.setBrokerageScheduleCode("STD");
    e.setClOrdID("FULL1");
    e.setClOrdLinkID("LINK7");
    e.setCumBrokerage(2995);
    e.setCumQty(300);
    e.setEstimatedBrokerage(3995);
    e.setExecID("E77");
    e.setExecInst("G");
    e.setExecRestatementReason(static_cast<uint8_t>('3'));
    e.setExecType(static_cast<uint8_t>('F'));
    e.setExpireDate(TTime(1700086400));
    e.setInstructionTime(TTime(1700000100));
    auto instrument = e.addInstrument();
    instrument->setSymbol("BHP");
    instrument->closeGroup();
    e.setLastPx(1210);
    e.setLastQty(100);
    e.setLeavesQty(700);
    e.setMaxFloor(50);
    e.setNotes("note text");
    e.setOrdStatus(static_cast<uint8_t>('1'));
    e.setOrdType(static_cast<uint8_t>('2'));
    e.setOrderCapacity(static_cast<uint8_t>('A'));
    auto qty = e.addOrderQtyData();
    qty->setOrderQty(1000);
    qty->closeGroup();
    e.setOrigClOrdID("FULL0");
    auto parties = e.addPartyIDs();
    party(*parties, 3, "ACC9");
    party(*parties, 11, "GIVER");
    party(*parties, 12, "TAKER");
    party(*parties, 99, "OTHER");
    parties->closeGroup();
    e.setPrice(1200);
    e.setSecondaryOrderID(0x0000000500000007ull);
    e.setSettlDate(TTime(1700259200));
    e.setSide(static_cast<uint8_t>('1'));
    e.setStopPrice(1100);
    e.setStrOrderID("M42");
    e.setTargetStrategy(3);
    e.setTargetStrategyParameters("P=1");
    e.setTax(45);
    e.setText("filled in part");
    e.setTimeInForce(static_cast<uint8_t>('0'));
    e.setTradeDate(TTime(1700006400));
    e.setTransactTime(TTime(1700000000));
    e.setWorkingIndicator(true);
}

void band(CBrokerScheduleList& list, const char* code, const char* description, int64_t orderValue, float rate,
          int32_t minimum, int32_t fee, uint16_t order)
{
    auto e = list.addEntry();
    e->setBrokerageScheduleCode(code);
    e->setSecurityType(1);
    e->setOrderValue(orderValue);
    e->setCommissionRate(rate);
    e->setMinimumCommission(minimum);
    e->setAdminFee(fee);
    e->setShortSortOrder(order);
    e->setDescription(description);
    e->closeGroup();
}

} // namespace

uint8_t CSimOmsViews::failureFor(const CWyvMessage& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_failures.find(request.getTypeId());
    if (it == m_failures.end() || it->second.empty())
        return 0;
    const uint8_t code = it->second.front();
    it->second.erase(it->second.begin());
    return code;
}

Message CSimOmsViews::answer(const Message& request)
{
    if (request->getTypeId() != CAppConfigQryReq::TYPE_ID)
        return Message();
    LMessagePtr<CAppConfigQryResp> reply(CAppConfigQryResp::createResponseTo(request, 1));
    reply->setAppConfig("<config/>");
    return sealed(reply);
}

bool CSimOmsViews::control(const std::string& command, const std::string& arguments, std::string& reply)
{
    if (command != "fail")
        return false;
    std::istringstream in(arguments);
    std::string first;
    in >> first;
    std::lock_guard<std::mutex> guard(m_lock);
    if (first == "clear") {
        m_failures.clear();
        reply = "ok fail clear";
        return true;
    }
    unsigned type = 0, code = 0, count = 1;
    try {
        type = std::stoul(first);
    } catch (const std::exception&) {
        reply = "error: fail TYPE-ID RESULT [COUNT] | fail clear";
        return true;
    }
    if (!(in >> code) || code == 0 || code > 255 || type > 0xFFFF) {
        reply = "error: fail TYPE-ID RESULT [COUNT] | fail clear";
        return true;
    }
    in >> count;
    for (unsigned i = 0; i < count; ++i)
        m_failures[static_cast<uint16_t>(type)].push_back(static_cast<uint8_t>(code));
    reply = "ok fail " + std::to_string(type) + " " + std::to_string(code) + " " + std::to_string(count);
    return true;
}

// Account "MANY": 300 reports (M1 to M300, each with its own order id and a
// long text) in three parts, more than one answer of the gateway's cache holds.
std::vector<Message> manyReports(const CWyvMessage& request)
{
    std::vector<Message> out;
    const std::string text(100, 'x');
    for (int p = 0; p < 3; ++p) {
        LMessagePtr<COrderViewQryResp> r(COrderViewQryResp::createFromAddressText(
            request.getTransactionId(), request.getAddress(), 1, static_cast<uint32_t>(p + 1)));
        auto list = r->addExecutionReports();
        for (int i = 1; i <= 100; ++i) {
            const std::string n = std::to_string(p * 100 + i);
            auto e = list->addEntry();
            e->setClOrdID(("M" + n).c_str());
            e->setStrOrderID(("SM" + n).c_str());
            e->setText(text.c_str());
            e->closeGroup();
        }
        list->closeGroup();
        r->setPartialResponse(static_cast<uint8_t>(p == 0 ? 0 : p == 1 ? 1 : 2), false);
        out.push_back(sealed(r));
    }
    return out;
}

std::optional<std::vector<Message>> specialViewSnapshot(const CWyvMessage& request)
{
    if (itemOf(request.getAddress()) == "MANY")
        return manyReports(request);
    if (itemOf(request.getAddress()) != "FULL")
        return std::nullopt;
    LMessagePtr<COrderViewQryResp> r(
        COrderViewQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 1));
    auto list = r->addExecutionReports();
    auto full = list->addEntry();
    fullReport(*full);
    full->closeGroup();
    // The least a report can be: its client order id only.
    auto empty = list->addEntry();
    empty->setClOrdID("EMPTY1");
    empty->closeGroup();
    // A few fields of each kind, as a live update carries them.
    auto small = list->addEntry();
    small->setClOrdID("SMALL1");
    small->setSecondaryOrderID(0x0000000100000002ull);
    small->setSide(static_cast<uint8_t>('2'));
    small->setTransactTime(TTime(1700000000));
    small->setPrice(900);
    small->setExecType(static_cast<uint8_t>('F'));
    small->setOrdStatus(static_cast<uint8_t>('2'));
    small->setLeavesQty(5);
    small->setText("t");
    small->setWorkingIndicator(false);
    auto instrument = small->addInstrument();
    instrument->setSymbol("ANZ");
    instrument->closeGroup();
    small->closeGroup();
    list->closeGroup();
    return std::vector<Message>{sealed(r)};
}

std::optional<Message> streamViewEvent(const std::string& address, uint32_t n)
{
    if (itemOf(address).rfind("STREAM", 0) != 0)
        return std::nullopt;
    LMessagePtr<COrderViewUpd> u(COrderViewUpd::createFromAddressText(address.c_str(), n));
    auto e = u->addExecutionReportGroup();
    e->setClOrdID(("S" + std::to_string(n)).c_str());
    e->setSecondaryOrderID(n);
    e->setExecType(static_cast<uint8_t>('F'));
    e->setOrdStatus(static_cast<uint8_t>('1'));
    e->setPrice(1000 + static_cast<int32_t>(n % 100));
    e->closeGroup();
    return sealed(u);
}

std::optional<std::vector<Message>> specialSchedules(const CWyvMessage& request)
{
    if (itemOf(request.getAddress()) != "3")
        return std::nullopt;
    LMessagePtr<CBrokerageScheduleQryResp> r(
        CBrokerageScheduleQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 1));
    auto list = r->addBrokerSchedules();
    band(*list, "C", "Calculated", 100000, 0.5f, 20, 0, 1);
    band(*list, "D", "Dealer", 50000, 1.0f, 10, 5, 2);
    band(*list, "E", "", 90000, 0.25f, 15, 0, 3);
    list->closeGroup();
    return std::vector<Message>{sealed(r)};
}

} // namespace wyv::sim
