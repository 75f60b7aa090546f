// Holdings, brokerage schedules, the order system's FIX online status and
// order commands of the session feed service.
#include "app/kvhub2/feed/session/WendrixApiSession.h"
#include "app/kvhub2/model/WendrixApiConversions.h"

#include <algorithm>
#include <limits>

namespace ulmar {

using namespace wendrixcom;

namespace {

using TSub = TFeedSvc_WendrixApi::TDataSubscription;

// Carries the COM events of four order system objects (holdings, brokerage, FIX online status,
// orders) into the feed service and sends subscriptions and order commands the other way. Each
// subscribe method checks a permission, obtains its COM object, attaches the matching sink and
// registers a subscription. The sinks do no work of their own: they turn COM arguments into plain
// values and call a Handle method, passing Sender. Sender is the key by which the subscription is
// found again, so a sink has to be advised with the same pointer that its subscription holds. The
// Make methods then build the feed messages.
class CHoldingsSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                      public com::IDispatchImpl<wyvcom::IHoldingsEventsSink>,
                      public TSinkBase {
public:
    // A connection point asks the sink for the event interface's DIID when it is advised, so the
    // map has to answer that id. IDispatch is answered through the same interface.
    BEGIN_COM_MAP(CHoldingsSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IHoldingsEvents, wyvcom::IHoldingsEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IHoldingsEventsSink)
    END_COM_MAP()
    com::HRESULT OnUpdate(com::BSTR AccountId, com::VARIANT TradeDate, com::BSTR MarketID, com::BSTR SecurityCode,
                          com::VARIANT a5, com::BSTR ISIN, com::VARIANT a7, com::VARIANT a8, com::VARIANT a9,
                          com::VARIANT a10, com::VARIANT a11, com::VARIANT a12, com::VARIANT a13, com::VARIANT a14,
                          com::VARIANT a15, com::VARIANT a16, com::VARIANT a17, com::VARIANT a18, com::VARIANT a19,
                          com::VARIANT a20, com::VARIANT a21, com::VARIANT a22, com::VARIANT a23,
                          com::VARIANT_BOOL bCleanupView) override
    {
        return Guarded(*this, "HandleHoldingsUpdateEvent", [&](auto& o) {
            THoldingsEvent e;
            e.AccountId = ArgText(AccountId);
            e.TradeDate = DateOf(TradeDate);
            e.MarketID = ArgText(MarketID);
            e.SecurityCode = ArgText(SecurityCode);
            e.ISIN = ArgText(ISIN);
            // The order must follow the THoldingsEvent value indexes, because MakeHoldingsMessage
            // reads the slots by those names. The sixth argument is the ISIN, a text, and is
            // therefore missing from the row. The list has 18 entries; a larger ValueCount would
            // leave null pointers at the end, which the loop below dereferences.
            const com::VARIANT* values[THoldingsEvent::ValueCount] = {
                &a5, &a7, &a8, &a9, &a10, &a11, &a12, &a13, &a14, &a15, &a16, &a17, &a18, &a19, &a20, &a21, &a22, &a23};
            for (int i = 0; i < THoldingsEvent::ValueCount; ++i) {
                // A variant that yields no integer leaves its slot empty rather than zero, so that
                // the message can tell an absent value from a real 0.
                std::int64_t v = 0;
                if (TryInt64Of(*values[i], v))
                    e.Values[i] = v;
            }
            // VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE and not with
            // true.
            e.CleanupView = bCleanupView != com::VARIANT_FALSE;
            o.HandleHoldingsUpdateEvent(Sender, e);
        });
    }
    com::HRESULT OnCommandError(com::LONG code, com::BSTR text) override
    {
        return Guarded(*this, "HandleHoldingsCommandErrorEvent",
                       [&](auto& o) { o.HandleHoldingsCommandErrorEvent(Sender, code, ArgText(text)); });
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus status) override
    {
        // The view status handler takes the subscription kind as an argument, so this sink has to
        // name its own.
        return Guarded(*this, "HandleHoldingsStatusChangedEvent",
                       [&](auto& o) { o.HandleViewStatusChangedEvent(Sender, TSub::skHoldings, status); });
    }
};

// New and updated schedules end in one handler, told apart by its bool argument.
class CBrokerageSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                       public com::IDispatchImpl<wyvcom::IBrokerageEventsSink>,
                       public TSinkBase {
public:
    BEGIN_COM_MAP(CBrokerageSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IBrokerageEvents, wyvcom::IBrokerageEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IBrokerageEventsSink)
    END_COM_MAP()
    com::HRESULT OnNewSchedule(com::BSTR code, com::BSTR description, com::LONG mask, std::int16_t firstLast) override
    {
        return Guarded(*this, "HandleBrokerageNewScheduleEvent", [&](auto& o) {
            o.HandleBrokerageScheduleEvent(Sender, true, ArgText(code), ArgText(description), mask, firstLast);
        });
    }
    com::HRESULT OnUpdateSchedule(com::BSTR code, com::BSTR description, com::LONG mask) override
    {
        // An update has no first/last marks. The 0 passed instead lies within the handler's range
        // check and is not read for an update.
        return Guarded(*this, "HandleBrokerageUpdateScheduleEvent", [&](auto& o) {
            o.HandleBrokerageScheduleEvent(Sender, false, ArgText(code), ArgText(description), mask, 0);
        });
    }
    // Status changes of the brokerage view are accepted and dropped; nothing is routed for them.
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus) override { return com::S_OK; }
};

// The event has no arguments. The handler has to read the new state from the object behind Sender.
class CFixOnlineStatusSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                             public com::IDispatchImpl<wyvcom::IFixOnlineStatusEventsSink>,
                             public TSinkBase {
public:
    BEGIN_COM_MAP(CFixOnlineStatusSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IFixOnlineStatusEvents, wyvcom::IFixOnlineStatusEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IFixOnlineStatusEventsSink)
    END_COM_MAP()
    com::HRESULT StatusChanged() override
    {
        return Guarded(*this, "HandleFixOnlineStatusChangedEvent",
                       [&](auto& o) { o.HandleFixOnlineStatusChangedEvent(Sender); });
    }
};

// Reports the progress of one order command. The id, code and text go on unchanged, and the status
// is still the order system's number, converted later in MakeOrderResponseMessage.
class COrderSink : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                   public com::IDispatchImpl<wyvcom::IWyvOrderEventsSink>,
                   public TSinkBase {
public:
    BEGIN_COM_MAP(COrderSink)
    COM_INTERFACE_ENTRY_IID(wyvcom::DIID__IWyvOrderEvents, wyvcom::IWyvOrderEventsSink)
    COM_INTERFACE_ENTRY2(com::IDispatch, wyvcom::IWyvOrderEventsSink)
    END_COM_MAP()
    com::HRESULT OrderStatusChanged(com::BSTR id, com::LONG code, com::BSTR text, wyvcom::eTOrdStatus status) override
    {
        return Guarded(*this, "HandleOrderCommandStatusChanged", [&](auto& o) {
            o.HandleOrderCommandStatusChanged(Sender, ArgText(id), code, ArgText(text), status);
        });
    }
};

// The brokerage calculator a data item calls; the subscription holds the object.
class TBrokerage : public TBrokerageIntf {
public:
    // Stores the bare pointer and takes no reference of its own.
    explicit TBrokerage(wyvcom::IBrokerage* brokerage) : FBrokerage(brokerage) {}
    // Turnover, security type and result pass through without any scaling, so the caller works in
    // the order system's own units.
    std::int32_t CalculateBrokerage(const std::string& scheduleCode, std::int64_t turnover,
                                    std::int16_t securityType) override
    {
        TBstr code(scheduleCode);
        com::LONG value = 0;
        Check(FBrokerage->CalculateBrokerage(code.B, turnover, securityType, &value), "CalculateBrokerage");
        return value;
    }

private:
    // Borrowed from the subscription that also owns this calculator; must not be used once that
    // subscription has let go of the object.
    wyvcom::IBrokerage* FBrokerage;
};

// Strips blanks, tabs and line ends from both ends and leaves those inside alone. " CBA " has its
// first kept character at 1 and its last at 3, so 3 - 1 + 1 = 3 characters remain.
std::string Trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    // Empty or all-blank text has no first character to keep; without this exit substr would be
    // called with npos and throw.
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Narrows to the 32 bits that a COM LONG or a count field takes. 2147483647 passes, 2147483648
// throws ERangeError; a bare cast would turn it into a negative number without notice.
std::int32_t ToInt32(std::int64_t v)
{
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(v);
}

// The definition's order fields into the order, each that the definition holds.
void PutOrderFields(wyvcom::IWyvOrder* order, const TDataDefinition_OrderResponse& d)
{
    using O = wyvcom::IWyvOrder;
    // The helpers below take a field id, the setter as a member pointer and a name for Check. A
    // field that the definition lacks is skipped, so the order keeps whatever it had there instead
    // of receiving an empty value.
    const auto text = [&](int field, com::HRESULT (O::*put)(com::BSTR), const char* name) {
        if (!d.Has(field))
            return;
        // A named local, so that the BSTR lives until the setter has returned.
        TBstr b(d.Text(field));
        Check((order->*put)(b.B), name);
    };
    // Quantities and counts go over unscaled. One beyond 32 bits throws, and the order is then
    // never sent, since the fields are put before the send.
    const auto number = [&](int field, com::HRESULT (O::*put)(com::LONG), const char* name) {
        if (d.Has(field))
            Check((order->*put)(ToInt32(d.Int(field))), name);
    };
    // Prices change scale between feed and order system, so they must take this path and not
    // number.
    const auto price = [&](int field, com::HRESULT (O::*put)(com::LONG), const char* name) {
        if (d.Has(field))
            Check((order->*put)(TWendrixApi::PriceToWyv(d.Int(field))), name);
    };
    const auto date = [&](int field, com::HRESULT (O::*put)(com::DATE), const char* name) {
        if (d.Has(field))
            Check((order->*put)(d.Date(field)), name);
    };
    // The feed's boolean codes differ in type from eWyvBool and go through the conversion table
    // rather than a plain cast.
    const auto flag = [&](int field, com::HRESULT (O::*put)(wyvcom::eWyvBool), const char* name) {
        if (d.Has(field))
            Check((order->*put)(static_cast<wyvcom::eWyvBool>(
                      TWendrixApi::UftBoolToWyvBool(static_cast<std::uint8_t>(d.Int(field))))),
                  name);
    };
    text(ocAccountCode, &O::put_AccountCode, "AccountCode");
    text(ocBrokerageScheduleCode, &O::put_BrokerageScheduleCode, "BrokerageScheduleCode");
    text(ocLinkId, &O::put_ClOrdLinkID, "ClOrdLinkID");
    price(ocEstimatedBrokerage, &O::put_EstimatedBrokerage, "EstimatedBrokerage");
    text(ocExecInst, &O::put_ExecInst, "ExecInst");
    date(ocExpireDate, &O::put_ExpireDate, "ExpireDate");
    date(ocInstructionTime, &O::put_InstructionTime, "InstructionTime");
    // The definition holds a market id but the order wants the exchange's code as text, hence the
    // lookup by MarketCodeOf.
    if (d.Has(ocMarketId)) {
        TBstr b(MarketCodeOf(static_cast<std::uint8_t>(d.Int(ocMarketId))));
        Check(order->put_SecurityExchange(b.B), "SecurityExchange");
    }
    text(ocWendrixSecurityType, &O::put_SecurityType, "SecurityType");
    text(ocSymbol, &O::put_Symbol, "Symbol");
    text(ocSRN, &O::put_SRN, "SRN");
    flag(ocLocateReqd, &O::put_LocateReqd, "LocateReqd");
    number(ocMaxFloor, &O::put_MaxFloor, "MaxFloor");
    text(ocNotes, &O::put_Notes, "Notes");
    // Order type and target strategy are cast without conversion, so the definition must already
    // hold the order system's own numbers. Side, advice method and time in force hold feed values
    // and are converted.
    if (d.Has(ocOrdType))
        Check(order->put_OrdType(static_cast<wyvcom::eTOrdType>(d.Int(ocOrdType))), "OrdType");
    if (d.Has(ocTargetStrategy))
        Check(order->put_TargetStrategy(static_cast<wyvcom::eTargetStrategy>(d.Int(ocTargetStrategy))),
              "TargetStrategy");
    text(ocTargetStrategyParameters, &O::put_TargetStrategyParameters, "TargetStrategyParameters");
    flag(ocOrderPreviewed, &O::put_OrderPreviewed, "OrderPreviewed");
    number(ocOrderQty, &O::put_OrderQty, "OrderQty");
    text(ocOrigRequestId, &O::put_OrigClOrdID, "OrigClOrdID");
    text(ocOrderGivenBy, &O::put_OrderGivenBy, "OrderGivenBy");
    text(ocOrderTakenBy, &O::put_OrderTakenBy, "OrderTakenBy");
    price(ocLimitPrice, &O::put_Price, "Price");
    if (d.Has(ocSide))
        Check(order->put_Side(
                  static_cast<wyvcom::eTSide>(TWendrixApi::SideToWyv(static_cast<std::uint8_t>(d.Int(ocSide))))),
              "Side");
    text(ocSOANotes, &O::put_SOANotes, "SOANotes");
    flag(ocSOARequired, &O::put_SOARequired, "SOARequired");
    if (d.Has(ocSOAMethod))
        Check(order->put_SOAMethod(static_cast<wyvcom::eCommsMethod>(
                  TWendrixApi::RoaMethodToWyv(static_cast<std::uint8_t>(d.Int(ocSOAMethod))))),
              "SOAMethod");
    text(ocSOAJustification, &O::put_SOAJustification, "SOAJustification");
    number(ocSOADeclaration, &O::put_SOADeclaration, "SOADeclaration");
    price(ocStopPrice, &O::put_StopPrice, "StopPrice");
    price(ocTax, &O::put_Tax, "Tax");
    if (d.Has(ocTimeInForce))
        Check(order->put_TimeInForce(static_cast<wyvcom::eTTimeInForce>(
                  TWendrixApi::TimeInForceToWyv(static_cast<std::uint8_t>(d.Int(ocTimeInForce))))),
              "TimeInForce");
    number(ocBalanceQty, &O::put_BalanceQty, "BalanceQty");
    number(ocLegCount, &O::put_LegCount, "LegCount");
    // The setters of one leg, in the order in which the leg's field ids follow each other.
    struct TLeg {
        com::HRESULT (O::*Ratio)(com::LONG);
        com::HRESULT (O::*BuySell)(wyvcom::eWyvBool);
        com::HRESULT (O::*Security)(com::BSTR);
    };
    static constexpr TLeg legs[4] = {{&O::put_Leg1Ratio, &O::put_Leg1BuySell, &O::put_Leg1Security},
                                     {&O::put_Leg2Ratio, &O::put_Leg2BuySell, &O::put_Leg2Security},
                                     {&O::put_Leg3Ratio, &O::put_Leg3BuySell, &O::put_Leg3Security},
                                     {&O::put_Leg4Ratio, &O::put_Leg4BuySell, &O::put_Leg4Security}};
    // Relies on the ids running ratio, buy/sell, security for leg 1, then the same for leg 2 and
    // so on, without gaps. For leg 3 base is ocLeg1Ratio + 6, its buy/sell flag is + 7 and its
    // security + 8. Inserting an id among them would put values into the wrong setters.
    int base = ocLeg1Ratio;
    // The leg count plays no part here: all four legs are tried, and a leg whose fields are absent
    // sets nothing.
    for (const TLeg& leg : legs) {
        number(base, leg.Ratio, "LegRatio");
        if (d.Has(base + 1))
            Check((order->*leg.BuySell)(static_cast<wyvcom::eWyvBool>(
                      TWendrixApi::BuyOrSellToWyvBool(static_cast<std::uint8_t>(d.Int(base + 1))))),
                  "LegBuySell");
        text(base + 2, leg.Security, "LegSecurity");
        base += 3;
    }
}

} // namespace

// ---- holdings ----

void TFeedSvc_WendrixApi::SubscribeHoldings(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId)
{
    // A definition of another type makes the reference cast throw std::bad_cast before anything
    // has been subscribed.
    const auto& d = dynamic_cast<const TDataDefinition_Holdings&>(definition);
    // A true result means that the request was refused, so the method leaves before it makes any
    // COM call.
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", d.DataChannel, nr, dataItemId,
                     "Holdings"))
        return;
    Log(lmtInfo, "Subscribing to Holdings", lgExtended);
    TBstr account(d.AccountId);
    com::VARIANT summary = DateVariant(d.SummaryDate);
    wyvcom::IHoldings* holdings = nullptr;
    Check(SessionCom(FSession)->SubscribeForHoldings(account.B, summary, &holdings), "IWyvCom.SubscribeForHoldings");
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skHoldings, nr, dataItemId, holdings);
    // The sink and the subscription must both be in place before Activate. Activation can start
    // the events, and an event whose sender is not yet registered has no subscription to go to.
    s->Sink.Advise<CHoldingsSink>(holdings, wyvcom::DIID__IHoldingsEvents, this, holdings);
    Add(std::move(s));
    Check(holdings->Activate(), "IHoldings.Activate");
}

// RouteEvent supplies the subscription that belongs to the sender; its two numbers address the
// message to the right feed subscriber and data item.
void TFeedSvc_WendrixApi::HandleHoldingsUpdateEvent(const void* sender, const THoldingsEvent& e)
{
    RouteEvent(sender, 10, "Holdings Update", [&](const TDataSubscription& s, double time) {
        return MakeHoldingsMessage(s.FeedSubscriptionNr, s.DataItemId, time, e);
    });
}

// Builds a message with exactly one holding. Besides its value each field has a mark that says it
// was supplied; a value missing from the event leaves its field unmarked, so that a receiver does
// not mistake it for zero or empty text.
TDataMessagePtr TFeedSvc_WendrixApi::MakeHoldingsMessage(std::int32_t nr, std::int64_t dataItemId, double time,
                                                         const THoldingsEvent& e)
{
    using H = THolding;
    using V = THoldingsEvent;
    Log(lmtInfo, "Received Holdings Update.  AccountId: " + e.AccountId, lgWendrix);
    auto m = std::make_unique<TDataMessage_Holdings>(time);
    m->FeedSubscriptionNr = nr;
    m->DataItemId = dataItemId;
    // A cleanup event replaces what the receiver holds; any other adds to it or updates it.
    m->ReplacementSnapshot = e.CleanupView;
    H h;
    h.AccountId = e.AccountId;
    h.Mark(H::fAccountId);
    // A date of 0 stands for no trade date.
    if (e.TradeDate != 0) {
        h.TradeDate = e.TradeDate;
        h.Mark(H::fTradeDate);
    }
    // NullMarker is the text for a value that was not given. Without a security code the cash test
    // below is not made either.
    if (e.SecurityCode != NullMarker) {
        h.SecurityCode = Trimmed(e.SecurityCode);
        h.Mark(H::fSecurityCode);
        h.SetInt(H::fSymbolSourceId, 1);
        // Only the first four characters count and case matters: "Cash AUD" is cash, "CASH" is
        // not. A shorter code such as "CBA" compares unequal without an error. This has to be
        // settled before the market and quantity fields, which depend on it.
        h.IsCash = h.SecurityCode.compare(0, 4, "Cash") == 0;
    }
    h.Mark(H::fIsCash);
    // Cash belongs to no market, so its market code is emptied and its id set to 0, whatever the
    // event says. Both fields are still marked as supplied.
    h.MarketCode = h.IsCash ? "" : e.MarketID;
    h.Mark(H::fMarketCode);
    h.SetInt(H::fMarketId, h.IsCash ? 0 : MarketIdOfCode(e.MarketID));
    // A cash holding is money (thousandths), any other a quantity.
    const auto quantity = [&](int field, const std::optional<std::int64_t>& v) {
        // Quantities carry four implied decimals in the feed: 250 shares become 2500000. For cash
        // the same slot holds an amount and is converted like a price.
        if (v)
            h.SetInt(field, h.IsCash ? TWendrixApi::PriceFromWyv(*v) : *v * 10000);
    };
    quantity(H::fTotalHolding, e.Values[V::TotalHolding]);
    quantity(H::fUnfilledSellOrders, e.Values[V::UnfilledSellOrders]);
    if (e.Values[V::CostPrice])
        h.SetInt(H::fCostPrice, *e.Values[V::CostPrice]);
    // Plain counts, stored unscaled. One that does not fit 32 bits throws, and no message is built
    // for the event. A new count field needs just another pair here.
    const std::pair<int, int> counts[] = {{H::fTotalManaged, V::TotalManaged},
                                          {H::fAvailableSponsored, V::AvailableSponsored},
                                          {H::fAvailableNominee, V::AvailableNominee},
                                          {H::fPledgedTakeover, V::PledgedTakeover},
                                          {H::fPledgedOch, V::PledgedOCH},
                                          {H::fTotalUnmanaged, V::TotalUnmanaged},
                                          {H::fOpenManagedSells, V::OpenManagedSells},
                                          {H::fOpenManagedBuys, V::OpenManagedBuys},
                                          {H::fChessHolding, V::CHESSHolding},
                                          {H::fAvailableTrading, V::AvailableTrading}};
    for (const auto& [field, value] : counts)
        if (e.Values[value])
            h.SetInt(field, ToInt32(*e.Values[value]));
    // These are amounts for every kind of holding, so they are converted whether or not the
    // holding is cash.
    const std::pair<int, int> money[] = {{H::fBalance, V::Balance},
                                         {H::fNetExposure, V::NetExposure},
                                         {H::fMargin, V::Margin},
                                         {H::fUnfilledBuys, V::UnfilledBuys},
                                         {H::fUnbookedTransactions, V::UnbookedTransactions}};
    for (const auto& [field, value] : money)
        if (e.Values[value])
            h.SetInt(field, TWendrixApi::PriceFromWyv(*e.Values[value]));
    if (e.ISIN != NullMarker) {
        h.Isin = e.ISIN;
        h.Mark(H::fIsin);
    }
    m->Holdings.push_back(std::move(h));
    return m;
}

// An error for a holdings command travels as its own message type and not as a holding, so the
// holdings already delivered stay untouched.
void TFeedSvc_WendrixApi::HandleHoldingsCommandErrorEvent(const void* sender, int errorCode,
                                                          const std::string& errorString)
{
    RouteEvent(sender, 3, "Holdings Command Error", [&](const TDataSubscription&, double time) {
        Log(lmtInfo, "Received Command Error.  Error: " + errorString + "; [" + std::to_string(errorCode) + "]");
        auto m = std::make_unique<TDataMessage_WendrixCommandError>(time);
        m->CommandErrorCode = errorCode;
        m->CommandErrorText = errorString;
        return m;
    });
}

// ---- brokerage schedules ----

void TFeedSvc_WendrixApi::SubscribeBrokerageSchedules(std::int32_t nr, std::int64_t dataItemId)
{
    if (RefuseUnless(Services().Permissions().TradingInfo(), "Trading Information", dcBrokerageSchedule, nr, dataItemId,
                     "Brokerage Schedules"))
        return;
    Log(lmtInfo, "Subscribing to BrokerageSchedules", lgExtended);
    wyvcom::IBrokerage* brokerage = nullptr;
    Check(SessionCom(FSession)->GetBrokerageInterface(&brokerage), "IWyvCom.GetBrokerageInterface");
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skBrokerageSchedules, nr, dataItemId, brokerage);
    // The subscription owns the calculator, and the calculator uses the COM object that the
    // subscription holds, so both have the same owner.
    s->BrokerageIntf = std::make_unique<TBrokerage>(brokerage);
    auto wrapper = std::make_unique<TDataMessage_BrokerageSchedulesInterfaceWrapper>(NowDateTime());
    wrapper->FeedSubscriptionNr = nr;
    wrapper->DataItemId = dataItemId;
    // A bare pointer in the message. It stays valid when s is moved into the list, since only the
    // unique_ptr moves and not the subscription behind it. It ends with the subscription, so a
    // receiver must drop it by then.
    wrapper->Brokerage = s->BrokerageIntf.get();
    // Added before the sink is advised, so that the calculator reaches the receiver ahead of the
    // first schedule.
    AddDataMessage(std::move(wrapper));
    s->Sink.Advise<CBrokerageSink>(brokerage, wyvcom::DIID__IBrokerageEvents, this, brokerage);
    Add(std::move(s));
    // Last for the same reason as with holdings: schedules fired from here on find their
    // subscription.
    Check(brokerage->Activate(), "IBrokerage.Activate");
}

void TFeedSvc_WendrixApi::HandleBrokerageScheduleEvent(const void* sender, bool isNew, const std::string& code,
                                                       const std::string& description, std::int32_t securityMask,
                                                       int firstLast)
{
    // The marks must fit a signed byte. A value outside -128 to 127 throws before the event is
    // routed.
    if (firstLast < -128 || firstLast > 127)
        throw ERangeError();
    RouteEvent(sender, isNew ? 11 : 12, isNew ? "Brokerage New Schedule" : "Brokerage Update Schedule",
               [&](const TDataSubscription&, double time) {
                   Log(lmtInfo, "Received BrokerageSchedule.  Code: " + code, lgWendrix);
                   auto m = std::make_unique<TDataMessage_BrokerageSchedule>(time);
                   m->Code = code;
                   m->Description = description;
                   m->SecurityMask = securityMask;
                   // A batch of new schedules is one replacement in pieces:
                   // bit 0 marks the first piece, bit 1 the last.
                   if (isNew) {
                       // With 1 a piece starts the batch (not an increment, preliminary), with 0
                       // it lies in the middle (increment, preliminary), with 2 it ends the batch
                       // (increment, final). With 3 a single piece is the whole batch, neither
                       // increment nor preliminary. Updates skip this and keep the message's
                       // defaults.
                       m->ReplacementSnapshot = true;
                       m->ReplacementIncrement = (firstLast & 1) == 0;
                       m->Preliminary = (firstLast & 2) == 0;
                   }
                   return m;
               });
}

// ---- the order system's FIX online status ----

void TFeedSvc_WendrixApi::SubscribeWendrixServiceStatus(std::int32_t nr, std::int64_t dataItemId)
{
    // Needs the Trading permission, unlike holdings and brokerage schedules, which ask for Trading
    // Information.
    if (RefuseUnless(Services().Permissions().Trading(), "Trading", dcSourceInfo, nr, dataItemId,
                     "ASX FIX Online Status"))
        return;
    Log(lmtInfo, "Subscribing to WendrixServiceStatus", lgExtended);
    TBstr market("ASX");
    wyvcom::IFixOnlineStatus* status = nullptr;
    Check(SessionCom(FSession)->SubscribeFixOnlineStatus(market.B, &status), "IWyvCom.SubscribeFixOnlineStatus");
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skFixOnlineStatus, nr, dataItemId, status);
    s->Sink.Advise<CFixOnlineStatusSink>(status, wyvcom::DIID__IFixOnlineStatusEvents, this, status);
    // Nothing is activated here; the starting state is read from the object directly. That has to
    // happen before the lock is taken, as no COM call is made under it.
    const TFixOnlineStatusSnapshot snapshot = ReadSnapshot(status);
    // The subscription and its first message go in under one lock. A status event on another
    // thread cannot find the subscription before that, so its message cannot overtake the first
    // one.
    wyv::LockGuard lock(FLock);
    FSubscriptions.push_back(std::move(s));
    AddDataMessage(MakeServiceStatusMessage(snapshot, nr, dataItemId, NowDateTime()));
}

// Copies the four properties into a plain struct that can be used under the lock. The void pointer
// must have come from an IFixOnlineStatus pointer, as the cast back is unchecked. Do not call this
// while holding FLock.
TFixOnlineStatusSnapshot TFeedSvc_WendrixApi::ReadSnapshot(const void* object)
{
    // Only objects of the subscriptions fire into the sink.
    auto* status = static_cast<wyvcom::IFixOnlineStatus*>(const_cast<void*>(object));
    TFixOnlineStatusSnapshot s;
    com::DATE time = 0;
    com::VARIANT_BOOL closed = com::VARIANT_FALSE;
    wyvcom::eOnlineStatus online{};
    wyvcom::eMarketStatus market{};
    Check(status->get_MarketTime(&time), "IFixOnlineStatus.MarketTime");
    Check(status->get_MarketClosed(&closed), "IFixOnlineStatus.MarketClosed");
    Check(status->get_OnlineStatus(&online), "IFixOnlineStatus.OnlineStatus");
    Check(status->get_MarketStatus(&market), "IFixOnlineStatus.MarketStatus");
    s.MarketTime = time;
    s.MarketClosed = closed != com::VARIANT_FALSE;
    s.OnlineStatus = online;
    s.MarketStatus = market;
    return s;
}

// Works in three steps: look the sender up under the lock, read its properties without it, then
// lock again to build the message.
void TFeedSvc_WendrixApi::HandleFixOnlineStatusChangedEvent(const void* sender)
{
    // Taken before the properties are read. It becomes the message time and is also the clock
    // reading that the market time is compared with.
    const double time = NowDateTime();
    TDataMessagePtr message;
    bool known = false;
    {
        wyv::LockGuard lock(FLock);
        known = Find(sender) != nullptr;
    }
    // The properties are read outside the lock: no COM call under it.
    const TFixOnlineStatusSnapshot snapshot = known ? ReadSnapshot(sender) : TFixOnlineStatusSnapshot{};
    {
        // The subscription is looked up afresh, because it may have been removed while the lock
        // was free. For that reason the first step keeps only a bool and no pointer into the list.
        wyv::LockGuard lock(FLock);
        if (const TDataSubscription* s = Find(sender))
            message = MakeServiceStatusMessage(snapshot, s->FeedSubscriptionNr, s->DataItemId, time);
        else
            NotFound("FixOnlineStatus Changed");
        // Counted whether or not a subscription was found.
        CountEvent(5, time);
    }
    // Empty when the sender was not found; otherwise handed over after the lock has been released.
    if (message)
        AddDataMessage(std::move(message));
}

// Used both for the first state after subscribing and for later changes. Each message is a
// complete replacement, so a receiver needs no earlier one.
TDataMessagePtr TFeedSvc_WendrixApi::MakeServiceStatusMessage(const TFixOnlineStatusSnapshot& snapshot, std::int32_t nr,
                                                              std::int64_t dataItemId, double time)
{
    auto m = std::make_unique<TDataMessage_ExtServiceStatus>(time);
    m->FeedSubscriptionNr = nr;
    m->DataItemId = dataItemId;
    m->ReplacementSnapshot = true;
    TExtServiceStatusData r;
    // Starts out invalid. Only the last branch of the chain below clears this, after the time zone
    // and both status values have been recognised; the first check that fails logs its reason and
    // leaves the clock fields unset.
    r.Invalid = true;
    r.MarketClosed = false;
    r.MarketStatusValid = true;
    r.MarketOnlineStatus = 0;
    r.MarketStatus = 0;
    int zone = -1;
    const std::string zoneName = TTimezones::DefaultTimezoneName;
    if (!Services().Timezones().FindByName(zoneName, zone)) {
        Log(lmtError, "Unknown TimezoneId in FixOnlineStatus: " + zoneName);
    } else if (!TWendrixApi::TryWyvToMarketOnlineStatus(snapshot.OnlineStatus, r.MarketOnlineStatus)) {
        Log(lmtError, "Unknown FixOnlineStatus.OnlineStatus - WendrixServiceStatus message marked invalid");
    } else if (!TWendrixApi::TryWyvToMarketStatus(snapshot.MarketStatus, r.MarketStatus)) {
        Log(lmtError, "Unknown FixOnlineStatus.MarketStatus - WendrixServiceStatus message marked invalid");
    } else {
        const TTimezones& zones = Services().Timezones();
        r.Invalid = false;
        r.TimezoneName = zoneName;
        r.TimezoneId = zone;
        // The engine's clock is UTC; the local difference compares the
        // machine's local time with the market's.
        r.UtcClockDifference = time - snapshot.MarketTime;
        // Differences are in days, so a machine 5 seconds ahead of the market gives about 0.00006
        // in the UTC figure. If its zone also lies two hours behind the market's, the local figure
        // is that minus 2/24. In the same zone the two normally agree.
        r.LocalClockDifference = TTimezones::UtcToMachineLocal(time) - zones.UtcToLocal(zone, snapshot.MarketTime);
        r.UtcOffset = zones.GetCurrentOffset(zone);
        r.MarketClosed = snapshot.MarketClosed;
    }
    // Worked out after the chain, so that an invalid state also gets a service status and both
    // online flags. The two online calls differ only in their last argument.
    r.ServiceStatus = ServiceStatusOf(r.Invalid, r.MarketOnlineStatus, true, r.MarketStatus);
    r.Online = IsServiceOnline(r.Invalid, r.MarketOnlineStatus, true, r.MarketStatus, false, false);
    r.ConnectedOnline = IsServiceOnline(r.Invalid, r.MarketOnlineStatus, true, r.MarketStatus, false, true);
    // Must follow the last assignment to r, since this hands the finished state to the message.
    m->SetStateInfo(r);
    if (Services().IsWendrixLogging())
        Log(lmtInfo,
            "Received FixOnlineStatus Update.  Status: " + GatewayServiceStatusName(r.ServiceStatus) + " Online: " +
                (r.Online ? "True" : "False") + " ConnectedOnline: " + (r.ConnectedOnline ? "True" : "False"),
            lgWendrix);
    return m;
}

// ---- order commands ----

void TFeedSvc_WendrixApi::SubscribeOrderCommand(std::int32_t nr, const TDataDefinition& definition,
                                                std::int64_t dataItemId)
{
    const auto& d = dynamic_cast<const TDataDefinition_OrderResponse&>(definition);
    if (RefuseUnless(Services().Permissions().Trading(), "Trading", dcOrderCommand, nr, dataItemId, "OrderCommand"))
        return;
    // Both fields are read further down to choose the command, so a definition without either is
    // refused here, before an order object is created.
    if (!d.Has(ocRequestType) || !d.Has(ocProductIdentificationType))
        return Refuse(ChannelMessage(dcOrderCommand, NowDateTime()), nr, dataItemId,
                      "Cannot subscribe to OrderCommand as RequestType or ProductIdentificationType not set");
    // Joins the pairs with commas for the log; the first gets none in front, so two entries A and
    // B give "A,B".
    std::string fields;
    for (const std::string& nv : d.NameValues())
        fields += (fields.empty() ? "" : ",") + nv;
    Log(lmtInfo, "SubscribeOrder: " + fields);
    Log(lmtInfo, "Subscribing to " + d.GetDescription(), lgExtended);
    wyvcom::IWyvOrder* order = nullptr;
    Check(SessionCom(FSession)->CreateOrder(&order), "IWyvCom.CreateOrder");
    auto s = std::make_unique<TDataSubscription>(TDataSubscription::skOrderCommand, nr, dataItemId, order);

    // The order is filled before it is registered. If a field fails to convert, the exception
    // leaves while no subscription has been added and no command sent.
    PutOrderFields(order, d);
    // Registered before the send, so that a status fired during it finds it.
    s->Sink.Advise<COrderSink>(order, wyvcom::DIID__IWyvOrderEvents, this, order);
    Add(std::move(s));
    // The product type matters only for a new order: 0 is sent as a single order, 1 as a multi-leg
    // order, and anything else throws. Cancel and both amendments ignore it.
    const std::int64_t product = d.Int(ocProductIdentificationType);
    switch (d.Int(ocRequestType)) {
        case ortNew:
            if (product == 0)
                Check(order->New(), "IWyvOrder.New");
            else if (product == 1)
                Check(order->NewMultiLeg(), "IWyvOrder.NewMultiLeg");
            else
                throw EUlmarConnectionException("Unsupported ProductIdentificationType");
            // Leaves the method, since the line after the switch is meant for request types that
            // match no case.
            return;
        case ortCancel: Check(order->Cancel(), "IWyvOrder.Cancel"); return;
        case ortAmend: Check(order->Amend(), "IWyvOrder.Amend"); return;
        case ortAmendBackOffice: Check(order->AmendBackOffice(), "IWyvOrder.AmendBackOffice"); return;
    }
    Log(lmtError, "Unknown OrderCommand CommandType (SubscribeOrderCommand)");
}

// The order id comes from the event, while the subscription supplies the numbers that tie the
// response to the request.
void TFeedSvc_WendrixApi::HandleOrderCommandStatusChanged(const void* sender, const std::string& clOrdId,
                                                          std::int32_t seatsErrorCode, const std::string& errorText,
                                                          int status)
{
    RouteEvent(sender, 13, "Order Command Status Changed", [&](const TDataSubscription& s, double time) {
        return MakeOrderResponseMessage(s.FeedSubscriptionNr, clOrdId, status, errorText, seatsErrorCode, s.DataItemId,
                                        time);
    });
}

TDataMessagePtr TFeedSvc_WendrixApi::MakeOrderResponseMessage(std::int32_t nr, const std::string& clOrdId, int status,
                                                              const std::string& errorText, std::int32_t seatsErrorCode,
                                                              std::int64_t dataItemId, double time)
{
    Log(lmtInfo, "Received OrderCommandStatus Update.  ClOrdId: " + clOrdId, lgWendrix);
    auto m = std::make_unique<TDataMessage_OrderResponse>(time);
    m->FeedSubscriptionNr = nr;
    m->DataItemId = dataItemId;
    m->ClOrdId = clOrdId;
    m->SeatsErrorCode = seatsErrorCode;
    m->ResponseErrorText = errorText;
    // WyvNoValue means that the event brings no status: OrderStatus keeps the message's default
    // and nothing is logged. A number that cannot be converted is logged and set to 0, and the
    // response still goes out with its error code and text.
    if (status != WyvNoValue && !TWendrixApi::TryWyvToOrderStatus(status, m->OrderStatus)) {
        LogConversionError("OleEnumToTOrderStatus", std::to_string(status));
        m->OrderStatus = 0;
    }
    return m;
}

} // namespace ulmar
