// The holdings objects: the value view of one holding, the record that walks
// a holdings item's list with such a view inside, and the subscribed table
// of one account's holdings with its list and row events.
#pragma once

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/accounts/KvAccountsUnit.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

// A holding as the views read it: a holdings row, or the holding part of an
// adviser holding (which lacks the market code, the source and the money fields).
struct THoldingRef {
    const ulmar::THolding* H = nullptr;
    const ulmar::TAdviserHolding* A = nullptr;
    bool Empty() const { return !H && !A; }
};

namespace holdview {
// The 20 ids of the holding list, in order.
const TFieldArray& Fields();
// An id of that list.
bool Listed(std::int32_t field);
// The 26 ids the view knows (the list and six members outside it).
bool HasField(std::int32_t field);
// The received mark of a known field.
bool HasValue(THoldingRef ref, std::int32_t field, const char* cls);
void Values(THoldingRef ref, std::int32_t field, com::VARIANT& out, const char* cls);
} // namespace holdview

// The value view of one holding, with its own one-record cursor.
class TKvHoldingData : public TKvDispatchObject<TKvHoldingData, kvtlb::IKvHoldingData, &kvtlb::CLSID_KvHoldingData,
                                                &kvtlb::IID_IKvHoldingData> {
public:
    KV_COM_MAP(TKvHoldingData, IKvHoldingData)

    static constexpr const char* kClassName = "KvHoldingData";
    static constexpr const char16_t* kProgId = u"kvhub2.KvHoldingData";
    static const TFieldArray& GetFieldArray() { return holdview::Fields(); }
    // The current holding; fails naming cls when there is none.
    THoldingRef Need(const char* cls) const;

    THoldingRef Holding; // not owned
    std::int32_t Position = 0;

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvHoldingData)
};

class TKvHoldings;

// A cursor over the holding list of one holdings item.
class TKvHoldingRec : public TKvDispatchObject<TKvHoldingRec, kvtlb::IKvHoldingRec, &kvtlb::CLSID_KvHoldingRec,
                                               &kvtlb::IID_IKvHoldingRec> {
public:
    KV_COM_MAP(TKvHoldingRec, IKvHoldingRec)

    static constexpr const char* kClassName = "KvHoldingRec";
    static constexpr const char16_t* kProgId = u"kvhub2.KvHoldingRec";
    static const TFieldArray& GetFieldArray() { return holdview::Fields(); }

    com::HRESULT FinalConstruct();
    void FinalRelease();
    void Init(TKvHoldings* owner, std::int32_t index);

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvHoldingData)

private:
    void SetIndex(std::int32_t value);
    std::int32_t Count() const;
    THoldingRef Current() const;

    TKvRowCursor<TKvHoldings, ulmar::THoldingsDataItem> FCursor;
    TKvHoldingData* FData = nullptr; // counted through its IKvHoldingData
};

class TKvHoldings : public TKvTableDataObject<TKvHoldings, kvtlb::IKvHoldings, &kvtlb::CLSID_KvHoldings,
                                              &kvtlb::IID_IKvHoldings, &kvtlb::DIID_IKvHoldingsEvents> {
public:
    KV_EVENT_COM_MAP(TKvHoldings, IKvHoldings)

    static constexpr const char16_t* kProgId = u"kvhub2.KvHoldings";
    static constexpr kvtlb::kvDataItemType kDataItemType = kvtlb::kvDataItemType_Holdings;
    static constexpr bool kClearsResults = true;
    static constexpr bool kOwnGeneration = true;

    // The holdings of one account, shared with equal subscriptions (same account and summary time).
    void Subscribe(const std::string& accountId, double summaryTime);
    void Unhook();
    ulmar::THoldingsDataItem* Item() const { return TableItemAs<ulmar::THoldingsDataItem>(); }
    std::int32_t RowCount() const { return static_cast<std::int32_t>(Item()->Holdings().size()); }
    kvtlb::IKvHoldingRec* NewRec(std::int32_t idx) { return NewRecord<TKvHoldingRec>(idx); }

    com::HRESULT get_AccountId(com::BSTR* Value) override;
    com::HRESULT get_SummaryTime(com::DATE* Value) override;
    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvHoldingRec** Value) override { return Recs(Idx, Value); }

    void DataItemListChange(ulmar::THoldingsDataItem*, std::uint8_t type, int idx, int count)
    {
        FireListChange(type, idx, count);
    }
    void DataItemBeforeRecChange(ulmar::THoldingsDataItem*, int idx) { Fire(0xCE, {vI4(idx)}); }
    void DataItemAfterRecChange(ulmar::THoldingsDataItem*, int idx) { Fire(0xCD, {vI4(idx)}); }
};

} // namespace kvcom
