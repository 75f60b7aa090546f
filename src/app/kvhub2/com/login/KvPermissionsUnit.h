// The permissions object: the logged-in user's rights, read from the engine at
// each call, so one object follows a later login. It keeps its connection
// object (and with it the engine) alive.
#pragma once

#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace ulmar {
struct TPermissions;
}

namespace kvcom {

class TKvPermissions : public TKvDispatchObject<TKvPermissions, kvtlb::IKvPermissions, &kvtlb::CLSID_KvPermissions,
                                                &kvtlb::IID_IKvPermissions> {
public:
    KV_COM_MAP(TKvPermissions, IKvPermissions)

    void FinalRelease();
    void SetOwner(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* owner);

    static constexpr const char16_t* kProgId = u"kvhub2.KvPermissions";

#define KV_PERMISSION(Name) com::HRESULT get_##Name(com::VARIANT_BOOL* Value) override;
    KV_PERMISSION(AsxEquitiesData)
    KV_PERMISSION(AsxEtoData)
    KV_PERMISSION(NsxData)
    KV_PERMISSION(ForexData)
    KV_PERMISSION(GlobalSummaryData)
    KV_PERMISSION(AsxFundamentals)
    KV_PERMISSION(AsxNews)
    KV_PERMISSION(NsxNews)
    KV_PERMISSION(AapNews)
    KV_PERMISSION(DowJonesNews)
    KV_PERMISSION(AsxNewsPdfBodies)
    KV_PERMISSION(AsxBrokerReports)
    KV_PERMISSION(AsxTrading)
    KV_PERMISSION(AsxTradingInfo)
    KV_PERMISSION(DtrOrderAuthorisation)
    KV_PERMISSION(UsersOrdersOnly)
    KV_PERMISSION(SelectBrokerage)
    KV_PERMISSION(UseWorkOrders)
    KV_PERMISSION(ForceWorkOrder)
    KV_PERMISSION(AsxDelayed)
    KV_PERMISSION(ViewWorkOrders)
    KV_PERMISSION(BackOfficeOrderRequestFields)
    KV_PERMISSION(RecordOfAdvice)
    KV_PERMISSION(SupervisorOrderAuthorisation)
    KV_PERMISSION(ConditionalOrderRequests)
    KV_PERMISSION(AsxOrderAlgos)
#undef KV_PERMISSION
    com::HRESULT get_NewsSources(com::SAFEARRAY** Value) override;

private:
    // The engine's rights now; fails when the object was never given an engine.
    const ulmar::TPermissions& Current() const;

    ulmar::TUlmarConnection* FEngine = nullptr;
    kvtlb::IKvConnection* FOwner = nullptr; // counted
};

} // namespace kvcom
