// The depth object: one engine depth item's orders and price levels on each
// side, every list and record change of the item as an event; and its order
// and price-level records, cursors that read the item at each call. A record
// keeps its depth object alive and answers only while that object still holds
// the item the record was made on.
#pragma once

#include "app/kvhub2/com/market/KvDepthItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvDepth : public TKvEventDataObject<TKvDepth, kvtlb::IKvDepth, &kvtlb::CLSID_KvDepth, &kvtlb::IID_IKvDepth,
                                           &kvtlb::DIID_IKvDepthEvents> {
public:
    KV_EVENT_COM_MAP(TKvDepth, IKvDepth)

    void FinalRelease();

    // Raises "Invalid SymbolSourceId: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, bool queryOnly, bool isShort);
    void InternalUnsubscribe() override;
    ulmar::TDepth* Item() const { return FItem; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvDepth";

    // IKvDataItem
    KVTLB_MEMBERS(IKvDataItem)

    // IKvDepth
    KVTLB_MEMBERS(IKvDepth)

    // The item's list delegates are called over a copy of their list, which
    // can still name an object that went during the same call: the item holds
    // this relay, which outlives the object until the engine's pass has ended.
    struct TListRelay final : depthitem::IDepthListener {
        TKvDepth* Owner = nullptr;
        void OrderListChange(int side, int changeType, int idx) override;
        void OrderRecChange(int side, bool after, int idx) override;
        void PriceListChange(int side, int changeType, int idx) override;
        void PriceRecChange(int side, bool after, int idx) override;
    };

private:
    friend struct TListRelay;
    void DataItemBeginChanges(ulmar::TDataItem*);
    void DataItemEndChanges(ulmar::TDataItem*);
    void DataItemStatusChange(ulmar::TDataItem*);
    void FireSelf(com::DISPID id);
    void FireIndex(com::DISPID id, int idx);
    void FireList(com::DISPID id, int changeType, int idx);
    void HookChanges(ulmar::TInterfacedDataItem* item, bool on);
    void DoUnsubscribe();
    template <class Rec, class I>
    com::HRESULT MakeRec(int side, com::LONG idx, I** out);
    // The item, else the failure of a member that needs it.
    ulmar::TDepth* Held() const;
    kvtlb::IKvDepth* Self() { return static_cast<kvtlb::IKvDepth*>(this); }

    ulmar::TDepth* FItem = nullptr;
    TListRelay* FRelay = nullptr;
    std::shared_ptr<void> FRelayKeep;
};

// What the order and price-level records share: the creator (counted), the
// item and side they were made on, and the cursor.
class TKvDepthRecBase {
public:
    void Init(TKvDepth* creator, int side, std::int32_t index);
    void ReleaseCreator();

protected:
    // The item while the creator still holds it; else a failure naming the record's class.
    ulmar::TDepth* Live(const char* className) const;

    TKvDepth* FCreator = nullptr;
    ulmar::TDepth* FItem = nullptr;
    int FSide = 0;
    std::int32_t FIndex = 0;
};

class TKvDepthOrderRec : public TKvDispatchObject<TKvDepthOrderRec, kvtlb::IKvDepthOrderRec,
                                                  &kvtlb::CLSID_KvDepthOrderRec, &kvtlb::IID_IKvDepthOrderRec>,
                         public TKvDepthRecBase {
public:
    KV_COM_MAP(TKvDepthOrderRec, IKvDepthOrderRec)

    void FinalRelease() { ReleaseCreator(); }

    static constexpr const char16_t* kProgId = u"kvhub2.KvDepthOrderRec";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvDepthOrderRec)

private:
    int Count() const;
    depthitem::TOrderView Current() const;
};

class TKvDepthPriceRec : public TKvDispatchObject<TKvDepthPriceRec, kvtlb::IKvDepthPriceRec,
                                                  &kvtlb::CLSID_KvDepthPriceRec, &kvtlb::IID_IKvDepthPriceRec>,
                         public TKvDepthRecBase {
public:
    KV_COM_MAP(TKvDepthPriceRec, IKvDepthPriceRec)

    void FinalRelease() { ReleaseCreator(); }

    static constexpr const char16_t* kProgId = u"kvhub2.KvDepthPriceRec";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvDepthPriceRec)

private:
    int Count() const;
    depthitem::TLevelView Current() const;
};

} // namespace kvcom
