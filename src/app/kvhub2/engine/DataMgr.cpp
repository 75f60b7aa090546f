/*
 * Carries data items from subscription to freeing. SubscribeDataItem has the factory build an
 * item, wires its hooks back into the manager and adds a usage; the hooks then drive the channel's
 * Active list and Queue. Exercise brings messages from the feeds and the schedule to Deliver,
 * which finds the item by id. FItems owns the live items while FShared and the channel lists hold
 * raw pointers, so Deactivated clears those pointers before it moves ownership to FDeactivated.
 * TCallScope counts nested calls, and that list is emptied when the depth is back at zero.
 */
#include "app/kvhub2/engine/DataMgr.h"

#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

constexpr const char* DataMgrUnit = "Tessaron.Ulmar.Connection.DataMgr";

// Stands where a gateway service has no feed service in this engine: its items
// fail their start with "Source not supported".
class TNoFeedSvc : public TFeedSvc {
public:
    explicit TNoFeedSvc(TServices& services) : TFeedSvc(services, 0) {}
    void Subscribe(std::int32_t, const TDataDefinition&, std::uint8_t, const std::string&, std::uint8_t, bool,
                   std::int64_t) override
    {
    }
    bool IsSourceSupported(std::uint8_t) const override { return false; }
};

} // namespace

TDataMgr::TDataMgr(TServices& services, TDataItemFactory itemFactory, TFeedSvcFactory feedFactory)
    : TServicedObject(services), FItemFactory(std::move(itemFactory)), FFeedFactory(std::move(feedFactory)),
      FNoFeed(std::make_unique<TNoFeedSvc>(services))
{
}

TDataMgr::~TDataMgr()
{
    // Items go before the feeds they may still name; no hook runs any more.
    for (auto& [id, item] : FItems)
        item->Hooks = {};
    FShared.clear();
    FItems.clear();
    FDeactivated.clear();
    DeleteFeedSvcs();
}

// ---- items ----

bool TDataMgr::KeepsItem(const TDataDefinition& definition) const
{
    // The service-status items, the leaf symbol lists and the broker list stay
    // for later subscribers once made.
    if (definition.DataChannel == dcSourceInfo || definition.DataChannel == 26)
        return true;
    // The channel settles the definition's class, so the cast is made only once dcSymbols has
    // matched.
    if (definition.DataChannel == dcSymbols)
        return static_cast<const TDataDefinition_Symbols&>(definition).Leaf;
    return false;
}

TInterfacedDataItem* TDataMgr::FindShared(const TDataDefinition& definition) const
{
    // The comparator also takes raw pointers, so a definition on the caller's stack can be the
    // search key without being owned.
    const auto it = FShared.find(&definition);
    return it == FShared.end() ? nullptr : it->second;
}

TInterfacedDataItem* TDataMgr::CreateItem(TDataDefinitionPtr definition, bool isPrivate, double now)
{
    // Read now, because the definition is moved into the factory call and the error text still
    // needs its channel.
    const std::uint8_t channel = definition->DataChannel;
    auto item = FItemFactory ? FItemFactory(Services(), now, std::move(definition), isPrivate) : nullptr;
    if (!item)
        throw EUlmarConnectionException("No DataItem class for DataChannel \"" + DataChannelIdToName(channel) + "\"");
    TInterfacedDataItem* raw = item.get();
    // Set after the factory returns, so an item cannot reach the manager through these hooks from
    // its constructor.
    TDataItemHooks& h = raw->Hooks;
    h.OnWantActivation = [this](TDataItem& i) { WantActivation(i); };
    h.OnResumeActive = [this](TDataItem& i) { ResumeActive(i); };
    h.OnCancelActivation = [this](TDataItem& i) { CancelActivation(i); };
    h.OnWantDeactivation = [this](TDataItem& i) { WantDeactivation(i); };
    h.OnDeactivated = [this](TDataItem& i) { Deactivated(i); };
    // Messages with the same due time keep the order in which they were scheduled, as a multimap
    // inserts an equal key after those already there.
    h.OnScheduleDataMessage = [this](TDataMessagePtr m, double at) { FScheduled.emplace(at, std::move(m)); };
    h.OnGetFeedSvc = [this](std::uint8_t service) { return GetFeedSvc(service); };
    h.OnIsServiceHeld = [this](std::uint8_t service) { return IsServiceHeld(service); };
    h.OnSubscribeDataItem = [this](TDataDefinitionPtr d, bool p) { return SubscribeDataItem(std::move(d), p); };
    h.OnUnsubscribeDataItem = [this](TDataItem& i) { UnsubscribeDataItem(i); };
    FItems.emplace(raw->Id(), std::move(item));
    return raw;
}

TInterfacedDataItem* TDataMgr::SubscribeDataItem(TDataDefinitionPtr definition, bool isPrivate)
{
    ULMAR_ASSERT(definition != nullptr, DataMgrUnit);
    TCallScope call(*this); // an item's start may let others go
    const double now = NowDateTime();
    if (!isPrivate) {
        if (!definition->Referencable)
            throw EUlmarConnectionException("Cannot subscribe to NonReferencable DataDefinition");
        if (TInterfacedDataItem* shared = FindShared(*definition)) {
            const bool kept = KeepsItem(*definition);
            if (shared->IsDataDefinitionCompatible(*definition)) {
                // Re-key: the item takes over the new (equal-comparing) definition.
                shared->ChangeDataDefinition(std::move(definition), now);
            }
            // A later subscriber of a kept item adds no usage, because UnsubscribeDataItem
            // releases none for it either. Counting on one side only would unbalance the two.
            if (!kept)
                shared->AddUsage();
            return shared;
        }
        const bool kept = KeepsItem(*definition);
        // The item takes the original, so the map needs a key of its own. The entry is made before
        // AddUsage, so that an equal request raised while the item starts finds this item instead
        // of making a second.
        TDataDefinitionPtr key = definition->Clone();
        TInterfacedDataItem* item = CreateItem(std::move(definition), false, now);
        FShared.emplace(std::move(key), item);
        // A kept item holds one usage of the manager's own for its life.
        item->AddUsage();
        (void)kept;
        return item;
    }
    TInterfacedDataItem* shared = definition->Referencable ? FindShared(*definition) : nullptr;
    const bool copy = shared && shared->Synchronised() && !shared->IsDataDefinitionCompatible(*definition);
    TInterfacedDataItem* item = CreateItem(std::move(definition), true, now);
    // Copied before the first usage is added, so the values are in place before that usage can
    // start the item.
    if (copy && item->CanAssignValues()) {
        item->AssignValues(*shared);
        item->SetAssignedFromShared();
    }
    item->AddUsage();
    return item;
}

void TDataMgr::UnsubscribeDataItem(TDataItem& item)
{
    const auto it = FItems.find(item.Id());
    if (it == FItems.end())
        throw EUlmarConnectionException("DecDataItemSubscribeCount could not find DataItem");
    // Only shared items are kept. A private item goes on to release its usage even when its
    // definition is of a kept kind.
    if (!item.Private() && KeepsItem(item.DataDefinition()))
        return;
    // If this is the outermost call, an item that loses its last usage can be freed as the scope
    // ends, so the caller's reference may be dead on return.
    TCallScope call(*this);
    item.ReleaseUsage();
}

TDataItem* TDataMgr::FindItem(std::int64_t id) const
{
    const auto it = FItems.find(id);
    return it == FItems.end() ? nullptr : it->second.get();
}

bool TDataMgr::IsServiceHeld(std::uint8_t serviceId) const
{
    const TDataDefinition_WendrixServiceStatus definition(serviceId);
    const TInterfacedDataItem* item = FindShared(definition);
    return item && item->Active();
}

// ---- activation managers ----

void TDataMgr::SetChannelLimit(int channel, int limit)
{
    ULMAR_ASSERT(channel >= 0 && channel < DataChannelCount, DataMgrUnit);
    // Only stores the number. Lowering it deactivates nothing, and raising it does not start
    // queued items by itself: they are looked at again when DeactivateItem next runs for the
    // channel.
    FChannels[channel].Limit = limit;
}

void TDataMgr::SetChannelKeepActive(int channel, double days)
{
    ULMAR_ASSERT(channel >= 0 && channel < DataChannelCount, DataMgrUnit);
    FChannels[channel].KeepActiveDays = days;
}

int TDataMgr::ActiveCount(int channel) const { return FChannels[channel % DataChannelCount].Active.Count(); }
int TDataMgr::QueuedCount(int channel) const
{
    return static_cast<int>(FChannels[channel % DataChannelCount].Queue.size());
}

void TDataMgr::ActivateItem(TDataItem& item)
{
    // Listed before Activate, so that a further activation requested during that call already
    // counts this item against the limit.
    Channel(item).Active.Add(&item);
    item.Activate();
}

void TDataMgr::WantActivation(TDataItem& item)
{
    TActivationMgr& mgr = Channel(item);
    // With a limit of 2, items are activated while 0 or 1 are active; a third request finds 2 and
    // joins the queue. A limit of 0 or less never queues.
    if (mgr.Limit <= 0 || mgr.Active.Count() < mgr.Limit) {
        ActivateItem(item);
        return;
    }
    mgr.Queue.push_back(&item);
    Services().Log(lmtWarning, "DataItem WantActivation Queued.  Channel: \"" + item.GetDataChannelName() +
                                   "\" Limit: " + std::to_string(mgr.Limit));
}

// A kept-alive item never left the Active list, so taking it up again needs neither a free place
// nor a new activation.
void TDataMgr::ResumeActive(TDataItem& item) { item.ClearKeepActive(); }

// Does nothing for an item that is not queued; Deactivated counts on this, as it calls here
// without checking.
void TDataMgr::CancelActivation(TDataItem& item)
{
    auto& queue = Channel(item).Queue;
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (*it == &item) {
            queue.erase(it);
            return;
        }
}

void TDataMgr::WantDeactivation(TDataItem& item)
{
    TActivationMgr& mgr = Channel(item);
    // An item kept alive stays in Active and still takes up a place under the limit. That is why
    // one is kept only while nobody waits in the channel's queue; otherwise its place is given up
    // at once.
    if (FCacheDataSubscriptions && mgr.KeepActiveDays > 0 && item.IsAvailable() && mgr.Queue.empty()) {
        item.SetKeepActive(NowDateTime() + mgr.KeepActiveDays);
        return;
    }
    DeactivateItem(item);
}

void TDataMgr::DeactivateItem(TDataItem& item)
{
    // Fetched while the item can still be used, since ActivateWaiting needs it after Deactivate.
    TActivationMgr& mgr = Channel(item);
    mgr.Active.Remove(item.Id());
    item.Deactivate(); // may hand the item to Deactivated: touch nothing of it afterwards
    ActivateWaiting(mgr);
}

void TDataMgr::ActivateWaiting(TActivationMgr& mgr)
{
    // With a limit of 3, two active and two queued, one item starts and one stays queued. Each is
    // popped before it is activated, so a nested call cannot start the same item again.
    while (!mgr.Queue.empty() && (mgr.Limit <= 0 || mgr.Active.Count() < mgr.Limit)) {
        TDataItem* next = mgr.Queue.front();
        mgr.Queue.pop_front();
        ActivateItem(*next);
    }
}

void TDataMgr::Deactivated(TDataItem& item)
{
    if (item.UsageCount() > 0)
        return; // deactivated by the manager while still subscribed: it stays registered
    const auto it = FItems.find(item.Id());
    if (it == FItems.end())
        return;
    Channel(item).Active.Remove(item.Id());
    CancelActivation(item);
    // Matched by item, not by definition: a private item may have a definition equal to that of a
    // shared one, whose entry must stay.
    for (auto s = FShared.begin(); s != FShared.end(); ++s)
        if (s->second == &item) {
            FShared.erase(s);
            break;
        }
    // Freed once the outermost call ends: the item's own call chain is still running.
    FDeactivated.push_back(std::move(it->second));
    FItems.erase(it);
}

void TDataMgr::FreeDeactivated()
{
    // An item going may let others go: they are freed in the same round, and
    // none of it starts another.
    ++FCallDepth;
    // The list is moved out first because destroying an item can append to FDeactivated. If A lets
    // B go, B lands in the emptied list and the next turn frees it; the raised depth keeps B's
    // call scope from reaching zero.
    while (!FDeactivated.empty()) {
        auto going = std::move(FDeactivated);
        FDeactivated.clear();
        going.clear();
    }
    --FCallDepth;
}

void TDataMgr::DeactivateAll()
{
    TCallScope call(*this);
    for (auto& mgr : FChannels) {
        // Emptied first, and items are deactivated directly rather than through DeactivateItem, so
        // no waiting item takes a freed place.
        mgr.Queue.clear();
        while (mgr.Active.Count() > 0) {
            // The count is read afresh on each turn, because deactivating one item may take others
            // off the list. Items still in use stay in FItems, as Deactivated returns early for
            // them.
            TDataItem* item = mgr.Active[mgr.Active.Count() - 1];
            mgr.Active.Remove(item->Id());
            if (item->Active())
                item->Deactivate();
        }
    }
    // The kept items are the manager's own: they go, and a later connection makes them anew.
    for (auto it = FShared.begin(); it != FShared.end();) {
        TInterfacedDataItem* item = it->second;
        if (!KeepsItem(*it->first)) {
            ++it;
            continue;
        }
        it = FShared.erase(it);
        const auto owned = FItems.find(item->Id());
        // Handed over rather than destroyed here, since an item's destruction could change FShared
        // while the loop holds an iterator into it.
        FDeactivated.push_back(std::move(owned->second));
        FItems.erase(owned);
    }
}

bool TDataMgr::IsIdle() const
{
    // Items that are merely kept alive count as active, so the manager is not idle until they have
    // expired or been deactivated.
    for (const auto& mgr : FChannels)
        if (mgr.Active.Count() > 0 || !mgr.Queue.empty())
            return false;
    return true;
}

// ---- pump ----

void TDataMgr::Deliver(TDataMessage& message, double now)
{
    TDataItem* item = FindItem(message.DataItemId);
    if (!item)
        return;
    // A number that differs from the item's current one marks a message of another subscription,
    // which is dropped unless it asks to be delivered regardless.
    if (static_cast<std::uint32_t>(message.FeedSubscriptionNr) != item->FeedSubscriptionNr() &&
        !message.DeliverRegardless)
        return;
    try {
        if (message.DataMessageType == dmtOnlineState)
            item->ProcessOnlineStateMessage(static_cast<const TDataMessage_OnlineState&>(message), now);
        else
            item->ProcessDataMessage(message, now);
    } catch (const std::exception& e) {
        // One message fails alone; the pump goes on.
        Services().Log(lmtError, std::string("DataItem ProcessDataMessage: ") + e.what() + " in " +
                                     item->DataDefinition().GetDescription());
    }
    // Looked up again because processing may have removed the item from FItems. One that is only
    // kept alive and has gone offline gives up its place now instead of at its expiry.
    if (FindItem(message.DataItemId) == item && item->Active() && item->KeepActive() && !item->Online())
        DeactivateItem(*item);
}

void TDataMgr::Exercise(double now)
{
    TCallScope call(*this);
    FNow = now;
    // A snapshot, so a feed created while messages are delivered is first exercised in the next
    // pass.
    std::vector<TFeedSvc*> feeds;
    for (auto& [id, feed] : FFeeds)
        feeds.push_back(feed.get());
    for (TFeedSvc* feed : feeds)
        for (auto& message : feed->Exercise(now))
            Deliver(*message, now);
    // Each message leaves the map before delivery, which may schedule more. One added with a due
    // time no later than now is still delivered in this pass.
    while (!FScheduled.empty() && FScheduled.begin()->first <= now) {
        TDataMessagePtr message = std::move(FScheduled.begin()->second);
        FScheduled.erase(FScheduled.begin());
        Deliver(*message, now);
    }
    for (auto& mgr : FChannels) {
        // Gathered first because DeactivateItem alters the Active list. The pointers outlast the
        // loop, as this pass's call scope holds back the freeing.
        std::vector<TDataItem*> expired;
        for (int i = 0; i < mgr.Active.Count(); ++i)
            if (mgr.Active[i]->KeepActive() && !mgr.Active[i]->IsKeepActiveValid(now))
                expired.push_back(mgr.Active[i]);
        for (TDataItem* item : expired)
            DeactivateItem(*item);
    }
}

// ---- feed services ----

void TDataMgr::RegisterFeedSvc(std::unique_ptr<TFeedSvc> feed)
{
    const int id = feed->GetFeedSvcId();
    // Replaces, and thereby destroys, a feed already registered under the same id.
    FFeeds[id] = std::move(feed);
}

TFeedSvc* TDataMgr::GetFeedSvcById(int feedSvcId)
{
    if (feedSvcId <= 0)
        return nullptr;
    auto it = FFeeds.find(feedSvcId);
    if (it != FFeeds.end())
        return it->second.get();
    auto feed = FFeedFactory ? FFeedFactory(*this, feedSvcId) : nullptr;
    if (!feed)
        return nullptr;
    TFeedSvc* raw = feed.get();
    if (FFeeds.count(feedSvcId) != 0) // made by the factory's own request
        return FFeeds[feedSvcId].get();
    FFeeds[feedSvcId] = std::move(feed);
    // BeginUpdate reached only the feeds that existed then, so one created inside an update is set
    // online here.
    if (FUpdateLevel > 0)
        raw->SetOnline(true);
    return raw;
}

TFeedSvc* TDataMgr::GetFeedSvc(std::uint8_t serviceId)
{
    TFeedSvc* feed = GetFeedSvcById(ExtServiceIdToFeedSvcId(serviceId));
    return feed ? feed : FNoFeed.get();
}

void TDataMgr::BeginUpdate()
{
    // Only the outermost pair switches the feeds: after two begins and one end the level is 1 and
    // they stay online.
    if (FUpdateLevel++ == 0)
        for (auto& [id, feed] : FFeeds)
            feed->SetOnline(true);
}

void TDataMgr::EndUpdate()
{
    ULMAR_ASSERT(FUpdateLevel > 0, DataMgrUnit);
    if (--FUpdateLevel == 0)
        for (auto& [id, feed] : FFeeds)
            feed->SetOnline(false);
}

bool TDataMgr::FinaliseFeedSvcs()
{
    bool done = true;
    // Finalise stands left of the && so that it runs for each feed even after an earlier one
    // reported it was not done.
    for (auto& [id, feed] : FFeeds)
        if (id != 1)
            done = feed->Finalise() && done;
    const auto api = FFeeds.find(1);
    if (api != FFeeds.end())
        done = api->second->Finalise() && done;
    return done;
}

void TDataMgr::DeleteFeedSvcs()
{
    // The others may still use the session feed while they go.
    std::unique_ptr<TFeedSvc> api;
    const auto it = FFeeds.find(1);
    if (it != FFeeds.end())
        api = std::move(it->second);
    FFeeds.clear();
    api.reset();
}

} // namespace ulmar
