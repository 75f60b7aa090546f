#include "app/kvhub2/com/login/KvMainConnectionUnit.h"

#include "app/kvhub2/com/accounts/KvAccountAggregationsUnit.h"
#include "app/kvhub2/com/accounts/KvAdviserHoldingsUnit.h"
#include "app/kvhub2/com/market/KvBrokersUnit.h"
#include "app/kvhub2/com/market/KvCourseOfSalesUnit.h"
#include "app/kvhub2/com/market/KvEndOfDayHistoryUnit.h"
#include "app/kvhub2/com/market/KvDepthUnit.h"
#include "app/kvhub2/com/market/KvExtServiceUnit.h"
#include "app/kvhub2/com/news/KvNewsUnit.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"
#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "app/kvhub2/com/market/KvPriceHistoryUnit.h"
#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "app/kvhub2/com/market/KvSymbolsUnit.h"
#include "app/kvhub2/com/market/KvTradeActivityUnit.h"

namespace kvcom {

void KvAttachHandlers(IKvConnectionHandler* handler)
{
    MainConnection().Attach();
    for (int k = 0; k < hkCount; ++k)
        MainConnection().AddHandler(static_cast<THandlerKind>(k), handler);
}

void KvDetachHandlers(IKvConnectionHandler* handler)
{
    // The state and error handlers go before the log's, the rest in their order.
    for (THandlerKind k : {hkConnectStateChange, hkConnectError, hkLog})
        MainConnection().RemoveHandler(k, handler);
    for (int k = hkWendrixUsernamePassword; k < hkCount; ++k)
        MainConnection().RemoveHandler(static_cast<THandlerKind>(k), handler);
    MainConnection().Release();
}

com::HRESULT TKvMainConnection::FinalConstruct()
{
    return Frame([&] {
        KvAttachHandlers(this);
        FAttached = true;
    });
}

void TKvMainConnection::FinalRelease()
{
    if (FAttached)
        KvDetachHandlers(this);
    FAttached = false;
}

com::HRESULT TKvMainConnection::Close(com::VARIANT_BOOL Force, kvtlb::kvConnectState* Result)
{
    KV_OUT(Result)* Result = kvtlb::kvConnectState_Disconnected;
    return Frame([&] {
        const auto s = MainConnection().Close(Force != com::VARIANT_FALSE);
        *Result = static_cast<kvtlb::kvConnectState>(UlmarConnectStateToKvOleEnum(std::uint8_t(s)));
    });
}

com::HRESULT TKvMainConnection::get_Key(com::BSTR* Value)
{
    KV_OUT(Value)* Value = nullptr;
    return Frame([&] { *Value = KvBstr(InternalServices().Key); });
}

com::HRESULT TKvMainConnection::put_Key(com::BSTR Value)
{
    return Frame([&] { InternalServices().SetKey(KvText(Value)); });
}

com::HRESULT TKvMainConnection::SubscribeSecurity(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, com::VARIANT,
                                                  com::VARIANT_BOOL QueryOnly, kvtlb::IKvSecurity** Result)
{
    KV_OUT(Result)* Result = nullptr;
    com::CComObject<TKvSecurity>* object = nullptr;
    com::HRESULT hr = Frame([&] {
        hr = com::CComObject<TKvSecurity>::CreateInstance(&object);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        object->AddRef();
        *Result = object;
        object->SetOwner(MainConnection().Engine(), Self(), FTimezoneConversion);
        object->Subscribe(KvText(Symbol), SourceId, QueryOnly != com::VARIANT_FALSE);
        MainConnection().RegisterDataItem(object);
    });
    if (com::FAILED(hr) && *Result) {
        // The new object goes; the host gets nothing.
        (*Result)->Release();
        *Result = nullptr;
    }
    return hr;
}

com::HRESULT TKvMainConnection::CreateOrderRequest(com::IDispatch** Result)
{
    KV_OUT(Result)* Result = nullptr;
    return Frame([&] { *Result = KvCreateOrderRequest(MainConnection().Engine(), Self(), FTimezoneConversion); });
}

// Both send the request and answer its response.
com::HRESULT TKvMainConnection::SendOrderRequest(com::IDispatch* Request, com::IDispatch** Result)
{
    KV_OUT(Result)* Result = nullptr;
    kvtlb::IKvOrderRequest* request = nullptr;
    if (!Request ||
        com::FAILED(Request->QueryInterface(kvtlb::IID_IKvOrderRequest, reinterpret_cast<void**>(&request))))
        return Frame([&] { throw KvException("Request is not an order request"); });
    kvtlb::IKvOrderResponse* response = nullptr;
    const com::HRESULT hr = request->Send(&response);
    request->Release();
    *Result = response;
    return hr;
}

com::HRESULT TKvMainConnection::SubscribeOrderResponse(com::IDispatch* Request, com::IDispatch** Result)
{
    return SendOrderRequest(Request, Result);
}

template <class T, class Subscribe>
com::HRESULT TKvMainConnection::SubscribeNew(com::IDispatch** result, Subscribe&& subscribe)
{
    KV_OUT(result)* result = nullptr;
    com::CComObject<T>* object = nullptr;
    com::HRESULT hr = Frame([&] {
        com::HRESULT step = com::CComObject<T>::CreateInstance(&object);
        if (com::FAILED(step))
            throw EOleSysError(step);
        // The default interface, the one IDispatch of the object.
        step = object->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(result));
        if (com::FAILED(step)) {
            delete object;
            throw EOleSysError(step);
        }
        object->SetOwner(MainConnection().Engine(), Self(), FTimezoneConversion);
        subscribe(object);
        MainConnection().RegisterDataItem(object);
    });
    if (com::FAILED(hr) && *result) {
        // The new object goes; the host gets nothing.
        (*result)->Release();
        *result = nullptr;
    }
    return hr;
}

com::HRESULT TKvMainConnection::SubscribeCourseOfSales(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId,
                                                       com::LONG HistoryAmount, com::VARIANT DataDate,
                                                       com::VARIANT_BOOL QueryOnly, com::IDispatch** Result)
{
    return SubscribeNew<TKvCourseOfSales>(Result, [&](TKvCourseOfSales* o) {
        o->Subscribe(KvText(Symbol), SourceId, HistoryAmount, DataDate, QueryOnly != com::VARIANT_FALSE);
    });
}

com::HRESULT TKvMainConnection::SubscribeExtService(kvtlb::kvExtServiceId Id, com::IDispatch** Result)
{
    return SubscribeNew<TKvExtService>(Result, [&](TKvExtService* o) { o->Subscribe(Id); });
}

com::HRESULT TKvMainConnection::SubscribeRecentNewsItems(kvtlb::kvNewsSourceId SourceId, com::IDispatch** Result)
{
    return SubscribeNew<TKvRecentNewsItems>(Result, [&](TKvRecentNewsItems* o) { o->Subscribe(SourceId); });
}

com::HRESULT TKvMainConnection::SubscribeNewsBody(com::IDispatch* Rec, com::IDispatch** Result)
{
    return SubscribeNew<TKvNewsBody>(Result, [&](TKvNewsBody* o) { o->SubscribeByRec(Rec); });
}

com::HRESULT TKvMainConnection::SubscribeNewsBodyByUri(com::BSTR Uri, com::IDispatch** Result)
{
    return SubscribeNew<TKvNewsBody>(Result, [&](TKvNewsBody* o) { o->SubscribeByUri(KvText(Uri)); });
}

com::HRESULT TKvMainConnection::SubscribeSymbols(com::VARIANT SourceIds, kvtlb::kvMarketSegment MarketSegment,
                                                 kvtlb::kvSymbolsSortType SortType, com::VARIANT_BOOL QueryOnly,
                                                 com::IDispatch** Result)
{
    return SubscribeNew<TKvSymbols>(Result, [&](TKvSymbols* o) {
        o->Subscribe(SourceIds, MarketSegment, SortType, QueryOnly != com::VARIANT_FALSE);
    });
}

com::HRESULT TKvMainConnection::SubscribeOrders(com::BSTR AggregationId,
                                                kvtlb::kvAccountAggregationType AggregationType,
                                                com::VARIANT_BOOL QueryOnly, com::IDispatch** Result)
{
    return SubscribeNew<TKvOrders>(Result, [&](TKvOrders* o) {
        o->Subscribe(KvText(AggregationId), AggregationType, QueryOnly != com::VARIANT_FALSE);
    });
}

com::HRESULT TKvMainConnection::SubscribeBrokerActivity(com::LONG BrokerId, com::DATE FromDateTime,
                                                        com::DATE ToDateTime, com::IDispatch** Result)
{
    return SubscribeNew<TKvBrokerBuySellTradeActivity>(
        Result, [&](TKvBrokerBuySellTradeActivity* o) { o->Subscribe(BrokerId, FromDateTime, ToDateTime); });
}

com::HRESULT TKvMainConnection::SubscribeStockActivity(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId,
                                                       com::DATE FromDateTime, com::DATE ToDateTime,
                                                       com::IDispatch** Result)
{
    return SubscribeNew<TKvStockBuySellTradeActivity>(Result, [&](TKvStockBuySellTradeActivity* o) {
        o->Subscribe(KvText(Symbol), SourceId, FromDateTime, ToDateTime);
    });
}

com::HRESULT TKvMainConnection::SubscribeDepth(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId,
                                               com::VARIANT_BOOL Short, com::VARIANT_BOOL QueryOnly,
                                               com::IDispatch** Result)
{
    return SubscribeNew<TKvDepth>(Result, [&](TKvDepth* o) {
        o->Subscribe(KvText(Symbol), SourceId, QueryOnly != com::VARIANT_FALSE, Short != com::VARIANT_FALSE);
    });
}

com::HRESULT TKvMainConnection::SubscribeBrokers(com::IDispatch** Result)
{
    return SubscribeNew<TKvBrokers>(Result, [](TKvBrokers* o) { o->Subscribe(); });
}

com::HRESULT TKvMainConnection::SubscribeEndOfDayHistory(com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId,
                                                         com::DATE FromDate, com::DATE ToDate, com::LONG HistoryAmount,
                                                         com::IDispatch** Result)
{
    return SubscribeNew<TKvEndOfDayHistory>(Result, [&](TKvEndOfDayHistory* o) {
        o->Subscribe(KvText(Symbol), SourceId, FromDate, ToDate, HistoryAmount);
    });
}

com::HRESULT TKvMainConnection::SubscribePriceHistory(
    com::BSTR Symbol, kvtlb::kvSymbolSourceId SourceId, kvtlb::kvHistoryIntervalUnit IntervalUnit,
    com::LONG IntervalCount, com::DATE FromDateTime, com::DATE ToDateTime, com::LONG HistoryAmount,
    com::VARIANT_BOOL Adjusted, com::VARIANT_BOOL CompletedIntervalsOnly, com::VARIANT_BOOL, com::IDispatch** Result)
{
    // A price history is never query-only.
    return SubscribeNew<TKvPriceHistory>(Result, [&](TKvPriceHistory* o) {
        o->Subscribe({KvText(Symbol), SourceId, IntervalUnit, IntervalCount, FromDateTime, ToDateTime, HistoryAmount,
                      Adjusted != com::VARIANT_FALSE, CompletedIntervalsOnly != com::VARIANT_FALSE});
    });
}

// Accounts, holdings, adviser holdings and account aggregations.
com::HRESULT TKvMainConnection::SubscribeAccounts(com::IDispatch** Result)
{
    return SubscribeNew<TKvAccounts>(Result, [](TKvAccounts* o) { o->Subscribe(); });
}

com::HRESULT TKvMainConnection::SubscribeHoldings(com::BSTR AccountId, com::DATE SummaryTime, com::IDispatch** Result)
{
    return SubscribeNew<TKvHoldings>(Result, [&](TKvHoldings* o) { o->Subscribe(KvText(AccountId), SummaryTime); });
}

com::HRESULT TKvMainConnection::SubscribeAdviserHoldings(com::BSTR Symbol, kvtlb::kvSymbolSourceId SymbolSourceId,
                                                         com::BSTR AccountExcludedSymbol,
                                                         kvtlb::kvSymbolSourceId AccountExcludedSymbolSourceId,
                                                         com::IDispatch** Result)
{
    return SubscribeNew<TKvAdviserHoldings>(Result, [&](TKvAdviserHoldings* o) {
        o->Subscribe(KvText(Symbol), SymbolSourceId, KvText(AccountExcludedSymbol), AccountExcludedSymbolSourceId);
    });
}

com::HRESULT TKvMainConnection::SubscribeAccountAggregations(com::IDispatch** Result)
{
    return SubscribeNew<TKvAccountAggregations>(Result, [](TKvAccountAggregations* o) { o->Subscribe(); });
}

// ---- events ----

void TKvMainConnection::Fire(com::DISPID id, std::vector<com::VARIANT>& args)
{
    // Arguments come last first.
    std::vector<com::VARIANT> reversed(args.rbegin(), args.rend());
    KvFireEvent(KvSinksOf(sinks()), id, reversed.data(), static_cast<com::UINT>(reversed.size()));
}

bool KvCredentialEvent(const std::function<void(std::vector<com::VARIANT>&)>& fire, bool withConnection,
                       com::IDispatch* self, std::u16string& username, std::u16string& password, bool& cancel)
{
    com::BSTR user = com::bstrFrom(username), pass = com::bstrFrom(password);
    com::VARIANT_BOOL c = KvBool(cancel);
    std::vector<com::VARIANT> args;
    if (withConnection) {
        args.push_back(vDispatch(self));
        args.push_back(vI4(-1));
    }
    args.push_back(vRefBstr(&user));
    args.push_back(vRefBstr(&pass));
    args.push_back(vRefBool(&c));
    struct TFree {
        com::BSTR* a;
        com::BSTR* b;
        ~TFree()
        {
            com::SysFreeString(*a);
            com::SysFreeString(*b);
        }
    } release{&user, &pass};
    fire(args);
    username = std::u16string(com::bstrView(user));
    password = std::u16string(com::bstrView(pass));
    cancel = c != com::VARIANT_FALSE;
    return true;
}

bool TKvMainConnection::HandleLog(std::int32_t msgType, double msgDateTime, const std::u16string& text,
                                  std::int32_t group)
{
    TTexts t;
    std::vector<com::VARIANT> a{vDispatch(Self()), vI4(msgType), vDate(msgDateTime), vBstr(t(text)), vI4(group)};
    Fire(0xCB, a);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleConnectStateChange()
{
    std::vector<com::VARIANT> a{vDispatch(Self()),
                                vI4(UlmarConnectStateToKvOleEnum(std::uint8_t(MainConnection().GetConnectState())))};
    Fire(0xC9, a);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleConnectError()
{
    TTexts t;
    std::vector<com::VARIANT> a{vDispatch(Self()), vBstr(t(com::ansiToWide(MainConnection().GetConnectErrorText())))};
    Fire(0xCA, a);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleRequireWendrixUsernamePassword(std::u16string& username, std::u16string& password,
                                                             bool& cancel)
{
    KvCredentialEvent([&](std::vector<com::VARIANT>& a) { Fire(0xCC, a); }, true, Self(), username, password, cancel);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleRequireProxyUsernamePassword(std::u16string& username, std::u16string& password,
                                                           bool& cancel)
{
    KvCredentialEvent([&](std::vector<com::VARIANT>& a) { Fire(0xCD, a); }, true, Self(), username, password, cancel);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleProxyAuthorizationError(const std::u16string& server, std::int32_t port,
                                                      const std::u16string& messageText, bool& retry)
{
    TTexts t;
    com::VARIANT_BOOL r = KvBool(retry);
    std::vector<com::VARIANT> a{vDispatch(Self()), vBstr(t(server)), vI4(port), vBstr(t(messageText)), vRefBool(&r)};
    Fire(0xCE, a);
    retry = r != com::VARIANT_FALSE;
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleMessage(std::int32_t contentType, const std::u16string& content, bool error)
{
    TTexts t;
    std::vector<com::VARIANT> a{vDispatch(Self()), vI4(contentType), vBstr(t(content)), vBool(error)};
    Fire(0xCF, a);
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleUpgradeAvailable(const std::u16string& whatsNewUrl, const std::u16string& upgradeExeUrl,
                                               bool forced, bool& terminate)
{
    TTexts t;
    com::VARIANT_BOOL r = KvBool(terminate);
    std::vector<com::VARIANT> a{vDispatch(Self()), vBstr(t(whatsNewUrl)), vBstr(t(upgradeExeUrl)), vBool(forced),
                                vRefBool(&r)};
    Fire(0xD0, a);
    terminate = r != com::VARIANT_FALSE;
    return KvHasSinks(sinks());
}

bool TKvMainConnection::HandleTerminated(const std::u16string& reason)
{
    TTexts t;
    std::vector<com::VARIANT> a{vDispatch(Self()), vBstr(t(reason))};
    Fire(0xD1, a);
    return KvHasSinks(sinks());
}

} // namespace kvcom
