// The account aggregations objects: one sorted list of the user's accounts,
// their aggregations and the entry for all accounts, with the conversions
// between an entry's code and its id and type. The table holds a private
// item; its record reads the entry at its index on every call.
#pragma once

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/accounts/KvAccountsUnit.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvAccountAggregations;

class TKvAccountAggregationRec
    : public com::CComObjectRootEx<com::CComSingleThreadModel>,
      public com::CComCoClass<TKvAccountAggregationRec, &kvtlb::CLSID_KvAccountAggregationRec>,
      public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvAccountAggregationRec>,
      public com::IDispatchImpl<kvtlb::IKvAccountAggregationRec> {
public:
    KV_COM_MAP(TKvAccountAggregationRec, IKvAccountAggregationRec)

    static constexpr const char* kClassName = "KvAccountAggregationRec";
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(u"kvhub2.KvAccountAggregationRec", kvtlb::IID_IKvAccountAggregationRec, work);
    }
    // The ids 322 to 327.
    static const TFieldArray& GetFieldArray();

    void FinalRelease();
    void Init(TKvAccountAggregations* owner, std::int32_t index);

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvAccountAggregationRec)

private:
    void SetIndex(std::int32_t value) { FCursor.Set(value); }
    std::int32_t Count() const;
    const ulmar::TBrokerageAccOrAggsDataItem::TAccOrAgg& Entry() const;

    TKvRowCursor<TKvAccountAggregations, ulmar::TBrokerageAccOrAggsDataItem> FCursor;
};

class TKvAccountAggregations
    : public TKvTableDataObject<TKvAccountAggregations, kvtlb::IKvAccountAggregations,
                                &kvtlb::CLSID_KvAccountAggregations, &kvtlb::IID_IKvAccountAggregations,
                                &kvtlb::DIID_IKvAccountAggregationsEvents> {
public:
    KV_EVENT_COM_MAP(TKvAccountAggregations, IKvAccountAggregations)

    static constexpr const char16_t* kProgId = u"kvhub2.KvAccountAggregations";
    static constexpr kvtlb::kvDataItemType kDataItemType = kvtlb::kvDataItemType_AccountAggregations;
    static constexpr bool kClearsResults = true;
    static constexpr bool kOwnGeneration = true;

    // A private item sorted by code. The item has no list event: the host re-reads after OnEndChanges.
    void Subscribe();
    void Unhook() {}
    ulmar::TBrokerageAccOrAggsDataItem* Item() const { return TableItemAs<ulmar::TBrokerageAccOrAggsDataItem>(); }
    std::int32_t RowCount() const { return Item()->Count(); }
    kvtlb::IKvAccountAggregationRec* NewRec(std::int32_t idx) { return NewRecord<TKvAccountAggregationRec>(idx); }
    // The service of the accounts item behind the list.
    std::int32_t ItemExtServiceId() const;

    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvAccountAggregationRec** Value) override { return Recs(Idx, Value); }
    com::HRESULT TryIdAndTypeToCode(com::BSTR AggregationId, kvtlb::kvAccountAggregationType AggregationType,
                                    com::BSTR* Code, com::VARIANT_BOOL* Result) override;
    com::HRESULT TryCodeToIdAndType(com::BSTR Code, com::BSTR* AggregationId,
                                    kvtlb::kvAccountAggregationType* AggregationType,
                                    com::VARIANT_BOOL* Result) override;
    com::HRESULT IndexOfCode(com::BSTR Code, com::LONG* Result) override;
    com::HRESULT IndexOfIdAndType(com::BSTR AggregationId, kvtlb::kvAccountAggregationType AggregationType,
                                  com::LONG* Result) override;

private:
    ulmar::TBrokerageAccOrAggsDataItem* Need() const;
};

} // namespace kvcom
