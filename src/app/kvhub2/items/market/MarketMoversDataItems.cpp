/*
 * Keeps data items for market mover lists, an options turnover summary, broker research on a
 * symbol and the success flag of an order-book quote, all fed by service messages. Start runs the
 * base start and asks for a feed if the item is still starting and its service is ready; Close
 * releases the feed before the base closes. Messages then arrive in ProcessDataMessage, which
 * updates the fields, sets the online and synchronised state and passes the message on to the
 * base. The mover lists are changed by position, so actions must be applied in the order they
 * arrive. In the symbol list and the options summary an error blocks further increments until a
 * message that replaces the data clears it.
 */
#include "app/kvhub2/items/market/MarketMoversDataItems.h"

#include <algorithm>
#include <typeinfo>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
constexpr const char* MarketMoversDataItemsUnit =
    "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.StandardDataItems";

// The class name as the log shows it: the demangled name without its namespace.
std::string ClassNameOf(const std::type_info& type, const char* fallback)
{
    // With Itanium mangling a name is preceded by its length. For
    // "N5ulmar27TDataMessage_BrokerResearchE" the namespace is found at 2, the digits at 7 give
    // 27, and the 27 characters from 9 are the class name. A compiler that writes "ulmar::"
    // instead leaves no digits there, so the length stays 0 and the fallback is used.
    const std::string name = type.name();
    const std::size_t at = name.rfind("ulmar");
    if (at == std::string::npos)
        return fallback;
    std::size_t i = at + 5;
    std::size_t len = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        len = len * 10 + static_cast<std::size_t>(name[i++] - '0');
    // The length is checked against the rest of the name, so a misread number gives the fallback
    // and not a cut-off name.
    return len > 0 && i + len <= name.size() ? name.substr(i, len) : fallback;
}

} // namespace

// ---- volume market movers ----

bool TVolumeMarketMovers::Apply(const TDataMessage_VolumeMarketMovers& message, double time)
{
    // A replacement starts from an empty list; otherwise the actions build on what earlier
    // messages left.
    if (message.ReplacementSnapshot)
        Movers.clear();
    auto& list = Movers;
    // The smaller of the stated count and the actions really present, so a count that is too high
    // cannot read past the vector.
    const int count = std::min(message.Count, static_cast<int>(message.ListActions.size()));
    for (int i = 0; i < count; ++i) {
        const TVolumeMarketMoversListAction& a = message.ListActions[static_cast<std::size_t>(i)];
        // Taken anew for each action, because the one before may have changed the length. With
        // three records, set and insert accept positions 0 to 3, delete and update only 0 to 2.
        const int size = static_cast<int>(list.size());
        const int p = a.Position;
        const bool inside = p >= 0 && p < size;
        // A set or an insert may append; a delete or an update needs the record.
        const bool valid = a.Action == 1 || a.Action == 3   ? p >= 0 && p <= size
                           : a.Action == 2 || a.Action == 4 ? inside
                                                            : true;
        // A bad position costs only this action: it is logged and the rest still run. The symbol
        // list below stops with an error instead.
        if (!valid) {
            Services().Log(lmtWarning, "VolumeMarketMovers: action " + std::to_string(a.Action) + " at position " +
                                           std::to_string(p) + " outside the list of " + std::to_string(size) +
                                           " ignored");
            continue;
        }
        const auto at = list.begin() + p;
        switch (a.Action) {
            case 1:
                // Position p becomes the last record: in a list of five, a set at 2 leaves three
                // records, and a set at 5 appends a sixth. The record is then reached by index,
                // since the resize may have invalidated the iterator.
                list.resize(static_cast<std::size_t>(p) + 1);
                list[static_cast<std::size_t>(p)] = {a.Code, a.Volume, time};
                break;
            case 2: list.erase(at); break;
            case 3: list.insert(at, {a.Code, a.Volume, time}); break;
            case 4:
                // An update carries volume only; the code of the record stays as it was.
                at->Volume = a.Volume;
                at->Time = time;
                break;
            default: break;
        }
    }
    // One time comes from the message and the other from the caller. Both are set even when no
    // action was applied.
    UpdateTime = message.UpdateTime;
    ChangeTime = time;
    return true;
}

// Copies the list and its two times. A null source leaves the current values untouched.
void TVolumeMarketMovers::Assign(const TVolumeMarketMovers* source)
{
    if (!source)
        return;
    Movers = source->Movers;
    UpdateTime = source->UpdateTime;
    ChangeTime = source->ChangeTime;
}

// ---- the feed of the market movers ----

TMarketMoversFeedDataItem::TMarketMoversFeedDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                     bool isPrivate, std::uint8_t serviceId,
                                                     const char* notSupportedText)
    : TInterfacedDataItem_WendrixServiced(services, time, std::move(definition), isPrivate),
      FNotSupportedText(notSupportedText)
{
    // The service is fixed by the derived class, since these items have no symbol from which it
    // could be worked out; the feed is likewise requested with an empty code and source 0.
    SetServiceId(serviceId);
}

void TMarketMoversFeedDataItem::Start()
{
    TInterfacedDataItem_WendrixServiced::Start();
    // Checked after the base start, which may have changed the state.
    if (Starting() && IsServiceReady())
        StartPlainServiceFeed("", 0, false, FNotSupportedText);
}

void TMarketMoversFeedDataItem::Close()
{
    ULMAR_ASSERT(Active(), MarketMoversDataItemsUnit);
    ReleaseFeed();
    TInterfacedDataItem_WendrixServiced::Close();
}

// ---- market movers symbol list ----

TMarketMoversSymbolListDataItem::TMarketMoversSymbolListDataItem(TServices& services, double time,
                                                                 TDataDefinitionPtr definition, bool isPrivate)
    : TMarketMoversFeedDataItem(services, time, std::move(definition), isPrivate, wsiAsxEquities,
                                "Wendrix Service not supported")
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_MarketMoversSymbolList*>(&DataDefinition()) != nullptr,
                 MarketMoversDataItemsUnit);
}

void TMarketMoversSymbolListDataItem::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    // The new definition must be in place before the feed is subscribed again.
    SetDataDefinition(std::move(definition));
    ResubscribeFeed("", 0);
}

void TMarketMoversSymbolListDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem_WendrixServiced::AssignValues(source);
    CopyMembers(*this, source, &TMarketMoversSymbolListDataItem::FItems, &TMarketMoversSymbolListDataItem::FUpdateTime);
}

void TMarketMoversSymbolListDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    // Listeners get the old count before the clear and 0 after it. An empty list raises no list
    // events, but the base is still cleared.
    if (!FItems.empty()) {
        NotifyChange();
        ListChange(blctBeforeClear, 0, Count());
        FItems.clear();
        ListChange(blctAfterClear, 0, 0);
    }
    TInterfacedDataItem_WendrixServiced::ClearData(time);
}

// Applies the actions in order, each position counting in the list as the previous action left it:
// with three entries, a remove at 0 followed by an insert at 2 appends. The result is true once
// one action has been applied, even if a later one fails.
bool TMarketMoversSymbolListDataItem::ApplyListActions(const std::vector<TVolumeMarketMoversListAction>& actions,
                                                       double time)
{
    bool result = false;
    for (const auto& a : actions) {
        const int p = a.Position;
        switch (a.Action) {
            case 1:
                if (p < 0) // a negative length has no meaning: the same fault as a bad insert
                    break;
                ListChange(blctBeforeInsert, p, 1);
                FItems.resize(static_cast<std::size_t>(p) + 1);
                FItems[static_cast<std::size_t>(p)] = {a.Code, time};
                ListChange(blctAfterInsert, p, 1);
                result = true;
                break;
            case 3:
                // A position equal to the count appends. Anything beyond sets the error and ends
                // the run, because later positions would refer to a list that no longer matches;
                // the actions already applied stay.
                if (p < 0 || p > Count()) {
                    SetError(decGeneral, "MarketMoversSymbolList invalid Insert. List: " +
                                             DataDefinition().GetDescription() + " Position: " + std::to_string(p));
                    return result;
                }
                ListChange(blctBeforeInsert, p, 1);
                FItems.insert(FItems.begin() + p, TItem{a.Code, time});
                ListChange(blctAfterInsert, p, 1);
                result = true;
                break;
            case 2:
                // A remove needs an existing entry, so here a position equal to the count is an
                // error too.
                if (p < 0 || p >= Count()) {
                    SetError(decGeneral, "MarketMoversSymbolList invalid Remove. List: " +
                                             DataDefinition().GetDescription() + " Position: " + std::to_string(p));
                    return result;
                }
                ListChange(blctBeforeRemove, p, 1);
                FItems.erase(FItems.begin() + p);
                ListChange(blctAfterRemove, p, 1);
                result = true;
                break;
            default: break;
        }
    }
    return result;
}

// Turns the list into the given strings with few list events: surplus entries are removed from the
// end, shared positions overwritten, missing ones added. Going from five to three removes two at 3
// and rewrites 0 to 2; going from three to five rewrites 0 to 2 and inserts two at 3.
bool TMarketMoversSymbolListDataItem::ApplyStrings(const std::vector<std::string>& strings)
{
    const int len = Count();
    const int n = static_cast<int>(strings.size());
    const int common = std::min(len, n);
    if (len > n) {
        ListChange(blctBeforeRemove, n, len - n);
        FItems.resize(static_cast<std::size_t>(n));
        ListChange(blctAfterRemove, n, len - n);
    }
    // Read once, so that entries written by the same message carry the same time.
    const double now = NowDateTime();
    if (common > 0) {
        // Shared positions are reported as one range and as changed even where the string is the
        // same, since their time is new.
        FBeforeRecChange.FireCopy(0, common);
        for (int i = 0; i < common; ++i)
            FItems[static_cast<std::size_t>(i)] = {strings[static_cast<std::size_t>(i)], UtcToMachineTime(now)};
        FAfterRecChange.FireCopy(0, common);
    }
    if (n > common) {
        ListChange(blctBeforeInsert, common, n - common);
        FItems.resize(static_cast<std::size_t>(n));
        for (int i = common; i < n; ++i)
            FItems[static_cast<std::size_t>(i)] = {strings[static_cast<std::size_t>(i)], UtcToMachineTime(now)};
        ListChange(blctAfterInsert, common, n - common);
    }
    return true;
}

void TMarketMoversSymbolListDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    const auto* m = dynamic_cast<const TDataMessage_MarketMoversSymbolList*>(&message);
    ULMAR_ASSERT(m != nullptr, MarketMoversDataItemsUnit);
    TChangeBracket bracket(*this);
    bool changed = false;
    if (m->Error) {
        // The first error is kept; later ones do not overwrite its text or time.
        if (!HasError()) {
            SetError(m->ErrorCode, m->ErrorText);
            SetChangedTime(time);
        }
    } else if (m->HasStrings) {
        NotifyChange();
        // A full list of strings does not depend on the earlier contents, so it also ends an error
        // state.
        ClearError();
        changed = ApplyStrings(m->Strings);
        FUpdateTime = time;
    } else {
        // Emptied before the actions run, so their positions count from an empty list.
        if (m->ReplacementSnapshot) {
            ClearData(time);
            ClearError();
        }
        // While an error stands, increments are dropped: their positions assume a list this item
        // may not have.
        if (!HasError()) {
            NotifyChange();
            changed = ApplyListActions(m->ListActions, time);
            FUpdateTime = m->UpdateTime;
        }
    }
    // Asked again because ApplyListActions may just have failed; the online and synchronised
    // states are then left alone.
    if (!HasError()) {
        SetOnline(true);
        SetSynchronised(!m->Preliminary);
        if (changed)
            SetChangedTime(time);
    }
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

// ---- options summary ----

TOptionsSummaryDataItem::TOptionsSummaryDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                 bool isPrivate)
    : TMarketMoversFeedDataItem(services, time, std::move(definition), isPrivate, wsiAsxClick, "Source not supported"),
      PutsMovers(services), CallsMovers(services)
{
}

void TOptionsSummaryDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem_WendrixServiced::AssignValues(source);
    // CopyMembers also returns the source as this type, which gives access to its two mover lists.
    const auto& s =
        CopyMembers(*this, source, &TOptionsSummaryDataItem::HasCalls, &TOptionsSummaryDataItem::CallsTurnover,
                    &TOptionsSummaryDataItem::CallsContracts, &TOptionsSummaryDataItem::CallsTrades,
                    &TOptionsSummaryDataItem::HasPuts, &TOptionsSummaryDataItem::PutsTurnover,
                    &TOptionsSummaryDataItem::PutsContracts, &TOptionsSummaryDataItem::PutsTrades,
                    &TOptionsSummaryDataItem::CalculatedFromTime, &TOptionsSummaryDataItem::CalculatedTime);
    PutsMovers.Assign(&s.PutsMovers);
    CallsMovers.Assign(&s.CallsMovers);
}

// A side the message does not carry keeps its last figures. With neither side nothing changes, not
// even the calculation times, and no change is notified.
void TOptionsSummaryDataItem::ApplySummary(const TDataMessage_OptionSeriesTradeSummary& m, double time)
{
    if (!m.HasCalls && !m.HasPuts)
        return;
    NotifyChange();
    if (m.HasCalls) {
        CallsTurnover = m.Calls.Turnover;
        CallsContracts = m.Calls.Contracts;
        CallsTrades = m.Calls.Trades;
        HasCalls = true;
        SetChangedTime(time);
    }
    if (m.HasPuts) {
        PutsTurnover = m.Puts.Turnover;
        PutsContracts = m.Puts.Contracts;
        PutsTrades = m.Puts.Trades;
        HasPuts = true;
        SetChangedTime(time);
    }
    CalculatedFromTime = m.CalculatedFromTime;
    CalculatedTime = m.CalculatedTime;
}

void TOptionsSummaryDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    // Clears only the error. The summary figures stay until overwritten, and a mover list is
    // emptied by its own Apply, so a replacement for puts leaves calls alone.
    if (message.ReplacementSnapshot)
        ClearError();
    if (!HasError()) {
        if (message.Error)
            SetError(message.ErrorCode, message.ErrorText);
        else {
            if (const auto* summary = dynamic_cast<const TDataMessage_OptionSeriesTradeSummary*>(&message))
                ApplySummary(*summary, time);
            else if (const auto* movers = dynamic_cast<const TDataMessage_VolumeMarketMovers*>(&message)) {
                // Notified before Apply, which changes the list without telling anyone itself.
                NotifyChange();
                (movers->Puts ? PutsMovers : CallsMovers).Apply(*movers, time);
                SetChangedTime(time);
            } else
                Services().Log(lmtError, "Message \"" + ClassNameOf(typeid(message), "TDataMessage") +
                                             "\" not supported in TOptionsSummaryDataItem");
            SetOnline(true);
            SetSynchronised(!message.Preliminary);
        }
    }
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

// ---- broker research ----

TBrokerResearchDataItem::TBrokerResearchDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                 bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_BrokerResearch*>(&DataDefinition()) != nullptr,
                 MarketMoversDataItemsUnit);
}

void TBrokerResearchDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                             std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    // Set after the base call, so that this service stands whatever the base chose.
    serviceId = wsiBrokerRecommendations;
    // Candidates go into a local first, so a source that is found but rejected does not reach the
    // caller's output.
    std::uint8_t leaf = 0;
    // A realtime source is preferred and a reference source is the second choice; either must have
    // rooted source id 1.
    if (symbols.FindRealtimeLeafSource(idx, leaf) && GetRootedSymbolSourceId(leaf) == 1) {
        leafSymbolSourceId = leaf;
        FLeafSymbolCode = symbols.GetWendrixSecurityAddress(idx);
    } else if (symbols.FindRoutableReferenceLeafSource(idx, leaf) && GetRootedSymbolSourceId(leaf) == 1) {
        leafSymbolSourceId = leaf;
    } else {
        NoLeafSource("No ASX realtime or reference Leaf SymbolSource found", leafSymbolSourceId, serviceId);
    }
}

void TBrokerResearchDataItem::Start()
{
    TDataItem_Symboled::Start();
    if (Starting() && IsServiceReady())
        StartPlainServiceFeed(FLeafSymbolCode, LeafSymbolSourceId(), true, "Source not supported");
}

void TBrokerResearchDataItem::Close()
{
    ULMAR_ASSERT(Active(), MarketMoversDataItemsUnit);
    ReleaseFeed();
    TDataItem_Symboled::Close();
}

void TBrokerResearchDataItem::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    // A private copy holds what the shared item had.
    CopyMembers(*this, source, &TBrokerResearchDataItem::FAnalyst, &TBrokerResearchDataItem::FEstimates);
}

void TBrokerResearchDataItem::ClearData(double time)
{
    TDataItem_Symboled::ClearData(time);
    FAnalyst.clear();
    FEstimates.clear();
}

void TBrokerResearchDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    const auto* m = dynamic_cast<const TDataMessage_BrokerResearch*>(&message);
    ULMAR_ASSERT(m != nullptr, MarketMoversDataItemsUnit);
    // Both parts are replaced whole, so an empty analyst or estimate list in the message wipes the
    // former one.
    FAnalyst = m->Analyst;
    FEstimates = m->Estimates;
    SetOnline(true);
    SetSynchronised(!m->Preliminary);
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

// ---- order-book quote ----

TOrderBookQuoteDataItem::TOrderBookQuoteDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                                 bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_OrderBookQuote*>(&DataDefinition()) != nullptr,
                 MarketMoversDataItemsUnit);
}

void TOrderBookQuoteDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                             std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    // Also fills in the symbol code that Start later passes to the feed.
    TakeRealtimeLeaf(symbols, idx, leafSymbolSourceId, serviceId, &FLeafSymbolCode);
}

void TOrderBookQuoteDataItem::Start()
{
    TDataItem_Symboled::Start();
    if (Starting() && IsServiceReady())
        StartPlainServiceFeed(FLeafSymbolCode, LeafSymbolSourceId(), true, "Source not supported");
}

void TOrderBookQuoteDataItem::Close()
{
    ReleaseFeed(false);
    TDataItem_Symboled::Close();
}

void TOrderBookQuoteDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    if (AcceptMessage(message, time, time)) {
        // The type is checked only once the message is accepted, so one that AcceptMessage turns
        // down may be of another type.
        const auto* m = dynamic_cast<const TDataMessage_SuccessFail*>(&message);
        ULMAR_ASSERT(m != nullptr, MarketMoversDataItemsUnit);
        // Only a different flag is notified as a change, but the changed time moves with each
        // accepted message.
        if (m->Success != FSuccess) {
            NotifyChange();
            FSuccess = m->Success;
        }
        SetChangedTime(time);
        SetOnlineAfter(m->Preliminary);
    }
    // The base gets the message whether or not it was accepted.
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

} // namespace ulmar
