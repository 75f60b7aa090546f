#pragma once
// CWyvOrder: one order request a host prepares and sends. The session hands
// it out (CreateOrder), the host fills its properties, calls one of the six
// send methods (WyvOrderSend.cpp) and learns the outcome from
// OrderStatusChanged and the read-only properties (WyvOrderAnswers.cpp).
//
// Threads: properties and the send methods on the host's thread; answers on
// the broker's thread through the order's current COrderRequestor; execution
// reports on the broker's thread through the session. `m_lock` is held only
// while the values are copied in or out: no request is sent, no session or
// requestor call is made and no event is fired under it. Lock order: session,
// then requestor, then order.

#include "app/WyvComApi/module/EventSourceObject.h"
#include "app/WyvComApi/link/HostQueue.h"
#include "platform/sync/Lockable.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "wyvcom/WyvComApi.h"
#include "wyvcom/WyvComApiEvents.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace wyv {
class CExecutionReportItem;
}

namespace wyv::comapi {

class CWyvCom;
class CWyvOrder;

// A text property: a null text (never given, or a null BSTR) and an empty one
// both read back empty and count as not given; only the senders tell them apart.
struct COrderText {
    std::string value;
    bool given = false;
    bool set() const { return !value.empty(); }
};

// Every value of an order; copied whole when a request is built.
struct COrderValues {
    COrderText accountCode, brokerageScheduleCode, clOrdId, clOrdLinkId, execInst, securityExchange, securityType,
        symbol, srn, notes, origClOrdId, orderGivenBy, orderTakenBy, soaNotes, soaJustification, errorText, strOrderId,
        targetStrategyParameters;
    int32_t estimatedBrokerage = 0, maxFloor = -1, orderQty = -1, price = -1, soaDeclaration = 0, tax = 0,
            balanceQty = -1, seatsErrorCode = 0, stopPrice = -1;
    double expireDate = 0, instructionTime = 0;
    int32_t locateReqd = wyvcom::eWyvBool_UNDEFINED, orderPreviewed = wyvcom::eWyvBool_UNDEFINED,
            soaRequired = wyvcom::eWyvBool_UNDEFINED, soaMethod = wyvcom::CommsMethod_None, ordType = -1, side = -1,
            timeInForce = -1, targetStrategy = -1;
    std::array<int32_t, 4> legRatio{};
    std::array<int32_t, 4> legBuySell{};
    std::array<COrderText, 4> legSecurity;
    int32_t legCount = 0;
};

// The bus identity of one request of an order: the broker keeps it, counted,
// as the requestor of the outstanding request and hands it the answer. Once
// detached it drops answers.
class COrderRequestor : public IServiceRequestor {
public:
    explicit COrderRequestor(CWyvOrder* order) : m_order(order) {}
    void registerBroker() override {}
    void unregisterBroker() override {}

    // Clears the back pointer once no answer is being handed over. Pumps the
    // calling thread's messages while it waits: an answer in flight may be
    // firing an event into this very apartment.
    void detach();

    void newOrderSingleResp(const LMessagePtr<CWyvMessage>& answer);
    void newOrderMultiLegResp(const LMessagePtr<CWyvMessage>& answer);
    void orderCancelResp(const LMessagePtr<CWyvMessage>& answer);
    void amendOrderResp(const LMessagePtr<CWyvMessage>& answer);
    void amendBackOfficeResp(const LMessagePtr<CWyvMessage>& answer);
    void orderStatusQryResp(const LMessagePtr<CWyvMessage>& answer);

private:
    template <class Fn>
    void deliver(const char* name, const LMessagePtr<CWyvMessage>& answer, Fn fn);

    // recursive: an answer delivered under it may send the order's next
    // request (RequestDetails after a TIMEOUT), whose dispatch detaches this
    // requestor on the same thread.
    wyv::RecursiveMutex m_lock;
    CWyvOrder* m_order WYV_GUARDED_BY(m_lock);
};

class CWyvOrder : public CEventSourceObject<CWyvOrder, &wyvcom::CLSID_WyvOrder, wyvcom::IWyvOrder,
                                            &wyvcom::IID_IWyvOrder, wyvcom::CProxy_IWyvOrderEvents>,
                  public CHostEvents<CWyvOrder> {
public:
    WYVCOM_EVENT_SOURCE_MAP(CWyvOrder, wyvcom::IWyvOrder)

    void FinalRelease();
    bool tryAddRef() { return InternalTryAddRef(); }

#define WYV_ORDER_RW(Name, Type)                  \
    com::HRESULT get_##Name(Type* pVal) override; \
    com::HRESULT put_##Name(Type pVal) override;
#define WYV_ORDER_R(Name, Type) com::HRESULT get_##Name(Type* pVal) override;
#define WYV_ORDER_W(Name, Type) com::HRESULT put_##Name(Type pVal) override;
#define WYV_ORDER_LEG(N)                                      \
    WYV_ORDER_W(Leg##N##Ratio, com::LONG)                     \
    WYV_ORDER_W(Leg##N##BuySell, wyvcom::eWyvBool)            \
    WYV_ORDER_W(Leg##N##Security, com::BSTR)                  \
    com::HRESULT get_Leg##N##Ratio(com::LONG* pVal);          \
    com::HRESULT get_Leg##N##BuySell(wyvcom::eWyvBool* pVal); \
    com::HRESULT get_Leg##N##Security(com::BSTR* pVal);

    WYV_ORDER_RW(AccountCode, com::BSTR)
    WYV_ORDER_RW(BrokerageScheduleCode, com::BSTR)
    WYV_ORDER_R(ClOrdId, com::BSTR)
    WYV_ORDER_RW(ClOrdLinkID, com::BSTR)
    WYV_ORDER_RW(EstimatedBrokerage, com::LONG)
    WYV_ORDER_RW(ExecInst, com::BSTR)
    WYV_ORDER_RW(ExpireDate, com::DATE)
    WYV_ORDER_RW(InstructionTime, com::DATE)
    WYV_ORDER_RW(SecurityExchange, com::BSTR)
    WYV_ORDER_RW(SecurityType, com::BSTR)
    WYV_ORDER_RW(Symbol, com::BSTR)
    WYV_ORDER_RW(SRN, com::BSTR)
    WYV_ORDER_RW(LocateReqd, wyvcom::eWyvBool)
    WYV_ORDER_RW(MaxFloor, com::LONG)
    WYV_ORDER_RW(Notes, com::BSTR)
    WYV_ORDER_RW(OrdType, wyvcom::eTOrdType)
    WYV_ORDER_RW(OrderPreviewed, wyvcom::eWyvBool)
    WYV_ORDER_RW(OrderQty, com::LONG)
    WYV_ORDER_RW(OrigClOrdID, com::BSTR)
    WYV_ORDER_RW(OrderGivenBy, com::BSTR)
    WYV_ORDER_RW(OrderTakenBy, com::BSTR)
    WYV_ORDER_RW(Price, com::LONG)
    WYV_ORDER_RW(Side, wyvcom::eTSide)
    WYV_ORDER_RW(SOANotes, com::BSTR)
    WYV_ORDER_RW(SOARequired, wyvcom::eWyvBool)
    WYV_ORDER_RW(SOAMethod, wyvcom::eCommsMethod)
    WYV_ORDER_RW(SOAJustification, com::BSTR)
    WYV_ORDER_RW(SOADeclaration, com::LONG)
    WYV_ORDER_RW(Tax, com::LONG)
    WYV_ORDER_RW(TimeInForce, wyvcom::eTTimeInForce)
    WYV_ORDER_RW(BalanceQty, com::LONG)
    WYV_ORDER_R(SeatsErrorCode, com::LONG)
    WYV_ORDER_R(ErrorText, com::BSTR)
    WYV_ORDER_R(OrdStatus, wyvcom::eTOrdStatus)
    WYV_ORDER_R(StrOrderID, com::BSTR)
    WYV_ORDER_LEG(1)
    WYV_ORDER_LEG(2)
    WYV_ORDER_LEG(3)
    WYV_ORDER_LEG(4)
    WYV_ORDER_W(LegCount, com::LONG)
    com::HRESULT get_LegCount(com::LONG* pVal);
    WYV_ORDER_RW(StopPrice, com::LONG)
    WYV_ORDER_RW(TargetStrategy, wyvcom::eTargetStrategy)
    WYV_ORDER_RW(TargetStrategyParameters, com::BSTR)
#undef WYV_ORDER_RW
#undef WYV_ORDER_R
#undef WYV_ORDER_W
#undef WYV_ORDER_LEG

    // ---- sending (WyvOrderSend.cpp) ----
    com::HRESULT New() override;
    com::HRESULT Cancel() override;
    com::HRESULT Amend() override;
    com::HRESULT RequestDetails() override;
    com::HRESULT AmendBackOffice() override;
    com::HRESULT NewMultiLeg() override;

    // ---- used by the session ----
    // Keeps a COM reference on the session until the final release.
    void setSession(CWyvCom* session);
    // ClOrdId: the session id and the order number in lowercase hexadecimal,
    // joined by an underscore.
    void assignClOrdId(uint16_t orderNumber);
    std::string clOrdId() const;
    // One execution-report update of the account (OrderViewUpd).
    void UpdateOrder(const LMessagePtr<CWyvMessage>& update);

    // ---- answers (WyvOrderAnswers.cpp), called by the requestor ----
    void newOrderSingleResp(const LMessagePtr<CWyvMessage>& answer);
    void newOrderMultiLegResp(const LMessagePtr<CWyvMessage>& answer);
    void orderCancelResp(const LMessagePtr<CWyvMessage>& answer);
    void amendOrderResp(const LMessagePtr<CWyvMessage>& answer);
    void amendBackOfficeResp(const LMessagePtr<CWyvMessage>& answer);
    void orderStatusQryResp(const LMessagePtr<CWyvMessage>& answer);

    void setOrdStatus(int32_t status)
    {
        if (m_ordStatus.load() != status)
            m_ordStatus.store(status);
    }

private:
    struct CEventValues {
        std::string clOrdId;
        int32_t seatsErrorCode;
        std::string errorText;
        int32_t status;
    };
    enum ESend { SEND_NEW, SEND_MULTI_LEG, SEND_CANCEL, SEND_AMEND, SEND_AMEND_BACK_OFFICE };

    com::HRESULT send(ESend kind);
    // Replaces the requestor (the old one detached) and sends the request.
    void dispatch(const LMessagePtr<CWyvMessage>& request, MessageHandler handler);
    // The request's outcome of a non-status answer (the five send methods).
    void orderAnswer(const char* handler, const char* eventText, const LMessagePtr<CWyvMessage>& answer,
                     uint16_t answerType, bool retryOnTimeout);
    // Applies one execution report: a request status changes the order and
    // fires the event; any other kind is ignored.
    void applyReport(const CExecutionReportItem& report);
    CEventValues eventValuesLocked() const WYV_REQUIRES(m_lock);
    void fire(const CEventValues& values, const char* logText, const std::string& logClOrdId,
              const std::string& logErrorText);

    // The value `field` picks of m_v (a member pointer, or a callable taking
    // the values), read or written under m_lock.
    template <class T, class Field>
    com::HRESULT getValue(Field field, T* out) const WYV_EXCLUDES(m_lock);
    template <class Field, class T>
    com::HRESULT putValue(Field field, T in) WYV_EXCLUDES(m_lock);
    template <class Field>
    com::HRESULT getText(Field field, com::BSTR* out) const WYV_EXCLUDES(m_lock);
    template <class Field>
    com::HRESULT putText(Field field, com::BSTR in) WYV_EXCLUDES(m_lock);

    CWyvCom* m_session = nullptr;
    mutable wyv::Mutex m_lock;
    LSmartPointer<COrderRequestor> m_requestor WYV_GUARDED_BY(m_lock);
    bool m_requestSent WYV_GUARDED_BY(m_lock) = false;
    COrderValues m_v WYV_GUARDED_BY(m_lock);
    std::atomic<int32_t> m_ordStatus{-1};
};

// A DATE (days since 30 December 1899, the fraction the time of day) as
// seconds since 1970 UTC; 0 stays 0.
int32_t dateToSeconds(double date);

} // namespace wyv::comapi
