// A subscription batch: data items and accessors subscribed together. Once
// activated it completes when every data item is Synchronised or in Error and
// every accessor is complete, and tells its owner once. Its subscriptions are
// made inside one update bracket of the data manager, so the feeds see them
// as one batch. Deactivation gives every item back and frees the accessors.
// Pump thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/kvhub2/engine/Accessor.h"
#include "app/kvhub2/engine/DataMgr.h"

namespace ulmar {

class TSubscriptionBatch {
public:
    explicit TSubscriptionBatch(TDataMgr& dataMgr) : FDataMgr(dataMgr) {}
    ~TSubscriptionBatch();
    TSubscriptionBatch(const TSubscriptionBatch&) = delete;
    TSubscriptionBatch& operator=(const TSubscriptionBatch&) = delete;

    // Before activation only.
    void AddDataItem(TDataDefinitionPtr definition, bool isPrivate = false);
    void AddAccessor(std::unique_ptr<TAccessor> accessor);

    void Activate(double now);
    void Deactivate();

    bool Activated() const { return FActivated; }
    bool Complete() const { return FComplete; }
    int DataItemCount() const { return static_cast<int>(FItems.size()); }
    // The subscribed item of the i-th definition (null before activation).
    TDataItem* DataItem(int i) const { return FItems.at(static_cast<std::size_t>(i)).Item; }
    int AccessorCount() const { return static_cast<int>(FAccessors.size()); }
    TAccessor& Accessor(int i) const { return *FAccessors.at(static_cast<std::size_t>(i)); }

    // Called once, when the batch completes.
    std::function<void(TSubscriptionBatch&)> OnComplete;

private:
    struct TEntry {
        TDataDefinitionPtr Definition;
        bool Private = false;
        TInterfacedDataItem* Item = nullptr;
        bool Hooked = false;
    };
    static bool ItemDone(const TDataItem& item) { return item.Synchronised() || item.HasError(); }
    void ItemStatusChanged(TDataItem*) { CheckComplete(); }
    void AccessorRefreshed(TAccessor*) { CheckComplete(); }
    void CheckComplete();
    void Unhook();

    TDataMgr& FDataMgr;
    std::vector<TEntry> FItems;
    TAccessors FAccessors;
    std::vector<bool> FAccessorHooked;
    bool FActivated = false;
    bool FComplete = false;
};

} // namespace ulmar
