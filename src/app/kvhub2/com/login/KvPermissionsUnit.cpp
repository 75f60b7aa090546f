#include "app/kvhub2/com/login/KvPermissionsUnit.h"

#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom {

using ulmar::TPermissions;

// Every read makes a new object on the engine of the moment.
com::HRESULT TKvMainConnection::get_Permissions(com::IDispatch** Value)
{
    KV_OUT(Value)* Value = nullptr;
    return Frame([&] {
        TKvPermissions* object = KvNewRecord<TKvPermissions>();
        object->SetOwner(MainConnection().Engine(), Self());
        *Value = static_cast<kvtlb::IKvPermissions*>(object);
    });
}

void TKvPermissions::SetOwner(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* owner)
{
    FEngine = engine;
    if (owner)
        owner->AddRef();
    if (FOwner)
        FOwner->Release();
    FOwner = owner;
}

void TKvPermissions::FinalRelease()
{
    FEngine = nullptr;
    if (kvtlb::IKvConnection* owner = std::exchange(FOwner, nullptr))
        owner->Release();
}

const TPermissions& TKvPermissions::Current() const
{
    if (!FEngine)
        throw KvException("KvPermissions has no connection");
    return FEngine->Services().Permissions();
}

#define KV_PERMISSION(Name, expr)                                     \
    com::HRESULT TKvPermissions::get_##Name(com::VARIANT_BOOL* Value) \
    {                                                                 \
        if (!Value)                                                   \
            return com::E_POINTER;                                    \
        *Value = com::VARIANT_FALSE;                                  \
        return Frame([&] {                                            \
            const TPermissions& p = Current();                        \
            *Value = KvBool(expr);                                    \
        });                                                           \
    }

KV_PERMISSION(AsxEquitiesData, p.AsxEquitiesData)
KV_PERMISSION(AsxEtoData, p.AsxEtoData)
KV_PERMISSION(NsxData, p.NsxData)
KV_PERMISSION(ForexData, p.ForexData)
KV_PERMISSION(GlobalSummaryData, p.GlobalSummaryData)
KV_PERMISSION(AsxFundamentals, p.AsxFundamentals)
KV_PERMISSION(AsxNews, p.AsxNews)
// There is no news right of its own for that market.
KV_PERMISSION(NsxNews, p.NsxData)
KV_PERMISSION(AapNews, p.AapNews)
KV_PERMISSION(DowJonesNews, p.DowJonesNews)
KV_PERMISSION(AsxNewsPdfBodies, p.AsxNewsPdfBodies)
KV_PERMISSION(AsxBrokerReports, p.AsxBrokerReports)
KV_PERMISSION(AsxTrading, p.AsxTrading)
KV_PERMISSION(AsxTradingInfo, p.TradingInfo())
KV_PERMISSION(DtrOrderAuthorisation, p.DtrOrderAuthorisation)
// Until the session's rights have come, a host shows the user's own orders only.
KV_PERMISSION(UsersOrdersOnly, !p.Received || p.UsersOrdersOnly)
KV_PERMISSION(SelectBrokerage, p.SelectBrokerage)
KV_PERMISSION(UseWorkOrders, p.UseWorkOrders)
KV_PERMISSION(ForceWorkOrder, p.ForceWorkOrder)
KV_PERMISSION(AsxDelayed, p.DelayedFeedServer)
KV_PERMISSION(ViewWorkOrders, p.ViewWorkOrders || p.UseWorkOrders)
KV_PERMISSION(BackOfficeOrderRequestFields, p.BackOfficeOrderRequestFields)
KV_PERMISSION(RecordOfAdvice, p.RecordOfAdvice)
KV_PERMISSION(SupervisorOrderAuthorisation, p.SupervisorOrderAuthorisation)
KV_PERMISSION(AsxOrderAlgos, p.AsxOrderAlgos)
// The right an order request checks before it takes a trigger other than Immediate.
KV_PERMISSION(ConditionalOrderRequests, p.StopOrderRequests)
#undef KV_PERMISSION

com::HRESULT TKvPermissions::get_NewsSources(com::SAFEARRAY** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] {
        const TPermissions& p = Current();
        TFieldArray sources;
        if (p.AsxNews)
            sources.push_back(kvtlb::kvNewsSourceId_Asx);
        if (p.NsxData)
            sources.push_back(kvtlb::kvNewsSourceId_Nsx);
        if (p.AapNews) {
            sources.push_back(kvtlb::kvNewsSourceId_AapCom);
            sources.push_back(kvtlb::kvNewsSourceId_AapFin);
            sources.push_back(kvtlb::kvNewsSourceId_AapGen);
        }
        if (p.DowJonesNews)
            sources.push_back(kvtlb::kvNewsSourceId_DowJones);
        *Value = FieldArrayToSafeArray(sources);
    });
}

} // namespace kvcom
