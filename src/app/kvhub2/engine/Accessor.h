// TAccessor: the base of the engine's accessors, objects that derive one view
// from one or more data items. It supplies an identity, a data status with an
// error flag, bracketing of changes into one begin and one end notification,
// and the refreshed listeners through which a waiting subscription batch
// learns that the accessor's data is complete. Pump thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {

class TDataMgr;

class TAccessor : public TServicedObject {
public:
    using TAccessorEvent = std::function<void(TAccessor&)>;
    using TAccessorRefreshedEvent = TDelegate<TAccessor*>;

    TAccessor(TServices& services, TDataMgr& dataMgr);
    // Forgets its listeners and events: none is called once destruction has begun.
    ~TAccessor() override;
    TAccessor(const TAccessor&) = delete;
    TAccessor& operator=(const TAccessor&) = delete;

    virtual void StateChanged();
    virtual bool IsComplete() const = 0;
    virtual void Start(double /*now*/) {}

    void BeginUpdate();
    void EndUpdate();
    void Changing();
    void SetState(TDataItemStatus status);

    std::int64_t Id() const { return FId; }
    TDataItemStatus State() const { return FState; }
    bool IsInError() const { return FState == TDataItemStatus::Error; }
    int UpdateCount() const { return FUpdateCount; }
    TDataMgr& DataMgr() const { return *FDataMgr; }

    bool HasRefreshedListeners() const { return !FRefreshed.empty(); }
    void NotifyRefreshed();
    void SubscribeRefreshedEvent(const TAccessorRefreshedEvent& listener) { FRefreshed.push_back(listener); }
    // Throws "Unsubscribe Refreshed Change Event Overflow" when not registered.
    void UnsubscribeRefreshedEvent(const TAccessorRefreshedEvent& listener);

    TAccessorEvent OnBeginChanges;
    TAccessorEvent OnEndChanges;
    TAccessorEvent OnStateChange;

private:
    std::int64_t FId;
    TDataItemStatus FState = TDataItemStatus::Inactive;
    bool FInError = false;
    TDataMgr* FDataMgr;
    std::int32_t FUpdateCount = 0;
    bool FChangedInUpdate = false;
    std::vector<TAccessorRefreshedEvent> FRefreshed;
};

using TAccessors = std::vector<std::unique_ptr<TAccessor>>;

// Brackets an accessor's changes; EndUpdate also when an exception passes.
class TAccessorUpdate {
public:
    explicit TAccessorUpdate(TAccessor& accessor) : FAccessor(accessor) { FAccessor.BeginUpdate(); }
    ~TAccessorUpdate() { FAccessor.EndUpdate(); }
    TAccessorUpdate(const TAccessorUpdate&) = delete;
    TAccessorUpdate& operator=(const TAccessorUpdate&) = delete;

private:
    TAccessor& FAccessor;
};

} // namespace ulmar
