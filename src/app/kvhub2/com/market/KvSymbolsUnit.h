// The symbols object: the symbol list of one or more symbol sources, or a
// market-movers list of the ASX, as a table with records. A record keeps its
// object alive and answers only while that object still holds the list the
// record was made on.
#pragma once

#include <memory>

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/market/KvSymbolsItems.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

enum class TKvSymbolsMode { SymbolList = 0, MarketMovers = 1 };

class TKvSymbols : public TKvEventDataObject<TKvSymbols, kvtlb::IKvSymbols, &kvtlb::CLSID_KvSymbols,
                                             &kvtlb::IID_IKvSymbols, &kvtlb::DIID_IKvSymbolsEvents> {
public:
    KV_EVENT_COM_MAP(TKvSymbols, IKvSymbols)

    void FinalRelease();

    // A symbol list when MarketSegment and SortType are both 0, else a movers list.
    void Subscribe(const com::VARIANT& sourceIds, std::int32_t marketSegment, std::int32_t sortType, bool queryOnly);
    void InternalUnsubscribe() override;
    TKvSymbolsMode Mode() const { return FMode; }
    ulmar::TDataItem_Symbols* SymbolList() const { return FSymbolList; }
    ulmar::TMarketMoversSymbolListDataItem* MarketMovers() const { return FMarketMovers; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvSymbols";

    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)
    KVTLB_MEMBERS(IKvSymbols)

    void ListChange(int type, int idx, int count);
    void BeforeRecChange(int idx, int count);
    void AfterRecChange(int idx, int count);

private:
    void SubscribeMarketMovers(bool queryOnly);
    void SubscribeSymbolList(bool queryOnly);
    void DataItemBeginChanges(ulmar::TDataItem*);
    void DataItemEndChanges(ulmar::TDataItem*);
    void DataItemStatusChange(ulmar::TDataItem*);
    void Fire(com::DISPID id, std::vector<com::VARIANT> args);
    void DoUnsubscribe();
    void HookCommon(ulmar::TInterfacedDataItem* item, bool on);
    // The list item, else the failure of a member that needs it.
    ulmar::TInterfacedDataItem* Held() const;
    std::uint8_t HeldServiceId() const;
    int HeldCount() const;
    kvtlb::IKvSymbols* Self() { return static_cast<kvtlb::IKvSymbols*>(this); }

    com::VARIANT FSourceIds{};
    std::int32_t FMarketSegment = 0;
    std::int32_t FSortType = 0;
    TKvSymbolsMode FMode = TKvSymbolsMode::SymbolList;
    ulmar::TDataItem_Symbols* FSymbolList = nullptr;
    ulmar::TMarketMoversSymbolListDataItem* FMarketMovers = nullptr;
    std::shared_ptr<void> FRelay;
};

class TKvSymbolRec
    : public TKvDispatchObject<TKvSymbolRec, kvtlb::IKvSymbolRec, &kvtlb::CLSID_KvSymbolRec, &kvtlb::IID_IKvSymbolRec> {
public:
    KV_COM_MAP(TKvSymbolRec, IKvSymbolRec)

    void FinalRelease();
    void Init(TKvSymbols* owner, std::int32_t index);

    static constexpr const char16_t* kProgId = u"kvhub2.KvSymbolRec";

    KVTLB_MEMBERS(IKvRec)

    KVTLB_MEMBERS(IKvSymbolRec)

private:
    bool Movers() const { return FMode == TKvSymbolsMode::MarketMovers; }
    int Count() const;
    int Checked() const;
    // The symbol of a symbol-list record; what is not supported in movers mode raises its text.
    symitem::TSymbol ListSymbol(const char* member) const;
    // A new leg record over a copy of the symbol's legs, owned by the caller.
    kvtlb::IKvTmcLegRec* NewTmcLegRec();
    com::HRESULT HasList(int field, com::VARIANT_BOOL* Result);
    void FieldValue(std::int32_t field, com::VARIANT& out);
    const std::vector<std::int32_t>& FieldList() const;

    TKvSymbols* FOwner = nullptr; // counted through its IKvSymbols
    std::int32_t FIndex = 0;
    std::int32_t FTimezoneConversion = kvtlb::kvTimezoneConversion_Source;
    TKvSymbolsMode FMode = TKvSymbolsMode::SymbolList;
    ulmar::TDataItem_Symbols* FSymbolList = nullptr;
    ulmar::TMarketMoversSymbolListDataItem* FMarketMovers = nullptr;
};

} // namespace kvcom
