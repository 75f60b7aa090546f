// The main connection's members that subscribe accounts, holdings, adviser
// holdings and account aggregations.
#include "app/WyvAPI/kvhub2/com/KvAccountAggregationsUnit.h"
#include "app/WyvAPI/kvhub2/com/KvAdviserHoldingsUnit.h"
#include "app/WyvAPI/kvhub2/com/KvMainConnectionUnit.h"

namespace kvcom {

template <class T, class Work>
com::HRESULT TKvMainConnection::SubscribeTable(com::IDispatch** Result, Work&& subscribe)
{
    if (!Result)
        return com::E_POINTER;
    *Result = nullptr;
    com::CComObject<T>* object = nullptr;
    com::HRESULT hr = Frame([&] {
        hr = com::CComObject<T>::CreateInstance(&object);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        object->AddRef();
        *Result = object->Self();
        object->SetOwner(MainConnection().Engine(), Self(), FTimezoneConversion);
        subscribe(*object);
        MainConnection().RegisterDataItem(object);
    });
    if (com::FAILED(hr) && *Result) {
        // With internal exception handling on the host gets the unsubscribed object; off, nothing.
        (*Result)->Release();
        *Result = nullptr;
    }
    return hr;
}

com::HRESULT TKvMainConnection::SubscribeAccounts(com::IDispatch** Result)
{
    return SubscribeTable<TKvAccounts>(Result, [](TKvAccounts& o) { o.Subscribe(); });
}

com::HRESULT TKvMainConnection::SubscribeHoldings(com::BSTR AccountId, com::DATE SummaryTime, com::IDispatch** Result)
{
    return SubscribeTable<TKvHoldings>(Result, [&](TKvHoldings& o) { o.Subscribe(KvText(AccountId), SummaryTime); });
}

com::HRESULT TKvMainConnection::SubscribeAdviserHoldings(com::BSTR Symbol, kvtlb::kvSymbolSourceId SymbolSourceId,
                                                         com::BSTR AccountExcludedSymbol,
                                                         kvtlb::kvSymbolSourceId AccountExcludedSymbolSourceId,
                                                         com::IDispatch** Result)
{
    return SubscribeTable<TKvAdviserHoldings>(Result, [&](TKvAdviserHoldings& o) {
        o.Subscribe(KvText(Symbol), SymbolSourceId, KvText(AccountExcludedSymbol), AccountExcludedSymbolSourceId);
    });
}

com::HRESULT TKvMainConnection::SubscribeAccountAggregations(com::IDispatch** Result)
{
    return SubscribeTable<TKvAccountAggregations>(Result, [](TKvAccountAggregations& o) { o.Subscribe(); });
}

} // namespace kvcom
