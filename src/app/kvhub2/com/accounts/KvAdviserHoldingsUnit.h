// The adviser holdings objects: the holdings of one security across
// accounts, each read together with the details of the account holding it.
// The table holds a private item; its record combines a holding view and an
// account view.
#pragma once

#include "app/kvhub2/com/accounts/KvHoldingsUnit.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvAdviserHoldings;

class TKvAdviserHoldingRec : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                             public com::CComCoClass<TKvAdviserHoldingRec, &kvtlb::CLSID_KvAdviserHoldingRec>,
                             public com::ISupportErrorInfoImpl<&kvtlb::IID_IKvAdviserHoldingRec>,
                             public com::IDispatchImpl<kvtlb::IKvAdviserHoldingRec>,
                             public com::IDispatchImpl<kvtlb::IKvAccountData> {
public:
    BEGIN_COM_MAP(TKvAdviserHoldingRec)
    COM_INTERFACE_ENTRY(kvtlb::IKvAdviserHoldingRec)
    COM_INTERFACE_ENTRY2(kvtlb::IKvHoldingData, kvtlb::IKvAdviserHoldingRec)
    COM_INTERFACE_ENTRY(kvtlb::IKvAccountData)
    COM_INTERFACE_ENTRY2(kvtlb::IKvRec, kvtlb::IKvAdviserHoldingRec)
    COM_INTERFACE_ENTRY2(com::IDispatch, kvtlb::IKvAdviserHoldingRec)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    END_COM_MAP()

    static constexpr const char* kClassName = "KvAdviserHoldingRec";
    template <typename Work>
    com::HRESULT Frame(Work&& work)
    {
        return KvCall(u"kvhub2.KvAdviserHoldingRec", kvtlb::IID_IKvAdviserHoldingRec, work);
    }
    // The holding list, then the account list without its account id; built at each call.
    static const TFieldArray& GetFieldArray();

    com::HRESULT FinalConstruct();
    void FinalRelease();
    void Init(TKvAdviserHoldings* owner, std::int32_t index);

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvHoldingData)
    // The account members; AccountId is the holding's (above).
#define KV_ADV_DECL_TEXT(Name, src) com::HRESULT get_##Name(com::BSTR* Value) override;
    KV_ACCOUNT_TEXTS_BUT_ID(KV_ADV_DECL_TEXT)
#undef KV_ADV_DECL_TEXT
    com::HRESULT get_ConsTaxPayable(com::BSTR* Value) override;
    com::HRESULT get_WarrantsTrading(com::VARIANT_BOOL* Value) override;
    com::HRESULT get_OptionsTrading(com::VARIANT_BOOL* Value) override;
    com::HRESULT ValueAsDisplay(kvtlb::kvField Field, com::BSTR* Result) override;

private:
    void SetIndex(std::int32_t value);
    std::int32_t Count() const;
    THoldingRef CurrentHolding() const;
    const ulmar::TBrokerageAccount* CurrentAccount() const;

    TKvRowCursor<TKvAdviserHoldings, ulmar::TAdviserHoldingsDataItem> FCursor;
    TKvHoldingData* FHolding = nullptr; // counted through its IKvHoldingData
    TKvAccountData* FAccount = nullptr; // counted through its IKvAccountData
};

class TKvAdviserHoldings
    : public TKvTableDataObject<TKvAdviserHoldings, kvtlb::IKvAdviserHoldings, &kvtlb::CLSID_KvAdviserHoldings,
                                &kvtlb::IID_IKvAdviserHoldings, &kvtlb::DIID_IKvAdviserHoldingsEvents> {
public:
    KV_EVENT_COM_MAP(TKvAdviserHoldings, IKvAdviserHoldings)

    static constexpr const char16_t* kProgId = u"kvhub2.KvAdviserHoldings";
    static constexpr kvtlb::kvDataItemType kDataItemType = kvtlb::kvDataItemType_AdviserHoldings;
    static constexpr bool kClearsResults = true;
    static constexpr bool kOwnGeneration = true;

    // A private item of the symbol; both sources are checked before anything is subscribed:
    // "Invalid SymbolSource: " or "Invalid AccountExcludedSymbolSource: " + the value.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, const std::string& excludedSymbol,
                   std::int32_t excludedSourceId);
    void Unhook();
    ulmar::TAdviserHoldingsDataItem* Item() const { return TableItemAs<ulmar::TAdviserHoldingsDataItem>(); }
    std::int32_t RowCount() const { return static_cast<std::int32_t>(Item()->AdviserHoldings().size()); }
    kvtlb::IKvAdviserHoldingRec* NewRec(std::int32_t idx) { return NewRecord<TKvAdviserHoldingRec>(idx); }

    com::HRESULT get_Recs(com::LONG Idx, kvtlb::IKvAdviserHoldingRec** Value) override { return Recs(Idx, Value); }
    com::HRESULT get_Symbol(com::BSTR* Value) override;
    com::HRESULT get_AccountExcludedSymbol(com::BSTR* Value) override;
    com::HRESULT get_SymbolSource(kvtlb::kvSymbolSourceId* Value) override;
    com::HRESULT get_AccountExcludedSymbolSource(kvtlb::kvSymbolSourceId* Value) override;

    void DataItemListChange(ulmar::TAdviserHoldingsDataItem*, std::uint8_t type, int idx, int count)
    {
        FireListChange(type, idx, count);
    }

private:
    const ulmar::TDataDefinition_AdviserHoldings& Definition() const;
};

} // namespace kvcom
