#include "app/kvhub2/engine/SubscriptionBatch.h"

namespace ulmar {

namespace {
constexpr const char* SubscriptionBatchUnit = "Tessaron.Ulmar.Connection.SubscriptionBatch";
}

TSubscriptionBatch::~TSubscriptionBatch()
{
    try {
        Deactivate();
    } catch (const std::exception& e) {
        FDataMgr.Services().Log(lmtError, std::string("SubscriptionBatch Deactivate: ") + e.what());
    }
}

void TSubscriptionBatch::AddDataItem(TDataDefinitionPtr definition, bool isPrivate)
{
    ULMAR_ASSERT(!FActivated && definition != nullptr, SubscriptionBatchUnit);
    FItems.push_back({std::move(definition), isPrivate, nullptr, false});
}

void TSubscriptionBatch::AddAccessor(std::unique_ptr<TAccessor> accessor)
{
    ULMAR_ASSERT(!FActivated && accessor != nullptr, SubscriptionBatchUnit);
    FAccessors.push_back(std::move(accessor));
    FAccessorHooked.push_back(false);
}

void TSubscriptionBatch::Activate(double now)
{
    ULMAR_ASSERT(!FActivated, SubscriptionBatchUnit);
    FActivated = true;
    FDataMgr.BeginUpdate();
    try {
        for (auto& e : FItems)
            e.Item = FDataMgr.SubscribeDataItem(e.Definition->Clone(), e.Private);
    } catch (...) {
        FDataMgr.EndUpdate();
        throw;
    }
    FDataMgr.EndUpdate();
    for (auto& a : FAccessors)
        a->Start(now);
    // Listen only where something is still outstanding.
    for (auto& e : FItems)
        if (!ItemDone(*e.Item)) {
            e.Item->SubscribeStatusChangeEvent(MethodDelegate<&TSubscriptionBatch::ItemStatusChanged>(this));
            e.Hooked = true;
        }
    for (std::size_t i = 0; i < FAccessors.size(); ++i)
        if (!FAccessors[i]->IsComplete()) {
            FAccessors[i]->SubscribeRefreshedEvent(MethodDelegate<&TSubscriptionBatch::AccessorRefreshed>(this));
            FAccessorHooked[i] = true;
        }
    CheckComplete();
}

void TSubscriptionBatch::CheckComplete()
{
    if (FComplete || !FActivated)
        return;
    for (const auto& e : FItems)
        if (!e.Item || !ItemDone(*e.Item))
            return;
    for (const auto& a : FAccessors)
        if (!a->IsComplete())
            return;
    FComplete = true;
    if (OnComplete)
        OnComplete(*this);
}

void TSubscriptionBatch::Unhook()
{
    for (auto& e : FItems)
        if (std::exchange(e.Hooked, false))
            e.Item->UnsubscribeStatusChangeEvent(MethodDelegate<&TSubscriptionBatch::ItemStatusChanged>(this));
    for (std::size_t i = 0; i < FAccessors.size(); ++i)
        if (FAccessorHooked[i]) {
            FAccessorHooked[i] = false;
            FAccessors[i]->UnsubscribeRefreshedEvent(MethodDelegate<&TSubscriptionBatch::AccessorRefreshed>(this));
        }
}

void TSubscriptionBatch::Deactivate()
{
    if (!FActivated)
        return;
    Unhook();
    FActivated = false;
    FComplete = false;
    for (auto& e : FItems)
        if (TInterfacedDataItem* item = std::exchange(e.Item, nullptr))
            FDataMgr.UnsubscribeDataItem(*item);
    FAccessors.clear();
    FAccessorHooked.clear();
}

} // namespace ulmar
