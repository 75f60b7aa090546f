// TDataMgr: owns every data item and feed service of the engine. It creates
// items by data channel, shares them for equal definitions, activates them
// through one activation manager per channel (a limit of active items and a
// keep-alive time), and on each pump pass hands the feed services' data
// messages to their items. Pump thread only.
//
// An item deactivated for good is freed when the outermost call into the
// manager that deactivated it returns (a subscription, an unsubscription, a
// pass, DeactivateAll), whatever the connection's state: not while its own
// call chain may still be running, and not only at the next pass, which a
// disconnected engine may never run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"

namespace ulmar {

// The virtual constructor by data channel; null when the channel has no item class.
using TDataItemFactory =
    std::function<std::unique_ptr<TInterfacedDataItem>(TServices&, double, TDataDefinitionPtr, bool isPrivate)>;
class TDataMgr;
// A feed service by feed-service id; null when there is none of that id. It
// may ask the manager for other feed services (the raw feed binds to the session feed).
using TFeedSvcFactory = std::function<std::unique_ptr<TFeedSvc>(TDataMgr&, int feedSvcId)>;

class TDataMgr : public TServicedObject {
public:
    TDataMgr(TServices& services, TDataItemFactory itemFactory, TFeedSvcFactory feedFactory = {});
    ~TDataMgr() override;
    TDataMgr(const TDataMgr&) = delete;
    TDataMgr& operator=(const TDataMgr&) = delete;

    // The shared item of an equal definition, or a new one; private: always new.
    // Throws "Cannot subscribe to NonReferencable DataDefinition" for a shared
    // request of a definition that cannot be shared.
    TInterfacedDataItem* SubscribeDataItem(TDataDefinitionPtr definition, bool isPrivate);
    // Drops one subscriber; throws "DecDataItemSubscribeCount could not find DataItem".
    void UnsubscribeDataItem(TDataItem& item);

    // One pump pass: feed messages, due scheduled messages, expired keep-alives.
    void Exercise(double now);

    // Feed services: created on first use; a stand-in may be registered first.
    void RegisterFeedSvc(std::unique_ptr<TFeedSvc> feed);
    TFeedSvc* GetFeedSvcById(int feedSvcId);
    // The feed of a gateway service; never null: a service without one gets a
    // feed that supports no source.
    TFeedSvc* GetFeedSvc(std::uint8_t serviceId);
    void BeginUpdate();
    void EndUpdate();
    // One close round over the feed services, the session feed last; true when all are done.
    bool FinaliseFeedSvcs();
    void DeleteFeedSvcs();
    // Deactivates every active item and empties the activation queues.
    void DeactivateAll();
    bool IsIdle() const;

    // Activation managers.
    void SetChannelLimit(int channel, int limit);
    void SetChannelKeepActive(int channel, double days);
    void SetCacheDataSubscriptions(bool on) { FCacheDataSubscriptions = on; }
    int ActiveCount(int channel) const;
    int QueuedCount(int channel) const;
    bool IsServiceHeld(std::uint8_t serviceId) const;
    // The live item of an id, or null.
    TDataItem* FindItem(std::int64_t id) const;
    int ItemCount() const { return static_cast<int>(FItems.size()); }
    // Items deactivated for good and not yet freed (none between calls).
    int DeactivatedCount() const { return static_cast<int>(FDeactivated.size()); }

private:
    struct TActivationMgr {
        int Limit = 0; // 0: no limit
        double KeepActiveDays = 0;
        std::deque<TDataItem*> Queue;
        TIdDataItemList Active;
    };
    struct TDefinitionLess {
        using is_transparent = void;
        bool operator()(const TDataDefinitionPtr& a, const TDataDefinitionPtr& b) const
        {
            return TDataDefinition::Order(*a, *b) < 0;
        }
        bool operator()(const TDataDefinitionPtr& a, const TDataDefinition* b) const
        {
            return TDataDefinition::Order(*a, *b) < 0;
        }
        bool operator()(const TDataDefinition* a, const TDataDefinitionPtr& b) const
        {
            return TDataDefinition::Order(*a, *b) < 0;
        }
    };

    // Held by each call that may deactivate items; the outermost frees them as it ends.
    class TCallScope {
    public:
        explicit TCallScope(TDataMgr& mgr) : FMgr(mgr) { ++FMgr.FCallDepth; }
        ~TCallScope()
        {
            if (--FMgr.FCallDepth == 0)
                FMgr.FreeDeactivated();
        }
        TCallScope(const TCallScope&) = delete;
        TCallScope& operator=(const TCallScope&) = delete;

    private:
        TDataMgr& FMgr;
    };

    TInterfacedDataItem* CreateItem(TDataDefinitionPtr definition, bool isPrivate, double now);
    TInterfacedDataItem* FindShared(const TDataDefinition& definition) const;
    bool KeepsItem(const TDataDefinition& definition) const;
    TActivationMgr& Channel(const TDataItem& item) { return FChannels[item.DataChannel() % DataChannelCount]; }
    void Deliver(TDataMessage& message, double now);
    void ActivateItem(TDataItem& item);
    void DeactivateItem(TDataItem& item);
    void ActivateWaiting(TActivationMgr& mgr);
    void FreeDeactivated();
    // Hooks.
    void WantActivation(TDataItem& item);
    void ResumeActive(TDataItem& item);
    void CancelActivation(TDataItem& item);
    void WantDeactivation(TDataItem& item);
    void Deactivated(TDataItem& item);

    TDataItemFactory FItemFactory;
    TFeedSvcFactory FFeedFactory;
    std::map<int, std::unique_ptr<TFeedSvc>> FFeeds;
    std::unique_ptr<TFeedSvc> FNoFeed;
    std::map<std::int64_t, std::unique_ptr<TInterfacedDataItem>> FItems;
    std::map<TDataDefinitionPtr, TInterfacedDataItem*, TDefinitionLess> FShared;
    std::vector<std::unique_ptr<TInterfacedDataItem>> FDeactivated;
    std::multimap<double, TDataMessagePtr> FScheduled;
    TActivationMgr FChannels[DataChannelCount];
    int FUpdateLevel = 0;
    int FCallDepth = 0;
    bool FCacheDataSubscriptions = true;
    double FNow = 0;
};

} // namespace ulmar
