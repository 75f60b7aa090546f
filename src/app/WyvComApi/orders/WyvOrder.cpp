// The order object: its properties, its identity and its release, and the
// requestor that carries its answers.
#include "app/WyvComApi/orders/WyvOrder.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "platform/winmsg/WinMsg.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"

#include <cmath>
#include <sstream>

namespace wyv::comapi {

int32_t dateToSeconds(double date)
{
    if (date == 0)
        return 0;
    // A negative DATE counts its days back but its time of day forward.
    const double day = std::trunc(date);
    const double fraction = std::fabs(date - day);
    const double seconds = (day - 25569.0) * 86400.0 + std::round(fraction * 86400.0);
    return static_cast<int32_t>(static_cast<int64_t>(seconds));
}

// ---- values ------------------------------------------------------------------------

template <class T, class Field>
com::HRESULT CWyvOrder::getValue(Field field, T* out) const
{
    if (!out)
        return com::E_POINTER;
    // The field is either a pointer to a member or the accessor made by leg; std::invoke applies
    // both to m_v. The cast turns the stored type into the property's type.
    wyv::LockGuard hold(m_lock);
    *out = static_cast<T>(std::invoke(field, m_v));
    return com::S_OK;
}

template <class Field, class T>
com::HRESULT CWyvOrder::putValue(Field field, T in)
{
    wyv::LockGuard hold(m_lock);
    auto& value = std::invoke(field, m_v);
    // The reference is stripped from the type so that the cast yields a value of the stored type,
    // which may differ from the property's.
    value = static_cast<std::remove_reference_t<decltype(value)>>(in);
    return com::S_OK;
}

template <class Field>
com::HRESULT CWyvOrder::getText(Field field, com::BSTR* out) const
{
    // The lock covers the copy as well, since putText may replace the string from another thread.
    // A null out is answered by copyOut.
    wyv::LockGuard hold(m_lock);
    return copyOut(std::invoke(field, m_v).value, out);
}

template <class Field>
com::HRESULT CWyvOrder::putText(Field field, com::BSTR in)
{
    std::u16string_view wide = com::bstrView(in);
    wide = wide.substr(0, wide.find(u'\0')); // kept up to its first NUL
    // Converted before the lock is taken, which keeps the locked part down to the assignment.
    std::string text = com::wideToAnsi(wide);
    wyv::LockGuard hold(m_lock);
    COrderText& value = std::invoke(field, m_v);
    value.value = std::move(text);
    // Separates a text that was set to empty from one that was not given: an empty BSTR leaves
    // value empty with given true, a null one sets given to false.
    value.given = in != nullptr;
    return com::S_OK;
}

namespace {
// Leg n (1 to 4) of one of the values' leg arrays.
template <class Array>
auto leg(Array COrderValues::*array, int n)
{
    // Leg 1 is element 0. The generic parameter accepts const and non-const values, and returning
    // a reference lets putValue and putText write through the same accessor that the getters use.
    return [ array, n ](auto& values) -> auto& { return (values.*array)[n - 1]; };
}
} // namespace

// Defines the getter and setter of a text property; both go through the shared templates, so
// locking and conversion stay in one place.
#define WYV_TEXT_RW(Name, member)                                                                        \
    com::HRESULT CWyvOrder::get_##Name(com::BSTR* pVal) { return getText(&COrderValues::member, pVal); } \
    com::HRESULT CWyvOrder::put_##Name(com::BSTR pVal) { return putText(&COrderValues::member, pVal); }
#define WYV_VALUE_RW(Name, Type, member)                                                            \
    com::HRESULT CWyvOrder::get_##Name(Type* pVal) /* NOLINT(bugprone-macro-parentheses): a type */ \
    {                                                                                               \
        return getValue(&COrderValues::member, pVal);                                               \
    }                                                                                               \
    com::HRESULT CWyvOrder::put_##Name(Type pVal) { return putValue(&COrderValues::member, pVal); }
// N becomes part of the method names and is also the leg number: WYV_LEG(2) defines get_Leg2Ratio,
// which reads legRatio[1].
#define WYV_LEG(N)                                                      \
    com::HRESULT CWyvOrder::get_Leg##N##Ratio(com::LONG* pVal)          \
    {                                                                   \
        return getValue(leg(&COrderValues::legRatio, N), pVal);         \
    }                                                                   \
    com::HRESULT CWyvOrder::put_Leg##N##Ratio(com::LONG pVal)           \
    {                                                                   \
        return putValue(leg(&COrderValues::legRatio, N), pVal);         \
    }                                                                   \
    com::HRESULT CWyvOrder::get_Leg##N##BuySell(wyvcom::eWyvBool* pVal) \
    {                                                                   \
        return getValue(leg(&COrderValues::legBuySell, N), pVal);       \
    }                                                                   \
    com::HRESULT CWyvOrder::put_Leg##N##BuySell(wyvcom::eWyvBool pVal)  \
    {                                                                   \
        return putValue(leg(&COrderValues::legBuySell, N), pVal);       \
    }                                                                   \
    com::HRESULT CWyvOrder::get_Leg##N##Security(com::BSTR* pVal)       \
    {                                                                   \
        return getText(leg(&COrderValues::legSecurity, N), pVal);       \
    }                                                                   \
    com::HRESULT CWyvOrder::put_Leg##N##Security(com::BSTR pVal)        \
    {                                                                   \
        return putText(leg(&COrderValues::legSecurity, N), pVal);       \
    }

// A property named here gets both accessors, so one that the host may not write belongs with the
// separate getters below.
WYV_TEXT_RW(AccountCode, accountCode)
WYV_TEXT_RW(BrokerageScheduleCode, brokerageScheduleCode)
WYV_TEXT_RW(ClOrdLinkID, clOrdLinkId)
WYV_VALUE_RW(EstimatedBrokerage, com::LONG, estimatedBrokerage)
WYV_TEXT_RW(ExecInst, execInst)
WYV_VALUE_RW(ExpireDate, com::DATE, expireDate)
WYV_VALUE_RW(InstructionTime, com::DATE, instructionTime)
WYV_TEXT_RW(SecurityExchange, securityExchange)
WYV_TEXT_RW(SecurityType, securityType)
WYV_TEXT_RW(Symbol, symbol)
WYV_TEXT_RW(SRN, srn)
WYV_VALUE_RW(LocateReqd, wyvcom::eWyvBool, locateReqd)
WYV_VALUE_RW(MaxFloor, com::LONG, maxFloor)
WYV_TEXT_RW(Notes, notes)
WYV_VALUE_RW(OrdType, wyvcom::eTOrdType, ordType)
WYV_VALUE_RW(OrderPreviewed, wyvcom::eWyvBool, orderPreviewed)
WYV_VALUE_RW(OrderQty, com::LONG, orderQty)
WYV_TEXT_RW(OrigClOrdID, origClOrdId)
WYV_TEXT_RW(OrderGivenBy, orderGivenBy)
WYV_TEXT_RW(OrderTakenBy, orderTakenBy)
WYV_VALUE_RW(Price, com::LONG, price)
WYV_VALUE_RW(Side, wyvcom::eTSide, side)
WYV_TEXT_RW(SOANotes, soaNotes)
WYV_VALUE_RW(SOARequired, wyvcom::eWyvBool, soaRequired)
WYV_VALUE_RW(SOAMethod, wyvcom::eCommsMethod, soaMethod)
WYV_TEXT_RW(SOAJustification, soaJustification)
WYV_VALUE_RW(SOADeclaration, com::LONG, soaDeclaration)
WYV_VALUE_RW(Tax, com::LONG, tax)
WYV_VALUE_RW(TimeInForce, wyvcom::eTTimeInForce, timeInForce)
WYV_VALUE_RW(BalanceQty, com::LONG, balanceQty)
WYV_VALUE_RW(LegCount, com::LONG, legCount)
WYV_VALUE_RW(StopPrice, com::LONG, stopPrice)
WYV_VALUE_RW(TargetStrategy, wyvcom::eTargetStrategy, targetStrategy)
WYV_TEXT_RW(TargetStrategyParameters, targetStrategyParameters)
WYV_LEG(1)
WYV_LEG(2)
WYV_LEG(3)
WYV_LEG(4)
#undef WYV_TEXT_RW
#undef WYV_VALUE_RW
#undef WYV_LEG

com::HRESULT CWyvOrder::get_ClOrdId(com::BSTR* pVal) { return getText(&COrderValues::clOrdId, pVal); }
// These values have a getter alone, as has ClOrdId, which assignClOrdId fills in.
com::HRESULT CWyvOrder::get_SeatsErrorCode(com::LONG* pVal) { return getValue(&COrderValues::seatsErrorCode, pVal); }
com::HRESULT CWyvOrder::get_ErrorText(com::BSTR* pVal) { return getText(&COrderValues::errorText, pVal); }
com::HRESULT CWyvOrder::get_StrOrderID(com::BSTR* pVal) { return getText(&COrderValues::strOrderId, pVal); }

// The status is loaded from its own member rather than from m_v, so no lock is needed.
com::HRESULT CWyvOrder::get_OrdStatus(wyvcom::eTOrdStatus* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = static_cast<wyvcom::eTOrdStatus>(m_ordStatus.load());
    return com::S_OK;
}

// ---- identity and life ---------------------------------------------------------------

void CWyvOrder::setSession(CWyvCom* session)
{
    // The order holds a reference to its session until FinalRelease, so m_session stays valid for
    // the order's whole life. This has to come before assignClOrdId, which would otherwise use a
    // session id of 0.
    static_cast<wyvcom::IWyvCom*>(session)->AddRef();
    m_session = session;
}

void CWyvOrder::assignClOrdId(uint16_t orderNumber)
{
    // Fetched before the order's lock is taken: orderViewUpd takes the session's lock first and
    // then the order's in clOrdId, and the opposite order here could deadlock.
    const uint64_t sessionId = m_session ? m_session->orderIdentity().sessionId : 0;
    std::ostringstream text;
    // Both numbers are written in hexadecimal, as the stream keeps the setting: session 31 and
    // order 10 give "1f_a". orderViewUpd compares this text with the ClOrdID of a report.
    text << std::hex << sessionId << '_' << orderNumber;
    wyv::LockGuard hold(m_lock);
    m_v.clOrdId.value = text.str();
    m_v.clOrdId.given = true;
}

std::string CWyvOrder::clOrdId() const
{
    wyv::LockGuard hold(m_lock);
    return m_v.clOrdId.value;
}

void CWyvOrder::FinalRelease()
{
    WYV_TRACE(0, LOG_DEBUG) << "WyvOrder FinalRelease for: 0x" << std::hex << reinterpret_cast<uintptr_t>(this)
                            << std::dec << CTraceStream::endLine;
    closeHostEvents();
    // Answers and reports stop reaching the order first: the session's
    // release below may take a while, and an answer must not find the order
    // meanwhile.
    LSmartPointer<COrderRequestor> requestor;
    {
        // The requestor is taken out under the lock but detached after it. detach may wait for an
        // answer that is still running in this order, and that answer could need m_lock to finish.
        wyv::LockGuard hold(m_lock);
        requestor = m_requestor;
        m_requestor = LSmartPointer<COrderRequestor>();
    }
    if (requestor)
        requestor->detach();
    if (m_session) {
        // Removal comes first, because the reference released next may be the session's last and
        // m_session could not be used after it.
        m_session->removeOrder(this);
        static_cast<wyvcom::IWyvCom*>(m_session)->Release();
        m_session = nullptr;
    }
}

// ---- requestor -------------------------------------------------------------------------

void COrderRequestor::detach()
{
    // The recursive lock is already ours when an answer of this requestor
    // asks for the order's details (a TIMEOUT).
    for (;;) {
        // A plain lock could block for good if the answer being delivered on another thread needs
        // this thread to handle a message. Trying and pumping in steps of a millisecond lets such
        // a call through. Once m_order is null, deliver drops whatever still arrives.
        if (m_lock.try_lock()) {
            m_order = nullptr;
            m_lock.unlock();
            return;
        }
        winmsg::PumpMessages(std::chrono::milliseconds(1));
    }
}

template <class Fn>
void COrderRequestor::deliver(const char* name, const LMessagePtr<CWyvMessage>& answer, Fn fn)
{
    LSmartPointer<COrderRequestor> self(this); // the order may drop its hold meanwhile
    // Held for the whole handler, so detach on another thread cannot return while an answer is
    // working on the order. It is declared after self and therefore unlocked first; the other way
    // round, the last reference could destroy the mutex while it is locked.
    wyv::RecursiveLockGuard hold(m_lock);
    if (!m_order || !answer)
        return;
    // A local copy, since the handler may lead to detach, which clears m_order, and the Release
    // below still needs the pointer.
    CWyvOrder* order = m_order;
    if (!order->tryAddRef())
        return; // released meanwhile: its FinalRelease waits for this lock to detach us
    if (CTraceStream::isEnabled(0, LOG_DEBUG)) {
        WYV_TRACE(0, LOG_DEBUG) << name << ": " << answer->dump(0) << CTraceStream::endLine;
    }
    // A standard exception ends here in the log, so that the reference taken above is still given
    // back and the error does not reach the caller that delivered the answer.
    try {
        fn(*order);
    } catch (const std::exception& e) {
        WYV_TRACE(0, LOG_ERROR) << name << " failed: " << e.what() << CTraceStream::endLine;
    }
    // This may be the last reference. FinalRelease then runs on this thread with the requestor's
    // lock still held, and detach gets through at once because the lock is recursive.
    static_cast<wyvcom::IWyvOrder*>(order)->Release();
}

// This and the handlers below add just the name for the log and the order's method to call.
// Capturing the answer by reference is sound because deliver runs the lambda before it returns.
void COrderRequestor::newOrderSingleResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("newOrderSingleResp", a, [&](CWyvOrder& o) { o.newOrderSingleResp(a); });
}
void COrderRequestor::newOrderMultiLegResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("newOrderMultiLegResp", a, [&](CWyvOrder& o) { o.newOrderMultiLegResp(a); });
}
void COrderRequestor::orderCancelResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("orderCancelResp", a, [&](CWyvOrder& o) { o.orderCancelResp(a); });
}
void COrderRequestor::amendOrderResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("amendOrderResp", a, [&](CWyvOrder& o) { o.amendOrderResp(a); });
}
void COrderRequestor::amendBackOfficeResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("amendBackOfficeResp", a, [&](CWyvOrder& o) { o.amendBackOfficeResp(a); });
}
void COrderRequestor::orderStatusQryResp(const LMessagePtr<CWyvMessage>& a)
{
    deliver("orderStatusQryResp", a, [&](CWyvOrder& o) { o.orderStatusQryResp(a); });
}

} // namespace wyv::comapi
