/*
 * Keeps the rows of three views over the offset data in step with the store. Each view reads its
 * rules into fields and rebuilds from scratch, then takes later changes one at a time through
 * queued notices. Orders and positions test records with the shared counterparty filter and keep
 * their own rows, while the instrument view hands its parameters to a grouping and shows that
 * grouping's records. There, two flags, FLive and FChanged, decide whether a change in the groups
 * reaches the host at once or is gathered into a single notice at the end of a batch.
 */
#include "broker/Zd/views/OffsetViews.h"

#include <algorithm>
#include <limits>

#include "broker/Zd/common/SharedProcs.h"

namespace zd {

namespace {
// Records hold unsigned ids while filters and rules use signed ones, so 4294967295 becomes -1,
// which FId uses for "no single order".
std::int32_t Id(std::uint32_t v) { return static_cast<std::int32_t>(v); }
constexpr std::int32_t kLotSizeProfile = 5035;
} // namespace

// The sets combine with "and", and a set whose flag is off lets any value through, so with all
// three flags off every record passes.
bool PassesCounterpartyFilter(const TCPFilter& filter, std::int32_t instrumentId, std::int32_t counterpartyId,
                              std::int32_t accountId)
{
    return (!filter.UseInstruments || filter.HasInstrument(instrumentId)) &&
           (!filter.UseCounterparties || filter.HasCounterparty(counterpartyId)) &&
           (!filter.UseAccounts || filter.HasAccount(accountId));
}

// ------------------------------------------------------------ offset orders

TOffsetOrderFR::TOffsetOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                               const TNotifyParams* notify, const void* rules)
    : TCustomPMFR("TOffsetOrderFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psOffsetOrders] : 0)
{
    Subscribe(nlOffsetOrders);
    SetRules(rules);
}

void TOffsetOrderFR::SetRules(const void* rules)
{
    // The defaults go in first, so rules that can't be read leave no id, time or row limit behind
    // from the previous call.
    FId = -1;
    FFilter.Assign(nullptr);
    FEarliestTime = -1.0;
    FRowLimit = -1;
    TOffsetOrderFRRules r{};
    if (ReadRules(rules, r)) {
        FId = r.OffsetOrderId;
        CPFilterFromRules(&r.Filter, &FFilter);
        FEarliestTime = r.EarliestTime;
        FRowLimit = r.RowLimit;
    }
    RebuildRows();
}

bool TOffsetOrderFR::Matches(const ZdEOffsetOrderRecord* order) const
{
    if (order == nullptr)
        return false;
    // An id overrides the other rules: the order is shown even if the filter or the earliest time
    // would reject it.
    if (FId != -1)
        return Id(order->OffsetOrderId) == FId;
    if (!PassesCounterpartyFilter(FFilter, Id(order->InstrumentId), Id(order->CounterpartyId), Id(order->AccountId))) {
        return false;
    }
    if (FEarliestTime != -1.0) {
        // The time is stored as two 32-bit halves. The high one is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined. High 1 and low 5 give 4294967301.
        const std::int64_t time = static_cast<std::int64_t>(static_cast<std::uint64_t>(order->TimeLow) |
                                                            (std::uint64_t{order->TimeHigh} << 32));
        // An order exactly at the earliest time still passes.
        if (DateTimeToUnixMs(FEarliestTime) > time)
            return false;
    }
    return true;
}

void TOffsetOrderFR::RebuildRows()
{
    Rebuild([this] {
        const TOffsetOrderStorage& orders = FStore->OffsetOrders();
        if (FId != -1) {
            ZdEOffsetOrderRecord* order = orders.Find(FId);
            // Matches also covers an id the store doesn't hold: Find's null is rejected and the
            // view stays empty.
            if (Matches(order))
                AddRow(order);
            return;
        }
        if (FRowLimit < 0) {
            orders.ForEach([this](ZdEOffsetOrderRecord* order) {
                if (Matches(order))
                    AddRow(order);
            });
            return;
        }
        // The newest orders first, then the first FRowLimit of them.
        TFilterReference passing(FPageSize);
        passing.Unique = false;
        orders.ForEach([&](ZdEOffsetOrderRecord* order) {
            if (Matches(order))
                passing.Add(order, 0);
        });
        passing.Sort(RecordComparator(skOffsetOrder, 7, 1));
        // With 5 passing orders, a limit of 3 gives 3 rows and a limit of 10 gives 5. A limit of 0
        // gives none; only a negative one means unlimited.
        const std::int32_t n = std::min(FRowLimit, passing.Count());
        for (std::int32_t i = 0; i < n; ++i)
            AddRow(passing.RecordAt(i));
    });
}

bool TOffsetOrderFR::ApplyChange(const TQueuedChange& change)
{
    if (change.Message != NotifyMessage(nlOffsetOrders))
        return false;
    return ApplyStandard<ZdEOffsetOrderRecord>(
        change, [this](std::int32_t id) { return FStore->OffsetOrders().Find(id); },
        [this](const ZdEOffsetOrderRecord* o) { return Matches(o); });
}

// --------------------------------------------------------- offset positions

TOffsetPositionFR::TOffsetPositionFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                                     const TNotifyParams* notify, const void* rules)
    : TCustomSMFR("TOffsetPositionFR", store, handle, refreshDelay, notify, kTripleKeySize,
                  store ? store->PageSizes()[psOffsetPositions] : 0)
{
    Subscribe(nlOffsetPositions);
    SetRules(rules);
}

void TOffsetPositionFR::SetRules(const void* rules)
{
    FFilter.Assign(nullptr);
    TOffsetPositionFRRules r{};
    // These rules are nothing but a filter, so the whole struct is converted.
    if (ReadRules(rules, r))
        CPFilterFromRules(&r, &FFilter);
    RebuildRows();
}

bool TOffsetPositionFR::Matches(const ZdEOffsetPositionRecord* p) const
{
    return p != nullptr &&
           PassesCounterpartyFilter(FFilter, Id(p->InstrumentId), Id(p->CounterpartyId), Id(p->AccountId));
}

void TOffsetPositionFR::RebuildRows()
{
    Rebuild([this] {
        FStore->OffsetPositions().ForEach([this](ZdEOffsetPositionRecord* p) {
            if (Matches(p))
                FRows.Add(p);
        });
    });
}

bool TOffsetPositionFR::ApplyChange(const TQueuedKeyChange& change)
{
    const TOffsetPositionStorage& positions = FStore->OffsetPositions();
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdEOffsetPositionRecord* p = positions.Find(static_cast<const void*>(change.Key));
            return Matches(p) && FRows.Add(p);
        }
        case ckChanged: {
            ZdEOffsetPositionRecord* p = positions.Find(static_cast<const void*>(change.Key));
            // An edit can move a position into or out of the filter. A match returns true whatever
            // Add answers, because the row's contents have changed even when the row was already
            // there.
            if (Matches(p)) {
                FRows.Add(p);
                return true;
            }
            // Reached when the position is gone or no longer matches. Deleting by key needs no
            // record.
            return FRows.Delete(change.Key);
        }
        case ckDeleted: return FRows.Delete(change.Key);
        default:
            // In-place changes: the row already shows them.
            return false;
    }
}

// ------------------------------------------------------ offset instruments

TOffsetInstrumentFR::TOffsetInstrumentFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                                         const TNotifyParams* notify, const void* rules)
    : TCustomPMFR("TOffsetInstrumentFR", store, handle, refreshDelay, notify, 1)
{
    for (TNotifyList list :
         {nlInstrumentExposure, nlPositions, nlUsers, nlOffsetPositions, nlTickets, nlInstruments, nlProfiles}) {
        Subscribe(list);
    }
    // Kept to recognise notices about this one profile among all profile notices.
    FLotSizeProfileId = FStore->CommonProfileId(kLotSizeProfile);
    FParams.Filter = &FFilter;
    FGrouping = std::make_unique<TOIProcessor>(FStore, &FParams);
    // Must come last, as it rebuilds through FGrouping.
    SetRules(rules);
}

// The grouping's callback holds this, so the grouping goes while the other members still exist.
TOffsetInstrumentFR::~TOffsetInstrumentFR() { FGrouping.reset(); }

void TOffsetInstrumentFR::SetRules(const void* rules)
{
    FFilter.Assign(nullptr);
    TOffsetInstrumentFRRules r{};
    // Resetting the parameters also drops the filter pointer and the callback, so both are set
    // again before the rebuild passes them on.
    FParams = TOIParams{};
    FParams.Filter = &FFilter;
    FParams.OnChange = [this](TOIProcessor&) { OnGroupsChanged(); };
    if (ReadRules(rules, r)) {
        CPFilterFromRules(&r.Filter, &FFilter);
        FParams.GroupingType = r.GroupingType;
        FParams.ShowAllGroups = r.ShowAllGroups;
        FParams.IncludeType1 = r.IncludeType1;
        FParams.IncludeTypes23 = r.IncludeTypes23;
        FParams.AmountLimit = r.AmountLimit;
        // -1.0 means no limit. A limit of 0 stays in force, so it still holds rows to an exposure
        // value above zero in size.
        FParams.UseAmountLimit = r.AmountLimit != -1.0 ? 1 : 0;
        FParams.IncludePositions = r.IncludePositions;
        FParams.IncludeType2Tickets = r.IncludeType2Tickets;
        FParams.IncludeType3Tickets = r.IncludeType3Tickets;
    } else {
        // Without readable rules everything is included, and UseAmountLimit keeps its 0, so the
        // limit isn't applied.
        FParams.IncludeType1 = FParams.IncludeTypes23 = 1;
        FParams.AmountLimit = std::numeric_limits<double>::infinity();
        FParams.IncludePositions = FParams.IncludeType2Tickets = FParams.IncludeType3Tickets = 1;
    }
    RebuildRows();
}

namespace {
// Notices of the grouping reach the host at once again when this ends.
struct TLiveAgain {
    bool& Live;
    // Being a destructor, this also runs when the grouping raises an error; otherwise the view
    // would stay silent from then on.
    ~TLiveAgain() { Live = true; }
};
} // namespace

void TOffsetInstrumentFR::RebuildRows()
{
    FLive = false;
    TLiveAgain again{FLive};
    FGrouping->SetParamsAndRebuild(&FParams);
    // The notice below already reports the rebuild, so the flag raised by the callback is dropped.
    FChanged = false;
    NotifyEnd(GetRowCount());
}

void TOffsetInstrumentFR::OnGroupsChanged()
{
    FChanged = true;
    if (FLive)
        NotifyEnd(GetRowCount());
}

void TOffsetInstrumentFR::Sort(std::uint8_t code, std::uint8_t direction)
{
    FSortCode = code;
    FSortDirection = direction;
    if (GetRowCount() >= 1 && code != 0)
        FGrouping->Sort(code <= 9 ? code : 0, direction);
}

void TOffsetInstrumentFR::ClearAll()
{
    {
        TChange change(*this);
        // Waiting notices are dropped along with the records they would have updated.
        FQueue.clear();
        FGrouping->Clear();
    }
    NotifyEnd(0);
}

void TOffsetInstrumentFR::ApplyQueuedChanges()
{
    FChanged = false;
    FLive = false;
    TLiveAgain again{FLive};
    std::vector<TQueuedChange> queue;
    // Taking the whole queue leaves FQueue empty, ready to collect notices while these are
    // handled.
    queue.swap(FQueue);
    // Recompute works out amounts and groups anew; refresh touches only the values that depend on
    // price.
    std::vector<std::int32_t> recompute, refresh;
    auto addUnique = [](std::vector<std::int32_t>& ids, std::int32_t id) { AddToIdArray(ids, id, true); };
    bool full = false;
    for (const TQueuedChange& c : queue) {
        const std::uint8_t kind = c.ChangeKind();
        if (c.Message == NotifyMessage(nlPositions) || c.Message == NotifyMessage(nlUsers) ||
            c.Message == NotifyMessage(nlTickets)) {
            // A plain assignment is enough, since the loop ends as soon as full is true. Other
            // notices of these three lists cause no work here.
            full = kind == ckReloaded && c.Id == 0;
        } else if (c.Message == NotifyMessage(nlInstrumentExposure)) {
            if (c.Id == -1) {
                full = true;
            } else {
                addUnique(recompute, c.Id);
            }
        } else if (c.Message == NotifyMessage(nlProfiles)) {
            // Either all profiles were reloaded or the lot-size profile itself changed. The id is
            // looked up again before the rebuild.
            if ((kind == ckReloaded && c.Id == 0) || (kind == ckChanged && c.Id == FLotSizeProfileId)) {
                FLotSizeProfileId = FStore->CommonProfileId(kLotSizeProfile);
                full = true;
            }
        } else if (c.Message == NotifyMessage(nlInstruments) && (kind == ckChanged || kind == ckReloaded)) {
            // Both -1 and 0 stand for all instruments here.
            if (c.Id == -1 || c.Id == 0) {
                full = true;
            } else {
                addUnique(refresh, c.Id);
            }
        }
        // Offset-position notices carry an address, not an id: the exposure
        // notice that follows each of them is what reaches the grouping.
        if (full)
            break;
    }
    if (full) {
        FGrouping->Rebuild();
    } else {
        // A recomputed instrument needs no separate refresh: with recompute {7, 9} and refresh {9,
        // 12}, only 12 is left to refresh.
        std::erase_if(refresh, [&](std::int32_t id) {
            return std::find(recompute.begin(), recompute.end(), id) != recompute.end();
        });
        if (!recompute.empty())
            FGrouping->RecomputeInstruments(recompute);
        if (!refresh.empty())
            FGrouping->RefreshInstruments(refresh);
    }
    // Recompute and refresh may each fire the callback, but the host gets one notice, and none if
    // no group changed.
    if (FChanged)
        NotifyEnd(GetRowCount());
}

} // namespace zd
