// The security object: the live values of one engine security item as typed
// properties and a field-indexed Values, its changes as events; and its
// one-record cursor. A record keeps its security object alive and answers
// only while that object still holds the item the record was made on.
#pragma once

#include "app/kvhub2/com/market/KvSecurityItem.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvSecurity : public TKvEventDataObject<TKvSecurity, kvtlb::IKvSecurity, &kvtlb::CLSID_KvSecurity,
                                              &kvtlb::IID_IKvSecurity, &kvtlb::DIID_IKvSecurityEvents> {
public:
    KV_EVENT_COM_MAP(TKvSecurity, IKvSecurity)

    void FinalRelease();

    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, bool queryOnly);
    void InternalUnsubscribe() override;
    ulmar::TSecurity* Item() const { return FItem; }

    static constexpr const char16_t* kProgId = u"kvhub2.KvSecurity";

    // IKvDataItem, IKvTableDataItem
    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)

    // IKvSecurity
    KVTLB_MEMBERS(IKvSecurity)

    // The item's values delegates are called over a copy of their list, which
    // can still name an object that went during the same call: the item holds
    // this relay, which outlives the object until the engine's pass has ended.
    struct TValuesRelay {
        TKvSecurity* Owner = nullptr;
        void ValuesChange(ulmar::TSecurity* item, const ulmar::TSecurityFieldIdSet& changed);
    };

private:
    friend struct TValuesRelay;
    void DataItemBeginChanges(ulmar::TDataItem*);
    void DataItemEndChanges(ulmar::TDataItem*);
    void DataItemStatusChange(ulmar::TDataItem*);
    void DataItemValuesChange(ulmar::TSecurity*, const ulmar::TSecurityFieldIdSet& changed);
    void FireSelf(com::DISPID id);
    void HookChanges(ulmar::TInterfacedDataItem* item, bool on);
    void DoUnsubscribe();
    // The item, else the failure of a member that needs it.
    const ulmar::TSecurity* Held() const;
    kvtlb::IKvSecurity* Self() { return static_cast<kvtlb::IKvSecurity*>(this); }

    ulmar::TSecurity* FItem = nullptr;
    TValuesRelay* FRelay = nullptr;
    std::shared_ptr<void> FRelayKeep;
};

class TKvSecurityRec : public TKvDispatchObject<TKvSecurityRec, kvtlb::IKvSecurityRec, &kvtlb::CLSID_KvSecurityRec,
                                                &kvtlb::IID_IKvSecurityRec> {
public:
    KV_COM_MAP(TKvSecurityRec, IKvSecurityRec)

    void FinalRelease();
    void Init(TKvSecurity* creator);

    static constexpr const char16_t* kProgId = u"kvhub2.KvSecurityRec";

    KVTLB_MEMBERS(IKvRec)

private:
    // The item while the creator still holds it; else the record fails naming its class.
    ulmar::TSecurity* Live() const;
    // The one record: the security's values (0), with BOF before and EOF after.
    std::int32_t Count() const { return 1; }

    TKvSecurity* FCreator = nullptr; // counted through its IKvSecurity
    ulmar::TSecurity* FItem = nullptr;
    std::int32_t FIndex = 0;
};

// The security's Values of a field (also what its record gives).
void KvSecurityValues(ulmar::TSecurity* item, std::int32_t field, com::VARIANT& out);

} // namespace kvcom
