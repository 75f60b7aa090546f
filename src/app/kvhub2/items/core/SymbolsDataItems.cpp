/*
 * Keeps lists of symbols, fed by a service, filled on demand or joined from other lists, and tells
 * followers what changed. An edit runs between BeginChange and EndChange: merges append elements
 * or mark them as changed or removed, and the outermost EndChange indexes, announces and deletes
 * in one pass. Feed messages enter through ProcessDataMessage and reach the MergeElem of the
 * concrete list by ApplySymbolsChange. Some lists derive values or names from other lists and do
 * so again when those change or synchronise. A composite stores links to its leaf lists and reads
 * fields through them.
 */
#include "app/kvhub2/items/core/SymbolsDataItems.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <typeinfo>

namespace ulmar {

namespace {

constexpr const char* SymbolsDataItemsUnit = "Tessaron.Ulmar.Connection.SymbolsDataItems";
constexpr double ExpiryThreshold = 1.0 / 259200; // a third of a second

const TDataDefinition_Symbols& SymbolsDefinition(const TDataItem& item)
{
    const auto* d = dynamic_cast<const TDataDefinition_Symbols*>(&item.DataDefinition());
    ULMAR_ASSERT(d != nullptr, SymbolsDataItemsUnit);
    return *d;
}

bool OneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Copies a field when the source has it and it differs (or the element is new).
template <class T>
void MergeField(TSymbolsDataArray& to, int idx, const TSymbolsDataArray& from, int fromIdx, int fieldId,
                T TSymbolElement::*member, void (TSymbolsDataArray::*set)(int, T), bool& changed, bool isNew)
{
    // A field the source lacks leaves the target as it was: a merge can add or replace a value but
    // does not take one away.
    if (!from.HasField(fromIdx, fieldId))
        return;
    const T& value = from.Element(fromIdx).*member;
    if (isNew || !to.HasField(idx, fieldId) || !(to.Element(idx).*member == value)) {
        (to.*set)(idx, value);
        changed = true;
    }
}
template <class T>
void MergeField(TSymbolsDataArray& to, int idx, const TSymbolsDataArray& from, int fromIdx, int fieldId,
                T TSymbolElement::*member, void (TSymbolsDataArray::*set)(int, const T&), bool& changed, bool isNew)
{
    if (!from.HasField(fromIdx, fieldId))
        return;
    const T& value = from.Element(fromIdx).*member;
    if (isNew || !to.HasField(idx, fieldId) || !(to.Element(idx).*member == value)) {
        (to.*set)(idx, value);
        changed = true;
    }
}

// Compares exactly, without a tolerance: the same inputs give the same derived value again, so
// they cause no change notice.
void SetDerived(TSymbolsDataArray& a, int idx, int fieldId, double TSymbolElement::*member,
                void (TSymbolsDataArray::*set)(int, double), double value, bool& changed)
{
    if (!a.HasField(idx, fieldId) || a.Element(idx).*member != value) {
        (a.*set)(idx, value);
        changed = true;
    }
}

// True when the derived multiplier is new or different.
bool SetMultiplier(TSymbolsDataArray& a, int idx, double value)
{
    bool changed = false;
    SetDerived(a, idx, sfContractMultiplier, &TSymbolElement::ContractMultiplier,
               &TSymbolsDataArray::SetContractMultiplier, value, changed);
    return changed;
}

} // namespace

// ---- symbol index ----

bool TSymbolIndex::Find(const std::string& symbol, int& index) const
{
    const auto it = FMap.find(symbol);
    if (it == FMap.end() || it->second.empty())
        return false;
    // With a symbol held at several positions the lowest is returned, as Update and Rebuild add
    // positions in rising order: 2 and 7 give 2. When the symbol is not found, index is left
    // untouched.
    index = it->second.front();
    return true;
}

// Takes up where the index ends, so the cost is that of the appended elements. It relies on the
// elements already indexed having kept their positions; after a deletion Rebuild is needed.
void TSymbolIndex::Update(const TSymbolsDataArray& array)
{
    for (; FCount < array.Count(); ++FCount)
        FMap[array.Element(FCount).Symbol].push_back(FCount);
}

void TSymbolIndex::Rebuild(const TSymbolsDataArray& array, int upTo)
{
    Clear();
    for (; FCount < upTo; ++FCount)
        FMap[array.Element(FCount).Symbol].push_back(FCount);
}

void TSymbolIndex::Clear()
{
    FMap.clear();
    FCount = 0;
}

// ---- base ----

TDataItem_Symbols::TDataItem_Symbols(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                                     std::unique_ptr<TSymbolsDataArray> array)
    : TDataItem_WendrixServiced(services, time, std::move(definition), isPrivate), FArray(std::move(array))
{
    SymbolsDefinition(*this);
}

// The outermost call opens the change. Index and array must agree here, because EndChange takes
// the index count as the number of old elements and whatever lies beyond it as appended.
void TDataItem_Symbols::BeginChange()
{
    TDataItem_WendrixServiced::BeginChange();
    if (ChangeDepth() != 1)
        return;
    ULMAR_ASSERT(FIndex.Count() == FArray->Count(), SymbolsDataItemsUnit);
    FRecChangesPending = false;
    ++FUpdateCount;
}

// Publishes the change when the outermost bracket closes, in a fixed order: appended elements are
// indexed and announced, then changed ones, then removals. The depth is still 1 here, as the base
// EndChange comes last. Nested calls go straight to the base.
void TDataItem_Symbols::EndChange()
{
    if (ChangeDepth() == 1) {
        // Appending leaves the index alone, so its count still is the old element count: 10
        // indexed and 12 held means 2 appended from position 10.
        const int oldCount = FIndex.Count();
        const int appended = FArray->Count() - oldCount;
        if (appended > 0) {
            FIndex.Update(*FArray);
            FListChange.FireCopy(this, blctAfterInsert, oldCount, appended);
        }
        if (FRecChangesPending) {
            // Looks at the old elements alone; appended ones were announced as inserted just
            // above. The mark is cleared after its event so that the next change does not announce
            // the element again.
            for (int i = 0; i < oldCount; ++i)
                if (FArray->Element(i).Mark == semChanged) {
                    FRecChange.FireCopy(this, i);
                    FArray->At(i).Mark = semNone;
                }
            // Runs of removed elements are taken from the back, so the positions still to be
            // visited stay valid. With marks on 1, 2 and 4 of five elements, RemoveRange(4, 1)
            // comes first and RemoveRange(1, 2) after it.
            for (int end = oldCount - 1; end >= 0;) {
                if (FArray->Element(end).Mark != semRemove) {
                    --end;
                    continue;
                }
                int start = end;
                while (start > 0 && FArray->Element(start - 1).Mark == semRemove)
                    --start;
                // A run that covers the whole old list becomes one clear, unless elements were
                // appended in the same change: a clear would take those along.
                if (start == 0 && end == oldCount - 1 && appended <= 0)
                    ClearList();
                else
                    RemoveRange(start, end - start + 1);
                end = start - 1;
            }
            FRecChangesPending = false;
        }
        --FUpdateCount;
        UpdateStatus();
    }
    TDataItem_WendrixServiced::EndChange();
}

void TDataItem_Symbols::FollowChanges(bool on, const TItemDelegate& begin, const TItemDelegate& end,
                                      const TListChangeDelegate& list, const TRecChangeDelegate& rec)
{
    if (on) {
        SubscribeBeginChangesEvent(begin);
        SubscribeEndChangesEvent(end);
        SubscribeListChangeEvent(list);
        SubscribeRecChangeEvent(rec);
    } else {
        UnsubscribeBeginChangesEvent(begin);
        UnsubscribeEndChangesEvent(end);
        UnsubscribeListChangeEvent(list);
        UnsubscribeRecChangeEvent(rec);
    }
}

// The two arrays must be of the same concrete class, which is asserted before the elements are
// copied. The index is built anew, as the old positions mean nothing in the copied array.
void TDataItem_Symbols::AssignValues(const TDataItem& source)
{
    TDataItem_WendrixServiced::AssignValues(source);
    const auto& s = CopyMembers(*this, source);
    const auto& theirs = *s.FArray;
    const auto& ours = *FArray;
    ULMAR_ASSERT(typeid(theirs) == typeid(ours), SymbolsDataItemsUnit);
    FArray->Assign(*s.FArray);
    FIndex.Rebuild(*FArray, FArray->Count());
}

// Must run inside a change: the pending flag is reset when the outermost change opens, and
// EndChange sends the event. Marking an element already marked as removed replaces that mark and
// so keeps the element.
void TDataItem_Symbols::MarkChanged(int idx)
{
    NotifyChange();
    FArray->At(idx).Mark = semChanged;
    FRecChangesPending = true;
}

// Appends unknown symbols and merges into known ones. The index is passed in because the list's
// own does not cover elements appended since the outermost change opened; a caller that needs
// those found hands over a fresh one. The range is cut to the source's size.
void TDataItem_Symbols::MergeInserted(const TSymbolsDataArray& sourceArray, int idx, const TSymbolIndex& index,
                                      TDataItem_Symbols* source, int count)
{
    for (int i = idx; i < idx + count && i < sourceArray.Count(); ++i) {
        const std::string& symbol = sourceArray.Element(i).Symbol;
        int at = -1;
        if (!index.Find(symbol, at)) {
            NotifyChange();
            at = FArray->Append(symbol);
            // Goes in as true to tell MergeElem that the element is new. A new element is not
            // marked: EndChange announces it by its position behind the old ones.
            bool changed = true;
            MergeElem(at, sourceArray, changed, source, i);
        } else {
            bool changed = false;
            MergeElem(at, sourceArray, changed, source, i);
            if (changed)
                MarkChanged(at);
        }
    }
}

// Marks elements and leaves the deletion to EndChange, so positions and index stay valid during
// the loop. The source must still hold the elements, as their symbols are the key. RemoveElem
// decides whether an element goes: a composite keeps one that another leaf still has.
void TDataItem_Symbols::MergeRemoved(const TSymbolsDataArray& sourceArray, int idx, const TSymbolIndex& index,
                                     TDataItem_Symbols* source, int count)
{
    for (int i = idx; i < idx + count && i < sourceArray.Count(); ++i) {
        int at = -1;
        if (!index.Find(sourceArray.Element(i).Symbol, at))
            continue;
        bool removed = false;
        RemoveElem(at, sourceArray, removed, source, i);
        if (removed) {
            NotifyChange();
            FArray->At(at).Mark = semRemove;
            FRecChangesPending = true;
        }
    }
}

// The bracket publishes a single call on return, while several calls inside a larger change are
// published together. A clear is handled as the removal of each element in sourceArray, which
// therefore still has to be filled.
void TDataItem_Symbols::ApplySymbolsChange(int listChangeType, const TSymbolsDataArray& sourceArray,
                                           const TSymbolIndex& index, TDataItem_Symbols* source, int count, int idx)
{
    TChangeBracket bracket(*this);
    switch (listChangeType) {
        case blctAfterInsert: MergeInserted(sourceArray, idx, index, source, count); break;
        case blctAfterRemove: MergeRemoved(sourceArray, idx, index, source, count); break;
        case blctAfterClear: MergeRemoved(sourceArray, 0, index, source, sourceArray.Count()); break;
        default: break;
    }
}

// Finds the element by symbol, not by position, since the source numbers its elements its own way.
// A symbol not held here is ignored: a changed record does not add an element.
void TDataItem_Symbols::ApplyRecChange(TDataItem_Symbols& source, int sourceIdx)
{
    TChangeBracket bracket(*this);
    int at = -1;
    if (!FIndex.Find(source.GetSymbol(sourceIdx), at))
        return;
    bool changed = false;
    MergeElem(at, source.SymbolsArray(), changed, &source, sourceIdx);
    if (changed)
        MarkChanged(at);
}

// Followers can still read the elements during the before event. ElementsRemoved gets a count of
// -1, meaning the whole list, so a subclass drops its per-element data before the after event goes
// out.
void TDataItem_Symbols::ClearList()
{
    FListChange.FireCopy(this, blctBeforeClear, 0, FArray->Count());
    FArray->Clear();
    FIndex.Clear();
    ElementsRemoved(0, -1);
    FListChange.FireCopy(this, blctAfterClear, -1, -1);
}

void TDataItem_Symbols::RemoveRange(int idx, int count)
{
    FListChange.FireCopy(this, blctBeforeRemove, idx, count);
    FArray->Delete(idx, count);
    // Elements behind the gap move down, so their indexed positions are stale: after deleting 2 at
    // position 3, the element from 7 is at 5.
    FIndex.Rebuild(*FArray, FArray->Count());
    ElementsRemoved(idx, count);
    FListChange.FireCopy(this, blctAfterRemove, idx, count);
}

bool TDataItem_Symbols::FindSymbol(const std::string& symbol, int& idx) { return FIndex.Find(symbol, idx); }
bool TDataItem_Symbols::HasField(int, int fieldId) const { return FArray->KindHasField(fieldId); }

std::string TDataItem_Symbols::GetSymbol(int idx) const { return FArray->Element(idx).Symbol; }
std::string TDataItem_Symbols::GetName(int idx) const { return FArray->Element(idx).Name; }
std::string TDataItem_Symbols::GetSecurityIssueName(int idx) const { return FArray->Element(idx).SecurityIssueName; }
std::uint8_t TDataItem_Symbols::GetSecurityType(int idx) const { return FArray->Element(idx).SecurityType; }
int TDataItem_Symbols::GetGicsCode(int idx) const { return FArray->Element(idx).GicsCode; }
std::string TDataItem_Symbols::GetIssuerSymbol(int idx) const { return FArray->Element(idx).IssuerSymbol; }
std::string TDataItem_Symbols::GetUnderlyingSymbol(int idx) const { return FArray->Element(idx).UnderlyingSymbol; }
std::uint8_t TDataItem_Symbols::GetUnderlyingId(int idx) const { return FArray->Element(idx).UnderlyingId; }
std::uint8_t TDataItem_Symbols::GetCallOrPut(int idx) const { return FArray->Element(idx).CallOrPut; }
double TDataItem_Symbols::GetExpiryDate(int idx) const { return FArray->Element(idx).ExpiryDate; }
std::int64_t TDataItem_Symbols::GetExercisePrice(int idx) const { return FArray->Element(idx).ExercisePrice; }
double TDataItem_Symbols::GetContractMultiplier(int idx) const { return FArray->Element(idx).ContractMultiplier; }
std::uint8_t TDataItem_Symbols::GetExerciseType(int idx) const { return FArray->Element(idx).ExerciseType; }
double TDataItem_Symbols::GetWarrantsPerShare(int idx) const { return FArray->Element(idx).WarrantsPerShare; }
// The base list has no source of its own and answers root 0 and an empty set. Leaf and composite
// lists override GetSymbolSourceIds; without that the two searches below find nothing.
std::uint8_t TDataItem_Symbols::GetRootId(int) const { return 0; }
TSymbolSourceIds TDataItem_Symbols::GetSymbolSourceIds(int) const { return {}; }
std::string TDataItem_Symbols::GetWendrixSecurityName(int idx) const
{
    return FArray->Element(idx).WendrixSecurityName;
}
std::uint16_t TDataItem_Symbols::GetWendrixSecurityType(int idx) const
{
    // Unlike the getters around it, this one throws when the field is missing, so ask HasField
    // first.
    if (!HasField(idx, sfWendrixSecurityType))
        throw EUlmarConnectionException("DataArray does not have Field WendrixSecurityType");
    return FArray->Element(idx).WendrixSecurityType;
}
std::string TDataItem_Symbols::GetWendrixSecurityAddress(int idx) const
{
    return FArray->Element(idx).WendrixSecurityAddress;
}
TTmcLegs TDataItem_Symbols::GetTmcLegs(int idx) const { return FArray->Element(idx).TmcLegs; }

// Ids are tried in rising order and the lowest match wins: a symbol with sources 3, 8 and 11 gives
// 3. Without a match source is 0 and the result false.
bool TDataItem_Symbols::FindRealtimeLeafSource(int idx, std::uint8_t& source) const
{
    const TSymbolSourceIds ids = GetSymbolSourceIds(idx);
    for (int i = 0; i < SymbolSourceIdCount; ++i)
        if (ids.test(i) && OneOf(i, {3, 4, 5, 6, 11, 13, 14, 16, 18})) {
            source = static_cast<std::uint8_t>(i);
            return true;
        }
    source = 0;
    return false;
}

// Same search over other ids, with one mapping: 16 is reported as 17. Sources 3 and 16 thus give
// 17, and 3 alone gives false.
bool TDataItem_Symbols::FindRoutableReferenceLeafSource(int idx, std::uint8_t& source) const
{
    const TSymbolSourceIds ids = GetSymbolSourceIds(idx);
    for (int i = 0; i < SymbolSourceIdCount; ++i)
        if (ids.test(i) && ((i >= 8 && i <= 12) || (i >= 16 && i <= 21) || (i >= 23 && i <= 32))) {
            source = static_cast<std::uint8_t>(i == 16 ? 17 : i);
            return true;
        }
    source = 0;
    return false;
}

TSymbolSourceIds TDataItem_Symbols::GetDefinitionSymbolSourceIds() const
{
    return SymbolsDefinition(*this).SymbolSourceIds;
}

// ---- leaf lists ----

TDataItem_LeafSymbols::TDataItem_LeafSymbols(TServices& services, double time, TDataDefinitionPtr definition,
                                             bool isPrivate, std::unique_ptr<TSymbolsDataArray> array)
    : TDataItem_Symbols(services, time, std::move(definition), isPrivate, std::move(array))
{
    const TDataDefinition_Symbols& d = SymbolsDefinition(*this);
    ULMAR_ASSERT(d.Leaf, SymbolsDataItemsUnit);
    FLeafSymbolSourceId = d.LeafSymbolSourceId;
    FRootSymbolSourceId = GetRootedSymbolSourceId(FLeafSymbolSourceId);
}

TSymbolSourceIds TDataItem_LeafSymbols::GetSymbolSourceIds(int) const
{
    TSymbolSourceIds ids;
    ids.set(FLeafSymbolSourceId);
    return ids;
}

bool TDataItem_LeafSymbols::HasField(int idx, int fieldId) const
{
    return fieldId == sfRootId || fieldId == sfSymbolSourceIds || TDataItem_Symbols::HasField(idx, fieldId);
}

// A list without a feed: it starts empty, counts as synchronised from Open on and gains a symbol
// when an unknown one is asked for.
TIncompleteSymbolsDataItem::TIncompleteSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TDataItem_LeafSymbols(services, time, std::move(definition), isPrivate,
                            std::make_unique<TSymbolsDataArray_Name>())
{
    SetServiceId(wsiInternal);
}

void TIncompleteSymbolsDataItem::Open()
{
    TDataItem_LeafSymbols::Open();
    if (!Starting())
        return;
    StartDone();
    SetSynchronised(true);
}

void TIncompleteSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*,
                                           int sourceIdx)
{
    const bool isNew = changed;
    MergeField(Array(), idx, a, sourceIdx, sfName, &TSymbolElement::Name, &TSymbolsDataArray::SetName, changed, isNew);
}

// Adds a symbol that is not there yet, so a lookup has a side effect. Asked for Abc, it stores the
// symbol ABC with the name Abc. The bracket inside ApplySymbolsChange indexes the new element when
// it closes as the outermost one, and the second lookup relies on that.
bool TIncompleteSymbolsDataItem::FindSymbol(const std::string& symbol, int& idx)
{
    std::string upper = symbol;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (TDataItem_Symbols::FindSymbol(upper, idx))
        return true;
    TSymbolsDataArray_Name asked;
    asked.Append(upper);
    asked.SetName(0, symbol);
    ApplySymbolsChange(blctAfterInsert, asked, SymbolIndex(), nullptr, 1, 0);
    return TDataItem_Symbols::FindSymbol(upper, idx);
}

// ---- feed lists ----

void TDataItem_FeedSvcSymbols::Start()
{
    TDataItem_LeafSymbols::Start();
    if (Starting() && IsServiceReady())
        StartSharedServiceFeed(FSubscriptionAddress, LeafSymbolSourceId());
}

void TDataItem_FeedSvcSymbols::Close()
{
    ULMAR_ASSERT(Active(), SymbolsDataItemsUnit);
    ReleaseFeed();
    // Cleared so that a reopened list has to receive a final message again before it counts as
    // synchronised.
    FComplete = false;
    TDataItem_LeafSymbols::Close();
}

// An error is left as it is. The list is synchronised when it is complete and so are its
// dependencies; otherwise it is not, but may still go online so that followers can use what is
// there.
void TDataItem_FeedSvcSymbols::UpdateStatus()
{
    if (!Active() || HasError())
        return;
    if (FComplete && DependenciesSynchronised()) {
        SetSynchronised(true);
        return;
    }
    SetSynchronised(false);
    // A dependent list goes online once it has elements.
    if (DependenciesSynchronised() || Count() > 0)
        SetOnline(true);
}

// Applies one message inside one change. A replacement snapshot first empties the list and its
// error; then symbols are merged, and a message that is not preliminary makes the list complete. A
// message reporting an error sets it and applies no symbols.
void TDataItem_FeedSvcSymbols::ProcessDataMessage(const TDataMessage& message, double time)
{
    const auto* m = dynamic_cast<const TDataMessage_Symbols*>(&message);
    ULMAR_ASSERT(m != nullptr, SymbolsDataItemsUnit);
    TChangeBracket bracket(*this);
    if (m->IsReplacementSnapshot()) {
        ClearData(time);
        ClearError();
        if (HoldsPreliminary() && m->Preliminary && !FHoldingPreliminary) {
            // This extra BeginChange keeps the change open after the message's bracket closes, so
            // followers are not shown a half-filled list. Counted from an idle list, the depth
            // goes from 1 to 2 here and back to 1 at the end of the message. The final snapshot
            // message gives up the extra level below, and its own bracket then publishes the lot.
            BeginChange();
            FHoldingPreliminary = true;
        }
    }
    if (m->ReplacementSnapshot && !m->Preliminary && FHoldingPreliminary) {
        FHoldingPreliminary = false;
        EndChange();
    }
    if (!HasError()) {
        if (m->Error) {
            SetError(m->ErrorCode, m->ErrorText);
            SetChangedTime(time);
        } else {
            if (m->Symbols) {
                const TSymbolsDataArray& symbols = *m->Symbols;
                if (m->ListActions) {
                    // Runs of equal action, each applied at once.
                    const int n = std::min(symbols.Count(), m->ListActions->Count());
                    // Actions 1, 1, 2, 2, 1 give three calls: insert 0 to 1, remove 2 to 3, insert
                    // 4. Action 0 is skipped; 1, 3 and 4 merge, so an insert of a known symbol
                    // updates it. Symbols beyond the number of actions are left out.
                    for (int start = 0; start < n;) {
                        const std::uint8_t action = m->ListActions->Action(start);
                        int end = start + 1;
                        while (end < n && m->ListActions->Action(end) == action)
                            ++end;
                        ULMAR_ASSERT(action <= 4, SymbolsDataItemsUnit);
                        if (action == 2)
                            ApplySymbolsChange(blctAfterRemove, symbols, SymbolIndex(), nullptr, end - start, start);
                        else if (action != 0)
                            ApplySymbolsChange(blctAfterInsert, symbols, SymbolIndex(), nullptr, end - start, start);
                        start = end;
                    }
                } else
                    ApplySymbolsChange(blctAfterInsert, symbols, SymbolIndex(), nullptr, symbols.Count(), 0);
            }
            SetChangedTime(time);
            if (!m->Preliminary)
                FComplete = true;
        }
    }
    TDataItem_LeafSymbols::ProcessDataMessage(message, time);
}

// The complete flag is cleared before the base handles the message, so a status worked out there
// or at the end of the bracket already sees the list as incomplete. A new final message has to
// arrive before it is synchronised again.
void TDataItem_FeedSvcSymbols::ProcessOnlineStateMessage(const TDataMessage_OnlineState& message, double time)
{
    TChangeBracket bracket(*this);
    if (!message.Online)
        FComplete = false;
    TDataItem_LeafSymbols::ProcessOnlineStateMessage(message, time);
}

// ---- gateway lists ----

namespace {

struct TGatewayServices {
    std::uint8_t Root1, Root13, Root14, Root15;
};

std::uint8_t GatewayServiceOf(const TGatewayServices& t, std::uint8_t root)
{
    switch (root) {
        case 1: return t.Root1;
        case 13: return t.Root13;
        case 14: return t.Root14;
        case 15: return t.Root15;
        default: return 0;
    }
}

// One row per kind, read by root, with 0 for no service: IXSM gives 11 for root 13 and 0 for root
// 14. A kind not named above falls into the last row.
TGatewayServices GatewayServicesOfKind(const std::string& kind)
{
    if (kind == "OPSM" || kind == "WRSM")
        return {6, 0, 0, 19};
    if (kind == "IXSM")
        return {5, 11, 0, 19};
    if (kind == "CRSM")
        return {5, 0, 11, 19};
    return {5, 0, 0, 19}; // EQSM, CBSM
}

std::unique_ptr<TSymbolsDataArray> ArrayOfKind(const std::string& kind)
{
    if (kind == "OPSM" || kind == "WRSM")
        return std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
    if (kind == "CBSM")
        return std::make_unique<TSymbolsDataArray_WendrixTmc>();
    return std::make_unique<TSymbolsDataArray_Wendrix>();
}

// Source 6 needs one of two permissions, either of which will do; the others depend on a single
// one. An id that no line names, such as 7 or 22, is refused.
bool LeafPermission(const TPermissions& p, int source)
{
    if (OneOf(source, {3, 4, 8, 9, 11, 12}) || (source >= 19 && source <= 21) || (source >= 23 && source <= 32))
        return p.AsxEquitiesData;
    if (source == 5 || source == 10)
        return p.AsxEtoData;
    if (source == 6)
        return p.AsxEquitiesData || p.AsxEtoData;
    if (source == 13)
        return p.GlobalSummaryData;
    if (source == 14)
        return p.ForexData;
    if (source >= 16 && source <= 18)
        return p.NsxData;
    return false;
}

std::string First3(const std::string& s) { return s.substr(0, 3); }

} // namespace

bool HasLeafPermission(const TPermissions& permissions, std::uint8_t leafSource)
{
    return LeafPermission(permissions, leafSource);
}

// A null array lets the kind code pick one. The address is made of kind and market, for example
// ALLSYMB.CRSM.FOR for root 14. That root needs its own market code: with CRSM its service is 11,
// the same one that IXSM has for root 13.
TWendrixSymbolsDataItem::TWendrixSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                 bool isPrivate, std::unique_ptr<TSymbolsDataArray> array,
                                                 const char* kindCode)
    : TDataItem_FeedSvcSymbols(services, time, std::move(definition), isPrivate,
                               array ? std::move(array) : ArrayOfKind(kindCode))
{
    const std::uint8_t service = GatewayServiceOf(GatewayServicesOfKind(kindCode), RootSymbolSourceId());
    SetServiceId(service);
    const std::string market = RootSymbolSourceId() == 14 ? "FOR" : ExtServiceIdToMarketCode(service);
    SetSubscriptionAddress(std::string("ALLSYMB.") + kindCode + "." + market);
}

bool TWendrixSymbolsDataItem::HasPermission() { return LeafPermission(Services().Permissions(), LeafSymbolSourceId()); }

// These three fields are answered for the single element, where the base goes by the kind of
// array.
bool TWendrixSymbolsDataItem::HasField(int idx, int fieldId) const
{
    if (fieldId == sfWendrixSecurityName || fieldId == sfWendrixSecurityType || fieldId == sfWendrixSecurityAddress)
        return SymbolsArray().HasField(idx, fieldId);
    return TDataItem_FeedSvcSymbols::HasField(idx, fieldId);
}

void TWendrixSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*,
                                        int sourceIdx)
{
    // Read before the first merge: changed turns true with the first differing field, and the
    // later fields of an old element would then be taken as new.
    const bool isNew = changed;
    TSymbolsDataArray& to = Array();
    MergeField(to, idx, a, sourceIdx, sfWendrixSecurityName, &TSymbolElement::WendrixSecurityName,
               &TSymbolsDataArray::SetWendrixSecurityName, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfWendrixSecurityType, &TSymbolElement::WendrixSecurityType,
               &TSymbolsDataArray::SetWendrixSecurityType, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfWendrixSecurityAddress, &TSymbolElement::WendrixSecurityAddress,
               &TSymbolsDataArray::SetWendrixSecurityAddress, changed, isNew);
}

bool TWendrixOptionWarrantSymbolsDataItem::HasField(int idx, int fieldId) const
{
    if (fieldId == sfCallOrPut || fieldId == sfExpiryDate || fieldId == sfExercisePrice)
        return SymbolsArray().HasField(idx, fieldId);
    if (fieldId == sfContractSize || fieldId == sfContractMultiplier || fieldId == sfWarrantsPerShare)
        return false; // offered by the option or warrant list only
    return TWendrixSymbolsDataItem::HasField(idx, fieldId);
}

void TWendrixOptionWarrantSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed,
                                                     TDataItem_Symbols* source, int sourceIdx)
{
    const bool isNew = changed;
    TWendrixSymbolsDataItem::MergeElem(idx, a, changed, source, sourceIdx);
    TSymbolsDataArray& to = Array();
    MergeField(to, idx, a, sourceIdx, sfCallOrPut, &TSymbolElement::CallOrPut, &TSymbolsDataArray::SetCallOrPut,
               changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfExercisePrice, &TSymbolElement::ExercisePrice,
               &TSymbolsDataArray::SetExercisePrice, changed, isNew);
    if (a.HasField(sourceIdx, sfExpiryDate)) {
        // Held as the service's day; compared as such, so an unchanged expiry is no change.
        const double raw = a.Element(sourceIdx).ExpiryDate;
        // Without a time zone 45000.9 is cut to 45000, so a later 45000.2 leaves the element
        // unchanged. With one, the time is converted from UTC to the service's date, with
        // ExpiryThreshold passed along.
        const double day = TimezoneId() >= 0 ? UtcToServiceDate(raw, ExpiryThreshold) : std::trunc(raw);
        if (isNew || !to.HasField(idx, sfExpiryDate) || to.Element(idx).ExpiryDate != day) {
            to.SetExpiryDate(idx, day);
            changed = true;
        }
    }
}

TWendrixOptionSymbolsDataItem::TWendrixOptionSymbolsDataItem(TServices& services, double time,
                                                             TDataDefinitionPtr definition, bool isPrivate)
    : TWendrixOptionWarrantSymbolsDataItem(services, time, std::move(definition), isPrivate, nullptr, "OPSM")
{
}

bool TWendrixOptionSymbolsDataItem::HasField(int idx, int fieldId) const
{
    // The shared class answers false for these two, so they must be caught before the call to it.
    if (fieldId == sfContractSize || fieldId == sfContractMultiplier)
        return SymbolsArray().HasField(idx, fieldId);
    return TWendrixOptionWarrantSymbolsDataItem::HasField(idx, fieldId);
}

// The multiplier is the contract size, times 100 when LegacyContractMultiplier is set, the
// definition's sources are just 5 and the symbol's first three letters are an index symbol: a size
// of 10 becomes 1000. Without a contract size or a synchronised index list nothing is set, as the
// factor cannot be told yet; DeriveMultipliers catches up later.
bool TWendrixOptionSymbolsDataItem::DeriveMultiplier(int idx)
{
    const TSymbolsDataArray& a = SymbolsArray();
    if (!FIndexSymbolsSynchronised || !a.HasField(idx, sfContractSize))
        return false;
    double value = a.Element(idx).ContractSize;
    const TSymbolSourceIds only5 = TSymbolSourceIds().set(5);
    int at = -1;
    if (Services().Permissions().LegacyContractMultiplier && GetDefinitionSymbolSourceIds() == only5 && FIndexSymbols &&
        FIndexSymbols->SymbolIndex().Find(First3(a.Element(idx).Symbol), at))
        value *= 100;
    return SetMultiplier(Array(), idx, value);
}

void TWendrixOptionSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed,
                                              TDataItem_Symbols* source, int sourceIdx)
{
    const bool isNew = changed;
    TWendrixOptionWarrantSymbolsDataItem::MergeElem(idx, a, changed, source, sourceIdx);
    // The contract size has to be stored before DeriveMultiplier runs, which reads it from this
    // list and not from the source.
    MergeField(Array(), idx, a, sourceIdx, sfContractSize, &TSymbolElement::ContractSize,
               &TSymbolsDataArray::SetContractSize, changed, isNew);
    if (DeriveMultiplier(idx))
        changed = true;
}

// Catches up on elements merged before the index list was synchronised. MarkChanged needs the
// bracket, which also turns the whole pass into one change for followers.
void TWendrixOptionSymbolsDataItem::DeriveMultipliers()
{
    TChangeBracket bracket(*this);
    for (int i = 0; i < Count(); ++i)
        if (DeriveMultiplier(i))
            MarkChanged(i);
    UpdateStatus();
}

void TWendrixOptionSymbolsDataItem::Open()
{
    TWendrixOptionWarrantSymbolsDataItem::Open();
    if (!Starting())
        return;
    FIndexSymbols = &SubscribeSymbolList(*this, 11);
    FIndexSymbols->SubscribeStatusChangeEvent(MethodDelegate<&TWendrixOptionSymbolsDataItem::IndexStatusChanged>(this));
    // The list may have been synchronised before the hook was set, so its state is checked here
    // too. The flag goes first, because DeriveMultiplier refuses to work without it.
    if (FIndexSymbols->Synchronised()) {
        FIndexSymbolsSynchronised = true;
        DeriveMultipliers();
    }
}

// Acts when the state flips; repeated events with the same state do nothing. When the list is lost
// the multipliers stay as they are and just the status is worked out again.
void TWendrixOptionSymbolsDataItem::IndexStatusChanged(TDataItem* item)
{
    const bool now = item->Synchronised();
    const bool was = std::exchange(FIndexSymbolsSynchronised, now);
    if (now && !was)
        DeriveMultipliers();
    else if (!now && was) {
        TChangeBracket bracket(*this);
        UpdateStatus();
    }
}

// The pointer is emptied first, so neither a second Close nor code reached from the unsubscribe
// calls finds the list. The event is unhooked while the list is still held.
void TWendrixOptionSymbolsDataItem::Close()
{
    if (TDataItem_Symbols* index = std::exchange(FIndexSymbols, nullptr)) {
        index->UnsubscribeStatusChangeEvent(MethodDelegate<&TWendrixOptionSymbolsDataItem::IndexStatusChanged>(this));
        UnsubscribeDataItem(*index);
    }
    FIndexSymbolsSynchronised = false;
    TWendrixOptionWarrantSymbolsDataItem::Close();
}

TWendrixWarrantSymbolsDataItem::TWendrixWarrantSymbolsDataItem(TServices& services, double time,
                                                               TDataDefinitionPtr definition, bool isPrivate)
    : TWendrixOptionWarrantSymbolsDataItem(services, time, std::move(definition), isPrivate, nullptr, "WRSM")
{
}

bool TWendrixWarrantSymbolsDataItem::HasField(int idx, int fieldId) const
{
    if (fieldId == sfWarrantsPerShare)
        return SymbolsArray().HasField(idx, fieldId);
    return TWendrixOptionWarrantSymbolsDataItem::HasField(idx, fieldId);
}

// What the source gives as contract size is kept here as warrants per share. A source value of 4
// is offered as sfWarrantsPerShare 4, while sfContractSize answers false.
void TWendrixWarrantSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed,
                                               TDataItem_Symbols* source, int sourceIdx)
{
    const bool isNew = changed;
    TWendrixOptionWarrantSymbolsDataItem::MergeElem(idx, a, changed, source, sourceIdx);
    if (a.HasField(sourceIdx, sfContractSize)) {
        const double value = a.Element(sourceIdx).ContractSize;
        if (isNew || !SymbolsArray().HasField(idx, sfWarrantsPerShare) ||
            SymbolsArray().Element(idx).WarrantsPerShare != value) {
            Array().SetWarrantsPerShare(idx, value);
            changed = true;
        }
    }
}

TWendrixTmcSymbolsDataItem::TWendrixTmcSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TWendrixSymbolsDataItem(services, time, std::move(definition), isPrivate, nullptr, "CBSM")
{
}

bool TWendrixTmcSymbolsDataItem::HasField(int idx, int fieldId) const
{
    if (fieldId == sfContractMultiplier || fieldId == sfTmcLegs)
        return SymbolsArray().HasField(idx, fieldId);
    return TWendrixSymbolsDataItem::HasField(idx, fieldId);
}

namespace {
// Order counts: the same legs in another order are taken as different and stored again.
bool SameLegs(const TTmcLegs& a, const TTmcLegs& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].SymbolAndSource == b[i].SymbolAndSource) || a[i].WendrixAddress != b[i].WendrixAddress ||
            a[i].Ratio != b[i].Ratio || a[i].BuyOrSell != b[i].BuyOrSell)
            return false;
    return true;
}
} // namespace

// Takes the multiplier of the option legs. Equity legs and legs in neither list have no say, so
// without an option leg the result is 1. Two option legs at 100 give 100. Legs at 100 and 10, an
// option without a multiplier or a leg outside root 1 return false and leave the stored value
// alone.
bool TWendrixTmcSymbolsDataItem::DeriveMultiplier(int idx)
{
    if (!FLegListsSynchronised || !FEquitySymbols || !FOptionSymbols)
        return false;
    double result = 1.0;
    bool haveOption = false;
    for (const TTmcLeg& leg : SymbolsArray().Element(idx).TmcLegs) {
        if (GetRootedSymbolSourceId(leg.SymbolAndSource.SymbolSourceId) != 1)
            return false;
        int at = -1;
        if (FEquitySymbols->SymbolIndex().Find(leg.SymbolAndSource.Symbol, at))
            continue;
        if (!FOptionSymbols->SymbolIndex().Find(leg.SymbolAndSource.Symbol, at))
            continue;
        if (!FOptionSymbols->HasField(at, sfContractMultiplier))
            return false;
        const double m = FOptionSymbols->GetContractMultiplier(at);
        if (haveOption && m != result)
            return false; // option legs of different multipliers: keep the previous one
        result = m;
        haveOption = true;
    }
    return SetMultiplier(Array(), idx, result);
}

void TWendrixTmcSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed,
                                           TDataItem_Symbols* source, int sourceIdx)
{
    const bool isNew = changed;
    TWendrixSymbolsDataItem::MergeElem(idx, a, changed, source, sourceIdx);
    if (a.HasField(sourceIdx, sfTmcLegs) &&
        (isNew || !SymbolsArray().HasField(idx, sfTmcLegs) ||
         !SameLegs(SymbolsArray().Element(idx).TmcLegs, a.Element(sourceIdx).TmcLegs))) {
        Array().SetTmcLegs(idx, a.Element(sourceIdx).TmcLegs);
        changed = true;
    }
    // Comes after the legs are stored, since the multiplier is derived from this list's own copy
    // of them.
    if (DeriveMultiplier(idx))
        changed = true;
}

void TWendrixTmcSymbolsDataItem::Open()
{
    TWendrixSymbolsDataItem::Open();
    if (!Starting())
        return;
    const auto hook = MethodDelegate<&TWendrixTmcSymbolsDataItem::LegStatusChanged>(this);
    // Both pointers are set before the hooks, as LegStatusChanged needs the two lists to judge.
    // The direct call at the end covers lists that were synchronised before the hooks were in
    // place; its argument is not used.
    FEquitySymbols = &SubscribeSymbolList(*this, 3);
    FOptionSymbols = &SubscribeSymbolList(*this, 5);
    FEquitySymbols->SubscribeStatusChangeEvent(hook);
    FOptionSymbols->SubscribeStatusChangeEvent(hook);
    LegStatusChanged(nullptr);
}

// Multipliers are derived when the second of the two lists becomes synchronised, as a leg can be
// told apart only with both. Losing either one affects the status and keeps the multipliers.
void TWendrixTmcSymbolsDataItem::LegStatusChanged(TDataItem*)
{
    const bool both =
        FEquitySymbols && FOptionSymbols && FEquitySymbols->Synchronised() && FOptionSymbols->Synchronised();
    const bool was = std::exchange(FLegListsSynchronised, both);
    if (both == was)
        return;
    TChangeBracket bracket(*this);
    if (both)
        for (int i = 0; i < Count(); ++i)
            if (DeriveMultiplier(i))
                MarkChanged(i);
    UpdateStatus();
}

void TWendrixTmcSymbolsDataItem::Close()
{
    // The delegate has to name the same method and object as the one hooked in Open, or the
    // unsubscribe would not match it.
    const auto hook = MethodDelegate<&TWendrixTmcSymbolsDataItem::LegStatusChanged>(this);
    for (TDataItem_Symbols** leg : {&FEquitySymbols, &FOptionSymbols})
        if (TDataItem_Symbols* list = std::exchange(*leg, nullptr)) {
            list->UnsubscribeStatusChangeEvent(hook);
            UnsubscribeDataItem(*list);
        }
    FLegListsSynchronised = false;
    TWendrixSymbolsDataItem::Close();
}

// ---- reference lists ----

TDataItem_AsxRefSymbols::TDataItem_AsxRefSymbols(TServices& services, double time, TDataDefinitionPtr definition,
                                                 bool isPrivate, std::unique_ptr<TSymbolsDataArray> array)
    : TDataItem_FeedSvcSymbols(services, time, std::move(definition), isPrivate, std::move(array))
{
    SetServiceId(wsiAsxRefSymbols);
}

void TDataItem_AsxRefSymbols::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*,
                                        int sourceIdx)
{
    const bool isNew = changed;
    MergeField(Array(), idx, a, sourceIdx, sfName, &TSymbolElement::Name, &TSymbolsDataArray::SetName, changed, isNew);
    MergeInstrumentFields(idx, a, sourceIdx, changed, isNew);
}

// Two tests: the base must offer the field, and from sfSecurityIssueName to sfWarrantsPerShare the
// element must hold it too. The range depends on the order of the field ids, so a new id placed
// between them falls under the element test. An idx outside the list gives false for those fields.
bool TDataItem_AsxRefSymbols::HasField(int idx, int fieldId) const
{
    if (!TDataItem_FeedSvcSymbols::HasField(idx, fieldId))
        return false;
    if (fieldId < sfSecurityIssueName || fieldId > sfWarrantsPerShare)
        return true;
    return idx >= 0 && idx < SymbolsArray().Count() && SymbolsArray().HasField(idx, fieldId);
}

void TDataItem_AsxRefSymbols::MergeInstrumentFields(int idx, const TSymbolsDataArray& a, int sourceIdx, bool& changed,
                                                    bool isNew)
{
    TSymbolsDataArray& to = Array();
    using E = TSymbolElement;
    using A = TSymbolsDataArray;
    // A plain name list has neither field and stops here, before an instrument field is tried.
    if (!to.KindHasField(sfGicsCode) && !to.KindHasField(sfSecurityType))
        return;
    MergeField(to, idx, a, sourceIdx, sfGicsCode, &E::GicsCode, &A::SetGicsCode, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfSecurityType, &E::SecurityType, &A::SetSecurityType, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfSecurityIssueName, &E::SecurityIssueName, &A::SetSecurityIssueName, changed,
               isNew);
    MergeField(to, idx, a, sourceIdx, sfUnderlyingSymbol, &E::UnderlyingSymbol, &A::SetUnderlyingSymbol, changed,
               isNew);
    MergeField(to, idx, a, sourceIdx, sfUnderlyingId, &E::UnderlyingId, &A::SetUnderlyingId, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfIssuerSymbol, &E::IssuerSymbol, &A::SetIssuerSymbol, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfExpiryDate, &E::ExpiryDate, &A::SetExpiryDate, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfExercisePrice, &E::ExercisePrice, &A::SetExercisePrice, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfContractMultiplier, &E::ContractMultiplier, &A::SetContractMultiplier, changed,
               isNew);
    MergeField(to, idx, a, sourceIdx, sfExerciseType, &E::ExerciseType, &A::SetExerciseType, changed, isNew);
    MergeField(to, idx, a, sourceIdx, sfWarrantsPerShare, &E::WarrantsPerShare, &A::SetWarrantsPerShare, changed,
               isNew);
    MergeField(to, idx, a, sourceIdx, sfCallOrPut, &E::CallOrPut, &A::SetCallOrPut, changed, isNew);
}

namespace {
std::unique_ptr<TSymbolsDataArray> RefArrayOf(const TDataDefinition_Symbols& d)
{
    if (d.LeafSymbolSourceId == 12)
        return std::make_unique<TSymbolsDataArray_NameGicsCode>();
    if (d.LeafSymbolSourceId == 17)
        return std::make_unique<TSymbolsDataArray_Name>();
    return std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
}
} // namespace

TRefSymbolsDataItem::TRefSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                         bool isPrivate, std::unique_ptr<TSymbolsDataArray> array)
    : TDataItem_AsxRefSymbols(services, time, std::move(definition), isPrivate, std::move(array))
{
}

// The getters below cut these symbols from the element's own symbol, so they are offered even if
// the array does not hold them. The checks stand before the base call, which would answer by what
// is stored.
bool TRefSymbolsDataItem::HasField(int idx, int fieldId) const
{
    const std::uint8_t leaf = LeafSymbolSourceId();
    if (leaf == 8 && (fieldId == sfIssuerSymbol || fieldId == sfUnderlyingSymbol))
        return true;
    if (leaf == 10 && fieldId == sfIssuerSymbol)
        return true;
    if (leaf == 10 && (fieldId == sfContractSize || fieldId == sfContractMultiplier))
        return false; // stored, not offered
    return TDataItem_AsxRefSymbols::HasField(idx, fieldId);
}

// For leaves 8 and 10 the issuer is the first three letters of the symbol: ABCXY gives ABC. A
// shorter symbol comes back whole.
std::string TRefSymbolsDataItem::GetIssuerSymbol(int idx) const
{
    const std::uint8_t leaf = LeafSymbolSourceId();
    return leaf == 8 || leaf == 10 ? First3(GetSymbol(idx)) : TDataItem_AsxRefSymbols::GetIssuerSymbol(idx);
}

// Cut from the symbol for leaf 8 alone; leaf 10 gives the underlying it has stored, unlike its
// issuer.
std::string TRefSymbolsDataItem::GetUnderlyingSymbol(int idx) const
{
    return LeafSymbolSourceId() == 8 ? First3(GetSymbol(idx)) : TDataItem_AsxRefSymbols::GetUnderlyingSymbol(idx);
}

// The flags are alternatives: one of those listed for the leaf is enough. A leaf not named here is
// refused, so a new reference source needs its own line.
bool TRefSymbolsDataItem::HasPermission()
{
    const TPermissions& p = Services().Permissions();
    switch (LeafSymbolSourceId()) {
        case 12: return p.AsxEquitiesData || p.AsxEtoData || p.AsxNews;
        case 8:
        case 9: return p.AsxEquitiesData || p.AsxNews;
        case 10: return p.AsxEtoData;
        case 17: return p.NsxData || p.AsxNews;
        default: return false;
    }
}

// ---- reference lists with an underlying ----

TAsxRefUnderlyingSymbolsDataItem::TAsxRefUnderlyingSymbolsDataItem(TServices& services, double time,
                                                                   TDataDefinitionPtr definition, bool isPrivate)
    : TRefSymbolsDataItem(services, time, std::move(definition), isPrivate,
                          std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>())
{
}

bool TAsxRefUnderlyingSymbolsDataItem::DependenciesSynchronised() const
{
    return FIssuerSymbols && FIndexSymbols && FIssuerSymbols->Synchronised() && FIndexSymbols->Synchronised();
}

// Writes name only when the underlying is found, so callers start with an empty one. The list may
// be null, and an empty underlying does not match.
bool TAsxRefUnderlyingSymbolsDataItem::FindUnderlying(const TDataItem_Symbols* list, const std::string& underlying,
                                                      std::string& name)
{
    int at = -1;
    if (!list || underlying.empty() || !list->SymbolIndex().Find(underlying, at))
        return false;
    name = list->GetName(at);
    return true;
}

// An empty underlying name stands for an unknown underlying and shows the symbol itself. The
// result tells whether something was written, so an equal name causes no change event.
bool TAsxRefUnderlyingSymbolsDataItem::SetComposedName(int idx, const std::string& underlyingName)
{
    const TSymbolElement& e = SymbolsArray().Element(idx);
    const std::string name = underlyingName.empty() ? e.Symbol : ComposeName(idx, underlyingName, e.SecurityIssueName);
    if (SymbolsArray().HasField(idx, sfName) && e.Name == name)
        return false;
    Array().SetName(idx, name);
    return true;
}

bool TAsxRefUnderlyingSymbolsDataItem::SetUnderlyingId(int idx, std::uint8_t id)
{
    if (SymbolsArray().HasField(idx, sfUnderlyingId) && SymbolsArray().Element(idx).UnderlyingId == id)
        return false;
    Array().SetUnderlyingId(idx, id);
    return true;
}

void TAsxRefUnderlyingSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray& a, bool& changed, TDataItem_Symbols*,
                                                 int sourceIdx)
{
    const bool isNew = changed;
    MergeInstrumentFields(idx, a, sourceIdx, changed, isNew);
    // The source's name is the issue name; the shown name is composed.
    if (a.HasField(sourceIdx, sfName)) {
        const std::string& issueName = a.Element(sourceIdx).Name;
        if (isNew || !SymbolsArray().HasField(idx, sfSecurityIssueName) ||
            SymbolsArray().Element(idx).SecurityIssueName != issueName) {
            Array().SetSecurityIssueName(idx, issueName);
            changed = true;
        }
    }
    const std::string underlying = GetUnderlyingSymbol(idx);
    std::string name;
    // The setters stand left of the ||, so they run even when changed is already true. The index
    // list is asked before the issuers, so a symbol in both counts as an index. The id is set
    // before the name is composed, because the option name reads it to scale the exercise price.
    if (FindUnderlying(FIndexSymbols, underlying, name)) {
        changed = SetUnderlyingId(idx, 11) || changed;
    } else {
        changed = SetUnderlyingId(idx, 8) || changed;
        if (!FindUnderlying(FIssuerSymbols, underlying, name))
            name.clear();
    }
    changed = SetComposedName(idx, name) || changed;
}

// Goes over the whole list after a dependency changed. The index pass names the elements whose
// underlying is an index; the issuer pass names the others and leaves index names alone. So a
// change in one list recomposes just the names that depend on it.
void TAsxRefUnderlyingSymbolsDataItem::Derive(TPass pass)
{
    for (int i = 0; i < static_cast<int>(SymbolsArray().Count()); ++i) {
        const std::string underlying = GetUnderlyingSymbol(i);
        std::string name;
        bool changed = false;
        if (FindUnderlying(FIndexSymbols, underlying, name)) {
            changed = SetUnderlyingId(i, 11);
            if (pass == TPass::Indices)
                changed = SetComposedName(i, name) || changed;
        } else if (pass == TPass::Indices) {
            // The underlying was an index and is no longer in the index list, so its id goes back
            // to 0. The name is left to the issuer pass.
            if (SymbolsArray().HasField(i, sfUnderlyingId) && SymbolsArray().Element(i).UnderlyingId == 11)
                changed = SetUnderlyingId(i, 0);
        } else {
            changed = SetUnderlyingId(i, 8);
            if (!FindUnderlying(FIssuerSymbols, underlying, name))
                name.clear();
            changed = SetComposedName(i, name) || changed;
        }
        if (changed)
            MarkChanged(i);
    }
}

void TAsxRefUnderlyingSymbolsDataItem::Follow(TDataItem_Symbols& list, bool on)
{
    using Self = TAsxRefUnderlyingSymbolsDataItem;
    list.FollowChanges(on, MethodDelegate<&Self::DependencyBegin>(this), MethodDelegate<&Self::DependencyEnd>(this),
                       MethodDelegate<&Self::DependencyList>(this), MethodDelegate<&Self::DependencyRec>(this));
}

// Mirrors the dependency's change by one of this list, so what Derive alters is published together
// once the dependency is done. The dirty flag starts clear.
void TAsxRefUnderlyingSymbolsDataItem::DependencyBegin(TDataItem* list)
{
    DirtyOf(list) = false;
    BeginChange();
}

// Derives when the dependency has finished its change and its dirty flag is set. That has to come
// before EndChange, which publishes the marks Derive sets.
void TAsxRefUnderlyingSymbolsDataItem::DependencyEnd(TDataItem* list)
{
    const auto* symbols = dynamic_cast<const TDataItem_Symbols*>(list);
    if (symbols && !symbols->IsInChange() && std::exchange(DirtyOf(list), false))
        Derive(list == FIndexSymbols ? TPass::Indices : TPass::Issuers);
    EndChange();
}

void TAsxRefUnderlyingSymbolsDataItem::Open()
{
    TRefSymbolsDataItem::Open();
    if (!Starting())
        return;
    const auto subscribe = [&](std::uint8_t source) {
        TDataItem_Symbols& list = SubscribeSymbolList(*this, source);
        Follow(list, true);
        return &list;
    };
    FIssuerSymbols = subscribe(12);
    FIndexSymbols = subscribe(11);
    // Both pointers are set before the first pass, since the issuer pass looks into the index list
    // too. A list that is not synchronised yet is skipped here and makes itself known through the
    // handlers.
    for (auto [list, pass] : {std::pair{FIssuerSymbols, TPass::Issuers}, std::pair{FIndexSymbols, TPass::Indices}})
        if (list->Synchronised()) {
            TChangeBracket bracket(*this);
            Derive(pass);
        }
}

void TAsxRefUnderlyingSymbolsDataItem::Close()
{
    for (TDataItem_Symbols** list : {&FIssuerSymbols, &FIndexSymbols})
        if (TDataItem_Symbols* held = std::exchange(*list, nullptr)) {
            // Handlers are removed while the list is still held, so nothing is derived from a list
            // that was given up.
            Follow(*held, false);
            UnsubscribeDataItem(*held);
        }
    FIssuersDirty = FIndicesDirty = false;
    TRefSymbolsDataItem::Close();
}

std::string TAsxRefUnderlyingSymbolsDataItem::ComposeName(int, const std::string& underlyingName,
                                                          const std::string& sourceName) const
{
    return underlyingName + "_" + sourceName;
}

std::string TAsxRefEquityNonWsSymbolsDataItem::ComposeName(int idx, const std::string& underlyingName,
                                                           const std::string& sourceName) const
{
    // A symbol of up to three letters carries the underlying's name alone; a longer one adds the
    // issue name after a space.
    return GetSymbol(idx).size() > 3 ? underlyingName + " " + sourceName : underlyingName;
}

std::string TAsxRefEquityWsSymbolsDataItem::ComposeName(int idx, const std::string& underlyingName,
                                                        const std::string& sourceName) const
{
    std::string name = GetSymbol(idx).size() > 3 ? underlyingName + " " + sourceName : underlyingName;
    if (SymbolsArray().HasField(idx, sfWarrantsPerShare)) {
        char text[32];
        // Writes the shortest text that reads back as the same number, whatever the locale: 2.5
        // adds R2.5 and 4 adds R4. The text is not null-terminated, hence the string built from
        // two pointers.
        const auto r = std::to_chars(text, text + sizeof text, SymbolsArray().Element(idx).WarrantsPerShare);
        name += " R" + std::string(text, r.ptr);
    }
    return name;
}

std::string TAsxRefETOptionSymbolsDataItem::ComposeName(int idx, const std::string& underlyingName,
                                                        const std::string&) const
{
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const TSymbolsDataArray& a = SymbolsArray();
    const TSymbolElement& e = a.Element(idx);
    // Subtracting 25569 makes the day number count from 1 January 1970, where sys_days starts:
    // 45000 becomes 19431, which is 15 March 2023 and shows as Mar-23. The floor drops the time of
    // day.
    const std::chrono::year_month_day ymd{
        std::chrono::sys_days{std::chrono::days{static_cast<int>(std::floor(e.ExpiryDate)) - 25569}}};
    char expiry[16];
    std::snprintf(expiry, sizeof expiry, "%s-%02d", months[unsigned(ymd.month()) - 1],
                  static_cast<int>(ymd.year()) % 100);
    const bool index = a.HasField(idx, sfUnderlyingId) && e.UnderlyingId == 11;
    char price[32];
    // The held price is divided by 10000 and, unless the underlying is an index, multiplied by
    // 100. So 75000000 shows as 7500 for an index, and 255000 as 2550 otherwise.
    std::snprintf(price, sizeof price, "%.0f", static_cast<double>(e.ExercisePrice) / 10000.0 * (index ? 1 : 100));
    std::string callOrPut;
    // Without the field the security type is shown behind a question mark, 7 as ?7. With it, a
    // value other than 0 or 1 adds no word.
    if (a.HasField(idx, sfCallOrPut))
        callOrPut = e.CallOrPut == 0 ? "Call" : e.CallOrPut == 1 ? "Put" : "";
    else
        callOrPut = "?" + std::to_string(e.SecurityType);
    return underlyingName + " " + expiry + " " + price + " " + callOrPut;
}

// ---- composite lists ----

TCompositeSymbolsDataItem::TCompositeSymbolsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                     bool isPrivate)
    : TDataItem_Symbols(services, time, std::move(definition), isPrivate, std::make_unique<TSymbolsDataArray_Name>())
{
    FSymbolSourceIds = SymbolsDefinition(*this).SymbolSourceIds;
    // Expands the definition's sources into the leaves to join. An id from SymbolSourceIdCount up
    // has no expansion and stands for itself.
    for (int id = 0; id < 40; ++id)
        if (FSymbolSourceIds.test(id))
            FLeafSymbolSourceIds |= id < SymbolSourceIdCount ? GetLeafSymbolSourceIds(id) : TSymbolSourceIds().set(id);
    // Without gateway data in use, leaves that have a gateway service are dropped here, so Open
    // does not subscribe them and their status does not hold the composite back.
    if (!Services().WendrixDataInUse())
        for (int id = 0; id < SymbolSourceIdCount; ++id)
            if (SymbolSourceWendrixServiceId(id) != 0)
                FLeafSymbolSourceIds.reset(id);
    for (int id = 0; id < 40; ++id)
        if (FLeafSymbolSourceIds.test(id))
            FLeafEntries.push_back({static_cast<std::uint8_t>(id), nullptr});
    // The rank sets the order in which Open merges the leaves and so the order of the links made
    // there; FieldLeaf starts from the first link that has a field. Equal ranks stay in rising id
    // order, as the sort is stable.
    std::stable_sort(FLeafEntries.begin(), FLeafEntries.end(), [](const TLeafEntryRec& a, const TLeafEntryRec& b) {
        return SymbolSourceCompositeRank(a.SymbolSourceId) < SymbolSourceCompositeRank(b.SymbolSourceId);
    });
    SetServiceId(wsiInternal);
}

void TCompositeSymbolsDataItem::Follow(TDataItem_Symbols& leaf, bool on)
{
    using Self = TCompositeSymbolsDataItem;
    const auto status = MethodDelegate<&Self::LeafStatus>(this);
    if (on)
        leaf.SubscribeStatusChangeEvent(status);
    else
        leaf.UnsubscribeStatusChangeEvent(status);
    leaf.FollowChanges(on, MethodDelegate<&Self::LeafBegin>(this), MethodDelegate<&Self::LeafEnd>(this),
                       MethodDelegate<&Self::LeafListChange>(this), MethodDelegate<&Self::LeafRecChange>(this));
}

void TCompositeSymbolsDataItem::Open()
{
    TDataItem_Symbols::Open();
    if (!Starting())
        return;
    for (TLeafEntryRec& entry : FLeafEntries) {
        if (entry.Leaf)
            continue;
        if (entry.SymbolSourceId == 0) {
            SetGeneralError("Composite Symbol cannot contain Unknown leaf Symbol Source");
            return;
        }
        entry.Leaf = &SubscribeSymbolList(*this, entry.SymbolSourceId);
        Follow(*entry.Leaf, true);
    }
    if (!Starting())
        return;
    for (const TLeafEntryRec& entry : FLeafEntries) {
        // A leaf that is not online is passed over; its elements come in through LeafListChange
        // when it reports them.
        if (!entry.Leaf->Online())
            continue;
        // The counts differ when this runs inside an outer change and elements appended earlier
        // are not indexed yet. A fresh index then finds them; with the stale one a symbol of two
        // leaves would be appended twice.
        if (SymbolIndex().Count() == SymbolsArray().Count())
            ApplySymbolsChange(blctAfterInsert, entry.Leaf->SymbolsArray(), SymbolIndex(), entry.Leaf,
                               entry.Leaf->Count(), 0);
        else {
            TSymbolIndex current;
            current.Rebuild(SymbolsArray(), SymbolsArray().Count());
            ApplySymbolsChange(blctAfterInsert, entry.Leaf->SymbolsArray(), current, entry.Leaf, entry.Leaf->Count(),
                               0);
        }
    }
    StartDone();
}

void TCompositeSymbolsDataItem::Close()
{
    for (TLeafEntryRec& entry : FLeafEntries)
        if (TDataItem_Symbols* leaf = std::exchange(entry.Leaf, nullptr)) {
            Follow(*leaf, false);
            UnsubscribeDataItem(*leaf);
        }
    FLeafEntries.clear();
    TDataItem_Symbols::Close();
}

// Removals are taken from the before events, while the leaf can still supply the symbols of the
// elements that go; the after event serves to correct positions. With 2 elements removed at 3, a
// link to 7 becomes 5. A clear needs no such correction, as it drops the links to that leaf.
void TCompositeSymbolsDataItem::LeafListChange(TDataItem_Symbols* sender, int type, int idx, int count)
{
    switch (type) {
        case blctAfterInsert:
            ApplySymbolsChange(blctAfterInsert, sender->SymbolsArray(), SymbolIndex(), sender, count, idx);
            break;
        case blctBeforeRemove:
            ApplySymbolsChange(blctAfterRemove, sender->SymbolsArray(), SymbolIndex(), sender, count, idx);
            break;
        case blctAfterRemove:
            // The leaf's elements behind the removed ones moved down: so do the links to them.
            for (auto& links : FLeafs)
                for (TLeafRec& link : links)
                    if (link.Leaf == sender && link.LeafIdx >= idx + count)
                        link.LeafIdx -= count;
            break;
        case blctBeforeClear:
            ApplySymbolsChange(blctAfterClear, sender->SymbolsArray(), SymbolIndex(), sender, count, 0);
            break;
        default: break;
    }
}

// ApplyRecChange reaches MergeElem, which reports a change without comparing, so a leaf's changed
// record is passed on for the element with the same symbol.
void TCompositeSymbolsDataItem::LeafRecChange(TDataItem_Symbols* sender, int idx)
{
    ULMAR_ASSERT(dynamic_cast<TDataItem_LeafSymbols*>(sender) != nullptr, SymbolsDataItemsUnit);
    ApplyRecChange(*sender, idx);
}

// FLeafs runs parallel to the array but is extended here on demand, when elements have been
// appended since. The reference is good until the next growth or removal.
std::vector<TCompositeSymbolsDataItem::TLeafRec>& TCompositeSymbolsDataItem::LinksOf(int idx)
{
    if (static_cast<int>(FLeafs.size()) < SymbolsArray().Count())
        FLeafs.resize(SymbolsArray().Count());
    return FLeafs.at(idx);
}

// No value is copied: the element remembers where the leaf has it. So changed is set without
// comparing, as the composite has no earlier value to compare with. A leaf has one link per
// element, and a second merge from it just updates the position.
void TCompositeSymbolsDataItem::MergeElem(int idx, const TSymbolsDataArray&, bool& changed, TDataItem_Symbols* source,
                                          int sourceIdx)
{
    changed = true;
    auto& links = LinksOf(idx);
    for (TLeafRec& link : links)
        if (link.Leaf == source) {
            link.LeafIdx = sourceIdx;
            return;
        }
    links.push_back({source, sourceIdx});
}

// The element goes when its last link does. A symbol held by two leaves stays after the first
// removal, with its fields read from the other leaf.
void TCompositeSymbolsDataItem::RemoveElem(int idx, const TSymbolsDataArray&, bool& removed, TDataItem_Symbols* source,
                                           int)
{
    auto& links = LinksOf(idx);
    for (auto it = links.begin(); it != links.end(); ++it)
        if (it->Leaf == source) {
            links.erase(it);
            break;
        }
    if (links.empty())
        removed = true;
}

// Keeps FLeafs parallel to the array. As it grows on demand it may be the shorter one, so the
// range is cut to its size: removing 4 from position 8 with 10 entries erases 8 and 9. A negative
// count clears it.
void TCompositeSymbolsDataItem::ElementsRemoved(int idx, int count)
{
    if (count < 0 || idx >= static_cast<int>(FLeafs.size())) {
        if (count < 0)
            FLeafs.clear();
        return;
    }
    const int end = std::min(idx + count, static_cast<int>(FLeafs.size()));
    FLeafs.erase(FLeafs.begin() + idx, FLeafs.begin() + end);
}

// The worst leaf decides, in the order Error, Inactive, Offline, NotSynchronised, Synchronised,
// whatever the sequence of the leaves. Offline beside NotSynchronised gives Offline. Entries
// without a leaf do not count, so with none subscribed the result is Synchronised.
void TCompositeSymbolsDataItem::UpdateStatus()
{
    if (!Active())
        return;
    TDataItemStatus result = TDataItemStatus::Synchronised;
    for (const TLeafEntryRec& entry : FLeafEntries) {
        if (!entry.Leaf)
            continue;
        switch (entry.Leaf->Status()) {
            case TDataItemStatus::Inactive:
                if (result != TDataItemStatus::Error)
                    result = TDataItemStatus::Inactive;
                break;
            case TDataItemStatus::Error: result = TDataItemStatus::Error; break;
            case TDataItemStatus::Offline:
                if (result == TDataItemStatus::NotSynchronised || result == TDataItemStatus::Synchronised)
                    result = TDataItemStatus::Offline;
                break;
            case TDataItemStatus::NotSynchronised:
                if (result == TDataItemStatus::Synchronised)
                    result = TDataItemStatus::NotSynchronised;
                break;
            case TDataItemStatus::Synchronised: break;
        }
    }
    SetStatus(result);
}

// A field is there when one of the linked leaves has it; the composite's own array is not asked.
// An element without links, or an idx out of range, has none.
bool TCompositeSymbolsDataItem::HasField(int idx, int fieldId) const
{
    if (idx < 0 || idx >= static_cast<int>(FLeafs.size()))
        return false;
    for (const TLeafRec& link : FLeafs[idx])
        if (link.Leaf->HasField(link.LeafIdx, fieldId))
            return true;
    return false;
}

// Picks the first link that has the field or, when that one belongs to root 1, a link of the
// preferred kind that has it too. There, sfName offered by leaf 12 and then by 8 is read from 8.
// Without a preferred match the first stays, so null means that no linked leaf has the field. The
// pointer leads into FLeafs and is good until the links change.
const TCompositeSymbolsDataItem::TLeafRec* TCompositeSymbolsDataItem::FieldLeaf(int idx, int fieldId) const
{
    if (idx < 0 || idx >= static_cast<int>(FLeafs.size()))
        return nullptr;
    const auto& links = FLeafs[idx];
    const TLeafRec* first = nullptr;
    for (const TLeafRec& link : links)
        if (link.Leaf->HasField(link.LeafIdx, fieldId)) {
            first = &link;
            break;
        }
    if (!first || first->Leaf->GetRootId(first->LeafIdx) != 1)
        return first;
    // A few fields have a preferred kind of leaf among the ASX ones.
    auto preferred = [fieldId](const TDataItem_Symbols* leaf) {
        const auto* l = dynamic_cast<const TDataItem_LeafSymbols*>(leaf);
        switch (fieldId) {
            case sfName: return l && OneOf(l->LeafSymbolSourceId(), {5, 6, 8, 9, 11});
            case sfCallOrPut: return dynamic_cast<const TWendrixSymbolsDataItem*>(leaf) != nullptr;
            case sfExpiryDate:
            case sfExercisePrice:
            case sfContractMultiplier: return dynamic_cast<const TWendrixOptionSymbolsDataItem*>(leaf) != nullptr;
            default: return true;
        }
    };
    if (preferred(first->Leaf))
        return first;
    for (const TLeafRec& link : links)
        if (&link != first && preferred(link.Leaf) && link.Leaf->HasField(link.LeafIdx, fieldId))
            return &link;
    return first;
}

// Reads through the link that FieldLeaf picks, at the leaf's own position instead of idx. Without
// a leaf the base getter answers from the composite's array; for GetWendrixSecurityType that means
// an exception, because the base asks HasField and finds the field absent.
#define ULMAR_COMPOSITE_FIELD(Type, Getter, FieldId)                                      \
    Type TCompositeSymbolsDataItem::Getter(int idx) const                                 \
    {                                                                                     \
        const TLeafRec* leaf = FieldLeaf(idx, FieldId);                                   \
        return leaf ? leaf->Leaf->Getter(leaf->LeafIdx) : TDataItem_Symbols::Getter(idx); \
    }
ULMAR_COMPOSITE_FIELD(std::string, GetName, sfName)
ULMAR_COMPOSITE_FIELD(std::string, GetSecurityIssueName, sfSecurityIssueName)
ULMAR_COMPOSITE_FIELD(std::uint8_t, GetSecurityType, sfSecurityType)
ULMAR_COMPOSITE_FIELD(int, GetGicsCode, sfGicsCode)
ULMAR_COMPOSITE_FIELD(std::string, GetIssuerSymbol, sfIssuerSymbol)
ULMAR_COMPOSITE_FIELD(std::string, GetUnderlyingSymbol, sfUnderlyingSymbol)
ULMAR_COMPOSITE_FIELD(std::uint8_t, GetUnderlyingId, sfUnderlyingId)
ULMAR_COMPOSITE_FIELD(std::uint8_t, GetCallOrPut, sfCallOrPut)
ULMAR_COMPOSITE_FIELD(double, GetExpiryDate, sfExpiryDate)
ULMAR_COMPOSITE_FIELD(std::int64_t, GetExercisePrice, sfExercisePrice)
ULMAR_COMPOSITE_FIELD(double, GetContractMultiplier, sfContractMultiplier)
ULMAR_COMPOSITE_FIELD(std::uint8_t, GetExerciseType, sfExerciseType)
ULMAR_COMPOSITE_FIELD(double, GetWarrantsPerShare, sfWarrantsPerShare)
ULMAR_COMPOSITE_FIELD(std::uint8_t, GetRootId, sfRootId)
ULMAR_COMPOSITE_FIELD(std::string, GetWendrixSecurityName, sfWendrixSecurityName)
ULMAR_COMPOSITE_FIELD(std::uint16_t, GetWendrixSecurityType, sfWendrixSecurityType)
ULMAR_COMPOSITE_FIELD(std::string, GetWendrixSecurityAddress, sfWendrixSecurityAddress)
ULMAR_COMPOSITE_FIELD(TTmcLegs, GetTmcLegs, sfTmcLegs)
#undef ULMAR_COMPOSITE_FIELD

TSymbolSourceIds TCompositeSymbolsDataItem::GetSymbolSourceIds(int idx) const
{
    // The union over the linked leaves: a symbol in leaves 3 and 8 gives both, which is what the
    // two leaf source searches work on.
    TSymbolSourceIds ids;
    if (idx >= 0 && idx < static_cast<int>(FLeafs.size()))
        for (const TLeafRec& link : FLeafs[idx])
            if (const auto* leaf = dynamic_cast<const TDataItem_LeafSymbols*>(link.Leaf))
                ids.set(leaf->LeafSymbolSourceId());
    return ids;
}

// ---- class by definition ----

// ---- ASX index options ----

void TIsAsxIndexEtoDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (!Starting())
        return;
    StartDone();
    FIndexSymbols = &SubscribeSymbolList(*this, 11);
    FIndexSymbols->SubscribeStatusChangeEvent(MethodDelegate<&TIsAsxIndexEtoDataItem::IndexStatusChanged>(this));
    // Called directly to take over the status the list has right now; later changes come by event.
    IndexStatusChanged(FIndexSymbols);
}

void TIsAsxIndexEtoDataItem::Close()
{
    if (TDataItem_Symbols* index = std::exchange(FIndexSymbols, nullptr)) {
        index->UnsubscribeStatusChangeEvent(MethodDelegate<&TIsAsxIndexEtoDataItem::IndexStatusChanged>(this));
        UnsubscribeDataItem(*index);
    }
    TInterfacedDataItem::Close();
}

void TIsAsxIndexEtoDataItem::IndexStatusChanged(TDataItem* item)
{
    TChangeBracket bracket(*this);
    if (item->Synchronised())
        SetStatus(TDataItemStatus::Synchronised);
    else if (item->HasError())
        SetError(item->ErrorCode(), item->ErrorText());
    else
        SetStatus(TDataItemStatus::Offline);
}

// The source is checked first, so one other than 1, 2 or 5 gives 2 even while there is no index
// list. Otherwise the symbol's first three letters are looked up: ABC12 gives 1 when ABC is in the
// synchronised list and 2 when not. Until the list is synchronised the answer is 0, or 3 when it
// is in error.
int TIsAsxIndexEtoDataItem::IsAsxIndexEto(const std::string& symbol, std::uint8_t symbolSourceId) const
{
    if (symbolSourceId != 1 && symbolSourceId != 2 && symbolSourceId != 5)
        return 2;
    if (!FIndexSymbols)
        return 0;
    if (FIndexSymbols->Status() == TDataItemStatus::Synchronised) {
        int idx;
        return FIndexSymbols->SymbolIndex().Find(symbol.substr(0, 3), idx) ? 1 : 2;
    }
    return FIndexSymbols->Status() == TDataItemStatus::Error ? 3 : 0;
}

// A definition that is not a leaf gives a composite; a leaf gives the class for its source, and an
// id without a case gives the list that fills itself on demand. Where one class serves several
// sources, kind code and root decide its service and address.
std::unique_ptr<TInterfacedDataItem> CreateSymbolsDataItem(TServices& services, double time,
                                                           TDataDefinitionPtr definition, bool isPrivate)
{
    const auto* d = dynamic_cast<const TDataDefinition_Symbols*>(definition.get());
    ULMAR_ASSERT(d != nullptr, SymbolsDataItemsUnit);
    if (!d->Leaf)
        return std::make_unique<TCompositeSymbolsDataItem>(services, time, std::move(definition), isPrivate);
    using W = TWendrixSymbolsDataItem;
    switch (d->LeafSymbolSourceId) {
        case 3:
        case 16: return std::make_unique<W>(services, time, std::move(definition), isPrivate, nullptr, "EQSM");
        case 4:
            return std::make_unique<TWendrixWarrantSymbolsDataItem>(services, time, std::move(definition), isPrivate);
        case 5:
            return std::make_unique<TWendrixOptionSymbolsDataItem>(services, time, std::move(definition), isPrivate);
        case 6: return std::make_unique<TWendrixTmcSymbolsDataItem>(services, time, std::move(definition), isPrivate);
        case 11:
        case 13:
        case 18: return std::make_unique<W>(services, time, std::move(definition), isPrivate, nullptr, "IXSM");
        case 14: return std::make_unique<W>(services, time, std::move(definition), isPrivate, nullptr, "CRSM");
        case 8:
            return std::make_unique<TAsxRefEquityNonWsSymbolsDataItem>(services, time, std::move(definition),
                                                                       isPrivate);
        case 9:
            return std::make_unique<TAsxRefEquityWsSymbolsDataItem>(services, time, std::move(definition), isPrivate);
        case 10:
            return std::make_unique<TAsxRefETOptionSymbolsDataItem>(services, time, std::move(definition), isPrivate);
        case 12:
        case 17: {
            // Built beforehand, as d points into the object that definition holds, and definition
            // is moved from in the next statement.
            auto array = RefArrayOf(*d);
            return std::make_unique<TRefSymbolsDataItem>(services, time, std::move(definition), isPrivate,
                                                         std::move(array));
        }
        default: return std::make_unique<TIncompleteSymbolsDataItem>(services, time, std::move(definition), isPrivate);
    }
}

// The list stays subscribed for the owner, which has to give it up again when it closes. The cast
// is asserted, so callers get a reference and need no null test.
TDataItem_Symbols& SubscribeSymbolList(TInterfacedDataItem& owner, std::uint8_t source)
{
    auto* list = dynamic_cast<TDataItem_Symbols*>(
        owner.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false));
    ULMAR_ASSERT(list != nullptr, SymbolsDataItemsUnit);
    return *list;
}

} // namespace ulmar
