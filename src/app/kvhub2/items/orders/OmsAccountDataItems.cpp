// The accounts and aggregations of the user: the brokerage accounts, the
// account aggregations and the pick list of both.
#include "app/kvhub2/items/orders/OmsDataItems.h"

#include <algorithm>

#include "app/kvhub2/items/orders/OmsDataItemsSupport.h"

namespace ulmar {

using namespace omsitems;

// ---- brokerage accounts ----

TBrokerageAccountsDataItem::TBrokerageAccountsDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                       bool isPrivate)
    : TOmsListDataItem(services, time, std::move(definition), isPrivate, wsiOms,
                       "Unsubscribe Accounts List Change Event Overflow")
{
    // The definition parameter has already been moved into the base, so the search settings are
    // read back from the item.
    const auto& d = DefinitionOf<TDataDefinition_BrokerageAccounts>(*this);
    FSearchField = d.SearchField;
    FSearchMode = d.SearchMode;
}

// Maps uppercase ids to the records in FRecs. It must run again once records are added or
// replaced, because the map holds plain pointers to them. Accounts without an id stay in the list
// but get no key.
void TBrokerageAccountsDataItem::RebuildIndex()
{
    FIndex.clear();
    FIndex.reserve(FRecs.size());
    for (const auto& a : FRecs) {
        if (a->UppercaseAccountId().empty())
            continue;
        // emplace keeps the first record of a key. If ab1 and AB1 both arrive, the first is found,
        // and the second is logged and can be reached only by position. IndexOfAccountId also
        // returns the first, so both look-ups agree.
        if (!FIndex.emplace(a->UppercaseAccountId(), a.get()).second)
            Services().Log(lmtError, "Invalid (probably duplicate) Brokerage Account: " + a->AccountId());
    }
    // Set even when no key was stored: from here on a miss in the map is final and the list is not
    // walked.
    FHasIndex = true;
}

// Appends the accounts of one message. A preliminary message brings the item online with what has
// come so far; the first one not marked preliminary, even without accounts, builds the index and
// makes the item synchronised.
void TBrokerageAccountsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    // Locals are destroyed in reverse order, so the change bracket closes before the version edit
    // does.
    const TContentsVersion::TEdit edit(FVersion);
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    // With an error already set, ApplyMessageError is not called and the message's contents are
    // skipped. The base call at the end still runs.
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_BrokerageAccounts>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            // Read before the records are added, as it is the index of the first new one. With 3
            // accounts held and 2 arriving, the event reports index 3 and count 2.
            const int old = Count();
            // Growing the vector moves the unique_ptrs and not the accounts, so pointers to
            // accounts already held stay good. The new ones are copied, so they don't depend on
            // the message.
            FRecs.reserve(FRecs.size() + m.Items.size());
            for (const auto& a : m.Items)
                FRecs.push_back(std::make_unique<TBrokerageAccount>(*a));
            FListChange.FireCopy(this, blctAfterInsert, old, static_cast<int>(m.Items.size()));
        }
        SetChangedTime(time);
        SetOnline(true);
        if (!m.Preliminary) {
            // The index comes before the synchronised state, so whoever reacts to that state can
            // already look up every account.
            RebuildIndex();
            SetSynchronised(true);
        }
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

// The index goes before the accounts it points into; without it a look-up walks the list.
void TBrokerageAccountsDataItem::ClearData(double time)
{
    const TContentsVersion::TEdit edit(FVersion);
    if (!FRecs.empty()) {
        FIndex.clear();
        FHasIndex = false;
    }
    TOmsListDataItem::ClearData(time);
}

void TBrokerageAccountsDataItem::AssignValues(const TDataItem& source)
{
    const TContentsVersion::TEdit edit(FVersion);
    TOmsListDataItem::AssignValues(source);
    const auto& s = As<TBrokerageAccountsDataItem>(source);
    // The source's map points to the source's own accounts, so it can't be copied. It is built
    // again over the records here, and only if the source had one.
    FIndex.clear();
    FHasIndex = false;
    if (s.FHasIndex)
        RebuildIndex();
}

// On failure defaultBrokerageCode keeps its old value, so the caller has to check the result.
bool TBrokerageAccountsDataItem::FindAccount(const std::string& accountId, std::string& defaultBrokerageCode) const
{
    const TBrokerageAccount* account = nullptr;
    if (!TryGetAccount(accountId, account))
        return false;
    defaultBrokerageCode = account->Text(bafBrokerScheduleCode);
    return true;
}

// Walks the list, ignoring case, and returns the first match. The empty id is refused up front,
// because accounts without an id may be in the list and would match it.
int TBrokerageAccountsDataItem::IndexOfAccountId(const std::string& accountId) const
{
    if (accountId.empty())
        return -1;
    const std::string key = Upper(accountId);
    for (std::size_t i = 0; i < FRecs.size(); ++i)
        if (FRecs[i]->UppercaseAccountId() == key)
            return static_cast<int>(i);
    return -1;
}

// Uses the index once there is one and walks the list before that, for example while only
// preliminary messages have come. The account stays owned by this item, so the pointer is good
// only until the records are cleared or replaced.
bool TBrokerageAccountsDataItem::TryGetAccount(const std::string& accountId, const TBrokerageAccount*& account) const
{
    account = nullptr;
    if (accountId.empty())
        return false;
    if (FHasIndex) {
        const auto it = FIndex.find(Upper(accountId));
        if (it == FIndex.end())
            return false;
        account = it->second;
        return true;
    }
    const int i = IndexOfAccountId(accountId);
    if (i < 0)
        return false;
    account = FRecs[i].get();
    return true;
}

// The caller receives a live subscription and has to end it, or gets null.
TBrokerageAccountsDataItem* SubscribeUserAccounts(TInterfacedDataItem& owner)
{
    auto definition = std::make_unique<TDataDefinition_BrokerageAccounts>();
    definition->Clear();
    TInterfacedDataItem* item = owner.SubscribeDataItem(std::move(definition), false);
    auto* accounts = dynamic_cast<TBrokerageAccountsDataItem*>(item);
    // An item of another type is given back here, since the caller only sees null and could not
    // unsubscribe it.
    if (item && !accounts)
        owner.UnsubscribeDataItem(*item);
    return accounts;
}

// ---- account aggregations ----

TBrokerageAccountAggregationsDataItem::TBrokerageAccountAggregationsDataItem(TServices& services, double time,
                                                                             TDataDefinitionPtr definition,
                                                                             bool isPrivate)
    : TOmsDataItem(services, time, std::move(definition), isPrivate, wsiOms)
{
    SetCanAssignValues(false);
}

std::string TBrokerageAccountAggregationsDataItem::QueryAddress() const
{
    // User 42 with broker 7 gives O42.DB.OMS_7.
    return "O" + std::to_string(Services().GatewayUserId()) + ".DB.OMS_" + std::to_string(Services().BrokerId());
}

void TBrokerageAccountAggregationsDataItem::Start()
{
    StartFeed(wsiWendrixRawConnection, TOmsQueryRule::AlwaysTrue, QueryAddress());
}

// Appends like the accounts item, but this method raises only the general change notice, with no
// list event and no index to keep up.
void TBrokerageAccountAggregationsDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    ReplacementStep(message, time);
    if (!HasError() && !ApplyMessageError(message, time)) {
        const auto& m = MessageAs<TDataMessage_BrokerageAccountAggregations>(message);
        if (!m.Items.empty()) {
            NotifyChange();
            for (const auto& a : m.Items)
                FAggregations.push_back(std::make_unique<TBrokerageAccountAggregation>(*a));
        }
        SetOnlineAfter(m.Preliminary);
        SetChangedTime(time);
    }
    TOmsDataItem::ProcessDataMessage(message, time);
}

void TBrokerageAccountAggregationsDataItem::ClearData(double time)
{
    FAggregations.clear();
    TOmsDataItem::ClearData(time);
}

void TBrokerageAccountAggregationsDataItem::AssignValues(const TDataItem& source)
{
    TOmsDataItem::AssignValues(source);
    CopyRecords(FAggregations,
                SourceAs<TBrokerageAccountAggregationsDataItem>(
                    source, "TBrokerageAccountAggregationsDataItem.AssignValues: Incompatible source type.")
                    .FAggregations);
}

// ---- accounts or aggregations ----

std::string AggregationTypePrefix(std::uint8_t type)
{
    // The prefix keeps equal codes of different types apart: X1 becomes ADV\X1 for an adviser and
    // GRP\X1 for a group. An account has none, so its code is its plain id. An unknown type gets
    // none either.
    switch (type) {
        case baatAccount: return "";
        case baatAdviser: return "ADV\\";
        case baatGroup: return "GRP\\";
        case baatBroker: return "BRK\\";
        case baatAll: return "ALL\\";
        default: return "";
    }
}

namespace {
// Lower ranks come first: all, broker, group, adviser, account. An unknown type shares the rank of
// all.
int SortRank(std::uint8_t type)
{
    switch (type) {
        case baatAccount: return 5;
        case baatAdviser: return 4;
        case baatGroup: return 3;
        case baatBroker: return 2;
        default: return 1;
    }
}
} // namespace

std::string TBrokerageAccOrAggsDataItem::TAccOrAgg::GetFieldText(std::uint8_t field) const
{
    // The texts are kept in the entry, so it outlives the records it was made from.
    switch (field) {
        case bafCode:
            // An aggregation's text drops the prefix that Rebuild put in front, so GRP\X1 gives
            // X1. The substr relies on that prefix being there, as it throws when the start lies
            // beyond the end of the text.
            return Kind == 2 ? "ALL\\"
                             : (Kind == 0 ? Upper(Id) : UppercaseCode.substr(AggregationTypePrefix(Type).size()));
        case bafName: return Kind == 2 ? "ALL" : UppercaseName;
        default: return "";
    }
}

TBrokerageAccOrAggsDataItem::TBrokerageAccOrAggsDataItem(TServices& services, double time,
                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem(services, time, std::move(definition), isPrivate),
      FSortType(DefinitionOf<TDataDefinition_BrokerageAccOrAggs>(*this).SortType)
{
}

TBrokerageAccOrAggsDataItem::~TBrokerageAccOrAggsDataItem() = default;

// Subscribes to the accounts and the aggregations and leaves the building of the list to Start.
// Without permission no source is held, and Start then returns early.
void TBrokerageAccOrAggsDataItem::Open()
{
    TInterfacedDataItem::Open();
    if (!Starting())
        return;
    if (!HasPermission()) {
        SetPermissionError();
        return;
    }
    FAccountsItem.Hold(SubscribeUserAccounts(*this));
    ULMAR_ASSERT(FAccountsItem, OmsDataItemsUnit);
    FAggregationsItem.Hold(dynamic_cast<TBrokerageAccountAggregationsDataItem*>(
        SubscribeDataItem(std::make_unique<TDataDefinition_BrokerageAccountAggregations>(), false)));
    ULMAR_ASSERT(FAggregationsItem, OmsDataItemsUnit);
    // Both sources are held before either is hooked, so a status change from the first finds the
    // second in place.
    const auto hook = MethodDelegate<&TBrokerageAccOrAggsDataItem::SourceStatusChanged>(this);
    FAccountsItem.HookUntilSynchronised(hook);
    FAggregationsItem.HookUntilSynchronised(hook);
}

// May run before the sources are ready. It then changes nothing here and the item stays in its
// starting state until a later call finds both synchronised.
void TBrokerageAccOrAggsDataItem::Start()
{
    TInterfacedDataItem::Start();
    if (!Starting() || !FAccountsItem || !FAggregationsItem)
        return;
    // Rebuild leaves out aggregations whose account is known, so it needs the full account list.
    // With only part of it, an account could be missing or come in as an aggregation.
    if (FAccountsItem->Synchronised() && FAggregationsItem->Synchronised()) {
        Rebuild();
        StartDone();
    }
}

void TBrokerageAccOrAggsDataItem::ReleaseSources()
{
    // Has to name the same method and object as the hook set in Open, or the subscription would
    // not be matched.
    const auto hook = MethodDelegate<&TBrokerageAccOrAggsDataItem::SourceStatusChanged>(this);
    FAccountsItem.Release(*this, hook);
    FAggregationsItem.Release(*this, hook);
}

void TBrokerageAccOrAggsDataItem::Close()
{
    // The entries keep their own texts, so the sources go only now.
    ReleaseSources();
    FEntries.clear();
    FCodeIndex.clear();
    FHasCodeIndex = false;
    TInterfacedDataItem::Close();
}

// Builds the whole list anew from the ALL entry, the accounts and the aggregations, then sorts and
// indexes it. Texts are copied into the entries, so none of them refers to a source record
// afterwards.
void TBrokerageAccOrAggsDataItem::Rebuild()
{
    TChangeBracket bracket(*this);
    NotifyChange();
    FEntries.clear();
    TAccOrAgg all;
    all.Kind = 2;
    all.Code = all.UppercaseCode = all.SortKey = "ALL\\";
    all.Name = all.UppercaseName = "All";
    all.Id = "All";
    all.Type = baatAll;
    FEntries.push_back(all);
    FAllIndex = 0;
    for (int i = 0; i < FAccountsItem->Count(); ++i) {
        const TBrokerageAccount& a = FAccountsItem->Items(i);
        TAccOrAgg e;
        e.Kind = 0;
        e.Code = a.AccountId();
        e.UppercaseCode = a.UppercaseAccountId();
        // The sort key is separate from the code used for look-ups, so sorting by code follows
        // AccountSortKey for accounts.
        e.SortKey = a.AccountSortKey();
        e.Name = a.Name();
        e.UppercaseName = a.UppercaseName();
        e.Id = a.AccountId();
        e.Type = baatAccount;
        FEntries.push_back(std::move(e));
    }
    for (int i = 0; i < FAggregationsItem->Count(); ++i) {
        const TBrokerageAccountAggregation& g = FAggregationsItem->Items(i);
        const TBrokerageAccount* known = nullptr;
        // An aggregation of type account has no prefix, so beside its account it would show the
        // same code twice. It is kept only when the account is not in the list.
        if (g.Type == baatAccount && FAccountsItem->TryGetAccount(g.Code(), known))
            continue;
        const std::string prefix = AggregationTypePrefix(g.Type);
        TAccOrAgg e;
        e.Kind = 1;
        e.Code = g.Type == baatAll ? prefix : prefix + g.Code();
        // A group with code x1 gets Code GRP\x1 for display, UppercaseCode GRP\X1 for look-ups,
        // and Id x1 without the prefix.
        e.UppercaseCode = e.SortKey = prefix + g.UppercaseCode();
        e.Name = g.Name();
        e.UppercaseName = g.UppercaseName();
        e.Id = g.Code();
        e.Type = g.Type;
        FEntries.push_back(std::move(e));
    }
    // Two sort types exist: 0 sorts by code, 1 by name.
    ULMAR_ASSERT(FSortType <= 1, OmsDataItemsUnit);
    const bool byCode = FSortType == 0;
    // Rank is compared first, so types stay in blocks: a broker entry precedes an account whatever
    // their codes or names. Entries equal in all keys keep the order they were added in, accounts
    // before aggregations.
    std::stable_sort(FEntries.begin(), FEntries.end(), [byCode](const TAccOrAgg& a, const TAccOrAgg& b) {
        const int ra = SortRank(a.Type), rb = SortRank(b.Type);
        if (ra != rb)
            return ra < rb;
        if (byCode)
            return std::tie(a.SortKey, a.UppercaseName) < std::tie(b.SortKey, b.UppercaseName);
        return std::tie(a.UppercaseName, a.UppercaseCode) < std::tie(b.UppercaseName, b.UppercaseCode);
    });
    // The index stores positions, so it can only be built after the sort. The synchronised state
    // comes last, when look-ups by code work.
    RebuildCodeIndex();
    SetSynchronised(true);
}

// Maps each uppercase code to its position in FEntries. For a duplicate the first position in
// sorted order wins, as in IndexOfCode, and the later entry stays in the list with a warning
// logged.
void TBrokerageAccOrAggsDataItem::RebuildCodeIndex()
{
    FCodeIndex.clear();
    FCodeIndex.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const std::string& code = FEntries[i].UppercaseCode;
        if (code.empty())
            continue;
        if (!FCodeIndex.emplace(code, static_cast<int>(i)).second)
            Services().Log(lmtWarning, "Duplicate Account or Aggregation Code: " + FEntries[i].Code);
    }
    FHasCodeIndex = true;
}

void TBrokerageAccOrAggsDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem::AssignValues(source);
    const auto& s = As<TBrokerageAccOrAggsDataItem>(source);
    // Entries are plain values and can be copied as they are. The index is built again only if
    // this item is synchronised after the base has assigned its state; until then look-ups walk
    // the list.
    FEntries = s.FEntries;
    FAllIndex = s.FAllIndex;
    FCodeIndex.clear();
    FHasCodeIndex = false;
    if (Synchronised())
        RebuildCodeIndex();
}

int TBrokerageAccOrAggsDataItem::IndexOfCode(const std::string& code) const
{
    if (code.empty())
        return -1;
    const std::string key = Upper(code);
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].UppercaseCode == key)
            return static_cast<int>(i);
    return -1;
}

// On failure idx is -1. Once the index exists a miss is final; before that the list is searched.
bool TBrokerageAccOrAggsDataItem::TryGetIndexOfCode(const std::string& code, int& idx) const
{
    idx = -1;
    if (code.empty())
        return false;
    if (FHasCodeIndex) {
        const auto it = FCodeIndex.find(Upper(code));
        if (it == FCodeIndex.end())
            return false;
        idx = it->second;
        return true;
    }
    idx = IndexOfCode(code);
    return idx >= 0;
}

// Puts the prefix back before searching: id x1 as a group looks for GRP\X1. For the type all the
// id is ignored and the stored index is returned. An unknown type asserts and, if execution goes
// on, also yields that index.
int TBrokerageAccOrAggsDataItem::IndexOfIdAndType(const std::string& id, std::uint8_t type) const
{
    switch (type) {
        case baatAccount: return IndexOfCode(Upper(id));
        case baatAdviser:
        case baatGroup:
        case baatBroker: return IndexOfCode(AggregationTypePrefix(type) + Upper(id));
        case baatAll: return FAllIndex;
        default: ULMAR_ASSERT(false, OmsDataItemsUnit); return FAllIndex;
    }
}

bool TBrokerageAccOrAggsDataItem::TryCodeToIdAndType(const std::string& code, std::string& id, std::uint8_t& type) const
{
    // Cleared before the search, so id and code must be different strings. On failure id is empty
    // while type keeps its old value.
    id.clear();
    const int i = IndexOfCode(code);
    if (i < 0)
        return false;
    id = FEntries[i].Id;
    type = FEntries[i].Type;
    return true;
}

bool TBrokerageAccOrAggsDataItem::TryIdAndTypeToCode(const std::string& id, std::uint8_t type, std::string& code) const
{
    // Cleared first, so code must not be the same string as id. The result has the stored
    // spelling: asking for X1 can return GRP\x1.
    code.clear();
    const int i = IndexOfIdAndType(id, type);
    if (i < 0)
        return false;
    code = FEntries[i].Code;
    return true;
}

} // namespace ulmar
