#include "app/kvhub2/com/orders/KvOrderResponseUnit.h"

#include <utility>

#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom {

using namespace ulmar;

namespace {

// The definition that sends the request. An incomplete request still makes a
// response whose item reports it ("Invalid Order Request"): the engine refuses
// to describe some incomplete requests at all, and those get a definition
// marked not valid that carries nothing else.
std::unique_ptr<TDataDefinition_OrderResponse> Definition(TOrderRequest& request)
{
    try {
        return request.CreateOrderResponseDefinition();
    } catch (const EUlmarConnectionException&) {
        if (request.Valid())
            throw;
    }
    auto invalid = std::make_unique<TDataDefinition_OrderResponse>();
    invalid->Valid = false;
    return invalid;
}

} // namespace

void TKvOrderResponse::FinalRelease() { DoUnsubscribe(); }

void TKvOrderResponse::Start(TOrderRequest& request)
{
    // A request object without an engine (a snapshot) cannot send.
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvOrderResponseUnit");
    com::CComObject<TKvOrderRequest>* snapshot = nullptr;
    const com::HRESULT hr = com::CComObject<TKvOrderRequest>::CreateInstance(&snapshot);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    snapshot->AddRef();
    FRequest = snapshot;
    snapshot->Init(nullptr, nullptr, 0);
    snapshot->Attach(request.CreateSnapshot());
    // Private: order-response definitions are never shared.
    TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(Definition(snapshot->Request()), true);
    FItem =
        KvSubscribedAs<TOrderResponseDataItem>(*UlmarConnection, item, "Invalid data item class for an order response");
    HookChanges(true);
    FItem->SubscribeValuesChangeEvent(MethodDelegate<&TKvOrderResponse::ItemValuesChange>(this));
}

void TKvOrderResponse::HookChanges(bool on)
{
    KvHookChanges<&TKvOrderResponse::ItemBeginChanges, &TKvOrderResponse::ItemEndChanges,
                  &TKvOrderResponse::ItemStatusChange>(FItem, this, on);
}

void TKvOrderResponse::DoUnsubscribe()
{
    if (UlmarConnection && FItem) {
        HookChanges(false);
        FItem->UnsubscribeValuesChangeEvent(MethodDelegate<&TKvOrderResponse::ItemValuesChange>(this));
        UlmarConnection->UnsubscribeDataItem(*FItem);
    }
    FItem = nullptr;
    UlmarConnection = nullptr;
    if (kvtlb::IKvOrderRequest* r = std::exchange(FRequest, nullptr))
        r->Release();
    DoUnsubscribed();
}

const TOrderResponseDataItem& TKvOrderResponse::Held() const { return *KvHeld(FItem, "OrderResponse"); }

void TKvOrderResponse::FireSelf(com::DISPID id)
{
    // A host that lets the response go inside the event must not free it under the engine.
    KvHoldUntilPassEnd(Self());
    KvFireSelf(sinks(), Self(), id);
}

void TKvOrderResponse::ItemBeginChanges(TDataItem*) { FireSelf(0xC9); }
void TKvOrderResponse::ItemEndChanges(TDataItem*) { FireSelf(0xCA); }
void TKvOrderResponse::ItemStatusChange(TDataItem*) { FireSelf(0xCB); }
void TKvOrderResponse::ItemValuesChange() { FireSelf(0xCD); }

#define KV_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvOrderResponse, Name, Type, init, expr)

// The time-zone setting is stored as given: nothing here converts a time.
KV_DATA_ITEM_MEMBERS(TKvOrderResponse, &Held(), Held().GetServiceId(), kvtlb::kvDataItemType_OrderResponse,
                     Held().ChangedTime(), FItem != nullptr)
KV_GET(RequestId, com::BSTR, nullptr, KvBstr(Held().RequestId()))
KV_GET(ResponseCode, com::LONG, 0, Held().ResponseCode())
KV_GET(ResponseErrorText, com::BSTR, nullptr, KvBstr(Held().ResponseErrorText()))
KV_GET(OrderStatus, kvtlb::kvOrderStatus, kvtlb::kvOrderStatus{},
       static_cast<kvtlb::kvOrderStatus>(OrderStatusToKvOleEnum(TOrderStatus(Held().OrderStatus()))))

#undef KV_GET

KV_MEMBER_COUNTED(TKvOrderResponse, Request, kvtlb::IKvOrderRequest, kvtlb::IKvOrderRequest, FRequest)

} // namespace kvcom
