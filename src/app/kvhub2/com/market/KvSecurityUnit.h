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

class TKvSecurity;

// The item's values delegates are called over a copy of their list, which
// can still name an object that went during the same call: the item holds
// this relay, which outlives the object until the engine's pass has ended.
struct TKvSecurityRelay {
    TKvSecurity* Owner = nullptr;
    void ValuesChange(ulmar::TSecurity* item, const ulmar::TSecurityFieldIdSet& changed);
};

class TKvSecurity
    : public TKvRelayedItemObject<TKvSecurity, kvtlb::IKvSecurity, &kvtlb::CLSID_KvSecurity, &kvtlb::IID_IKvSecurity,
                                  &kvtlb::DIID_IKvSecurityEvents, ulmar::TSecurity, TKvSecurityRelay> {
public:
    KV_EVENT_COM_MAP(TKvSecurity, IKvSecurity)

    // Raises "Invalid SymbolSource: " + SourceId for a value without an engine source.
    void Subscribe(const std::string& symbol, std::int32_t sourceId, bool queryOnly);
    void InternalUnsubscribe() override;

    static constexpr const char16_t* kProgId = u"kvhub2.KvSecurity";
    static constexpr const char* kItemName = "Security";
    static constexpr com::DISPID kBeginChanges = 202;
    static ulmar::TInterfacedDataItem* AsItem(ulmar::TSecurity* item) { return secitem::AsItem(item); }

    // IKvDataItem, IKvTableDataItem
    KVTLB_MEMBERS(IKvDataItem)
    KVTLB_MEMBERS(IKvTableDataItem)

    // IKvSecurity
    KVTLB_MEMBERS(IKvSecurity)

private:
    friend TKvRelayedItemObject;
    friend struct TKvSecurityRelay;
    void HookItem(bool on);
    void DataItemValuesChange(ulmar::TSecurity*, const ulmar::TSecurityFieldIdSet& changed);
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
