// The order response: what Send of an order request returns. It holds a
// read-only snapshot of the request as it was sent, owns the private engine
// item that sends the order and follows its answers, and reports the
// answer's request id, response code, error text and order status with
// data-status and change events until Unsubscribe. Also the two record
// classes of this area that nothing creates, which answer success alone.
#pragma once

#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvOrderResponse
    : public TKvEventDataObject<TKvOrderResponse, kvtlb::IKvOrderResponse, &kvtlb::CLSID_KvOrderResponse,
                                &kvtlb::IID_IKvOrderResponse, &kvtlb::DIID_IKvOrderResponseEvents> {
public:
    KV_EVENT_COM_MAP(TKvOrderResponse, IKvOrderResponse)

    void FinalRelease();

    // Snapshots the request, wraps the snapshot and subscribes the item that sends it.
    void Start(ulmar::TOrderRequest& request);
    void InternalUnsubscribe() override;
    ulmar::TOrderResponseDataItem* Item() const { return FItem; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvOrderResponse";

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvOrderResponse)

private:
    void ItemBeginChanges(ulmar::TDataItem*);
    void ItemEndChanges(ulmar::TDataItem*);
    void ItemStatusChange(ulmar::TDataItem*);
    void ItemValuesChange();
    void FireSelf(com::DISPID id);
    void HookChanges(bool on);
    void DoUnsubscribe();
    // The item, else the failure of a member that needs it.
    const ulmar::TOrderResponseDataItem& Held() const;
    kvtlb::IKvOrderResponse* Self() { return static_cast<kvtlb::IKvOrderResponse*>(this); }

    ulmar::TOrderResponseDataItem* FItem = nullptr;
    kvtlb::IKvOrderRequest* FRequest = nullptr;
};

// The record classes that nothing creates: every member answers S_OK at once,
// texts empty, VARIANTs VT_EMPTY, other outputs left as the caller passed them.
#define KV_IDLE_REC_MEMBERS                                                                        \
    com::HRESULT get_Index(com::LONG*) override { return com::S_OK; }                              \
    com::HRESULT put_Index(com::LONG) override { return com::S_OK; }                               \
    com::HRESULT Prev(com::VARIANT_BOOL*) override { return com::S_OK; }                           \
    com::HRESULT Next(com::VARIANT_BOOL*) override { return com::S_OK; }                           \
    com::HRESULT get_FieldsAsVar(com::VARIANT* Value) override { return Empty(Value); }            \
    com::HRESULT get_FieldCount(com::LONG*) override { return com::S_OK; }                         \
    com::HRESULT HasField(kvtlb::kvField, com::VARIANT_BOOL*) override { return com::S_OK; }       \
    com::HRESULT HasValue(kvtlb::kvField, com::VARIANT_BOOL*) override { return com::S_OK; }       \
    com::HRESULT get_Values(kvtlb::kvField, com::VARIANT* Value) override { return Empty(Value); } \
    com::HRESULT get_BOF(com::VARIANT_BOOL*) override { return com::S_OK; }                        \
    com::HRESULT put_BOF(com::VARIANT_BOOL) override { return com::S_OK; }                         \
    com::HRESULT get_EOF(com::VARIANT_BOOL*) override { return com::S_OK; }                        \
    com::HRESULT put_EOF(com::VARIANT_BOOL) override { return com::S_OK; }                         \
    com::HRESULT get_Fields(com::SAFEARRAY**) override { return com::S_OK; }                       \
    static com::HRESULT Empty(com::VARIANT* v)                                                     \
    {                                                                                              \
        if (v)                                                                                     \
            com::VariantInit(v);                                                                   \
        return com::S_OK;                                                                          \
    }                                                                                              \
    static com::HRESULT EmptyText(com::BSTR* t)                                                    \
    {                                                                                              \
        if (t)                                                                                     \
            *t = com::SysAllocString(u"");                                                         \
        return com::S_OK;                                                                          \
    }

class TKvOrderResponseRec
    : public TKvPlainComObject<TKvOrderResponseRec, kvtlb::IKvOrderResponseRec, &kvtlb::CLSID_KvOrderResponseRec> {
public:
    BEGIN_COM_MAP(TKvOrderResponseRec)
    KVTLB_ENTRIES(IKvOrderResponseRec)
    END_COM_MAP()
    KV_IDLE_REC_MEMBERS
    com::HRESULT get_RequestId(com::BSTR* Value) override { return EmptyText(Value); }
    com::HRESULT get_RequestErrorCode(com::LONG*) override { return com::S_OK; }
    com::HRESULT get_RequestErrorText(com::BSTR* Value) override { return EmptyText(Value); }
    com::HRESULT get_OrderStatus(kvtlb::kvOrderStatus*) override { return com::S_OK; }
};

class TKvOrderRequestRec
    : public TKvPlainComObject<TKvOrderRequestRec, kvtlb::IKvOrderRequestRec, &kvtlb::CLSID_KvOrderRequestRec> {
public:
    BEGIN_COM_MAP(TKvOrderRequestRec)
    KVTLB_ENTRIES(IKvOrderRequestRec)
    END_COM_MAP()
    KV_IDLE_REC_MEMBERS
};

#undef KV_IDLE_REC_MEMBERS

} // namespace kvcom
