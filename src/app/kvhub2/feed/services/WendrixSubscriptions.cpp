/*
 * Matches what callers ask for (logical subscriptions) with what is registered at the gateway
 * (physical subscriptions), many to many, by slot numbers held on both sides. Adding,
 * resubscribing or removing a logical changes these links and releases the physicals concerned;
 * Prepare and NextRequest then turn their states into register and unregister requests. Each
 * request carries an id, and the Ack methods use it to find the entry and move its state on.
 * Sorted index vectors give lookup by item id, definition, type with address, and request id, so a
 * key field must not change while its slot is in an index. Slots are recycled: numbers stay valid
 * when the tables grow, references may not.
 */
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"

namespace ulmar {

namespace {

constexpr const char* WendrixSubscriptionsUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixRaw";
// Shared by all instances in the process, so two of them never draw the same id until the counter
// wraps.
std::atomic<std::int32_t> NextRequestId{1};

void EraseValue(std::vector<int>& v, int value)
{
    auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end())
        v.erase(it);
}

void AddOnce(std::vector<int>& v, int value)
{
    if (std::find(v.begin(), v.end(), value) == v.end())
        v.push_back(value);
}

} // namespace

// Returns the current value and advances the counter, wrapping from 2147483647 to 1, so counting
// alone never yields 0 or the -1 that marks an entry without a request.
std::int32_t NewRequestIdValue()
{
    std::int32_t id = NextRequestId.load();
    std::int32_t next;
    // A failed exchange reloads id with the value another thread stored, so next has to be
    // computed again on each turn.
    do {
        next = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
    } while (!NextRequestId.compare_exchange_weak(id, next));
    return id;
}

void SetNextRequestIdValue(std::int32_t next) { NextRequestId = next; }

// ---- indexes ----

int TFeedSvc_Wendrix_Subscriptions::IdPosition(std::int64_t id, bool& found) const
{
    // The index holds slot numbers ordered by the DataItemId of their records. When nothing
    // matches, the result is the position at which inserting the id keeps that order.
    auto it = std::lower_bound(FIdIndex.begin(), FIdIndex.end(), id,
                               [this](int i, std::int64_t v) { return FLogicals[i].DataItemId < v; });
    found = it != FIdIndex.end() && FLogicals[*it].DataItemId == id;
    return static_cast<int>(it - FIdIndex.begin());
}

// Same contract as IdPosition, ordered by TDataDefinition::Order. It dereferences the definition
// of the slots it visits, so a slot must leave this index before its Definition is reset.
int TFeedSvc_Wendrix_Subscriptions::DefinitionPosition(const TDataDefinition& d, bool& found) const
{
    auto it = std::lower_bound(
        FDefinitionIndex.begin(), FDefinitionIndex.end(), &d,
        [this](int i, const TDataDefinition* v) { return TDataDefinition::Order(*FLogicals[i].Definition, *v) < 0; });
    found = it != FDefinitionIndex.end() && TDataDefinition::Order(*FLogicals[*it].Definition, d) == 0;
    return static_cast<int>(it - FDefinitionIndex.begin());
}

// Orders by type first and address second, and returns the insert position when nothing matches.
// Query-only entries are not in this index, so they are neither shared nor found by updates.
int TFeedSvc_Wendrix_Subscriptions::FindCodeType(std::uint8_t type, const std::string& address, bool& found) const
{
    auto less = [this](int i, const std::pair<std::uint8_t, const std::string*>& key) {
        const auto& p = FPhysicals[i];
        if (p.SubscriptionType != key.first)
            return p.SubscriptionType < key.first;
        return p.Address < *key.second;
    };
    const std::pair<std::uint8_t, const std::string*> key{type, &address};
    auto it = std::lower_bound(FCodeTypeIndex.begin(), FCodeTypeIndex.end(), key, less);
    found =
        it != FCodeTypeIndex.end() && FPhysicals[*it].SubscriptionType == type && FPhysicals[*it].Address == address;
    return static_cast<int>(it - FCodeTypeIndex.begin());
}

// Returns the slot number, or -1 when no open request has this id, as happens for an answer that
// arrives after its id was dropped.
int TFeedSvc_Wendrix_Subscriptions::FindRequest(std::int32_t requestId) const
{
    auto it = std::lower_bound(FRequestIdIndex.begin(), FRequestIdIndex.end(), requestId,
                               [this](int i, std::int32_t id) { return FPhysicals[i].RequestId < id; });
    if (it == FRequestIdIndex.end() || FPhysicals[*it].RequestId != requestId)
        return -1;
    return *it;
}

// A linear search, because the final answer removes the id from the sorted index and leaves it
// only in AnsweredId.
int TFeedSvc_Wendrix_Subscriptions::FindAnswered(std::int32_t requestId) const
{
    for (int i : FAllIndex)
        if (FPhysicals[i].State == psSubscribed && FPhysicals[i].AnsweredId == requestId)
            return i;
    return -1;
}

// The entry must not be in the request index yet, since giving it a new id in place would break
// the order.
void TFeedSvc_Wendrix_Subscriptions::NewRequestId(int physical)
{
    auto& p = FPhysicals[physical];
    p.RequestId = NewRequestIdValue();
    // Ids normally rise, so appending is enough. After the counter wraps, id 1 is smaller than an
    // open 2147483647 and has to be inserted in front of it.
    if (FRequestIdIndex.empty() || p.RequestId > FPhysicals[FRequestIdIndex.back()].RequestId) {
        FRequestIdIndex.push_back(physical);
        return;
    }
    auto it = std::lower_bound(FRequestIdIndex.begin(), FRequestIdIndex.end(), p.RequestId,
                               [this](int i, std::int32_t id) { return FPhysicals[i].RequestId < id; });
    FRequestIdIndex.insert(it, physical);
}

// Does nothing to the index when the entry has no open request, so callers need not check first.
void TFeedSvc_Wendrix_Subscriptions::DropRequestId(int physical)
{
    auto& p = FPhysicals[physical];
    if (p.RequestId >= 1 && FindRequest(p.RequestId) == physical) {
        auto it = std::lower_bound(FRequestIdIndex.begin(), FRequestIdIndex.end(), p.RequestId,
                                   [this](int i, std::int32_t id) { return FPhysicals[i].RequestId < id; });
        FRequestIdIndex.erase(it);
    }
    // Cleared only after the erase: the search above needs the old id, and a -1 left inside the
    // index would spoil its order.
    p.RequestId = -1;
}

// ---- logical subscriptions ----

int TFeedSvc_Wendrix_Subscriptions::FindLogical(std::int64_t dataItemId) const
{
    bool found;
    const int pos = IdPosition(dataItemId, found);
    return found ? FIdIndex[pos] : -1;
}

// A shareable request is looked up by definition, others by item id. A match reuses the record;
// otherwise a record and its physicals are created. On success the physicals are released, which
// puts the logicals of those already subscribed into offline.
bool TFeedSvc_Wendrix_Subscriptions::AddLogical(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                                int serviceIdx, const std::string& address, std::uint8_t symbolSourceId,
                                                bool queryOnly, std::int64_t dataItemId, int responseTimeOut,
                                                double now, std::vector<int>& offline)
{
    const int history = HistoryAmountOf(definition);
    // Query-only requests are one-off, so they keep a record of their own even when the definition
    // could be shared.
    const bool shareable = !queryOnly && definition.Referencable;
    bool found;
    const int pos = shareable ? DefinitionPosition(definition, found) : IdPosition(dataItemId, found);
    int logical;
    bool result;
    if (found) {
        logical = shareable ? FDefinitionIndex[pos] : FIdIndex[pos];
        auto& rec = FLogicals[logical];
        ULMAR_ASSERT(rec.QueryOnly == queryOnly, WendrixSubscriptionsUnit);
        // A repeated query-only request updates the history amount without adding a reference, so
        // a single RemoveLogical still ends it.
        if (queryOnly)
            rec.HistoryAmount = history;
        else
            ++rec.RefCount;
        if (rec.ServiceIdx != serviceIdx) {
            Services().Log(lmtError, "FeedSvc Wendrix: Mismatch of source for Logical Subscription of Definition: " +
                                         definition.GetDescription() + ".  Existing ServiceIdx: \"" +
                                         std::to_string(rec.ServiceIdx) + "\" New Service: \"" +
                                         std::to_string(serviceIdx) + "\"");
            return false;
        }
        result = true;
    } else {
        if (FFreeLogicals.empty()) {
            // Grows in steps, so indexes stay and records move seldom.
            if (FLogicals.size() == FLogicals.capacity())
                FLogicals.reserve(FLogicals.capacity() + 400);
            FLogicals.emplace_back();
            logical = static_cast<int>(FLogicals.size()) - 1;
        } else {
            logical = *FFreeLogicals.begin();
            FFreeLogicals.erase(FFreeLogicals.begin());
        }
        auto& rec = FLogicals[logical];
        // A recycled slot still holds counters and numbers of its former record, so it is reset
        // before being filled.
        rec = TFeedSvc_Wendrix_LogicalSubscriptionRec{};
        rec.RefCount = 1;
        rec.DataItemId = dataItemId;
        rec.FeedSubscriptionNr = feedSubscriptionNr;
        rec.Definition = definition.Clone();
        rec.QueryOnly = queryOnly;
        rec.HistoryAmount = history;
        rec.ServiceIdx = serviceIdx;
        bool dummy;
        // DataItemId is already set in the record, but the slot is not yet in the index, so the
        // search sees a consistent order.
        FIdIndex.insert(FIdIndex.begin() + IdPosition(dataItemId, dummy), logical);
        // pos comes from the definition search above and is still valid, because only the id index
        // has changed since.
        if (shareable)
            FDefinitionIndex.insert(FDefinitionIndex.begin() + pos, logical);

        TFeedSvc_Wendrix_PhysicalDefinitions defs;
        result = BuildPhysicalDefinitions(logical, symbolSourceId, address, defs);
        if (result) {
            // A negative time-out selects the default of the data channel, while 0 is taken
            // literally and gives a deadline of now.
            const int timeOut =
                responseTimeOut >= 0 ? responseTimeOut : DataChannelResponseTimeOut(definition.DataChannel);
            for (auto& d : defs) {
                // AddPhysical moves Params out of a definition when it creates an entry, so defs
                // is used up by this loop.
                const int p = AddPhysical(d, logical, serviceIdx, timeOut, queryOnly, now);
                FLogicals[logical].Physicals.push_back(p);
            }
        }
    }
    if (result) {
        // A shared entry is registered again so the gateway answers the new item afresh.
        const std::vector<int> physicals = FLogicals[logical].Physicals;
        // For an entry just created, which is idle, this only clears Failed. One that is already
        // subscribed goes to psToUnregister and is registered again afterwards.
        for (int p : physicals)
            ReleasePhysical(p, offline);
    }
    return result;
}

// Keeps the logical record and the physicals that still fit, swaps the others, then releases what
// it now holds so that it is requested anew. An unknown item id is logged and returns false with
// nothing changed.
bool TFeedSvc_Wendrix_Subscriptions::Resubscribe(std::int32_t feedSubscriptionNr, std::uint8_t symbolSourceId,
                                                 const TDataDefinition& definition, const std::string& address,
                                                 std::int64_t dataItemId, double now, std::vector<int>& offline)
{
    const int logical = FindLogical(dataItemId);
    if (logical < 0) {
        Services().Log(lmtError,
                       "FeedSvc Wendrix: WantOffline could not fine matching Logical Subscription for DataItemId: " +
                           std::to_string(dataItemId));
        return false;
    }
    FLogicals[logical].HistoryAmount = HistoryAmountOf(definition);
    FLogicals[logical].FeedSubscriptionNr = feedSubscriptionNr;
    TFeedSvc_Wendrix_PhysicalDefinitions add;
    std::vector<int> drop;
    ComputePhysicalDelta(logical, symbolSourceId, address, add, drop);
    // Drops come before adds. When only the params differ, the same type and address is in both
    // lists, and AddPhysical asserts that the logical is not attached to the entry it finds.
    for (int p : drop) {
        DetachAndDrop(logical, p);
        EraseValue(FLogicals[logical].Physicals, p);
    }
    // Entries created here take the default time-out of the channel, not the responseTimeOut once
    // given to AddLogical.
    const int timeOut = DataChannelResponseTimeOut(FLogicals[logical].Definition->DataChannel);
    for (auto& d : add) {
        const int p =
            AddPhysical(d, logical, FLogicals[logical].ServiceIdx, timeOut, FLogicals[logical].QueryOnly, now);
        FLogicals[logical].Physicals.push_back(p);
    }
    const std::vector<int> physicals = FLogicals[logical].Physicals;
    for (int p : physicals)
        ReleasePhysical(p, offline);
    return true;
}

// Compares the definitions needed now with the attached physicals by address, type and params.
// With A and B needed and B and C attached, add receives A and drop receives C.
void TFeedSvc_Wendrix_Subscriptions::ComputePhysicalDelta(int logical, std::uint8_t symbolSourceId,
                                                          const std::string& address,
                                                          TFeedSvc_Wendrix_PhysicalDefinitions& add,
                                                          std::vector<int>& drop)
{
    add.clear();
    drop.clear();
    TFeedSvc_Wendrix_PhysicalDefinitions needed;
    // If the definitions cannot be built, both lists stay empty and the caller keeps the physicals
    // it has.
    if (!BuildPhysicalDefinitions(logical, symbolSourceId, address, needed))
        return;
    std::vector<int> current = FLogicals[logical].Physicals;
    // Each attached entry may satisfy one needed definition only, so two equal definitions need
    // two entries.
    std::vector<bool> matched(current.size(), false);
    for (auto& d : needed) {
        bool hit = false;
        for (std::size_t i = 0; i < current.size() && !hit; ++i) {
            const auto& p = FPhysicals[current[i]];
            if (!matched[i] && p.Address == d.Address && p.SubscriptionType == d.SubscriptionType &&
                TFeedSvc_Wendrix_PhysicalSubscriptionParams::SameParams(*p.Params, *d.Params))
                matched[i] = hit = true;
        }
        if (!hit)
            add.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!matched[i])
            drop.push_back(current[i]);
}

// Gives back one reference and returns false for an unknown id. With RefCount 2 it drops to 1 and
// the rest is untouched; at 0 the record leaves the indexes, its slot is freed and its physicals
// are detached.
bool TFeedSvc_Wendrix_Subscriptions::RemoveLogical(std::int64_t dataItemId)
{
    bool found;
    const int pos = IdPosition(dataItemId, found);
    if (!found)
        return false;
    const int logical = FIdIndex[pos];
    auto& rec = FLogicals[logical];
    if (--rec.RefCount >= 1)
        return true;
    // The same condition as shareable in AddLogical, since only such records were put in the
    // definition index.
    if (!rec.QueryOnly && rec.Definition->Referencable) {
        bool inIndex;
        const int dpos = DefinitionPosition(*rec.Definition, inIndex);
        ULMAR_ASSERT(inIndex, WendrixSubscriptionsUnit);
        FDefinitionIndex.erase(FDefinitionIndex.begin() + dpos);
    }
    FIdIndex.erase(FIdIndex.begin() + pos);
    // The list is taken out first because the record is emptied and its slot freed before the
    // physicals are detached.
    const std::vector<int> physicals = std::move(rec.Physicals);
    rec.Physicals.clear();
    rec.Definition.reset();
    FFreeLogicals.insert(logical);
    for (int p : physicals)
        DetachAndDrop(logical, p);
    return true;
}

void TFeedSvc_Wendrix_Subscriptions::RemoveAllLogicals()
{
    while (!FIdIndex.empty()) {
        const std::int64_t id = FLogicals[FIdIndex.back()].DataItemId;
        // A shared record needs one removal per reference, so the id is removed until it is no
        // longer found. The outer loop ends because each round takes at least one entry from the
        // index.
        while (FindLogical(id) >= 0)
            RemoveLogical(id);
    }
}

// ---- physical subscriptions ----

int TFeedSvc_Wendrix_Subscriptions::AddPhysical(TFeedSvc_Wendrix_PhysicalDefinition& definition, int logical,
                                                int serviceIdx, int timeOut, bool queryOnly, double now)
{
    // Non-query requests share one entry per type and address. An existing entry keeps its own
    // params and deadline; those passed in apply only to a new one.
    bool found = false;
    int pos = 0;
    if (!queryOnly) {
        pos = FindCodeType(definition.SubscriptionType, definition.Address, found);
        if (found) {
            const int existing = FCodeTypeIndex[pos];
            auto& p = FPhysicals[existing];
            // A different service is only logged; the logical is still attached to the existing
            // entry.
            if (p.ServiceIdx != serviceIdx)
                Services().Log(lmtSevere, "FeedSvc Wendrix: Source Mismatch for Physical Subscription. Code: \"" +
                                              p.Address + "\" Type: \"" + SubscriptionTypeName(p.SubscriptionType) +
                                              "\" New Source Index: \"" + std::to_string(serviceIdx) +
                                              "\" Existing Source: \"" + std::to_string(p.ServiceIdx) + "\"");
            ULMAR_ASSERT(std::find(p.Logicals.begin(), p.Logicals.end(), logical) == p.Logicals.end(),
                         WendrixSubscriptionsUnit);
            p.Logicals.push_back(logical);
            return existing;
        }
    }
    int index;
    if (FFreePhysicals.empty()) {
        if (FPhysicals.size() == FPhysicals.capacity())
            FPhysicals.reserve(FPhysicals.capacity() + 600);
        FPhysicals.emplace_back();
        index = static_cast<int>(FPhysicals.size()) - 1;
    } else {
        index = *FFreePhysicals.begin();
        FFreePhysicals.erase(FFreePhysicals.begin());
    }
    auto& p = FPhysicals[index];
    p = TFeedSvc_Wendrix_PhysicalSubscription{};
    p.Address = definition.Address;
    p.SubscriptionType = definition.SubscriptionType;
    p.Params = std::move(definition.Params);
    p.ServiceIdx = serviceIdx;
    p.Logicals = {logical};
    p.QueryOnly = queryOnly;
    // Times are in days and the time-out in seconds: 30 seconds adds 30 / 86400, about 0.000347.
    p.Deadline = now + timeOut / 86400.0;
    // Kept sorted by slot number, because DeletePhysical finds the entry by binary search.
    FAllIndex.insert(std::lower_bound(FAllIndex.begin(), FAllIndex.end(), index), index);
    if (!queryOnly)
        FCodeTypeIndex.insert(FCodeTypeIndex.begin() + pos, index);
    return index;
}

// Frees the slot. The caller must already have removed it from the Physicals of its logicals, or
// they would point at whatever entry takes the slot next.
void TFeedSvc_Wendrix_Subscriptions::DeletePhysical(int physical)
{
    auto& p = FPhysicals[physical];
    // This lookup uses type and address, so it has to run before the address is cleared below.
    if (!p.QueryOnly) {
        bool found;
        const int pos = FindCodeType(p.SubscriptionType, p.Address, found);
        if (found && FCodeTypeIndex[pos] == physical)
            FCodeTypeIndex.erase(FCodeTypeIndex.begin() + pos);
        else
            Services().Log(
                lmtError,
                "FeedSvc Wendrix: Non QueryOnly Physical Subscription not found in CodeTypeIndex on deletion  "
                "Code: \"" +
                    p.Address + "\" Type: \"" + SubscriptionTypeName(p.SubscriptionType));
    }
    auto it = std::lower_bound(FAllIndex.begin(), FAllIndex.end(), physical);
    if (it != FAllIndex.end() && *it == physical)
        FAllIndex.erase(it);
    else
        Services().Log(lmtError, "FeedSvc Wendrix: Physical Subscription not found in AllIndex on deletion");
    p.Address.clear();
    p.Params.reset();
    p.Logicals.clear();
    p.State = psIdle;
    FFreePhysicals.insert(physical);
}

// Detaches one logical and leaves the entry alone while others use it. After the last one, an
// entry that Release leaves idle is deleted at once; otherwise it stays without logicals until
// AckUnregister deletes it.
void TFeedSvc_Wendrix_Subscriptions::DetachAndDrop(int logical, int physical)
{
    auto& p = FPhysicals[physical];
    auto it = std::find(p.Logicals.begin(), p.Logicals.end(), logical);
    ULMAR_ASSERT(it != p.Logicals.end(), WendrixSubscriptionsUnit);
    p.Logicals.erase(it);
    if (!p.Logicals.empty())
        return;
    // The returned reports can be ignored, as no logical is left to receive them.
    Release(physical);
    if (p.State == psIdle)
        DeletePhysical(physical);
}

// Takes the entry back to idle locally, without an unregister request. The caller gets flags
// saying what the logicals lose, because time-outs and resets pass that on differently.
int TFeedSvc_Wendrix_Subscriptions::Reset(int physical)
{
    auto& p = FPhysicals[physical];
    int reports = 0;
    switch (p.State) {
        case psIdle: p.Failed = false; break;
        case psToRegister:
        case psToUnregister: p.State = psIdle; break;
        case psAwaitingResponse:
        case psAwaitingUnregisterAck:
            p.State = psIdle;
            DropRequestId(physical);
            break;
        // An answered entry was counted in SubscribedCount like a subscribed one, so the count
        // must go down, but it does not report its logicals offline.
        case psAnswered:
            p.State = psIdle;
            reports = rpSubscribedDropped;
            break;
        case psSubscribed:
            p.State = psIdle;
            reports = rpOffline | rpSubscribedDropped;
            break;
        default: p.State = psIdle; AssertionFailure(WendrixSubscriptionsUnit, __LINE__);
    }
    return reports;
}

// Unlike Reset, this schedules an unregister wherever the gateway may know the subscription.
// Query-only entries have nothing to unregister and are reset.
int TFeedSvc_Wendrix_Subscriptions::Release(int physical)
{
    auto& p = FPhysicals[physical];
    if (p.QueryOnly)
        return Reset(physical);
    int reports = 0;
    switch (p.State) {
        case psToRegister: p.State = psIdle; break;
        // The request may already be at the gateway, so an unregister must follow. Dropping the id
        // makes a late answer to it go unmatched.
        case psAwaitingResponse:
            p.State = psToUnregister;
            DropRequestId(physical);
            break;
        case psAnswered:
            p.State = psToUnregister;
            reports = rpSubscribedDropped;
            break;
        case psSubscribed:
            p.State = psToUnregister;
            reports = rpOffline | rpSubscribedDropped;
            break;
        // Nothing is registered or the unregister is already under way, so the state stays as it
        // is.
        case psIdle:
        case psToUnregister:
        case psAwaitingUnregisterAck: p.Failed = false; break;
        default: p.State = psIdle; AssertionFailure(WendrixSubscriptionsUnit, __LINE__);
    }
    return reports;
}

// Passes the flags to the attached logicals. With two subscribed physicals, losing one takes
// SubscribedCount from 2 to 1 and keeps ResponseCount; losing the second clears both.
void TFeedSvc_Wendrix_Subscriptions::ApplyReports(int physical, int reports, std::vector<int>* offline)
{
    for (int l : FPhysicals[physical].Logicals) {
        // A logical can have several physicals, so it may already be in the list.
        if ((reports & rpOffline) && offline)
            AddOnce(*offline, l);
        if (reports & rpSubscribedDropped) {
            auto& rec = FLogicals[l];
            if (rec.SubscribedCount > 0)
                --rec.SubscribedCount;
            if (rec.SubscribedCount == 0)
                rec.ResponseCount = 0;
        }
    }
}

void TFeedSvc_Wendrix_Subscriptions::ResetPhysical(int physical, std::vector<int>& offline)
{
    ApplyReports(physical, Reset(physical), &offline);
}

void TFeedSvc_Wendrix_Subscriptions::ReleasePhysical(int physical, std::vector<int>& offline)
{
    ApplyReports(physical, Release(physical), &offline);
}

// A deadline of 0 means no time-out; a successful final answer sets it so.
bool TFeedSvc_Wendrix_Subscriptions::IsTimedOut(int physical, double now) const
{
    const auto& p = FPhysicals.at(physical);
    return p.Deadline != 0 && now > p.Deadline;
}

// Gives up an entry: its logicals go to timedOut instead of offline, and the slot is unlinked from
// each of them before it is freed for reuse.
void TFeedSvc_Wendrix_Subscriptions::TimeOutPhysical(int physical, std::vector<int>& timedOut)
{
    const int reports = Reset(physical);
    auto& p = FPhysicals[physical];
    for (auto it = p.Logicals.rbegin(); it != p.Logicals.rend(); ++it) {
        auto& rec = FLogicals[*it];
        if ((reports & rpSubscribedDropped) && rec.SubscribedCount > 0 && --rec.SubscribedCount == 0)
            rec.ResponseCount = 0;
        AddOnce(timedOut, *it);
        EraseValue(rec.Physicals, physical);
    }
    p.Logicals.clear();
    DeletePhysical(physical);
}

// Moves an entry that logicals still want towards registration. True means it must be unregistered
// first, so another pass is needed: NextRequest sends the unregister, and the next Prepare goes to
// psToRegister without waiting for the acknowledgement, whose id it drops.
bool TFeedSvc_Wendrix_Subscriptions::Prepare(int physical)
{
    auto& p = FPhysicals[physical];
    if (!p.Logicals.empty()) {
        if (p.State == psIdle) {
            p.State = psToRegister;
        } else if (p.State == psAwaitingUnregisterAck) {
            p.State = psToRegister;
            DropRequestId(physical);
        }
    }
    return p.State == psToUnregister && !p.Logicals.empty();
}

TFeedSvc_Wendrix_Subscriptions::TRequest TFeedSvc_Wendrix_Subscriptions::NextRequest(int physical)
{
    // While on hold the states stay untouched, so the pending requests are issued once the hold
    // ends.
    if (FHold)
        return rqNone;
    auto& p = FPhysicals[physical];
    if (p.State == psToRegister) {
        // State and id are set before the caller sends anything, so that the acknowledgement can
        // find the entry.
        p.State = psAwaitingResponse;
        NewRequestId(physical);
        return rqRegister;
    }
    if (p.State == psToUnregister) {
        p.State = psAwaitingUnregisterAck;
        NewRequestId(physical);
        return rqUnregister;
    }
    return rqNone;
}

bool TFeedSvc_Wendrix_Subscriptions::AllIdle() const
{
    // Also true when there are no entries. Free slots are not in FAllIndex and do not count.
    return std::all_of(FAllIndex.begin(), FAllIndex.end(), [this](int i) { return FPhysicals[i].State == psIdle; });
}

// ---- acknowledgements ----

TFeedSvc_Wendrix_Subscriptions::TAckResult TFeedSvc_Wendrix_Subscriptions::AckDispatchResponse(
    std::int32_t transactionId, std::uint32_t sequenceNumber, int result, bool final, bool qryFail)
{
    TAckResult out;
    int physical = FindRequest(transactionId);
    // A subscription the gateway ends after its answer (its events were
    // dropped under load): it fails now as a refused one does.
    constexpr int RETRY_OPERATION = 15;
    // The request id is gone after a final answer, so the entry is found by AnsweredId and put
    // back to awaiting. It then takes the failure path below, which leaves it idle with Failed
    // set.
    if (physical < 0 && result == RETRY_OPERATION && final) {
        physical = FindAnswered(transactionId);
        if (physical >= 0)
            FPhysicals[physical].State = psAwaitingResponse;
    }
    if (physical < 0)
        return out;
    auto& p = FPhysicals[physical];
    // An answer that does not fit the state must not change it; a final one still closes the
    // request.
    if (p.State != psAwaitingResponse) {
        Services().Log(lmtWarning, "FeedSvc Wendrix: AckDispatchResponse discarded as PhysicalState is: " +
                                       std::to_string(p.State));
        if (final)
            DropRequestId(physical);
        return out;
    }
    if (result != 1) {
        p.State = psIdle;
        // Result 2 asks for a retry and is not counted as a failure.
        p.Failed = result != 2;
        if (final)
            DropRequestId(physical);
    } else if (!final) {
        // More parts follow, so the entry keeps waiting under the same request id.
        p.LastSequenceNumber = sequenceNumber;
    } else {
        // A query-only entry is finished by its answer. For others, a failed query gives
        // psAnswered, which counts as answered but receives no updates.
        p.State = p.QueryOnly ? psIdle : (qryFail ? psAnswered : psSubscribed);
        // Saved because the request id is dropped below, while FindAnswered may still need it.
        p.AnsweredId = transactionId;
        p.Deadline = 0;
        p.LastSequenceNumber = sequenceNumber;
        DropRequestId(physical);
    }
    const bool retry = result == 2;
    const bool subscribedNow = result == 1 && final;
    // On a retry the query-only entry stays attached and idle, so Prepare can register it again.
    const bool detach = final && p.QueryOnly && !retry;
    out.Found = true;
    out.Physical = physical;
    out.SubscriptionType = p.SubscriptionType;
    // Copied before the loop detaches logicals from the entry, so the caller still learns whom the
    // answer concerns.
    out.Logicals = p.Logicals;
    for (auto it = out.Logicals.rbegin(); it != out.Logicals.rend(); ++it) {
        auto& rec = FLogicals[*it];
        ++rec.ResponseCount;
        if (subscribedNow)
            ++rec.SubscribedCount;
        if (detach) {
            EraseValue(rec.Physicals, physical);
            EraseValue(p.Logicals, *it);
        }
    }
    // After this, out.Physical names a slot that is already free for reuse.
    if (detach)
        DeletePhysical(physical);
    return out;
}

// A successful send changes nothing, as the entry already awaits its answer. A failed one returns
// to psToRegister, and NextRequest will give it a new id.
void TFeedSvc_Wendrix_Subscriptions::AckRegister(std::int32_t requestId, bool sent)
{
    const int physical = FindRequest(requestId);
    if (physical < 0)
        return;
    auto& p = FPhysicals[physical];
    if (p.State != psAwaitingResponse) {
        Services().Log(lmtWarning,
                       "FeedSvc Wendrix: AckRegister discarded as PhysicalState is: " + std::to_string(p.State));
        return;
    }
    if (!sent) {
        p.State = psToRegister;
        DropRequestId(physical);
    }
}

// True when the entry became idle. Without logicals it is deleted here; with some it stays, and
// Prepare registers it again.
bool TFeedSvc_Wendrix_Subscriptions::AckUnregister(std::int32_t requestId)
{
    const int physical = FindRequest(requestId);
    if (physical < 0)
        return false;
    auto& p = FPhysicals[physical];
    if (p.State != psAwaitingUnregisterAck) {
        Services().Log(lmtWarning,
                       "FeedSvc Wendrix: AckUnregister discarded as PhysicalState is: " + std::to_string(p.State));
        DropRequestId(physical);
        return false;
    }
    p.State = psIdle;
    DropRequestId(physical);
    if (p.Logicals.empty())
        DeletePhysical(physical);
    return true;
}

bool TFeedSvc_Wendrix_Subscriptions::FindUpdateSubscribers(const std::string& address, std::uint8_t type,
                                                           std::uint32_t sequenceNumber, int& serviceIdx,
                                                           std::vector<int>& logicals)
{
    bool found;
    const int pos = FindCodeType(type, address, found);
    if (!found)
        return false;
    auto& p = FPhysicals[FCodeTypeIndex[pos]];
    // Updates that arrive before the final answer or after a release find no subscribers, and the
    // output arguments stay unchanged.
    if (p.State != psSubscribed)
        return false;
    p.LastSequenceNumber = sequenceNumber;
    serviceIdx = p.ServiceIdx;
    logicals = p.Logicals;
    return true;
}

// ---- readers ----

bool TFeedSvc_Wendrix_Subscriptions::IsComplete(int logical) const
{
    // An entry counts as done when it is subscribed or was answered empty. A logical without
    // physicals is complete, for instance after they all timed out.
    for (int p : FLogicals.at(logical).Physicals)
        if (FPhysicals[p].State != psSubscribed && !FPhysicals[p].AnsweredEmpty)
            return false;
    return true;
}

int TFeedSvc_Wendrix_Subscriptions::MaxHistoryAmount(int physical) const
{
    // The largest amount wins, but a negative one outranks any count: 100 and 500 give 500, 100
    // and -1 give -1. Without logicals the result is 0.
    int best = 0;
    for (int l : FPhysicals.at(physical).Logicals) {
        if (FLogicals[l].HistoryAmount < 0)
            return -1;
        best = std::max(best, FLogicals[l].HistoryAmount);
    }
    return best;
}

} // namespace ulmar
