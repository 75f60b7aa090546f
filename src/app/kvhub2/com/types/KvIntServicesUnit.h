// The stateless service object: names and display texts of fields and of the
// type library's enumeration values, the value lists of the enumerations,
// the field lists of the record kinds and a few order predicates. Creatable
// by the host; every instance answers alike.
#pragma once

#include "kvtlb/kvhub2.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

#define KV_LIST_PAIR(Name)                                     \
    com::HRESULT get_##Name(com::SAFEARRAY** Result) override; \
    com::HRESULT get_##Name##AsVar(com::VARIANT* Result) override;
#define KV_DISPLAY(Name, Type) com::HRESULT Name(kvtlb::Type Value, com::BSTR* Result) override;

class TKvIntServices : public TKvComObject<TKvIntServices, kvtlb::IKvIntServices, &kvtlb::CLSID_KvIntServices,
                                           &kvtlb::IID_IKvIntServices> {
public:
    KV_COM_MAP(TKvIntServices, IKvIntServices)

    com::HRESULT get_FieldDefinitionCount(com::LONG* Result) override;
    com::HRESULT get_FieldDefinitionRecs(com::LONG Idx, kvtlb::IKvFieldDefinitionRec** Result) override;
    com::HRESULT FieldToDisplay(com::LONG Field, com::BSTR* Result) override;
    com::HRESULT FieldToName(com::LONG Field, com::BSTR* Result) override;
    com::HRESULT get_InternalExceptionHandling(com::VARIANT_BOOL* Result) override;
    KV_DISPLAY(ConnectStateToName, kvConnectState)
    KV_DISPLAY(ConnectStateToDisplay, kvConnectState)
    com::HRESULT get_NullDateTime(com::DATE* Result) override;
    com::HRESULT get_DataItemTypeFieldsAsVar(kvtlb::kvDataItemType Value, com::VARIANT* Result) override;
    com::HRESULT TryNameToField(com::BSTR Name, kvtlb::kvField* Field, com::VARIANT_BOOL* Success) override;
    com::HRESULT get_DataItemTypeFields(kvtlb::kvDataItemType Value, com::SAFEARRAY** Result) override;
    KV_DISPLAY(OrderStatusToDisplay, kvOrderStatus)
    KV_LIST_PAIR(OrderRequestFields)
    KV_DISPLAY(OrderRequestFieldStatusReasonToDisplay, kvOrderRequestFieldStatusReason)
    KV_DISPLAY(MarketIdToDisplay, kvMarketId)
    KV_DISPLAY(OrderRequestTypeToDisplay, kvOrderRequestType)
    KV_DISPLAY(ExtServiceIdToDisplay, kvExtServiceId)
    KV_DISPLAY(SymbolSourceIdToDisplay, kvSymbolSourceId)
    com::HRESULT get_DepthOrderFields(com::SAFEARRAY** Result) override;
    com::HRESULT get_DepthPriceFields(com::SAFEARRAY** Result) override;
    com::HRESULT get_DepthOrderFieldsAsVar(com::VARIANT* Result) override;
    com::HRESULT get_DepthPriceFieldsAsVar(com::VARIANT* Result) override;
    KV_DISPLAY(DataStatusToDisplay, kvDataStatus)
    KV_DISPLAY(TradeAttributeToDisplay, kvTradeAttribute)
    KV_DISPLAY(TradeAttributeToAbbrevDisplay, kvTradeAttribute)
    KV_DISPLAY(ConditionCodeToDisplay, kvConditionCode)
    KV_DISPLAY(ConditionCodeToAbbrevDisplay, kvConditionCode)
    com::HRESULT SecurityTypeIdToCode(kvtlb::kvSecurityTypeId Value, com::LONG* Result) override;
    KV_DISPLAY(SecurityTypeIdToDisplay, kvSecurityTypeId)
    KV_DISPLAY(ExtServiceStatusToDisplay, kvExtServiceStatus)
    KV_DISPLAY(WendrixMarketStatusToDisplay, kvWendrixMarketStatus)
    KV_DISPLAY(WendrixMarketOnlineStatusToDisplay, kvWendrixMarketOnlineStatus)
    KV_LIST_PAIR(SymbolSourceIdEnums)
    KV_LIST_PAIR(FieldEnums)
    KV_LIST_PAIR(DataItemTypeEnums)
    KV_LIST_PAIR(DataStatusEnums)
    KV_LIST_PAIR(HistoryIntervalUnitEnums)
    KV_LIST_PAIR(LogGroupEnums)
    KV_LIST_PAIR(DocMediaTypeEnums)
    KV_LIST_PAIR(NewsItemSensitivityEnums)
    KV_LIST_PAIR(ConnectStateEnums)
    KV_LIST_PAIR(ListChangeTypeEnums)
    KV_LIST_PAIR(ExecRestatementReasonEnums)
    KV_LIST_PAIR(ExecTypeEnums)
    KV_LIST_PAIR(OrderCapacityEnums)
    KV_LIST_PAIR(OrderStatusEnums)
    KV_LIST_PAIR(OrderTypeEnums)
    KV_LIST_PAIR(SideEnums)
    KV_LIST_PAIR(TimeInForceEnums)
    KV_LIST_PAIR(RoaMethodEnums)
    KV_LIST_PAIR(OrderDataFields)
    KV_LIST_PAIR(OrderRequestTypeEnums)
    KV_LIST_PAIR(NewsSourceIdEnums)
    KV_LIST_PAIR(OrderDataRequestTypeEnums)
    KV_LIST_PAIR(HoldingFields)
    KV_LIST_PAIR(MarketIdEnums)
    KV_LIST_PAIR(ExtServiceIdEnums)
    KV_LIST_PAIR(OrderRequestFieldStatusEnums)
    KV_LIST_PAIR(OrderRequestFieldStatusReasonEnums)
    KV_LIST_PAIR(TradeAttributeEnums)
    KV_LIST_PAIR(ConditionCodeEnums)
    KV_LIST_PAIR(TradeRecordTypeEnums)
    KV_LIST_PAIR(BuyOrSellEnums)
    KV_LIST_PAIR(CallOrPutEnums)
    KV_LIST_PAIR(SecurityTypeIdEnums)
    KV_LIST_PAIR(DividendTypeEnums)
    KV_LIST_PAIR(SecurityMarketStatusEnums)
    KV_LIST_PAIR(ExerciseTypeEnums)
    KV_LIST_PAIR(CalcBaseEnums)
    KV_LIST_PAIR(MonthEnums)
    KV_LIST_PAIR(DataArrayElemFields)
    KV_LIST_PAIR(ExtServiceStatusEnums)
    KV_LIST_PAIR(WendrixMarketStatusEnums)
    KV_LIST_PAIR(WendrixMarketOnlineStatusEnums)
    KV_LIST_PAIR(SecurityFields)
    com::HRESULT TryDisplayToSymbolSourceId(com::BSTR Display, kvtlb::kvSymbolSourceId* Value,
                                            com::VARIANT_BOOL* Result) override;
    KV_DISPLAY(OrderTypeToDisplay, kvOrderType)
    com::HRESULT IsMarketOrderType(kvtlb::kvOrderType Value, com::VARIANT_BOOL* Result) override;
    com::HRESULT IsLimitOrderType(kvtlb::kvOrderType Value, com::VARIANT_BOOL* Result) override;
    com::HRESULT IsConditionalOrderTriggerTypeId(kvtlb::kvOrderTriggerTypeId Value, com::VARIANT_BOOL* Result) override;
    KV_DISPLAY(OrderAlgoIdToDisplay, kvOrderAlgoId)
    com::HRESULT IsAsxOrderAlgoId(kvtlb::kvOrderAlgoId Value, com::VARIANT_BOOL* Result) override;
    KV_DISPLAY(OrderTriggerTypeIdToDisplay, kvOrderTriggerTypeId)
    KV_DISPLAY(OrderPriceUnitIdToDisplay, kvOrderPriceUnitId)
};

#undef KV_LIST_PAIR
#undef KV_DISPLAY

} // namespace kvcom
