/*
 * Selects reference records from the store and keeps them as the rows of result views. A view
 * copies the caller's rules into its own fields, then refills its rows by running the store's
 * records through its test. After that, queued change notices reach ApplyChange, which looks the
 * record up again by id, repeats the same test and adds or removes one row. The result of
 * ApplyChange tells the base class whether the notice mattered to this view. Constructors
 * subscribe to a notice list first and then call SetRules, whose last step is the first fill. The
 * rows refer to records the store owns, so RowIsHeld checks a row against the store's table.
 */
#include "broker/Zd/views/ReferenceViews.h"

#include "broker/Zd/common/Log.h"
#include "broker/Zd/common/SharedProcs.h"
#include "broker/Zd/common/Text.h"

namespace zd {

namespace {

// Some record ids are unsigned while rules and lookups are signed with -1 for "any". The cast lets
// the two be compared without a mixed-sign comparison; 4294967295 comes out as -1.
std::int32_t Id(std::uint32_t v) { return static_cast<std::int32_t>(v); }

} // namespace

// The view keeps a reference to its kind, so a kind has to outlive its views; these objects live
// as long as the program. The extern declaration in the header gives the const object external
// linkage, which a namespace-scope const would otherwise not have.
const TCurrencyFR::TKind kCurrencyFRKind{"TCurrencyFR", nlCurrencies, psReferenceViews,
                                         skCurrency,    true,         &TProcessingData::Currencies};
const TNAFR::TKind kNAFRKind{
    "TNAFR", nlNotionalAccounts, psNotionalAccounts, skNA, true, &TProcessingData::NotionalAccounts};
// Sort kind -1 makes Comparator return an empty comparison, and the false after it makes Sorts()
// answer no. The page size entry is the one currencies use too.
const TCounterPartyFR::TKind kCounterPartyFRKind{
    "TCounterPartyFR", nlCounterparties, psReferenceViews, -1, false, &TProcessingData::Counterparties};
const TGroupFR::TKind kGroupFRKind{"TGroupFR", nlGroups, psGroups, skGroup, true, &TProcessingData::Groups};

// -------------------------------------------------------------- instruments

TInstrumentFR::TInstrumentFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay,
                             const TNotifyParams* notify, const void* rules, std::uint8_t priceNotices)
    : TCustomPMFR("TInstrumentFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psInstruments] : 0),
      FPriceNotices(priceNotices != 0)
{
    // The virtual calls made under SetRules resolve to this class's own overrides, because the
    // object already has this type while its constructor body runs.
    Subscribe(nlInstruments);
    SetRules(rules);
}

// Clears the previous rules before reading the new ones. If ReadRules fails, FId stays -1 and both
// portfolio flags stay false, so Matches rejects all instruments and the view ends up empty
// instead of keeping its old selection.
void TInstrumentFR::SetRules(const void* rules)
{
    FId = -1;
    ResetFilter(FFilter, nullptr);
    FIncludeType[0] = FIncludeType[1] = FIncludeType[2] = false;
    FIncludeInPortfolio = FIncludeOutOfPortfolio = false;
    TInstrumentFRRules r{};
    if (ReadRules(rules, r)) {
        FId = r.InstrumentId;
        FilterFromRules(&r.Filter, &FFilter);
        FIncludeType[0] = r.IncludeType1 != 0;
        FIncludeType[1] = r.IncludeType2 != 0;
        FIncludeType[2] = r.IncludeType3 != 0;
        FIncludeInPortfolio = r.IncludeInPortfolio != 0;
        FIncludeOutOfPortfolio = r.IncludeOutOfPortfolio != 0;
    }
    RebuildRows();
}

// Tests run from the most specific to the broadest. An id rule decides alone: with FId 7,
// instrument 7 passes even when the include flags are off.
bool TInstrumentFR::Matches(const ZdEInstrumentRecord* instrument) const
{
    if (instrument == nullptr)
        return false;
    if (FId != -1)
        return Id(instrument->InstrumentId) == FId;
    // The instrument's status picks which of the two flags applies, so both must be on to show
    // instruments regardless of portfolio.
    if (!(instrument->PortfolioStatus != 0 ? FIncludeInPortfolio : FIncludeOutOfPortfolio))
        return false;
    const std::uint32_t type = instrument->InstrumentType;
    // Types 1 to 3 map to flags 0 to 2, so type 2 reads FIncludeType[1]. Any other type, such as 0
    // or 4, has no flag and goes on to the set test; the range check also keeps the index inside
    // the array.
    if (type >= 1 && type <= 3 && !FIncludeType[type - 1])
        return false;
    return PassesInstrumentSet(FFilter, Id(instrument->InstrumentId));
}

// Picks the cheapest source for the rules: one lookup, the ids of the set, or the whole table.
// Candidates from all three still go through Matches, which also drops the null of an id that was
// not found.
void TInstrumentFR::RebuildRows()
{
    Rebuild([this] {
        auto add = [this](ZdEInstrumentRecord* instrument) {
            if (Matches(instrument))
                AddRow(instrument);
        };
        if (FId != -1) {
            add(FStore->InstrumentById(FId));
        } else if (FFilter.UseInstruments) {
            // The set's order, until a sort code is set.
            for (std::int32_t id : FFilter.Instruments())
                add(FStore->InstrumentById(id));
        } else {
            FStore->Instruments().ForEach(add);
        }
    });
}

bool TInstrumentFR::ApplyChange(const TQueuedChange& change)
{
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdEInstrumentRecord* instrument = FStore->InstrumentById(change.Id);
            // Matches is false for null, so AddRow is reached only with a record the store found.
            return Matches(instrument) && AddRow(instrument);
        }
        case ckDeleted: return RemoveRow(change.Id);
        // A status change can move an instrument in or out. With only FIncludeInPortfolio on, a
        // status going from 1 to 0 removes the row. The id is passed beside the record because the
        // lookup may have found nothing.
        case ckPortfolioStatus: {
            ZdEInstrumentRecord* instrument = FStore->InstrumentById(change.Id);
            return AddOrRemove(instrument, change.Id, Matches(instrument));
        }
        // No row changes here: the result only says whether a shown instrument's price moved and
        // the caller asked for such notices.
        case ckNewPrice: return FPriceNotices && Matches(FStore->InstrumentById(change.Id));
        default: return false;
    }
}

// -------------------------------------------------------------------- users

TUserFR::TUserFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
                 const void* rules)
    : TCustomPMFR("TUserFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psUsers] : 0),
      FIds(store ? store->PageSizes()[psUsers] : 1)
{
    Subscribe(nlUsers);
    SetRules(rules);
}

// Stores the switch and compiles the mask. The text gets the same TrimControl as the login and
// full name in Matches, so both sides are compared in the same form.
void TUserFR::SetPattern(TPattern& pattern, bool on, const std::u16string& text)
{
    pattern.On = on;
    pattern.Mask = filemask::TFileMask(on ? TrimControl(text) : std::u16string());
    // The pattern stays on after an invalid mask, so Matches still consults it instead of treating
    // the rule as absent.
    if (on && !pattern.Mask.Valid()) {
        LogError(Fmt("TUserFR: invalid mask \"%s\"; no user matches it", ToUtf8(text).c_str()));
    }
}

// Resets all rules first, so a failed read leaves the type flags false and no list given, and
// Matches then rejects all users.
void TUserFR::SetRules(const void* rules)
{
    ResetFilter(FFilter, nullptr);
    FUserIds.clear();
    FListGiven = false;
    FIncludeTradesForOthers = FIncludeOwnTrades = FIncludeOnline = FIncludeOffline = false;
    for (bool& f : FIncludeUserType)
        f = false;
    FFPLAbove = FFPLBelow = FEquityAbove = FEquityBelow = TBound{};
    FRequireLevel1Active = FRequireLevel4Active = false;
    SetPattern(FLoginPattern, false, {});
    SetPattern(FNamePattern, false, {});
    SetPattern(FAccountPattern, false, {});
    TUserFRRules r{};
    if (ReadRules(rules, r)) {
        FilterFromRules(&r.Filter, &FFilter);
        const std::int32_t* ids = r.UserIds;
        const std::int32_t count = r.UserCount;
        // A null pointer or a count of zero or less does not count as a list: FListGiven stays
        // false and the include flags decide, rather than an empty list hiding everyone.
        if (ids != nullptr && count > 0) {
            FListGiven = true;
            // The ids are copied, so later rebuilds do not depend on the caller's array.
            FUserIds.assign(ids, ids + count);
        }
        FIncludeTradesForOthers = r.IncludeTradesForOthers != 0;
        FIncludeOwnTrades = r.IncludeOwnTrades != 0;
        for (int i = 0; i < 5; ++i)
            FIncludeUserType[i] = r.IncludeUserTypes[i] != 0;
        FIncludeOnline = r.IncludeOnline != 0;
        FIncludeOffline = r.IncludeOffline != 0;
        FFPLAbove = TBound{r.FPLAboveOn != 0, r.FPLAbove};
        FFPLBelow = TBound{r.FPLBelowOn != 0, r.FPLBelow};
        FEquityAbove = TBound{r.EquityAboveOn != 0, r.EquityAbove};
        FEquityBelow = TBound{r.EquityBelowOn != 0, r.EquityBelow};
        FRequireLevel1Active = r.RequireLevel1Active != 0;
        FRequireLevel4Active = r.RequireLevel4Active != 0;
        SetPattern(FLoginPattern, r.LoginPatternOn != 0, r.LoginPattern.Str());
        SetPattern(FNamePattern, r.NamePatternOn != 0, FieldText(r.NamePattern.Bytes, 101));
        SetPattern(FAccountPattern, r.AccountPatternOn != 0, FieldText(r.AccountPattern.Bytes, 101));
    }
    RebuildRows();
}

// Looks through the positions of all the user's accounts first and walks the tickets only if that
// found nothing. The flag is only ever raised, so the order of accounts does not matter.
bool TUserFR::HoldsInstrumentOfSet(const ZdEUserRecord* user) const
{
    bool found = false;
    ForEachListed<ZdEDealerAccountRecord>(user->Accounts, [&](const ZdEDealerAccountRecord* a) {
        ForEachListed<ZdEPositionRecord>(a->Positions, [&](const ZdEPositionRecord* p) {
            // Cash positions do not count as holding an instrument.
            if (p->CashFlag == 0 && FFilter.HasInstrument(p->InstrumentId))
                found = true;
        });
    });
    if (found)
        return true;
    ForEachListed<ZdEDealerAccountRecord>(user->Accounts, [&](const ZdEDealerAccountRecord* a) {
        ForEachListed<ZdETicketRecord>(a->Tickets, [&](const ZdETicketRecord* t) {
            if (FFilter.HasInstrument(t->InstrumentId))
                found = true;
        });
    });
    return found;
}

bool TUserFR::Matches(const ZdEUserRecord* user) const
{
    if (user == nullptr)
        return false;
    // A given list replaces the other rules completely: a listed user passes even if offline users
    // are excluded.
    if (FListGiven) {
        for (std::int32_t id : FUserIds) {
            if (id == user->UserId)
                return true;
        }
        return false;
    }
    // The flags cover types 0 to 4. A higher type is rejected here, before it could index past the
    // array.
    if (user->UserType > 4 || !FIncludeUserType[user->UserType])
        return false;
    if (!(user->TradesForOthers != 0 ? FIncludeTradesForOthers : FIncludeOwnTrades))
        return false;
    if (!(user->Online != 0 ? FIncludeOnline : FIncludeOffline))
        return false;
    if (FFilter.UseInstruments && !HoldsInstrumentOfSet(user))
        return false;
    if (FFilter.UseGroups) {
        const std::int32_t* groups = user->GroupIds;
        bool shared = false;
        // One shared group is enough and ends the loop. A user with a null group array shares none
        // and is rejected.
        for (std::int32_t i = 0; groups != nullptr && i < user->GroupCount && !shared; ++i) {
            shared = FFilter.HasGroup(groups[i]);
        }
        if (!shared)
            return false;
    }
    // Bounds are strict and compared in hundredths.
    auto cents = [](double v) { return RoundHalfEven(v * 100); };
    const double equity = user->Equity, fpl = user->FPL;
    if (FEquityAbove.On && !(cents(equity) > cents(FEquityAbove.Value)))
        return false;
    if (FEquityBelow.On && !(cents(equity) < cents(FEquityBelow.Value)))
        return false;
    if (FFPLAbove.On && !(cents(fpl) > cents(FFPLAbove.Value)))
        return false;
    if (FFPLBelow.On && !(cents(fpl) < cents(FFPLBelow.Value)))
        return false;
    // The level counts only for users who hold something. This and the next requirement are both
    // applied, so switching on both shows nobody.
    if (FRequireLevel1Active && !(user->MarginLevel == 1 && UserHasPositionsOrTickets(user)))
        return false;
    if (FRequireLevel4Active && !(user->MarginLevel == 4 && UserHasPositionsOrTickets(user)))
        return false;
    if (FLoginPattern.On && !FLoginPattern.Mask.Matches(TrimControl(user->Login.Str())))
        return false;
    if (FNamePattern.On && !FNamePattern.Mask.Matches(TrimControl(user->FullName.Str())))
        return false;
    if (FAccountPattern.On) {
        bool any = false;
        // The mask is tried on the account id as text, and one matching account is enough. A user
        // without accounts fails the pattern.
        ForEachListed<ZdEDealerAccountRecord>(user->Accounts, [&](const ZdEDealerAccountRecord* a) {
            if (!any)
                any = FAccountPattern.Mask.Matches(WideInt(a->AccountId));
        });
        if (!any)
            return false;
    }
    return true;
}

// Keeps FIds and FRows in step. FIds has already ruled out a duplicate, so Unique is off for this
// one insert and restored at once. False means the user was null or already shown, and nothing
// changed.
bool TUserFR::AddUser(ZdEUserRecord* user)
{
    if (user == nullptr || FIds.Contains(user->UserId))
        return false;
    FRows.Unique = false;
    AddRow(user);
    FRows.Unique = true;
    FIds.AddId(user->UserId);
    return true;
}

// Mirrors AddUser: the id must leave FIds together with its row, or AddUser would refuse the same
// user later on.
bool TUserFR::RemoveUser(std::int32_t id)
{
    if (!FIds.Contains(id))
        return false;
    FRows.Unique = false;
    RemoveRow(id);
    FRows.Unique = true;
    FIds.Delete(id);
    return true;
}

void TUserFR::RebuildRows()
{
    // The ids must be forgotten before refilling. AddUser skips known ids, so leftovers from the
    // last fill would keep those users out of the new rows.
    FIds.Reset();
    if (FListGiven) {
        // The list's order: no re-sort.
        Rebuild(
            [this] {
                // A repeated id is shown once, at its first place: the list 5, 9, 5 gives rows 5
                // and 9. Ids the store does not know yield null and are skipped.
                for (std::int32_t id : FUserIds) {
                    ZdEUserRecord* user = FStore->GetUser(id);
                    if (Matches(user))
                        AddUser(user);
                }
            },
            false);
        return;
    }
    Rebuild([this] {
        FStore->Users().ForEach([this](ZdEUserRecord* user) {
            if (Matches(user))
                AddUser(user);
        });
    });
}

// Empties the id set along with the rows, so the next AddUser starts from nothing.
void TUserFR::ClearAll()
{
    FIds.Reset();
    TCustomPMFR::ClearAll();
}

bool TUserFR::ApplyChange(const TQueuedChange& change)
{
    switch (change.ChangeKind()) {
        case ckAdded: {
            ZdEUserRecord* user = FStore->GetUser(change.Id);
            return Matches(user) && AddUser(user);
        }
        case ckChanged:
        case ckOnline:
        case ckOffline: {
            // Id 0: every user was recalculated in place.
            if (change.Id == 0)
                return true;
            ZdEUserRecord* user = FStore->GetUser(change.Id);
            if (Matches(user)) {
                // The result of AddUser is ignored on purpose here: a user already shown has
                // changed values, which is also worth reporting.
                AddUser(user);
                return true;
            }
            return RemoveUser(change.Id);
        }
        case ckDeleted: return RemoveUser(change.Id);
        default: return false;
    }
}

// -------------------------------------------------- default conversion rates

TDefaultConversionRateFR::TDefaultConversionRateFR(TProcessingData* store, std::int32_t handle,
                                                   std::int32_t refreshDelay, const TNotifyParams* notify,
                                                   const void* rules)
    : TCustomPMFR("TDefaultConversionRateFR", store, handle, refreshDelay, notify,
                  store ? store->PageSizes()[psReferenceViews] : 0)
{
    Subscribe(nlDefaultConversionRates);
    SetRules(rules);
}

// Starts from -1 in both ids, meaning any currency. ReadRules' result is not checked, so these
// values stand if it writes nothing, and the view then shows all rates.
void TDefaultConversionRateFR::SetRules(const void* rules)
{
    TDefaultConversionRateFRRules r{-1, -1};
    ReadRules(rules, r);
    FFirstCurrencyId = r.FirstCurrencyId;
    FSecondCurrencyId = r.SecondCurrencyId;
    RebuildRows();
}

bool TDefaultConversionRateFR::Matches(const ZdEConversionRateRecord* rate) const
{
    if (rate == nullptr)
        return false;
    // The pair has a direction: first 30001 and second 30002 pass a rate from 30001 to 30002, not
    // the reverse.
    return (FFirstCurrencyId == -1 || rate->SourceCurrencyId == FFirstCurrencyId) &&
           (FSecondCurrencyId == -1 || rate->TargetCurrencyId == FSecondCurrencyId);
}

void TDefaultConversionRateFR::RebuildRows()
{
    Rebuild([this] {
        const TDefaultConversionRatesStorage& rates = FStore->DefaultConversionRates();
        // With both ids fixed at most one rate is wanted, so a lookup replaces the scan.
        if (FFirstCurrencyId != -1 && FSecondCurrencyId != -1) {
            ZdEConversionRateRecord* rate = rates.FindPair(FFirstCurrencyId, FSecondCurrencyId);
            if (Matches(rate))
                AddRow(rate);
            return;
        }
        // Walks the slots of the table; a slot that yields null is dropped by Matches.
        for (std::int32_t slot = 0; slot < rates.Capacity(); ++slot) {
            ZdEConversionRateRecord* rate = rates.RateAt(slot);
            if (Matches(rate))
                AddRow(rate);
        }
    });
}

bool TDefaultConversionRateFR::ApplyChange(const TQueuedChange& change)
{
    return ApplyStandard<ZdEConversionRateRecord>(
        change, [this](std::int32_t key) { return FStore->DefaultConversionRates().FindByKey(key); },
        [this](const ZdEConversionRateRecord* r) { return Matches(r); });
}

// A notice names its rate by pair key only; pairs of currency ids outside
// 30000 .. 31023 can share one, and then only a refill finds the right rows.
void TDefaultConversionRateFR::ApplyQueuedChanges()
{
    for (const TQueuedChange& c : FQueue) {
        // One shared key is enough to give up on single changes. Reload notices are left out of
        // the key test.
        if (c.ChangeKind() != ckReloaded && FStore->DefaultConversionRates().KeyIsShared(c.Id)) {
            // The refill reads the store's present state, so the waiting notices have nothing left
            // to add. Clearing the queue ends the validity of the loop's iterator, which is why
            // the function must return without another step.
            FQueue.clear();
            RebuildRows();
            return;
        }
    }
    TCustomPMFR::ApplyQueuedChanges();
}

// ------------------------------------------------------------ order history

TOHFR::TOHFR(TProcessingData* store, std::int32_t handle, std::int32_t refreshDelay, const TNotifyParams* notify,
             const void* rules)
    : TCustomPMFR("TOHFR", store, handle, refreshDelay, notify, store ? store->PageSizes()[psOrderHistory] : 0)
{
    if (FStore->OrderHistory() != nullptr)
        Subscribe(nlOrderHistory);
    SetRules(rules);
}

void TOHFR::SetRules(const void* rules)
{
    // The defaults mean any key and any instrument, but leave records of order type 5 out.
    TOHFRRules r{-1, -1, 0, {}};
    ReadRules(rules, r);
    FOHKey = r.OHKey;
    FInstrumentId = r.InstrumentId;
    FIncludeITX = r.IncludeITX != 0;
    RebuildRows();
}

// Unlike the id rules of the instrument and user views, the key does not override the rest. With
// FOHKey 12 and FInstrumentId 3, record 12 is shown only if its instrument is 3.
bool TOHFR::Matches(const ZdEOHRecord* record) const
{
    if (record == nullptr)
        return false;
    if (FOHKey != -1 && record->OHKey != FOHKey)
        return false;
    if (FInstrumentId != -1 && Id(record->InstrumentId) != FInstrumentId)
        return false;
    return FIncludeITX || record->OrderType != 5;
}

bool TOHFR::RowIsHeld(const TReferenceEntry& row) const
{
    const TOrderHistoryStorage* history = FStore->OrderHistory();
    // Without a history there is no table to check, so no row counts as held.
    return history != nullptr && HeldIn(*history, row);
}

void TOHFR::RebuildRows()
{
    Rebuild([this] {
        const TOrderHistoryStorage* history = FStore->OrderHistory();
        // Returning before any AddRow leaves the rebuilt view empty.
        if (history == nullptr)
            return;
        if (FOHKey != -1) {
            ZdEOHRecord* record = history->Find(FOHKey);
            if (Matches(record))
                AddRow(record);
            return;
        }
        history->ForEach([this](ZdEOHRecord* record) {
            if (Matches(record))
                AddRow(record);
        });
    });
}

bool TOHFR::ApplyChange(const TQueuedChange& change)
{
    const TOrderHistoryStorage* history = FStore->OrderHistory();
    // Stops before the lookup when there is no history to search or when the notice belongs to
    // another list.
    if (history == nullptr || change.Message != NotifyMessage(nlOrderHistory))
        return false;
    return ApplyStandard<ZdEOHRecord>(
        change, [history](std::int32_t key) { return history->Find(key); },
        [this](const ZdEOHRecord* r) { return Matches(r); });
}

} // namespace zd
