// The main connection object: connects and logs in through the shared
// connection, reports its state and log as events to its own sinks, and
// creates the data objects through its Subscribe members.
#pragma once

#include "app/kvhub2/com/login/KvConnectionMembers.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvMainConnection : public TKvEventDataObject<TKvMainConnection, kvtlb::IKvMainConnection,
                                                    &kvtlb::CLSID_KvMainConnection, &kvtlb::IID_IKvMainConnection,
                                                    &kvtlb::DIID_IKvConnectionEvents, TKvConnectionObjectBase> {
public:
    KV_EVENT_COM_MAP(TKvMainConnection, IKvMainConnection)

    com::HRESULT FinalConstruct();
    void FinalRelease();

    static constexpr const char16_t* kProgId = u"kvhub2.KvMainConnection";

    KV_SHARED_CONNECTION_MEMBERS
    KV_LONG_GET(ActiveLogGroups, MainConnection().GetActiveLogGroups())
    KV_LONG_PUT(ActiveLogGroups, MainConnection().SetActiveLogGroups(v))
    com::HRESULT get_TimezoneConversion(kvtlb::kvTimezoneConversion* Value) override
    {
        KV_OUT(Value)* Value = static_cast<kvtlb::kvTimezoneConversion>(FTimezoneConversion);
        return com::S_OK;
    }
    com::HRESULT put_TimezoneConversion(kvtlb::kvTimezoneConversion Value) override
    {
        FTimezoneConversion = Value;
        return com::S_OK;
    }
    KV_PLAIN_BOOL(Int64Supported, InternalServices().Int64Supported,
                  [](bool v) { InternalServices().Int64Supported = v; })
    KV_BOOL_GET(Exercising, MainConnection().GetExercising())
    com::HRESULT Close(com::VARIANT_BOOL Force, kvtlb::kvConnectState* Result) override;
    com::HRESULT Disconnect(com::VARIANT_BOOL Force, kvtlb::kvConnectState* Result) override
    {
        return Close(Force, Result);
    }
    KV_TEXT_GET(ConnectionServer, MainConnection().GetWendrixRemoteHost())
    KV_TEXT_GET(WendrixAccountName, MainConnection().GetWendrixAccountName())
    KV_LONG_GET(BrokerId, MainConnection().GetBrokerId())
    com::HRESULT IsTestBroker(com::VARIANT_BOOL* Result) override
    {
        KV_OUT(Result)* Result = com::VARIANT_FALSE;
        return Frame([&] { *Result = KvBool(MainConnection().IsTestBroker()); });
    }
    com::HRESULT get_AutoUnsubscribeOnFinalise(com::VARIANT_BOOL* Value) override
    {
        KV_OUT(Value)* Value = KvBool(MainConnection().GetAutoUnsubscribeOnFinalise());
        return com::S_OK;
    }
    com::HRESULT put_AutoUnsubscribeOnFinalise(com::VARIANT_BOOL Value) override
    {
        MainConnection().SetAutoUnsubscribeOnFinalise(Value != com::VARIANT_FALSE);
        return com::S_OK;
    }
    KV_TEXT_GET(WendrixRemoteHost, MainConnection().GetWendrixRemoteHost())
    KV_TEXT_GET(WendrixRemoteVersion, MainConnection().GetWendrixRemoteVersion())
    com::HRESULT get_WendrixSubscriptionExpiryDate(com::DATE* Value) override
    {
        KV_OUT(Value)* Value = 0;
        return Frame([&] { *Value = MainConnection().GetWendrixSubscriptionExpiryDate(); });
    }
    KV_BOOL_GET(InternalExerciseEnabled, MainConnection().GetInternalExerciseEnabled())
    KV_BOOL_PUT(InternalExerciseEnabled, MainConnection().SetInternalExerciseEnabled(v))
    KV_LONG_GET(ExerciseInterval, MainConnection().GetExerciseInterval())
    KV_LONG_PUT(ExerciseInterval, MainConnection().SetExerciseInterval(v))
    com::HRESULT Exercise() override
    {
        return Frame([&] { MainConnection().Exercise(); });
    }
    com::HRESULT get_Key(com::BSTR* Value) override;
    com::HRESULT put_Key(com::BSTR Value) override;

    com::HRESULT SubscribeSecurity(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::VARIANT Fields,
                                   com::VARIANT_BOOL QueryOnly, kvtlb::IKvSecurity** Result) override;
    com::HRESULT get_Permissions(com::IDispatch** Value) override;
    com::HRESULT SubscribePriceHistory(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId,
                                       kvtlb::kvHistoryIntervalUnit IntervalUnit, com::LONG IntervalCount,
                                       com::DATE FromDateTime, com::DATE ToDateTime, com::LONG HistoryAmount,
                                       com::VARIANT_BOOL Adjusted, com::VARIANT_BOOL CompletedIntervalsOnly,
                                       com::VARIANT_BOOL QueryOnly, com::IDispatch** Result) override;
    com::HRESULT SubscribeEndOfDayHistory(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::DATE FromDate,
                                          com::DATE ToDate, com::LONG HistoryAmount, com::IDispatch** Result) override;
    com::HRESULT SubscribeBrokers(com::IDispatch** Result) override;

    // The order request and its sending.
    com::HRESULT CreateOrderRequest(com::IDispatch** Result) override;
    com::HRESULT SendOrderRequest(com::IDispatch* Request, com::IDispatch** Result) override;
    com::HRESULT SubscribeOrderResponse(com::IDispatch* Request, com::IDispatch** Result) override;
    com::HRESULT SubscribeCourseOfSales(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::LONG HistoryAmount,
                                        com::VARIANT DataDate, com::VARIANT_BOOL QueryOnly,
                                        com::IDispatch** Result) override;
    com::HRESULT SubscribeExtService(kvtlb::kvExtServiceId Id, com::IDispatch** Result) override;
    com::HRESULT SubscribeRecentNewsItems(kvtlb::kvNewsSourceId SourceId, com::IDispatch** Result) override;
    com::HRESULT SubscribeNewsBody(com::IDispatch* Rec, com::IDispatch** Result) override;
    com::HRESULT SubscribeNewsBodyByUri(com::BSTR Uri, com::IDispatch** Result) override;
    com::HRESULT SubscribeSymbols(com::VARIANT SourceIds, kvtlb::kvMarketSegment MarketSegment,
                                  kvtlb::kvSymbolsSortType SortType, com::VARIANT_BOOL QueryOnly,
                                  com::IDispatch** Result) override;

    com::HRESULT SubscribeBrokerActivity(com::LONG BrokerId, com::DATE FromDateTime, com::DATE ToDateTime,
                                         com::IDispatch** Result) override;
    com::HRESULT SubscribeStockActivity(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::DATE FromDateTime,
                                        com::DATE ToDateTime, com::IDispatch** Result) override;
    com::HRESULT SubscribeDepth(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::VARIANT_BOOL Short,
                                com::VARIANT_BOOL QueryOnly, com::IDispatch** Result) override;
    com::HRESULT SubscribeOrders(com::BSTR AggregationId, kvtlb::kvAccountAggregationType AggregationType,
                                 com::VARIANT_BOOL QueryOnly, com::IDispatch** Result) override;

    // Accounts, holdings, adviser holdings and account aggregations.
    com::HRESULT SubscribeAccounts(com::IDispatch** Result) override;
    com::HRESULT SubscribeHoldings(com::BSTR AccountId, com::DATE SummaryTime, com::IDispatch** Result) override;
    com::HRESULT SubscribeAdviserHoldings(com::BSTR Symbol, kvtlb::kvSymbolSourceId SymbolSourceId,
                                          com::BSTR AccountExcludedSymbol,
                                          kvtlb::kvSymbolSourceId AccountExcludedSymbolSourceId,
                                          com::IDispatch** Result) override;
    com::HRESULT SubscribeAccountAggregations(com::IDispatch** Result) override;

    // The shared connection's events, fired to this object's sinks.
    KV_CONNECTION_HANDLER_MEMBERS

private:
    void Fire(com::DISPID id, std::vector<com::VARIANT>& args);
    // Makes a data object of class T, subscribes it and lists it with the shared connection.
    template <class T, class Subscribe>
    com::HRESULT SubscribeNew(com::IDispatch** result, Subscribe&& subscribe);
    kvtlb::IKvConnection* Self() { return static_cast<kvtlb::IKvConnection*>(this); }

    std::int32_t FTimezoneConversion = kvtlb::kvTimezoneConversion_Source;
    bool FAttached = false;
};

// Attaches an object's handlers to the shared connection, in registration order.
void KvAttachHandlers(IKvConnectionHandler* handler);
// Removes them in the order of destruction.
void KvDetachHandlers(IKvConnectionHandler* handler);

} // namespace kvcom
