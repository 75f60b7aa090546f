/*
 * Builds result views over orders, positions, tickets, aggregate orders, requests for quote and
 * fund-manager positions. Rules are read into fields, a source step picks candidate records from
 * the store, a test decides which become rows, and later notices run the same test on single
 * records. Positions and tickets share one template whose differences sit in a traits struct, and
 * a combined view reuses the same free functions with a second key that separates its two row
 * types. Summaries are added up over the rows still held by the store; those of orders, positions
 * and tickets are cached for an interval.
 */
#include "broker/Zd/views/TradingViews.h"

#include <cmath>
#include <cstdlib>

#include "broker/Zd/common/SharedProcs.h"

namespace zd {

namespace {

// Index of an order type (1 .. 12) in the rules' pairs of include flags.
constexpr int kTypeSlot[13] = {-1, 1, 4, 3, 9, 0, 6, 7, 8, 2, 5, 10, 11};

// Brings unsigned record ids into the signed form used by rules and lookups, where -1 means "any".
std::int32_t Id(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Decides whether one position belongs in a view. A position id rule decides alone; otherwise the
// cash flag, the user, the sets and the account kind must all agree. Rebuilds and notices both
// come through here, so they follow the same rule.
bool PositionPasses(const TProcessingData& store, const TPositionRule& rule, std::int32_t userId, const TFilter& filter,
                    const ZdEPositionRecord* p)
{
    if (p == nullptr)
        return false;
    if (rule.PositionId != -1)
        return p->PositionId == rule.PositionId;
    if (!(p->CashFlag != 0 ? rule.IncludeCash : rule.IncludeOthers))
        return false;
    // A position counts for a user who is either its UserId or its OwnerId; it fails only when
    // neither fits.
    if (userId != -1 && p->UserId != userId && p->OwnerId != userId)
        return false;
    // The group set is tested on the position's UserId, not on its OwnerId.
    if (!PassesInstrumentSet(filter, p->InstrumentId) || !PassesGroupSet(filter, store, p->UserId))
        return false;
    if (rule.AccountKindTest) {
        // An account the store does not know excludes nothing.
        const ZdEDealerAccountRecord* account = store.GetAccount(p->AccountId);
        // Positions on accounts of kind 2 are left out, unless the view has switched
        // AccountKindTest off as the combined view does.
        if (account != nullptr && account->Kind == 2)
            return false;
    }
    return true;
}

// Hands every candidate position to `add`: the one of the id rule, else the
// positions of the user's accounts, else every stored position.
template <class F>
void SourcePositions(const TProcessingData& store, const TPositionRule& rule, std::int32_t userId, F add)
{
    if (rule.PositionId != -1) {
        if (ZdEPositionRecord* p = store.GetPosition(rule.PositionId))
            add(p);
        return;
    }
    // An unknown user yields no candidates at all; it does not fall back to the whole table.
    if (userId != -1) {
        if (const ZdEUserRecord* user = store.GetUser(userId)) {
            ForEachListed<ZdEDealerAccountRecord>(user->Accounts, [&](const ZdEDealerAccountRecord* a) {
                ForEachListed<ZdEPositionRecord>(a->Positions, add);
            });
        }
        return;
    }
    store.Positions().ForEach(add);
}

// Decides whether one ticket belongs in a view. A ticket id rule decides alone and skips even the
// order rule; otherwise all the tests below must pass.
bool TicketPasses(const TProcessingData& store, const TTicketRule& rule, std::int32_t userId, const TFilter& filter,
                  const ZdETicketRecord* t)
{
    if (t == nullptr)
        return false;
    if (rule.TicketId != -1)
        return t->TicketId == rule.TicketId;
    const std::int64_t amount = t->Amount;
    // A SwapRequest above zero makes it a swap ticket; zero or less falls under IncludeOthers.
    if (!(t->SwapRequest > 0 ? rule.IncludeSwap : rule.IncludeOthers))
        return false;
    if (userId != -1 && t->UserId != userId)
        return false;
    if (rule.OrderId != -1) {
        // Tickets the order could close: same instrument and account, larger
        // than the order, on the other side of it.
        const ZdEOrderRecord* order = store.GetOrder(rule.OrderId);
        // An order that is gone, or whose side is neither 1 nor 2, matches no ticket.
        if (order == nullptr || (order->Side != 1 && order->Side != 2))
            return false;
        if (Id(order->InstrumentId) != t->InstrumentId || Id(order->AccountId) != t->AccountId)
            return false;
        // The ticket's amount is signed, so its size is compared by absolute value, and strictly:
        // for an order of 100, a ticket of -250 is large enough and one of -100 is not.
        if (!(order->Amount < std::fabs(static_cast<double>(amount))))
            return false;
        // Side 1 needs a negative ticket amount and side 2 a positive one. For a side 1 order of
        // 100, the ticket of -250 passes and one of 250 is rejected.
        if (order->Side == 1 ? amount >= 0 : amount <= 0)
            return false;
    }
    return PassesInstrumentSet(filter, t->InstrumentId) && PassesGroupSet(filter, store, t->UserId);
}

// Hands over candidates from the narrowest source the rules allow: the one ticket, the tickets of
// the order's account, those of the user's accounts, or the whole table. It does not replace
// TicketPasses; with both an order and a user given, the order picks the source and the user is
// checked there.
template <class F>
void SourceTickets(const TProcessingData& store, const TTicketRule& rule, std::int32_t userId, F add)
{
    if (rule.TicketId != -1) {
        if (ZdETicketRecord* t = store.GetTicket(rule.TicketId))
            add(t);
        return;
    }
    if (rule.OrderId != -1) {
        const ZdEOrderRecord* order = store.GetOrder(rule.OrderId);
        // A missing order or a missing account both end as null here, and then there are no
        // candidates.
        const ZdEDealerAccountRecord* account = order != nullptr ? store.GetAccount(Id(order->AccountId)) : nullptr;
        if (account != nullptr)
            ForEachListed<ZdETicketRecord>(account->Tickets, add);
        return;
    }
    if (userId != -1) {
        if (const ZdEUserRecord* user = store.GetUser(userId)) {
            ForEachListed<ZdEDealerAccountRecord>(user->Accounts, [&](const ZdEDealerAccountRecord* a) {
                ForEachListed<ZdETicketRecord>(a->Tickets, add);
            });
        }
        return;
    }
    store.Tickets().ForEach(add);
}

} // namespace

// True when a summary must be computed again: it was marked stale or the store's interval has
// passed. The unsigned subtraction survives the wrap of the tick counter: with FTime 4294967290
// and now 10 it gives 16 elapsed ticks.
bool TSummaryCache::Due(const TProcessingData& store, std::uint32_t now) const
{
    return FStale || now - FTime >= static_cast<std::uint32_t>(store.PageSizes()[psSummaryInterval]);
}

// ------------------------------------------------------------------- orders

TOrderFR::TOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
                   const void* rules)
    : TCustomPMFR("TOrderFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psOrders] : 0)
{
    Subscribe(nlOrders);
    SetRules(rules);
}

// The id, user, instrument and side rules are replaced on both paths, so none of them lingers from
// earlier rules. The rows are refilled either way.
void TOrderFR::SetRules(const void* rules)
{
    TOrderFRRules r{};
    if (ReadFilteredRules(rules, r, FFilter)) {
        FOrderId = r.OrderId;
        std::memcpy(FTypes, r.Types, sizeof FTypes);
        FIncludeBuy = r.IncludeBuy != 0;
        FIncludeOthers = r.IncludeOthers != 0;
        FUserId = r.UserId;
        FInstrumentId = r.InstrumentId;
    } else {
        // The type flags keep their values; with both side flags off nothing passes.
        FOrderId = FUserId = FInstrumentId = -1;
        FIncludeBuy = FIncludeOthers = false;
    }
    RebuildRows();
}

// An order id rule decides alone. Otherwise type and state, side, instrument, user and the
// filter's sets must all agree.
bool TOrderFR::Matches(const ZdEOrderRecord* order) const
{
    if (order == nullptr)
        return false;
    if (FOrderId != -1)
        return Id(order->OrderId) == FOrderId;
    const std::uint32_t type = order->OrderType;
    // Guards the table lookup: only types 1 to 12 reach kTypeSlot, so the -1 in its first entry is
    // never used as an index. Any other type skips the working and pending test.
    if (type >= 1 && type <= 12) {
        // The flags are not stored in type order. Type 2 reads FTypes[4] and type 5 reads
        // FTypes[0].
        const TIncludePair& flags = FTypes[kTypeSlot[type]];
        // An order needs a state whose flag is on: with Working set and Pending clear, an order
        // that is only pending is rejected.
        if (!((flags.Working != 0 && IsOrderWorking(order)) || (flags.Pending != 0 && IsOrderPending(order)))) {
            return false;
        }
    }
    // Anything other than side 1 falls under FIncludeOthers, not just side 2.
    if (!(order->Side == 1 ? FIncludeBuy : FIncludeOthers))
        return false;
    if (FInstrumentId != -1 && Id(order->InstrumentId) != FInstrumentId)
        return false;
    // An order is tied to a user through its account. If the rule names a user the store does not
    // know, no order passes.
    if (FUserId != -1) {
        const ZdEUserRecord* user = FStore->GetUser(FUserId);
        if (user == nullptr || !FStore->AccountOfUser(Id(order->AccountId), user))
            return false;
    }
    return PassesInstrumentSet(FFilter, Id(order->InstrumentId)) &&
           PassesGroupSet(FFilter, *FStore, FStore->UserIdByAccountId(Id(order->AccountId)));
}

// The held test must come first: Matches reads the record through the row's pointer, which is
// meaningful only while the store still has that record. Matches runs again because an order may
// have stopped fitting the rules since its row was added.
bool TOrderFR::RowIsShown(const TReferenceEntry& row) const
{
    return RowIsHeld(row) && Matches(static_cast<const ZdEOrderRecord*>(row.Record));
}

void TOrderFR::RebuildRows()
{
    Rebuild([this] {
        if (FOrderId != -1) {
            ZdEOrderRecord* order = FStore->GetOrder(FOrderId);
            if (Matches(order))
                AddRow(order);
            return;
        }
        FStore->Orders().ForEach([this](ZdEOrderRecord* order) {
            if (Matches(order))
                AddRow(order);
        });
    });
    // The cached totals belong to the previous rows, so the next summary request has to add up
    // again.
    FSummaryCache.Invalidate();
}

bool TOrderFR::ApplyChange(const TQueuedChange& change)
{
    if (change.Message != NotifyMessage(nlOrders))
        return false;
    return ApplyOrderChange<ZdEOrderRecord>(
        change, [this](std::int32_t id) { return FStore->GetOrder(id); },
        [this](const ZdEOrderRecord* order) { return Matches(order); });
}

// Answers from the cached totals while they are fresh and otherwise adds up the held rows. The
// caller's buffer must have room for a whole TOrderFRSummary, which is copied in as bytes.
void TOrderFR::GetSummaryInfo(void* record)
{
    TOrderFRSummary result{};
    // Read once, so the age test and the stored time refer to the same moment.
    const std::uint32_t now = winmsg::GetTickCount();
    if (!FSummaryCache.Due(*FStore, now)) {
        result = FSummary;
    } else if (FRows.Count() > 0) {
        ForEachHeldRow<ZdEOrderRecord>([&](const ZdEOrderRecord& o) {
            // Orders of any side but 1 and 2 enter neither the amounts nor the counts.
            if (o.Side == 1) {
                result.BuyRequestedAmount += o.RequestedAmount;
                result.BuyAmount += o.Amount;
                ++result.BuyCount;
            } else if (o.Side == 2) {
                result.SellRequestedAmount += o.RequestedAmount;
                result.SellAmount += o.Amount;
                ++result.SellCount;
            }
        });
        FSummary = result;
        FSummaryCache.Stored(now);
    }
    std::memcpy(record, &result, sizeof result);
}

// ------------------------------------------------------ positions, tickets

namespace {
// Ticket notices: 0 adds, 2 removes, 12 re-tests; `key2` tells the rows apart.
template <class FAdd, class FRemove, class FPasses>
bool ApplyTicketChange(const TProcessingData& store, const TQueuedChange& change, FPasses passes, FAdd add,
                       FRemove remove)
{
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdETicketRecord* t = store.GetTicket(change.Id);
            return passes(t) && add(t);
        }
        // Works from the id alone, since the ticket itself may already have left the store.
        case ckDeleted: return remove(change.Id);
        case ckOffsetPositionChanged: {
            ZdETicketRecord* t = store.GetTicket(change.Id);
            if (passes(t)) {
                // The result of add is ignored: even if the row was already there, its ticket has
                // changed and the change counts.
                add(t);
                return true;
            }
            return remove(change.Id);
        }
        default: return false;
    }
}
} // namespace

namespace {
// What tells the two rule views apart.
template <class Kind>
struct TRuleViewOps;

// TRuleFR reaches whatever is special to a kind through these static members. A further kind needs
// a specialization offering the same names; the primary template is left without a body, so
// forgetting it fails to compile.
template <>
struct TRuleViewOps<TPositionKind> {
    static constexpr const char* ClassName = "TPositionFR";
    static constexpr TPageSize PageSizes = psPositions;
    static constexpr TNotifyList Notices = nlPositions;
    // A rebuild makes the next summary request recompute.
    static constexpr bool RebuildStalesSummary = true;
    static const TPositionStorage& Table(const TProcessingData& store) { return store.Positions(); }
    // Turns the record's byte flags into bools. AccountKindTest is not set here and keeps the
    // default of TPositionRule. The user id is read separately by SetRules.
    static TPositionRule Rule(const TPositionFRRules& r)
    {
        TPositionRule rule;
        rule.PositionId = r.PositionId;
        rule.IncludeCash = r.IncludeCash != 0;
        rule.IncludeOthers = r.IncludeOthers != 0;
        return rule;
    }
    template <class F>
    static void Source(const TProcessingData& store, const TPositionRule& rule, std::int32_t userId, F add)
    {
        SourcePositions(store, rule, userId, add);
    }
    static bool Passes(const TProcessingData& store, const TPositionRule& rule, std::int32_t userId,
                       const TFilter& filter, const ZdEPositionRecord* p)
    {
        return PositionPasses(store, rule, userId, filter, p);
    }
};

template <>
struct TRuleViewOps<TTicketKind> {
    static constexpr const char* ClassName = "TTicketFR";
    static constexpr TPageSize PageSizes = psTickets;
    static constexpr TNotifyList Notices = nlTickets;
    // A ticket rebuild does not mark the summary stale by itself, so totals cached before it can
    // be returned until TSummaryCache::Due asks for new ones.
    static constexpr bool RebuildStalesSummary = false;
    static const TTicketStorage& Table(const TProcessingData& store) { return store.Tickets(); }
    static TTicketRule Rule(const TTicketFRRules& r)
    {
        TTicketRule rule;
        rule.TicketId = r.TicketId;
        rule.IncludeSwap = r.IncludeSwap != 0;
        rule.IncludeOthers = r.IncludeOthers != 0;
        rule.OrderId = r.OrderId;
        return rule;
    }
    template <class F>
    static void Source(const TProcessingData& store, const TTicketRule& rule, std::int32_t userId, F add)
    {
        SourceTickets(store, rule, userId, add);
    }
    static bool Passes(const TProcessingData& store, const TTicketRule& rule, std::int32_t userId,
                       const TFilter& filter, const ZdETicketRecord* t)
    {
        return TicketPasses(store, rule, userId, filter, t);
    }
};
} // namespace

template <class Kind>
TRuleFR<Kind>::TRuleFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                       const TNotifyParams* notify, const void* rules)
    : TCustomPMFR(TRuleViewOps<Kind>::ClassName, store, handle, refreshDelay, notify,
                  store ? store->PageSizes()[TRuleViewOps<Kind>::PageSizes] : 0)
{
    Subscribe(TRuleViewOps<Kind>::Notices);
    SetRules(rules);
}

// Puts the rule and user back to their defaults before reading, so a failed read cannot leave
// parts of the old rule in force.
template <class Kind>
void TRuleFR<Kind>::SetRules(const void* rules)
{
    typename Kind::TRules r{};
    FRule = typename Kind::TRule{};
    FUserId = -1;
    if (ReadFilteredRules(rules, r, FFilter)) {
        FRule = TRuleViewOps<Kind>::Rule(r);
        FUserId = r.UserId;
    }
    RebuildRows();
}

// The single test behind both RebuildRows and ApplyChange, so a row added by a notice obeys the
// same rule as one added by a refill.
template <class Kind>
bool TRuleFR<Kind>::Passes(const TRecord* record) const
{
    return TRuleViewOps<Kind>::Passes(*FStore, FRule, FUserId, FFilter, record);
}

template <class Kind>
void TRuleFR<Kind>::RebuildRows()
{
    Rebuild([this] {
        // The source only narrows the search and may offer records the rule excludes, so each
        // candidate is still tested.
        TRuleViewOps<Kind>::Source(*FStore, FRule, FUserId, [this](TRecord* record) {
            if (Passes(record))
                AddRow(record);
        });
    });
    if (TRuleViewOps<Kind>::RebuildStalesSummary)
        FSummaryCache.Invalidate();
}

template <class Kind>
bool TRuleFR<Kind>::RowIsHeld(const TReferenceEntry& row) const
{
    return HeldIn(TRuleViewOps<Kind>::Table(*FStore), row);
}

// Refresh gets the stored summary and a way to visit the held rows, and brings FSummary up to date
// where needed. The copy then sends FSummary whether or not it was recomputed, so the buffer must
// hold a whole Kind::TSummary.
template <class Kind>
void TRuleFR<Kind>::GetSummaryInfo(void* record)
{
    FSummaryCache.Refresh<typename Kind::TSummary, TRecord>(
        *FStore, FSummary, [this](auto add) { this->template ForEachHeldRow<TRecord>(add); });
    std::memcpy(record, &FSummary, sizeof FSummary);
}

// Full specializations such as this one must stay above the explicit instantiations below; the
// language requires them to be declared before anything instantiates the member.
template <>
bool TRuleFR<TPositionKind>::ApplyChange(const TQueuedChange& change)
{
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdEPositionRecord* p = FStore->GetPosition(change.Id);
            // Passes is false for null, so a position that left the store before its notice was
            // handled is ignored.
            return Passes(p) && AddRow(p);
        }
        case ckDeleted: return RemoveRow(change.Id);
        default:
            // Values change in place: the row already shows them.
            return false;
    }
}

template <>
bool TRuleFR<TTicketKind>::ApplyChange(const TQueuedChange& change)
{
    // Binds the shared ticket logic to this view's test and rows; the combined view does the same
    // with its own second key.
    return ApplyTicketChange(
        *FStore, change, [this](const ZdETicketRecord* t) { return Passes(t); },
        [this](ZdETicketRecord* t) { return AddRow(t); }, [this](std::int32_t id) { return RemoveRow(id); });
}

// The member templates are defined in this source file, so these lines produce the code that other
// sources link to. Another kind would need its own line here.
template class TRuleFR<TPositionKind>;
template class TRuleFR<TTicketKind>;

// ------------------------------------------------- positions and tickets

constexpr std::int32_t kPositionRow = 1;
// The second key keeps the two tables apart: position 5 and ticket 5 can both be shown, as (5, 1)
// and (5, 0). Adding, removing and checking rows must all use the same key.
constexpr std::int32_t kTicketRow = 0;

// The page size is the sum of both kinds' sizes, since one set of rows holds them together.
TCompositePositionTicketFR::TCompositePositionTicketFR(TProcessingData* store, std::int32_t handle,
                                                       std::int32_t refreshDelay, const TNotifyParams* notify,
                                                       const void* rules)
    : TCustomPMFR("TCompositePositionTicketFR", store, handle, refreshDelay, notify,
                  store ? store->PageSizes()[psPositions] + store->PageSizes()[psTickets] : 0)
{
    FPositionRule.AccountKindTest = false;
    Subscribe(nlPositions);
    Subscribe(nlTickets);
    SetRules(rules);
}

void TCompositePositionTicketFR::SetRules(const void* rules)
{
    TCompositeFRRules r{};
    FPositionRule = TPositionRule{};
    // Assigning a fresh TPositionRule brings back that type's own default, so the account kind
    // test has to be switched off again after each reset.
    FPositionRule.AccountKindTest = false;
    FTicketRule = TTicketRule{};
    FUserId = -1;
    if (ReadFilteredRules(rules, r, FFilter)) {
        FPositionRule.PositionId = r.PositionId;
        FPositionRule.IncludeCash = r.IncludeCash != 0;
        FPositionRule.IncludeOthers = r.IncludeOtherPositions != 0;
        FTicketRule.TicketId = r.TicketId;
        FTicketRule.IncludeSwap = r.IncludeSwap != 0;
        FTicketRule.IncludeOthers = r.IncludeOtherTickets != 0;
        FTicketRule.OrderId = r.OrderId;
        // One user and one filter apply to both halves, while the id and include rules are
        // separate for positions and tickets.
        FUserId = r.UserId;
    }
    RebuildRows();
}

// Tickets are added before positions. The halves are independent, so a ticket id rule does not
// limit the positions.
void TCompositePositionTicketFR::RebuildRows()
{
    Rebuild([this] {
        SourceTickets(*FStore, FTicketRule, FUserId, [this](ZdETicketRecord* t) {
            if (TicketPasses(*FStore, FTicketRule, FUserId, FFilter, t))
                AddRow(t, kTicketRow);
        });
        SourcePositions(*FStore, FPositionRule, FUserId, [this](ZdEPositionRecord* p) {
            if (PositionPasses(*FStore, FPositionRule, FUserId, FFilter, p))
                AddRow(p, kPositionRow);
        });
    });
}

// The second key tells which table to ask; the wrong table could hold an unrelated record under
// the same id.
bool TCompositePositionTicketFR::RowIsHeld(const TReferenceEntry& row) const
{
    return row.Key2 == kPositionRow ? HeldIn(FStore->Positions(), row) : HeldIn(FStore->Tickets(), row);
}

// Returns the row entry rather than the record, so the caller can read Key2 and know which type
// Record points to. The pointer leads into the view's own rows. Null means a bad index or a record
// the store no longer holds.
const void* TCompositePositionTicketFR::GetRow(std::int32_t index) const
{
    if (!FRows.IsValidIndex(index))
        return nullptr;
    const TReferenceEntry& row = FRows.Entry(index);
    return RowIsHeld(row) ? &row : nullptr;
}

// Both lists feed this one queue and their ids can overlap, so the message must be checked before
// the change kind or id means anything.
bool TCompositePositionTicketFR::ApplyChange(const TQueuedChange& change)
{
    if (change.Message == NotifyMessage(nlPositions)) {
        switch (change.ChangeKind()) {
            case ckAdded: {
                ZdEPositionRecord* p = FStore->GetPosition(change.Id);
                return PositionPasses(*FStore, FPositionRule, FUserId, FFilter, p) && AddRow(p, kPositionRow);
            }
            case ckDeleted: return RemoveRow(change.Id, kPositionRow);
            default: return false;
        }
    }
    if (change.Message == NotifyMessage(nlTickets)) {
        return ApplyTicketChange(
            *FStore, change,
            [this](const ZdETicketRecord* t) { return TicketPasses(*FStore, FTicketRule, FUserId, FFilter, t); },
            [this](ZdETicketRecord* t) { return AddRow(t, kTicketRow); },
            [this](std::int32_t id) { return RemoveRow(id, kTicketRow); });
    }
    return false;
}

// --------------------------------------------------------- aggregate orders

TAggregateOrderFR::TAggregateOrderFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                                     const TNotifyParams* notify, const void* rules)
    : TCustomPMFR("TAggregateOrderFR", store, handle, refreshDelay, notify,
                  store ? store->PageSizes()[psAggregateOrders] : 0)
{
    Subscribe(nlAggregateOrders);
    SetRules(rules);
}

void TAggregateOrderFR::SetRules(const void* rules)
{
    TAggregateOrderFRRules r{};
    FId = FUserId = -1;
    FIncludeWorking = FIncludeOthers = false;
    // If this read fails, both state flags are still false and FId is -1, so Matches rejects all
    // aggregate orders.
    if (ReadFilteredRules(rules, r, FFilter)) {
        FId = r.AggregateOrderId;
        FIncludeWorking = r.IncludeWorking != 0;
        FIncludeOthers = r.IncludeOthers != 0;
        FUserId = r.UserId;
    }
    RebuildRows();
}

bool TAggregateOrderFR::Matches(const ZdEAggregateOrderRecord* order) const
{
    if (order == nullptr)
        return false;
    if (FId != -1)
        return Id(order->AggregateOrderId) == FId;
    // The state is reduced to working or not, and one flag is read for each; there is no separate
    // pending flag as in the order view.
    if (!(IsAggregateOrderWorking(order) ? FIncludeWorking : FIncludeOthers))
        return false;
    // Ownership again goes through the account, and an unknown user lets nothing pass.
    if (FUserId != -1) {
        const ZdEUserRecord* user = FStore->GetUser(FUserId);
        if (user == nullptr || !FStore->AccountOfUser(Id(order->AccountId), user))
            return false;
    }
    return PassesInstrumentSet(FFilter, Id(order->InstrumentId)) &&
           PassesGroupSet(FFilter, *FStore, FStore->UserIdByAccountId(Id(order->AccountId)));
}

void TAggregateOrderFR::RebuildRows()
{
    Rebuild([this] {
        // Passes both routes along, a lookup for the id rule and the whole table, together with
        // the common test.
        AddMatching<ZdEAggregateOrderRecord>(
            FId, [this](std::int32_t id) { return FStore->GetAggregateOrder(id); }, FStore->AggregateOrders(),
            [this](const ZdEAggregateOrderRecord* order) { return Matches(order); });
    });
}

bool TAggregateOrderFR::ApplyChange(const TQueuedChange& change)
{
    // Follows the same path as the order view, with the lookup and test of this record type.
    return ApplyOrderChange<ZdEAggregateOrderRecord>(
        change, [this](std::int32_t id) { return FStore->GetAggregateOrder(id); },
        [this](const ZdEAggregateOrderRecord* order) { return Matches(order); });
}

// ------------------------------------------------------ requests for quote

TRaqFR::TRaqFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
               const void* rules)
    : TCustomPMFR("TRaqFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psRaqs] : 0)
{
    Subscribe(nlRaqs);
    SetRules(rules);
}

void TRaqFR::SetRules(const void* rules)
{
    TRaqFRRules r{};
    // This view has no include flags: once the id is -1, the filter alone decides what is shown.
    FId = -1;
    if (ReadFilteredRules(rules, r, FFilter)) {
        FId = r.RaqId;
    }
    RebuildRows();
}

// An id rule decides alone and ignores the filter. Otherwise the instrument set is tested first.
// When groups are in use the request needs an account id of at least 1, so a request with account
// 0 passes only while the group set is off.
bool TRaqFR::Matches(const ZdERaqRecord* raq) const
{
    if (raq == nullptr)
        return false;
    if (FId != -1)
        return Id(raq->RaqId) == FId;
    if (!PassesInstrumentSet(FFilter, Id(raq->InstrumentId)))
        return false;
    // The group set: the request's account's trader, else its owner.
    return !FFilter.UseGroups ||
           (Id(raq->AccountId) >= 1 && FStore->AccountInGroups(Id(raq->AccountId), FFilter.Groups()));
}

void TRaqFR::RebuildRows()
{
    Rebuild([this] {
        AddMatching<ZdERaqRecord>(
            FId, [this](std::int32_t id) { return FStore->GetRAQ(id); }, FStore->Raqs(),
            [this](const ZdERaqRecord* raq) { return Matches(raq); });
    });
}

bool TRaqFR::ApplyChange(const TQueuedChange& change)
{
    // Only arrivals and deletions touch the rows; other kinds of notice return false and leave
    // them as they are.
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdERaqRecord* raq = FStore->GetRAQ(change.Id);
            return Matches(raq) && AddRow(raq);
        }
        case ckDeleted: return RemoveRow(change.Id);
        default: return false;
    }
}

// -------------------------------------------------- fund-manager positions

TFMPositionFR::TFMPositionFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                             const TNotifyParams* notify, const void* rules)
    : TCustomPMFR("TFMPositionFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psFMPositions] : 0)
{
    Subscribe(nlFMPositions);
    SetRules(rules);
}

void TFMPositionFR::SetRules(const void* rules)
{
    TFMPositionFRRules r{};
    FId = -1;
    // Both flags off is the state after a failed read, and with FId at -1 it makes the view empty.
    FIncludeNonCash = FIncludeCash = false;
    if (ReadFilteredRules(rules, r, FFilter)) {
        FId = r.PositionId;
        FIncludeNonCash = r.IncludeNonCash != 0;
        FIncludeCash = r.IncludeCash != 0;
    }
    RebuildRows();
}

bool TFMPositionFR::Matches(const ZdEFMPositionRecord* position) const
{
    if (position == nullptr)
        return false;
    if (FId != -1)
        return position->Id == FId;
    // The cash flag selects which include flag answers, so showing all positions takes both.
    return position->CashFlag == 0 ? FIncludeNonCash : FIncludeCash;
}

void TFMPositionFR::RebuildRows()
{
    Rebuild([this] {
        if (FId != -1) {
            AddRow(FStore->GetFMPosition(FId));
            return;
        }
        FStore->FMPositions().ForEach([this](ZdEFMPositionRecord* p) {
            if (Matches(p))
                AddRow(p);
        });
    });
}

bool TFMPositionFR::ApplyChange(const TQueuedChange& change)
{
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdEFMPositionRecord* p = FStore->GetFMPosition(change.Id);
            return Matches(p) && AddRow(p);
        }
        case ckChanged: {
            // Id 0: every position was revalued in place.
            if (change.Id == 0)
                return true;
            ZdEFMPositionRecord* p = FStore->GetFMPosition(change.Id);
            // The position is tested again because its cash flag may have changed; it is then
            // added, kept or taken out. Its id is passed separately since the lookup may have
            // found nothing.
            return AddOrRemove(p, change.Id, Matches(p));
        }
        // Needs only the id, so it works even after the position has left the store.
        case ckDeleted: return RemoveRow(change.Id);
        default: return false;
    }
}

// Adds up the held rows on each call, with no cache, and gives zeros when there are none. The
// buffer must hold a whole TFMPositionFRSummary.
void TFMPositionFR::GetSummaryInfo(void* record)
{
    TFMPositionFRSummary s{};
    ForEachHeldRow<ZdEFMPositionRecord>([&](const ZdEFMPositionRecord& p) {
        // The sign picks the total and the size is added: amounts 300, -120 and 0 give
        // BoughtAmount 300 and OtherAmount 120. FPL keeps its sign, so gains and losses offset
        // each other.
        if (p.Amount > 0) {
            s.BoughtAmount += std::fabs(p.Amount);
        } else {
            s.OtherAmount += std::fabs(p.Amount);
        }
        s.FPL += p.FPL;
    });
    std::memcpy(record, &s, sizeof s);
}

} // namespace zd
