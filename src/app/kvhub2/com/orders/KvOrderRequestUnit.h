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
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// Keeps an object alive until the engine's pass has ended: a host that lets
// the object go inside one of its events must not free it while the engine
// is still calling it.
void KvHoldUntilPassEnd(com::IUnknown* object);

#define KV_REQ_PROP(Name, Type)                    \
    com::HRESULT get_##Name(Type* Value) override; \
    com::HRESULT put_##Name(Type Value) override;
#define KV_REQ_GET(Name, Type) com::HRESULT get_##Name(Type* Value) override;
#define KV_REQ_FUNC(Name) com::HRESULT Name() override;
#define KV_REQ_PRED(Name) com::HRESULT Name(com::VARIANT_BOOL* Result) override;
#define KV_REQ_LOAD(Name) com::HRESULT Name(com::BSTR AccountId) override;
#define KV_REQ_DATA_LOAD(Name) com::HRESULT Name(kvtlb::IKvOrderData* Data) override;
#define KV_REQ_FIELD(Name, Type) com::HRESULT Name(kvtlb::kvField Field, Type* Result) override;

class TKvOrderRequest
    : public com::CComObjectRootEx<com::CComSingleThreadModel>,
      public com::CComCoClass<TKvOrderRequest, &kvtlb::CLSID_KvOrderRequest>,
      public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvOrderRequest>,
      public com::IConnectionPointContainerImpl<
          TKvOrderRequest, com::IConnectionPointImpl<TKvOrderRequest, &kvtlb::DIID_IKvOrderRequestEvents>>,
      public com::IConnectionPointImpl<TKvOrderRequest, &kvtlb::DIID_IKvOrderRequestEvents>,
      public com::IDispatchImpl<kvtlb::IKvOrderRequest>,
      public TKvServicedObject {
public:
    KV_EVENT_COM_MAP(TKvOrderRequest, IKvOrderRequest)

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
        const com::HRESULT hr = KvCall(u"kvhub2.KvOrderRequest", kvtlb::IID_IKvOrderRequest, work);
        --FInMember;
        Self()->Release();
        return hr;
    }

    com::HRESULT get_IntServices(kvtlb::IKvIntServices** Value) override
    {
        return GetIntServices(u"kvhub2.KvOrderRequest", kvtlb::IID_IKvOrderRequest, Value);
    }
    KV_REQ_PROP(RequestType, kvtlb::kvOrderRequestType)
    KV_REQ_PROP(AccountId, com::BSTR)
    KV_REQ_PROP(LinkId, com::BSTR)
    KV_REQ_PROP(Brokerage, com::CY)
    KV_REQ_PROP(ExpireDate, com::DATE)
    KV_REQ_PROP(InstructionTime, com::DATE)
    KV_REQ_PROP(MarketId, kvtlb::kvMarketId)
    KV_REQ_GET(Symbol, com::BSTR)
    KV_REQ_PROP(Srn, com::BSTR)
    KV_REQ_PROP(LocateRequired, com::VARIANT_BOOL)
    KV_REQ_PROP(OrderType, kvtlb::kvOrderType)
    KV_REQ_PROP(Previewed, com::VARIANT_BOOL)
    KV_REQ_PROP(Volume, com::LONG)
    KV_REQ_PROP(OriginalRequestId, com::BSTR)
    KV_REQ_PROP(OrderGivenBy, com::BSTR)
    KV_REQ_PROP(OrderTakenBy, com::BSTR)
    KV_REQ_PROP(Price, com::CY)
    KV_REQ_PROP(Side, kvtlb::kvSide)
    KV_REQ_PROP(RoaNotes, com::BSTR)
    KV_REQ_PROP(RoaStatement, com::VARIANT_BOOL)
    KV_REQ_PROP(RoaMethod, kvtlb::kvRoaMethod)
    KV_REQ_PROP(RoaJustification, com::BSTR)
    KV_REQ_PROP(RoaDeclarations, com::LONG)
    KV_REQ_PROP(Tax, com::CY)
    KV_REQ_PROP(TimeInForce, kvtlb::kvTimeInForce)
    KV_REQ_GET(LeavesQuantity, com::LONG)
    KV_REQ_PROP(TotalQuantity, com::LONG)
    KV_REQ_FUNC(BeginChanges)
    KV_REQ_FUNC(EndChanges)
    KV_REQ_GET(InvalidFields, com::SAFEARRAY*)
    KV_REQ_GET(Valid, com::VARIANT_BOOL)
    KV_REQ_FUNC(Reset)
    KV_REQ_LOAD(LoadBuy)
    KV_REQ_LOAD(LoadSell)
    KV_REQ_DATA_LOAD(LoadBuyFromOrderData)
    KV_REQ_DATA_LOAD(LoadSellFromOrderData)
    KV_REQ_DATA_LOAD(LoadAmendFromOrderData)
    KV_REQ_DATA_LOAD(LoadCancelFromOrderData)
    KV_REQ_DATA_LOAD(LoadFromWorkOrderData)
    KV_REQ_GET(ReadOnly, com::VARIANT_BOOL)
    KV_REQ_PROP(RoaNoAdvice, com::VARIANT_BOOL)
    KV_REQ_GET(CalculatedConsideration, com::CY)
    KV_REQ_GET(CalculatedBrokerage, com::CY)
    KV_REQ_GET(CalculatedTax, com::CY)
    KV_REQ_GET(CalculatedTotal, com::CY)
    KV_REQ_GET(CurrentOmsOrderId, com::BSTR)
    KV_REQ_GET(WorkOmsOrderId, com::BSTR)
    com::HRESULT CheckFieldsValid(com::SAFEARRAY* Fields, com::VARIANT_BOOL* Result) override;
    KV_REQ_PRED(IncLimitValue)
    KV_REQ_PRED(DecLimitValue)
    KV_REQ_GET(Rec, kvtlb::IKvOrderRequestRec*)
    KV_REQ_GET(BrokerageScheduleReady, com::VARIANT_BOOL)
    KV_REQ_GET(BrokerageScheduleCount, com::LONG)
    com::HRESULT get_BrokerageScheduleRecs(com::LONG Idx, kvtlb::IKvBrokerageScheduleRec** Value) override;
    KV_REQ_GET(OrderGiversReady, com::VARIANT_BOOL)
    KV_REQ_GET(OrderGiverCount, com::LONG)
    com::HRESULT get_OrderGiverRecs(com::LONG Idx, kvtlb::IKvOrderGiverRec** Value) override;
    KV_REQ_LOAD(LoadNew)
    com::HRESULT Send(kvtlb::IKvOrderResponse** Result) override;
    KV_REQ_GET(RoaDeclarationDefinitionCount, com::LONG)
    com::HRESULT get_RoaDeclarationDefinitionRecs(com::LONG Idx,
                                                  kvtlb::IKvRoaDeclarationDefinitionRec** Value) override;
    KV_REQ_GET(InvalidFieldsAsVar, com::VARIANT)
    KV_REQ_GET(RoaDeclarationDefinitionsReady, com::VARIANT_BOOL)
    KV_REQ_GET(TradingServiceId, kvtlb::kvExtServiceId)
    KV_REQ_GET(TradingServiceOnline, com::VARIANT_BOOL)
    KV_REQ_GET(SymbolPriceStepSegmentsReady, com::VARIANT_BOOL)
    KV_REQ_GET(SymbolPriceStepSegmentCount, com::LONG)
    com::HRESULT get_SymbolPriceStepSegmentRecs(com::LONG Idx, kvtlb::IKvPriceStepSegmentRec** Value) override;
    KV_REQ_PROP(ExecutionInstructions, com::BSTR)
    KV_REQ_GET(AccountsReady, com::VARIANT_BOOL)
    KV_REQ_GET(AccountCount, com::LONG)
    com::HRESULT get_AccountRecs(com::LONG Idx, kvtlb::IKvAccountRec** Value) override;
    KV_REQ_FUNC(ResetModified)
    KV_REQ_GET(Snapshot, com::VARIANT_BOOL)
    KV_REQ_GET(Changing, com::VARIANT_BOOL)
    KV_REQ_FIELD(HasValue, com::VARIANT_BOOL)
    com::HRESULT ClearField(kvtlb::kvField Field) override;
    com::HRESULT get_FieldsStatus(kvtlb::kvField Field, kvtlb::kvOrderRequestFieldStatus* Value) override;
    com::HRESULT get_FieldsStatusReason(kvtlb::kvField Field, kvtlb::kvOrderRequestFieldStatusReason* Value) override;
    KV_REQ_FIELD(IsFieldEmpty, com::VARIANT_BOOL)
    KV_REQ_PROP(BrokerageCode, com::BSTR)
    KV_REQ_GET(SymbolName, com::BSTR)
    KV_REQ_PROP(AutoSetAccountDefaultBrokerageCode, com::VARIANT_BOOL)
    KV_REQ_PROP(AutoSetAccountDefaultOrderGivenBy, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldValid, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldNotEmptyAndOk, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldModifiedAndOk, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldReadOnly, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldWriteable, com::VARIANT_BOOL)
    KV_REQ_FIELD(IsFieldDisabled, com::VARIANT_BOOL)
    KV_REQ_LOAD(LoadWorkNew)
    KV_REQ_LOAD(LoadWorkBuy)
    KV_REQ_LOAD(LoadWorkSell)
    KV_REQ_DATA_LOAD(LoadLinkedFromWorkOrderData)
    com::HRESULT LoadLinkedFromWorkOrderRequest(kvtlb::IKvOrderRequest* Request, com::BSTR LinkId) override;
    KV_REQ_PRED(IsNew)
    KV_REQ_PRED(IsAmend)
    KV_REQ_PRED(IsCancel)
    KV_REQ_PRED(IsWork)
    KV_REQ_PRED(IsLinked)
    KV_REQ_PRED(IsManualBrokerageCode)
    KV_REQ_PRED(IsLimitOrderType)
    KV_REQ_PRED(IsRoaNoAdvice)
    KV_REQ_PRED(IsTestBroker)
    com::HRESULT SetLimitOrderTypeAndValue(com::CY Value) override;
    com::HRESULT SetManualBrokerage(com::CY Value) override;
    KV_REQ_GET(ManualBrokerageCode, com::BSTR)
    com::HRESULT FindBrokerageScheduleRecByCode(com::BSTR Code, com::LONG* Idx, com::VARIANT_BOOL* Result) override;
    com::HRESULT FindBrokerageScheduleRecByDescription(com::BSTR Description, com::LONG* Idx,
                                                       com::VARIANT_BOOL* Result) override;
    KV_REQ_GET(SymbolSourceId, kvtlb::kvSymbolSourceId)
    KV_REQ_GET(OmsServiceOnline, com::VARIANT_BOOL)
    KV_REQ_GET(AccountDefaultBrokerageCode, com::BSTR)
    KV_REQ_GET(BrokerageCodeListReady, com::VARIANT_BOOL)
    KV_REQ_GET(BrokerageCodeListCount, com::LONG)
    com::HRESULT get_BrokerageCodeRecs(com::LONG Idx, kvtlb::IKvBrokerageCodeRec** Value) override;
    com::HRESULT SetSymbolAndSource(com::BSTR ASymbol, kvtlb::kvSymbolSourceId ASymbolSourceId) override;
    KV_REQ_PROP(TriggerValue, com::CY)
    KV_REQ_PROP(LimitValue, com::CY)
    KV_REQ_PROP(Notes, com::BSTR)
    KV_REQ_PRED(IncTriggerValue)
    KV_REQ_PRED(DecTriggerValue)
    KV_REQ_PROP(VisibleQuantity, com::LONG)
    KV_REQ_PROP(AlgoId, kvtlb::kvOrderAlgoId)
    KV_REQ_PRED(IsMarketOrderType)
    KV_REQ_PRED(IsConditionalOrderTriggerTypeId)
    KV_REQ_GET(LimitUnit, kvtlb::kvOrderPriceUnitId)
    KV_REQ_GET(TriggerUnit, kvtlb::kvOrderPriceUnitId)
    KV_REQ_PROP(TriggerTypeId, kvtlb::kvOrderTriggerTypeId)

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

#undef KV_REQ_PROP
#undef KV_REQ_GET
#undef KV_REQ_FUNC
#undef KV_REQ_PRED
#undef KV_REQ_LOAD
#undef KV_REQ_DATA_LOAD
#undef KV_REQ_FIELD

// Creates a request object around a new engine request of the engine, for the connection object.
kvtlb::IKvOrderRequest* KvCreateOrderRequest(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* connection,
                                             std::int32_t timezone);

} // namespace kvcom
