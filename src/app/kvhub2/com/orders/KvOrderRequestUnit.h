// The order request object: the COM face of one engine order request while the
// host composes, checks and sends it. It converts COM values and enumerations
// to the engine's and back, maps kvField ids to the request's fields, turns
// the request's change notifications into events, hands out records over the
// request's reference lists and, on Send, makes the order response. Every
// business rule stays in the engine request.
#pragma once

#include <memory>

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/com/connection/KvObjectBases.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// Keeps an object alive until the engine's pass has ended: a host that lets
// the object go inside one of its events must not free it while the engine
// is still calling it.
void KvHoldUntilPassEnd(com::IUnknown* object);

class TKvOrderRequest
    : public TKvEventDataObject<TKvOrderRequest, kvtlb::IKvOrderRequest, &kvtlb::CLSID_KvOrderRequest,
                                &kvtlb::IID_IKvOrderRequest, &kvtlb::DIID_IKvOrderRequestEvents, TKvServicedObject> {
public:
    KV_EVENT_COM_MAP(TKvOrderRequest, IKvOrderRequest)

    static constexpr const char16_t* kProgId = u"kvhub2.KvOrderRequest";

    void FinalRelease();

    // The engine (null on a snapshot), the creating connection (counted) and its time-zone setting.
    void Init(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* connection, std::int32_t timezone);
    // Takes the request over; a request held before is detached and freed.
    void Attach(std::unique_ptr<ulmar::TOrderRequest> request);
    void Detach();
    // The request, else the failure of a member that needs it.
    ulmar::TOrderRequest& Request() const;
    ulmar::TOrderRequest* RequestOrNull() const { return FRequest.get(); }
    std::int32_t Timezone() const { return FTimezone; }
    kvtlb::IKvOrderRequest* Self() { return static_cast<kvtlb::IKvOrderRequest*>(this); }

    // Member bodies run with a reference of their own, so that a host that
    // lets the object go inside an event never frees it under the engine.
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        Self()->AddRef();
        ++FInMember;
        const com::HRESULT hr = KvCall(kProgId, kvtlb::IID_IKvOrderRequest, work);
        --FInMember;
        Self()->Release();
        return hr;
    }

    KVTLB_MEMBERS(IKvOrderRequest)

private:
    void RequestBeginChanges();
    void RequestEndChanges();
    void RequestValuesChange(ulmar::TOrderRequest*, const ulmar::TOrderRequest::TFieldIds& changed);
    void FireSelf(com::DISPID id);
    // The engine field of a kvField value, else "Field is not a valid Order Request Field".
    static ulmar::TOrderRequest::TFieldId FieldOf(std::int32_t field);
    // An order-data load: the host's order copied into a fresh row, then the engine's load.
    template <typename Load>
    com::HRESULT LoadFromData(kvtlb::IKvOrderData* data, Load&& load);
    template <class Rec, class I>
    com::HRESULT MakeRec(com::LONG idx, I** out);
    // A schedule record found by IndexOf (code or description); Idx is set only when found.
    template <auto IndexOf>
    com::HRESULT FindScheduleRec(com::BSTR text, com::LONG* Idx, com::VARIANT_BOOL* Result);

    ulmar::TUlmarConnection* FEngine = nullptr;
    kvtlb::IKvConnection* FConnection = nullptr;
    std::int32_t FTimezone = 0;
    std::unique_ptr<ulmar::TOrderRequest> FRequest;
    int FInMember = 0;
};

// Creates a request object around a new engine request of the engine, for the connection object.
kvtlb::IKvOrderRequest* KvCreateOrderRequest(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* connection,
                                             std::int32_t timezone);

} // namespace kvcom
