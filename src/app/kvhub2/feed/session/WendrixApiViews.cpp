// The order and authorisation views of the session feed service: one view
// object of the session per subscription, each row event one data message.
#include "app/kvhub2/feed/session/WendrixApiSession.h"
#include "app/kvhub2/model/WendrixApiConversions.h"

namespace ulmar {

using namespace wendrixcom;

namespace {

constexpr const char* WendrixApiViewsUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixApi";

// The row event's 45 arguments as plain values.
TOrderViewEvent EventOf(com::BSTR AccountId, com::BSTR ClOrderID, com::BSTR MarketOrderID, com::LONG SecondaryOrderIDl,
                        com::LONG SecondaryOrderIDh, com::BSTR OrigClOrdID, com::BSTR XRef, com::LONG MaxFloor,
                        com::BSTR Symbol, wyvcom::eTSide Side, const com::VARIANT& TransactTime, com::LONG OrderQty,
                        com::LONG Price, com::LONG StopPrice, wyvcom::eTTimeInForce TimeInForce,
                        const com::VARIANT& ExpireDate, wyvcom::eTOrderCapacity OrderCapacity, com::BSTR ExecID,
                        wyvcom::eTExecType ExecType, wyvcom::eTOrdStatus OrdStatus,
                        wyvcom::eTExecRestatementReason ExecRestatementReason, const com::VARIANT& SettlDate,
                        com::LONG LastQty, com::LONG LastPx, com::LONG LeavesQty, com::LONG CumQty, com::LONG AvgPx,
                        const com::VARIANT& TradeDate, com::BSTR Text, com::LONG Tax, com::LONG Brokerage,
                        com::LONG CumBrokerage, com::LONG EstimatedBrokerage, com::BSTR BrokerageScheduleCode,
                        com::BSTR ClOrdLinkID, com::BSTR OrderGivenBy, com::BSTR OrderTakenBy, com::BSTR Notes,
                        com::BSTR ExecInst, wyvcom::eTOrdType OrdType, const com::VARIANT& InstructionTime,
                        wyvcom::eTargetStrategy TargetStrategy, com::BSTR TargetStrategyParameters,
                        wyvcom::eWyvBool WorkingIndicator, com::VARIANT_BOOL bCleanupView)
{
    // Copies the strings and converts the variants while the COM call is still running, so the
    // handlers hold nothing that belongs to the caller; the BSTRs are not freed. DateOf gives 0
    // for a Null or Empty variant, and MakeOrderViewData later reads that 0 as no date. The sinks
    // call this inside the handler that Guarded runs, so a date that cannot be converted raises
    // there.
    TOrderViewEvent e;
    e.AccountId = ArgText(AccountId);
    e.ClOrderID = ArgText(ClOrderID);
    e.MarketOrderID = ArgText(MarketOrderID);
    e.SecondaryOrderIDl = SecondaryOrderIDl;
    e.SecondaryOrderIDh = SecondaryOrderIDh;
    e.OrigClOrdID = ArgText(OrigClOrdID);
    e.XRef = ArgText(XRef);
    e.MaxFloor = MaxFloor;
    e.Symbol = ArgText(Symbol);
    e.Side = Side;
    e.TransactTime = DateOf(TransactTime);
    e.OrderQty = OrderQty;
    e.Price = Price;
    e.StopPrice = StopPrice;
    e.TimeInForce = TimeInForce;
    e.ExpireDate = DateOf(ExpireDate);
    e.OrderCapacity = OrderCapacity;
    e.ExecID = ArgText(ExecID);
    e.ExecType = ExecType;
    e.OrdStatus = OrdStatus;
    e.ExecRestatementReason = ExecRestatementReason;
    e.SettlDate = DateOf(SettlDate);
    e.LastQty = LastQty;
    e.LastPx = LastPx;
    e.LeavesQty = LeavesQty;
    e.CumQty = CumQty;
    e.AvgPx = AvgPx;
    e.TradeDate = DateOf(TradeDate);
    e.Text = ArgText(Text);
    e.Tax = Tax;
    e.Brokerage = Brokerage;
    e.CumBrokerage = CumBrokerage;
    e.EstimatedBrokerage = EstimatedBrokerage;
    e.BrokerageScheduleCode = ArgText(BrokerageScheduleCode);
    e.ClOrdLinkID = ArgText(ClOrdLinkID);
    e.OrderGivenBy = ArgText(OrderGivenBy);
    e.OrderTakenBy = ArgText(OrderTakenBy);
    e.Notes = ArgText(Notes);
    e.ExecInst = ArgText(ExecInst);
    e.OrdType = OrdType;
    e.InstructionTime = DateOf(InstructionTime);
    e.TargetStrategy = TargetStrategy;
    e.TargetStrategyParameters = ArgText(TargetStrategyParameters);
    e.WorkingIndicator = WorkingIndicator;
    // VARIANT_TRUE is -1, not 1, so the flag is tested against VARIANT_FALSE.
    e.CleanupView = bCleanupView != com::VARIANT_FALSE;
    return e;
}

// Both sinks' row events have this signature, and the arguments reach EventOf purely by position:
// a11 is TransactTime and a45 is bCleanupView. Neighbours often share a type, such as a12
// (OrderQty) and a13 (Price), so a swapped pair would still compile and put values in the wrong
// fields. Change this list, the one below and EventOf's parameters together.
#define ULMAR_ROW_PARAMS                                                                                            \
    com::BSTR a1, com::BSTR a2, com::BSTR a3, com::LONG a4, com::LONG a5, com::BSTR a6, com::BSTR a7, com::LONG a8, \
        com::BSTR a9, wyvcom::eTSide a10, com::VARIANT a11, com::LONG a12, com::LONG a13, com::LONG a14,            \
        wyvcom::eTTimeInForce a15, com::VARIANT a16, wyvcom::eTOrderCapacity a17, com::BSTR a18,                    \
        wyvcom::eTExecType a19, wyvcom::eTOrdStatus a20, wyvcom::eTExecRestatementReason a21, com::VARIANT a22,     \
        com::LONG a23, com::LONG a24, com::LONG a25, com::LONG a26, com::LONG a27, com::VARIANT a28, com::BSTR a29, \
        com::LONG a30, com::LONG a31, com::LONG a32, com::LONG a33, com::BSTR a34, com::BSTR a35, com::BSTR a36,    \
        com::BSTR a37, com::BSTR a38, com::BSTR a39, wyvcom::eTOrdType a40, com::VARIANT a41,                       \
        wyvcom::eTargetStrategy a42, com::BSTR a43, wyvcom::eWyvBool a44, com::VARIANT_BOOL a45
#define ULMAR_ROW_ARGS                                                                                             \
    a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, \
        a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38, a39, a40, a41, a42, a43, a44, a45

// Forwards an order view's events to the service. Sender is the view pointer given to Advise, and
// RouteEvent uses it to find the subscription, so one sink class serves the five kinds of order
// view.
class COrderViewSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                       public com::IDispatchImpl<wyvcom::IOrderViewEventsSink>,
                       public TSinkBase {
public:
    // The object that fires the events may ask the sink for the dispinterface's own IID or for
    // IDispatch; both entries lead to the same implementation.
    BEGIN_COM_MAP(COrderViewSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IOrderViewEvents, wyvcom::IOrderViewEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IOrderViewEventsSink)
    END_COM_MAP()
    com::HRESULT OnUpdate(ULMAR_ROW_PARAMS) override
    {
        return Guarded(*this, "HandleOrderViewUpdateEvent",
                       [&](auto& o) { o.HandleOrderViewUpdateEvent(Sender, false, EventOf(ULMAR_ROW_ARGS)); });
    }
    // Sender is not passed on: a command error is logged and counted, not matched to a
    // subscription.
    com::HRESULT OnCommandError(wyvcom::eCommandType type, com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return Guarded(*this, "HandleOrderViewCommandErrorEvent",
                       [&](auto& o) { o.HandleOrderViewCommandErrorEvent(type, ArgText(id), code, ArgText(text)); });
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus status) override
    {
        return Guarded(*this, "HandleOrderViewStatusChangedEvent", [&](auto& o) {
            o.HandleViewStatusChangedEvent(Sender, TFeedSvc_WendrixApi::TDataSubscription::skOrderView, status);
        });
    }
};

// Authorisation rows share the order view's row handler; the true flag passed there selects their
// message type and event count. The handler name given to Guarded only serves the log line for an
// exception.
class CAuthorisationViewSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                               public com::IDispatchImpl<wyvcom::IAuthorisationViewEventsSink>,
                               public TSinkBase {
public:
    BEGIN_COM_MAP(CAuthorisationViewSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IAuthorisationViewEvents, wyvcom::IAuthorisationViewEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IAuthorisationViewEventsSink)
    END_COM_MAP()
    com::HRESULT OnViewUpdate(ULMAR_ROW_PARAMS) override
    {
        return Guarded(*this, "HandleAuthorisationViewUpdateEvent",
                       [&](auto& o) { o.HandleOrderViewUpdateEvent(Sender, true, EventOf(ULMAR_ROW_ARGS)); });
    }
    com::HRESULT AuthoriseResponse(com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return Guarded(*this, "HandleAuthorisationViewAuthoriseResponseEvent", [&](auto& o) {
            o.HandleAuthorisationViewAuthoriseResponseEvent(ArgText(id), code, ArgText(text));
        });
    }
    com::HRESULT OnSubscriptionError(com::LONG code, com::BSTR text) override
    {
        return Guarded(*this, "HandleAuthorisationViewSubscriptionErrorEvent",
                       [&](auto& o) { o.HandleAuthorisationViewSubscriptionErrorEvent(code, ArgText(text)); });
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus status) override
    {
        return Guarded(*this, "HandleAuthorisationViewStatusChangedEvent", [&](auto& o) {
            o.HandleViewStatusChangedEvent(Sender, TFeedSvc_WendrixApi::TDataSubscription::skAuthorisationView, status);
        });
    }
};

#undef ULMAR_ROW_PARAMS
#undef ULMAR_ROW_ARGS

// The view a data item authorises through; the subscription holds the object.
class TAuthorisationView : public TAuthorisationViewIntf {
public:
    explicit TAuthorisationView(wyvcom::IAuthorisationView* view) : FView(view) {}
    void Authorise(const std::string& clOrdId, int accepted, const std::string& rejectReason) override
    {
        // The two BSTRs live until the end of this method, so they outlast the call and are freed
        // even when Check raises.
        TBstr id(clOrdId), reason(rejectReason);
        Check(FView->Authorise(id.B, static_cast<wyvcom::eAcception>(accepted), reason.B), "Authorise");
    }

private:
    // Not counted: the TDataSubscription that owns this adapter also holds the view's one
    // reference, so the adapter may be used only while that subscription lives.
    wyvcom::IAuthorisationView* FView;
};

// The data message type of a row and the name its log line uses.
struct TRowKind {
    std::uint8_t Type;
    const char* Name;
};
// Indexed by the ViewKind that the Subscribe methods pass to AddOrderView: 0 for exec reports, 1
// for fills, 2 for audit, 3 for linked orders, 4 for adviser orders. Reordering the entries means
// changing those numbers too.
constexpr TRowKind RowKinds[5] = {{dmtOrderExecReport, "OrderExecReport"},
                                  {dmtFillHist, "FillHist"},
                                  {dmtOrderAudit, "OrderAudit"},
                                  {dmtLinkedOrders, "LinkedOrders"},
                                  {dmtAdviserOrders, "AdviserOrders"}};

// Indexed by the status that TryWyvToViewStatus yields, so a converted status has to lie in 0 to
// 4; a new status needs a name here.
const char* const DataStatusNames[5] = {"Inactive", "Offline", "Not Synchronised", "Synchronised", "Error"};

// Stands for a date that is not given in the subscribe calls. VT_NULL owns no memory, so callers
// need not clear it.
com::VARIANT NullVariant()
{
    com::VARIANT v{};
    com::VariantInit(&v);
    v.vt = com::VT_NULL;
    return v;
}

} // namespace

// The position in the table is the command type, and the numbers agree with the sums in the
// subscribe methods: 12 + 1 gives 13, "LinkedOrdersByAdvisor". Zero, negative numbers and anything
// above 15 come back as "Unknown", so a number from an event cannot index past the table.
std::string TFeedSvc_WendrixApi::CommandTypeName(int commandType)
{
    static const char* const names[16] = {"Unknown",
                                          "ExecReportByAccount",
                                          "ExecReportByAdvisor",
                                          "ExecReportByGroup",
                                          "ExecReportByBroker",
                                          "FillHist",
                                          "Audit",
                                          "Authorisation",
                                          "AdviserView",
                                          "CancelOrder",
                                          "AmendOrder",
                                          "NewOrder",
                                          "LinkedOrdersByAccount",
                                          "LinkedOrdersByAdvisor",
                                          "LinkedOrdersByGroup",
                                          "LinkedOrdersByBroker"};
    return commandType >= 1 && commandType <= 15 ? names[commandType] : "Unknown";
}

// Raises nothing: MakeOrderViewData logs a value it cannot convert, leaves the field unset and
// still delivers the row.
void TFeedSvc_WendrixApi::LogConversionError(const std::string& name, const std::string& text)
{
    Log(lmtError, name + ": " + text);
}

// Answers a subscription request with an error message on its own channel instead of an exception,
// so the subscriber learns the reason under its own numbers. The message must be filled in before
// it is queued, because the move gives it away.
void TFeedSvc_WendrixApi::Refuse(TDataMessagePtr message, std::int32_t nr, std::int64_t dataItemId,
                                 const std::string& text)
{
    Log(lmtError, text);
    message->FeedSubscriptionNr = nr;
    message->DataItemId = dataItemId;
    message->SetError(text);
    AddDataMessage(std::move(message));
}

// True means the request has been refused and answered, so the caller must return at once. For
// fills the text reads "Cannot subscribe to Fill History as Trading Information not enabled".
bool TFeedSvc_WendrixApi::RefuseUnless(bool permitted, const char* permission, std::uint8_t channel, std::int32_t nr,
                                       std::int64_t dataItemId, const std::string& what)
{
    if (permitted)
        return false;
    Refuse(ChannelMessage(channel, NowDateTime()), nr, dataItemId,
           "Cannot subscribe to " + what + " as " + permission + " not enabled");
    return true;
}

// The list is changed under FLock because RouteEvent searches it under the same lock.
void TFeedSvc_WendrixApi::Add(std::unique_ptr<TDataSubscription> subscription)
{
    wyv::LockGuard lock(FLock);
    FSubscriptions.push_back(std::move(subscription));
}

// Compares plain addresses, not COM identity, so an event's sender must be the very pointer the
// subscription was created with. It takes no lock itself; RouteEvent calls it with FLock held and
// uses the result before letting go.
TFeedSvc_WendrixApi::TDataSubscription* TFeedSvc_WendrixApi::Find(const void* object) const
{
    for (const auto& s : FSubscriptions)
        if (s->Object == object)
            return s.get();
    return nullptr;
}

void TFeedSvc_WendrixApi::NotFound(const std::string& event)
{
    Log(lmtWarning, "Could not find Subscription for " + event + " Event.  Probably unsubscribed", lgWendrix);
}

// The common path for events that become data messages: find the sender's subscription, let build
// make the message, stamp it with the subscription's numbers and queue it. build runs with FLock
// held, so it should stay short and not take that lock, and it must return a message because the
// following lines write to it. kind is the number the event is counted under.
void TFeedSvc_WendrixApi::RouteEvent(const void* sender, int kind, const std::string& event,
                                     const std::function<TDataMessagePtr(const TDataSubscription&, double)>& build)
{
    // Events that arrive during shutdown are dropped here without being counted.
    if (Finalising())
        return;
    const double time = NowDateTime();
    TDataMessagePtr message;
    {
        wyv::LockGuard lock(FLock);
        if (const TDataSubscription* s = Find(sender)) {
            message = build(*s, time);
            message->FeedSubscriptionNr = s->FeedSubscriptionNr;
            message->DataItemId = s->DataItemId;
        } else {
            NotFound(event);
        }
        // Outside the branches, so an event whose subscription is gone is counted as well; message
        // and count share one time.
        CountEvent(kind, time);
    }
    // Queued after the lock's scope has ended, so AddDataMessage does not run under FLock. The
    // message is null when no subscription was found.
    if (message)
        AddDataMessage(std::move(message));
}

// Takes over the reference that the subscribe call returned: TDataSubscription does not add one,
// but releases one in its destructor. If advising the sink raises, the unique_ptr still releases
// the view.
void TFeedSvc_WendrixApi::AddOrderView(std::uint8_t viewKind, std::int32_t nr, std::int64_t dataItemId, void* object)
{
    // The pointer must have been an IOrderView* before it became void*, since a cast back from
    // void* adjusts nothing.
    auto* view = static_cast<wyvcom::IOrderView*>(object);
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skOrderView, nr, dataItemId, view);
    s->ViewKind = viewKind;
    // The view is passed twice: as the object to advise on and as the sender by which Find later
    // recognises its events.
    s->Sink.Advise<COrderViewSink>(view, wyvcom::DIID__IOrderViewEvents, this, view);
    Add(std::move(s));
    // Activated last, once the sink is advised and the subscription is in the list. Rows fired
    // before that would meet no sink, or RouteEvent would find no subscription and drop them.
    Check(view->Activate(), "IOrderView.Activate");
}

void TFeedSvc_WendrixApi::SubscribeOrderExecReport(std::int32_t nr, const TDataDefinition& definition,
                                                   std::int64_t dataItemId)
{
    // A cast to a reference raises std::bad_cast when the definition is of another type, so a
    // request sent to the wrong method stops here.
    const auto& d = dynamic_cast<const TDataDefinition_OrderExecReport&>(definition);
    // Checked before the session is touched, so a refused request makes no COM call and gets its
    // answer even when no session exists.
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Order Exec Report"))
        return;
    Log(lmtInfo,
        "Subscribing to OrderExecReport.  AggregationType: " + AggregationTypeDisplayName(d.AggregationType) +
            " AggregationId: \"" + d.AggregationId + "\"",
        lgExtended);
    if (d.AggregationId.empty())
        throw EAssertionFailed("SubscribeOrderExecReport received empty AggregationId string");
    // The type is added to a command number below, so a value past agBroker would run into
    // commands of another meaning.
    if (d.AggregationType > agBroker)
        throw EUlmarConnectionException("Unsupport Definition.AggregationType in SubscribeOrderExecReport: " +
                                        AggregationTypeDisplayName(d.AggregationType));
    TBstr link(d.AggregationId);
    com::VARIANT none = NullVariant();
    wyvcom::IOrderView* view = nullptr;
    // The four exec report commands follow one another from 1, so the aggregation type is the
    // offset: type 1 gives 1 + 1 = 2, which CommandTypeName calls "ExecReportByAdvisor".
    Check(SessionCom(FSession)->Subscribe(static_cast<wyvcom::eCommandType>(1 + d.AggregationType), link.B, none, none,
                                          &view),
          "IWyvCom.Subscribe");
    AddOrderView(0, nr, dataItemId, view);
}

void TFeedSvc_WendrixApi::SubscribeLinkedOrders(std::int32_t nr, const TDataDefinition& definition,
                                                std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_AccountLinkedOrders&>(definition);
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Linked Orders"))
        return;
    Log(lmtInfo,
        "Subscribing to LinkedOrders.  AggregationType: " + AggregationTypeDisplayName(d.AggregationType) +
            " AggregationId: \"" + d.AggregationId + "\"",
        lgExtended);
    if (d.AggregationId.empty())
        throw EAssertionFailed("SubscribeLinkedOrders received empty AggregationId string");
    // As with exec reports, this bound keeps the sum below within the linked order commands.
    if (d.AggregationType > agBroker)
        throw EUlmarConnectionException("Unknown Definition.AggregationType in SubscribeLinkedOrders");
    TBstr link(d.AggregationId);
    // A date of 0 is sent as Null instead of as day zero of the OLE calendar, which is 30 December
    // 1899.
    com::VARIANT from = DateVariant(d.FromDate), to = DateVariant(d.ToDate);
    wyvcom::IOrderView* view = nullptr;
    // The same offset scheme with its base at 12: type 0 gives 12, "LinkedOrdersByAccount", and
    // type 1 gives 13. Unlike exec reports, this call carries the date range.
    Check(SessionCom(FSession)->Subscribe(static_cast<wyvcom::eCommandType>(12 + d.AggregationType), link.B, from, to,
                                          &view),
          "IWyvCom.Subscribe");
    AddOrderView(3, nr, dataItemId, view);
}

void TFeedSvc_WendrixApi::SubscribeFillHistory(std::int32_t nr, const TDataDefinition& definition,
                                               std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_FillHistory&>(definition);
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Fill History"))
        return;
    // The definition holds a list, but both subscribe calls below take a single account, and the
    // lines after this read just the first entry.
    ULMAR_ASSERT(d.AccountIds.size() == 1, WendrixApiViewsUnit);
    Log(lmtInfo, "Subscribing to FillHist.  AccountId: " + d.AccountIds[0] + " OrderId: " + d.OrderId, lgExtended);
    com::VARIANT from = DateVariant(d.FromDate), to = DateVariant(d.ToDate);
    TBstr account(d.AccountIds[0]), order(d.OrderId);
    wyvcom::IOrderView* view = nullptr;
    // An order id narrows the history to one order and needs the other call, which takes both ids.
    // Without one the whole account is subscribed over the same dates. Either call returns an
    // order view, so the rest is shared.
    if (!d.OrderId.empty())
        Check(
            SessionCom(FSession)->SubscribeForOrder(wyvcom::CommandType_FillHist, account.B, order.B, from, to, &view),
            "IWyvCom.SubscribeForOrder");
    else
        Check(SessionCom(FSession)->Subscribe(wyvcom::CommandType_FillHist, account.B, from, to, &view),
              "IWyvCom.Subscribe");
    AddOrderView(1, nr, dataItemId, view);
}

void TFeedSvc_WendrixApi::SubscribeOrderAudit(std::int32_t nr, const TDataDefinition& definition,
                                              std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_OrderAudit&>(definition);
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Order Audit"))
        return;
    Log(lmtInfo, "Subscribing to OrderAudit.  AccountId: " + d.AccountId + " OrderId: " + d.OrderId, lgExtended);
    com::VARIANT none = NullVariant();
    TBstr account(d.AccountId), order(d.OrderId);
    wyvcom::IOrderView* view = nullptr;
    // Chooses between one order and the whole account as SubscribeFillHistory does, but with Null
    // for both dates, as the definition's dates play no part here.
    if (!d.OrderId.empty())
        Check(SessionCom(FSession)->SubscribeForOrder(wyvcom::CommandType_Audit, account.B, order.B, none, none, &view),
              "IWyvCom.SubscribeForOrder");
    else
        Check(SessionCom(FSession)->Subscribe(wyvcom::CommandType_Audit, account.B, none, none, &view),
              "IWyvCom.Subscribe");
    AddOrderView(2, nr, dataItemId, view);
}

void TFeedSvc_WendrixApi::SubscribeAdviserOrders(std::int32_t nr, const TDataDefinition& definition,
                                                 std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_AdviserOrders&>(definition);
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Adviser Orders"))
        return;
    Log(lmtInfo, "Subscribing to " + d.GetDescription(), lgExtended);
    wyvcom::IOrderView* view = nullptr;
    // No account or date goes into this call; the converted request type alone selects the orders.
    // The result is an ordinary order view, so kind 4 is what later marks its rows as adviser
    // orders.
    Check(SessionCom(FSession)->getAdviserView(
              static_cast<wyvcom::eOrderViewRequestType>(TWendrixApi::AdviserRequestTypeToWyv(d.RequestType)), &view),
          "IWyvCom.getAdviserView");
    AddOrderView(4, nr, dataItemId, view);
}

void TFeedSvc_WendrixApi::SubscribeAuthorisationView(std::int32_t nr, const TDataDefinition& definition,
                                                     std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_OrderAuthorisationView&>(definition);
    const TPermissions& rights = Services().Permissions();
    // Each authoriser type has its own permission: 0 needs DtrOrderAuthorisation and 1 needs
    // SupervisorOrderAuthorisation. Higher types are refused whatever the rights. All three cases
    // are answered with an error message, whereas an unsupported aggregation type in the order
    // subscriptions raises.
    if (d.AuthoriserType == 0 && !rights.DtrOrderAuthorisation)
        return Refuse(ChannelMessage(d.DataChannel, NowDateTime()), nr, dataItemId,
                      "Cannot subscribe to DTR Order Authorisation as not permissioned");
    if (d.AuthoriserType == 1 && !rights.SupervisorOrderAuthorisation)
        return Refuse(ChannelMessage(d.DataChannel, NowDateTime()), nr, dataItemId,
                      "Cannot subscribe to Supervisor Order Authorisation as not permissioned");
    if (d.AuthoriserType > 1)
        return Refuse(ChannelMessage(d.DataChannel, NowDateTime()), nr, dataItemId,
                      "Cannot subscribe to Unknown Order Authorisation");
    Log(lmtInfo,
        d.AuthoriserType == 0 ? "Subscribing to DTR AuthorisationView" : "Subscribing to Supervisor AuthorisationView",
        lgExtended);
    wyvcom::IAuthorisationView* view = nullptr;
    Check(SessionCom(FSession)->SubscribeAuthorisationView(
              d.AuthoriserType == 0 ? wyvcom::eAuthorisationType_Authorisation : wyvcom::eAuthorisationType_Supervisor,
              &view),
          "IWyvCom.SubscribeAuthorisationView");
    // The subscription takes over the view's reference straight away, so an exception in the steps
    // below still releases the view.
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skAuthorisationView, nr, dataItemId, view);
    s->AuthorisationIntf = std::make_unique<TAuthorisationView>(view);
    // Hands the subscriber the interface through which it authorises orders. It is queued before
    // the sink is advised, so it goes ahead of the view's first row or status message.
    auto intf = std::make_unique<TDataMessage_OrderAuthorisationViewIntf>(NowDateTime());
    intf->FeedSubscriptionNr = nr;
    intf->DataItemId = dataItemId;
    // Borrowed, not given: the subscription owns the adapter. The address does not change when the
    // subscription is moved into the list, since only the unique_ptr to it moves.
    intf->View = s->AuthorisationIntf.get();
    intf->ReplacementSnapshot = true;
    AddDataMessage(std::move(intf));
    s->Sink.Advise<CAuthorisationViewSink>(view, wyvcom::DIID__IAuthorisationViewEvents, this, view);
    Add(std::move(s));
    // With NoActivate set, the view is advised and listed but not started here. Otherwise
    // activation comes after Add, for the reason that holds in AddOrderView: the first events must
    // find their subscription.
    if (!d.NoActivate)
        Check(view->Activate(), "IAuthorisationView.Activate");
}

// Serves both kinds of view. Authorisation rows are counted under 7 and have one fixed message
// type; order rows are counted under 6 and take theirs from the subscription's ViewKind, so a
// ViewKind of 3 gives a "LinkedOrders" row. The row is built inside RouteEvent's callback, hence
// with FLock held.
void TFeedSvc_WendrixApi::HandleOrderViewUpdateEvent(const void* sender, bool authorisation, const TOrderViewEvent& e)
{
    RouteEvent(sender, authorisation ? 7 : 6, authorisation ? "AuthorisationView Update" : "OrderView Update",
               [&](const TDataSubscription& s, double time) {
                   const TRowKind kind = authorisation ? TRowKind{dmtOrderAuthorisationViewUpdate, "AuthorisationView"}
                                                       : RowKinds[s.ViewKind];
                   auto m = std::make_unique<TDataMessage_OrderViewRow>(kind.Type, time);
                   MakeOrderViewData(*m, kind.Name, e);
                   return m;
               });
}

// Copies into the row what the event really carries, so that a reader can tell an absent field
// from a zero one. What counts as absent depends on the field: NullMarker for texts, 0 for dates
// and the order quantity, WyvNoValue for enumerations, and -1 for most prices and the remaining
// quantities. Keep to the field's own marker when adding one.
void TFeedSvc_WendrixApi::MakeOrderViewData(TDataMessage_OrderViewRow& message, const char* rowName,
                                            const TOrderViewEvent& e)
{
    using R = TOrderViewData;
    Log(lmtInfo, std::string("Received ") + rowName + " Update.  AccountId: " + e.AccountId, lgWendrix);
    // The flag is only ever raised here; an ordinary update leaves the message's default.
    if (e.CleanupView)
        message.ReplacementSnapshot = true;
    R& row = message.Row;
    const auto price = [](std::int32_t v) { return TWendrixApi::PriceFromWyv(v); };
    const auto text = [&](int field, const std::string& v) {
        if (v != NullMarker)
            row.SetText(field, v);
    };
    // Matches DateOf, which returns 0 for a Null or Empty variant.
    const auto date = [&](int field, double v) {
        if (v != 0)
            row.Set(field, v);
    };
    // Three outcomes: WyvNoValue is skipped silently, a known value is converted and stored, and
    // an unknown one is logged under the given name with its number. In the last case the field
    // stays unset and the rest of the row goes on.
    const auto enumerated = [&](int field, int v, bool (*convert)(int, std::uint8_t&), const char* name) {
        if (v == WyvNoValue)
            return;
        std::uint8_t out = 0;
        if (convert(v, out))
            row.Set(field, static_cast<std::int64_t>(out));
        else
            LogConversionError(name, std::to_string(v));
    };
    row.SetText(R::fAccountId, e.AccountId);
    text(R::fRequestId, e.ClOrderID);
    text(R::fOmsOrderId, e.MarketOrderID);
    // Joins two signed 32-bit halves into one 64-bit id. Each half becomes unsigned first, because
    // a negative low half would otherwise be sign-extended and overwrite the high one. With high 1
    // and low -1 the result is 0x1FFFFFFFF, or 8589934591. Both halves 0 means there is no id.
    if (e.SecondaryOrderIDl != 0 || e.SecondaryOrderIDh != 0)
        row.Set(R::fMarketOrderId,
                static_cast<std::int64_t>(
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.SecondaryOrderIDh)) << 32) |
                    static_cast<std::uint32_t>(e.SecondaryOrderIDl)));
    text(R::fOrigRequestId, e.OrigClOrdID);
    text(R::fXRef, e.XRef);
    // The source id is set only together with a symbol, so a row without a symbol does not carry a
    // source alone.
    if (e.Symbol != NullMarker) {
        row.SetText(R::fSymbol, e.Symbol);
        row.Set(R::fSymbolSourceId, std::int64_t{1});
    }
    enumerated(R::fSide, e.Side, TWendrixApi::TryWyvToSide, "OleEnumToSide");
    date(R::fTransactTime, e.TransactTime);
    if (e.OrderQty != 0)
        row.Set(R::fQuantity, std::int64_t{e.OrderQty});
    // Provisional: for trigger types other than ttImmediate and ttLastPrice, the last branch of
    // this method replaces this value with the strategy's distance.
    if (e.StopPrice != -1)
        row.Set(R::fTriggerValue, price(e.StopPrice));
    enumerated(R::fTimeInForce, e.TimeInForce, TWendrixApi::TryWyvToTimeInForce, "OleEnumToTTimeInForce");
    date(R::fExpireDate, e.ExpireDate);
    enumerated(R::fOrderCapacity, e.OrderCapacity, TWendrixApi::TryWyvToOrderCapacity, "OleEnumToTOrderCapacity");
    text(R::fExecId, e.ExecID);
    enumerated(R::fExecType, e.ExecType, TWendrixApi::TryWyvToExecType, "OleEnumToTExecType");
    enumerated(R::fOrderStatus, e.OrdStatus, TWendrixApi::TryWyvToOrderStatus, "OleEnumToTOrderStatus");
    enumerated(R::fExecRestatementReason, e.ExecRestatementReason, TWendrixApi::TryWyvToExecRestatementReason,
               "OleEnumToTExecRestatementReason");
    date(R::fSettleDate, e.SettlDate);
    row.Set(R::fLastQuantity, std::int64_t{e.LastQty});
    row.Set(R::fLastPrice, price(e.LastPx));
    // Here 0 is a real value and -1 means none: a CumQty of 0 is stored as 0, a CumQty of -1
    // leaves the field unset. The last quantity and last price above are stored without this test.
    const auto unlessMinusOne = [&](int field, std::int32_t v, bool isPrice) {
        if (v != -1)
            row.Set(field, isPrice ? price(v) : std::int64_t{v});
    };
    unlessMinusOne(R::fLeavesQuantity, e.LeavesQty, false);
    unlessMinusOne(R::fCumQuantity, e.CumQty, false);
    unlessMinusOne(R::fAvgPrice, e.AvgPx, true);
    date(R::fTradeDate, e.TradeDate);
    text(R::fText, e.Text);
    unlessMinusOne(R::fTax, e.Tax, true);
    unlessMinusOne(R::fBrokerage, e.Brokerage, true);
    unlessMinusOne(R::fCumBrokerage, e.CumBrokerage, true);
    unlessMinusOne(R::fEstimatedBrokerage, e.EstimatedBrokerage, true);
    text(R::fBrokerageScheduleCode, e.BrokerageScheduleCode);
    text(R::fLinkId, e.ClOrdLinkID);
    text(R::fOrderGivenBy, e.OrderGivenBy);
    text(R::fOrderTakenBy, e.OrderTakenBy);
    // The execution instructions come from the event's Notes; its ExecInst is parsed into a set
    // further down and ends up in fWork.
    text(R::fExecutionInstructions, e.Notes);
    date(R::fInstructionTime, e.InstructionTime);
    std::uint8_t orderType = 0;
    bool isStop = false;
    // An order type that cannot be converted leaves the field unset without a log line, unlike the
    // values that go through enumerated.
    if (TWendrixApi::TryWyvToOrderType(e.OrdType, orderType, isStop))
        row.Set(R::fOrderType, std::int64_t{orderType});
    // Starts as the empty set, which is what remains when the text adds nothing. It has to be
    // filled before MaxFloorToAlgo, which derives the algo from the floor and this set together.
    TExecInstSet work = 0;
    TWendrixApi::TryTextToExecInstSet(e.ExecInst, work);
    row.Set(R::fWork, std::int64_t{work});
    const TWendrixApi::TAlgo algo = TWendrixApi::MaxFloorToAlgo(e.MaxFloor, work);
    row.Set(R::fAlgo, std::int64_t{algo.Algo});
    // The visible quantity is sent only when the algo has one, so a missing field differs from a
    // quantity of 0.
    if (algo.HasVisibleQuantity)
        row.Set(R::fVisibleQuantity, std::int64_t{algo.VisibleQuantity});

    // The remaining fields depend on the trigger. If the strategy cannot be read, the method logs
    // its inputs and returns early; the row is still delivered with everything set so far, but
    // without trigger type, triggered flag, limit or price.
    TWendrixApi::TTrigger trigger;
    if (!TWendrixApi::TryTargetStrategyToTrigger(e.TargetStrategy, e.TargetStrategyParameters, trigger)) {
        LogConversionError(
            "TryTargetStrategyToTrigger",
            std::to_string(e.OrdType) + ", " + std::to_string(e.TargetStrategy) + ", " + e.TargetStrategyParameters);
        return;
    }
    row.Set(R::fTriggerTypeId, std::int64_t{trigger.TriggerType});
    // Three states in two flags. An immediate order counts as triggered whatever the indicator
    // says; otherwise 1 means triggered and 0 means not yet. Any other indicator value clears
    // hasTriggered, and the field stays unset rather than claiming false.
    bool triggered = false, hasTriggered = true;
    if (trigger.TriggerType == ttImmediate)
        triggered = true;
    else if (e.WorkingIndicator == 0 || e.WorkingIndicator == 1)
        triggered = e.WorkingIndicator == 1;
    else
        hasTriggered = false;
    if (hasTriggered)
        row.Set(R::fTriggered, triggered);
    // For these two types the event's Price is the absolute limit, so it fills both the limit and
    // the price; -1 leaves both unset.
    if (trigger.TriggerType == ttImmediate || trigger.TriggerType == ttLastPrice) {
        if (e.Price != -1) {
            row.Set(R::fLimitValue, price(e.Price));
            row.Set(R::fPrice, price(e.Price));
        }
    } else {
        // For the other trigger types, value and limit are distances taken from the strategy
        // parameters, not prices from the event. This overwrites a trigger value set from
        // StopPrice earlier.
        row.Set(R::fTriggerValue, trigger.StopPriceDistance);
        row.Set(R::fLimitValue, trigger.LimitPriceDistance);
        // Until the order has triggered there is no price to show, so Price is passed on only when
        // the indicator was 1 and Price is not -1.
        if (hasTriggered && triggered && e.Price != -1)
            row.Set(R::fPrice, price(e.Price));
    }
}

// kind merely selects the wording; the subscription itself is found by sender. Any kind other than
// the two named is described as Holdings. The three share event count 4.
void TFeedSvc_WendrixApi::HandleViewStatusChangedEvent(const void* sender, int kind, int viewStatus)
{
    const char* description = kind == TDataSubscription::skOrderView           ? "OrderView Status Changed"
                              : kind == TDataSubscription::skAuthorisationView ? "AuthorisationView Status Changed"
                                                                               : "Holdings Status Changed";
    RouteEvent(sender, 4, description, [&](const TDataSubscription& s, double time) {
        return MakeViewStatusMessage(s.FeedSubscriptionNr, description, viewStatus, s.DataItemId, time);
    });
}

// Writes the subscription's numbers itself, so the message is complete even without RouteEvent,
// which sets the same values again.
TDataMessagePtr TFeedSvc_WendrixApi::MakeViewStatusMessage(std::int32_t nr, const std::string& description,
                                                           int viewStatus, std::int64_t dataItemId, double time)
{
    auto m = std::make_unique<TDataMessage_WendrixViewStatus>(time);
    m->FeedSubscriptionNr = nr;
    m->DataItemId = dataItemId;
    std::uint8_t status = 0;
    // A status that cannot be converted is not dropped: the message goes out as an error that
    // quotes the raw number, and its HasStatus is not set here. The converted status also indexes
    // DataStatusNames for the log.
    if (TWendrixApi::TryWyvToViewStatus(viewStatus, status)) {
        m->HasStatus = true;
        m->Status = status;
        Log(lmtInfo, description + ": View Status: " + DataStatusNames[status]);
    } else {
        const std::string text = description + ": Unknown View Status received: " + std::to_string(viewStatus);
        m->SetError(text);
        Log(lmtError, text);
    }
    return m;
}

// Ends in the log and the event count; no data message is made, so subscribers do not hear of the
// error through this path.
void TFeedSvc_WendrixApi::HandleOrderViewCommandErrorEvent(int commandType, const std::string& id, int errorCode,
                                                           const std::string& errorString)
{
    // Shutdown silences the log line but not the count below, whereas RouteEvent skips both.
    if (!Finalising())
        Log(lmtError, "Command Error - Command: " + CommandTypeName(commandType) + " ID: " + id + " Error: [" +
                          std::to_string(errorCode) + "] " + errorString);
    // CountEvent is called under FLock, as in RouteEvent; the log line is written before the lock
    // is taken.
    wyv::LockGuard lock(FLock);
    CountEvent(3, NowDateTime());
}

// Follows the command error handler's pattern, log and then count, here under 8. The order is
// identified just by the client order id in the text, as the sink passes no sender.
void TFeedSvc_WendrixApi::HandleAuthorisationViewAuthoriseResponseEvent(const std::string& clOrdId, int errorCode,
                                                                        const std::string& errorMsg)
{
    if (!Finalising())
        Log(lmtError, "Authorise View Authorise Response Error. ClientOrderId: " + clOrdId + " Error: [" +
                          std::to_string(errorCode) + "] " + errorMsg);
    wyv::LockGuard lock(FLock);
    CountEvent(8, NowDateTime());
}

// Counted under 9. The subscription stays in the list: nothing here removes it or tells its
// subscriber.
void TFeedSvc_WendrixApi::HandleAuthorisationViewSubscriptionErrorEvent(int errorCode, const std::string& errorString)
{
    if (!Finalising())
        Log(lmtError, "Authorise View Subscription Error: [" + std::to_string(errorCode) + "] " + errorString);
    wyv::LockGuard lock(FLock);
    CountEvent(9, NowDateTime());
}

} // namespace ulmar
