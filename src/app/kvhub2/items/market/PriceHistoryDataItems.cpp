/*
 * Runs price-history queries: it picks a source and service for the security, converts the
 * requested times, sends the query and merges the answer into a time-ordered array. SymbolsChanged
 * settles the leaf code and route that Start later uses. Start and ChangeDataDefinition both call
 * PrepareRequestTimes before they subscribe, because the converted times live in the item's
 * definition. ProcessDataMessage then handles errors and snapshots and passes the bars through the
 * virtual MergeMessage, where each kind of item shapes them for its own array.
 */
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"

#include <algorithm>
#include <cmath>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

constexpr const char* PriceHistoryDataItemsUnit =
    "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.StandardDataItems";

const TDataDefinition_BasePriceHistory& BaseDefinition(const TDataDefinition& d)
{
    const auto* h = dynamic_cast<const TDataDefinition_BasePriceHistory*>(&d);
    ULMAR_ASSERT(h != nullptr, PriceHistoryDataItemsUnit);
    return *h;
}

// Two bars are the same bar when their keys are equal. For daily bars, 45000.25 and 45000.75 both
// give 45000; for intraday bars they stay apart, and the doubles must match exactly.
template <class Bar>
double KeyOf(const Bar& bar, bool dayUnit)
{
    return dayUnit ? std::floor(bar.DateTime) : bar.DateTime;
}

} // namespace

// Keeps FBars sorted with one bar per key. Use the same dayUnit for all merges into one array, or
// bars of one day may stand side by side.
template <class Bar>
void TPriceHistoryArray<Bar>::Merge(std::vector<Bar> incoming, bool dayUnit)
{
    const auto less = [dayUnit](const Bar& a, const Bar& b) { return KeyOf(a, dayUnit) < KeyOf(b, dayUnit); };
    // The sort must be stable: bars with equal keys keep their order of arrival, which is what
    // lets the later one win below.
    std::stable_sort(incoming.begin(), incoming.end(), less);
    // The first answer is simply appended. As the batch is sorted, a duplicate can only be equal
    // to the last bar.
    if (FBars.empty()) {
        // A later bar of the same time replaces an earlier one of the same answer.
        for (auto& bar : incoming)
            if (!FBars.empty() && KeyOf(FBars.back(), dayUnit) == KeyOf(bar, dayUnit))
                FBars.back() = std::move(bar);
            else
                FBars.push_back(std::move(bar));
        return;
    }
    for (auto& bar : incoming) {
        // Searches again for each bar because an insert invalidates iterators. With daily bars
        // 45000, 45001 and 45003, an incoming 45001 replaces the second, while 45002 goes in
        // before 45003.
        const auto at = std::lower_bound(FBars.begin(), FBars.end(), bar, less);
        if (at != FBars.end() && KeyOf(*at, dayUnit) == KeyOf(bar, dayUnit))
            *at = std::move(bar);
        else
            FBars.insert(at, std::move(bar));
    }
}

// Merge is defined in this source file, so another bar type needs its own instantiation here to
// link.
template class TPriceHistoryArray<TDilutablePriceHistoryBar>;
template class TPriceHistoryArray<TExtraPriceHistoryBar>;

// ---- common part ----

TDataItem_SymboledBasePriceHistory::TDataItem_SymboledBasePriceHistory(TServices& services, double time,
                                                                       TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled1Boolean(services, time, std::move(definition), isPrivate)
{
    // The parameter has already been moved into the base, so the definition is read back through
    // DataDefinition().
    const auto& d = BaseDefinition(DataDefinition());
    FFrom = d.FromDateTime;
    FTo = d.ToDateTime;
    FIntervalUnit = d.IntervalUnit;
    FExtra = d.Extra();
}

const TDataDefinition_BasePriceHistory& TDataItem_SymboledBasePriceHistory::HistoryDefinition() const
{
    return BaseDefinition(DataDefinition());
}

TDataDefinition_BasePriceHistory& TDataItem_SymboledBasePriceHistory::MutableDefinition()
{
    // The item owns its definition; the request times are written back into it.
    return const_cast<TDataDefinition_BasePriceHistory&>(HistoryDefinition());
}

void TDataItem_SymboledBasePriceHistory::SymbolsChanged(TDataItem_Symbols& symbols, int idx,
                                                        std::uint8_t& leafSymbolSourceId, std::uint8_t& serviceId)
{
    TDataItem_Symboled1Boolean::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    // An empty address leaves the code already held unchanged.
    const std::string address = symbols.GetWendrixSecurityAddress(idx);
    if (!address.empty())
        FLeafSymbolCode = address;
}

void TDataItem_SymboledBasePriceHistory::ChooseHistorySource(TDataItem_Symbols& symbols, int idx,
                                                             std::uint8_t& leafSymbolSourceId, std::uint8_t& serviceId)
{
    std::uint8_t leaf = 0;
    if (symbols.FindRoutableReferenceLeafSource(idx, leaf)) {
        leafSymbolSourceId = leaf;
        // The order decides: RefDataViaVoskData wins over the history service. With it off and the
        // history service on, leaf 9 with Adjusted goes to wsiHistory, while leaf 12, or leaf 9
        // without Adjusted, goes to wsiVoskSess.
        if (Services().RefDataViaVoskData())
            serviceId = wsiVoskData;
        else if (Services().HistoryViaHistoryService() && leaf >= 8 && leaf <= 11 && HistoryDefinition().Adjusted)
            serviceId = wsiHistory;
        else
            serviceId = wsiVoskSess;
        return;
    }
    if (!TakeRealtimeLeaf(symbols, idx, leafSymbolSourceId, serviceId))
        NoLeafSource("No realtime or reference SymbolSource found", leafSymbolSourceId, serviceId);
}

void TDataItem_SymboledBasePriceHistory::PrepareRequestTimes()
{
    TDataDefinition_BasePriceHistory& d = MutableDefinition();
    // Always starts from the From and To times, which stay untouched, so calling this again does
    // not convert twice. Daily requests keep these plain copies.
    d.RequestFromDateTime = d.FromDateTime;
    d.RequestToDateTime = d.ToDateTime;
    if (d.IsDayUnit())
        return;
    const auto convert = [&](double t) {
        // A bound of 0 must stay 0; converting it would shift it by the zone offset into an
        // ordinary time.
        if (t == 0)
            return 0.0;
        if (d.TimezoneMode == phzMachine)
            return MachineTimeToUtc(t);
        if (d.TimezoneMode == phzService)
            return ServiceTimeToUtc(t);
        return t;
    };
    d.RequestFromDateTime = convert(d.FromDateTime);
    d.RequestToDateTime = convert(d.ToDateTime);
}

void TDataItem_SymboledBasePriceHistory::Start()
{
    TDataItem_Symboled1Boolean::Start();
    if (!Starting() || !IsServiceReady())
        return;
    if (!TakeServiceFeed(GetServiceId(), "Source not supported"))
        return;
    // Must come before SubscribeFeed, so that the request times are in the definition when the
    // query goes out.
    PrepareRequestTimes();
    SubscribeFeed(GetServiceId(), FLeafSymbolCode, LeafSymbolSourceId(), true);
    StartDone();
}

void TDataItem_SymboledBasePriceHistory::Close()
{
    ReleaseFeed(false); // a query is never unsubscribed
    TDataItem_Symboled1Boolean::Close();
}

void TDataItem_SymboledBasePriceHistory::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled1Boolean::AssignValues(source);
    // Copies the range and kind only. The bars follow in TPriceHistoryBars::AssignValues, which
    // knows the array type.
    CopyMembers(*this, source, &TDataItem_SymboledBasePriceHistory::FFrom, &TDataItem_SymboledBasePriceHistory::FTo,
                &TDataItem_SymboledBasePriceHistory::FIntervalUnit, &TDataItem_SymboledBasePriceHistory::FExtra);
}

bool TDataItem_SymboledBasePriceHistory::IsDataDefinitionCompatible(const TDataDefinition& definition) const
{
    const auto* d = dynamic_cast<const TDataDefinition_PriceHistory*>(&definition);
    ULMAR_ASSERT(d != nullptr, PriceHistoryDataItemsUnit);
    const int held = HistoryDefinition().HistoryAmount;
    // True only when the new definition asks for more than is held, with -1 counting as more than
    // any amount. Holding 100, a request for 200 or -1 passes and one for 100 or 50 does not;
    // holding -1, none passes.
    return held >= 0 && (d->HistoryAmount == -1 || d->HistoryAmount > held);
}

void TDataItem_SymboledBasePriceHistory::ChangeDataDefinition(TDataDefinitionPtr definition, double time)
{
    TChangeBracket bracket(*this);
    SetStatus(TDataItemStatus::Offline);
    ClearData(time);
    SetDataDefinition(std::move(definition));
    // Without a feed the new definition is just stored, and Start prepares its times later.
    if (!FeedSvc())
        return;
    PrepareRequestTimes();
    if (FeedSvc()->GetFeedSvcId() == FeedSvcIdWendrixRaw)
        SubscribeFeed(GetServiceId(), FLeafSymbolCode, LeafSymbolSourceId(), true);
    else
        ResubscribeFeed(FLeafSymbolCode, LeafSymbolSourceId());
}

void TDataItem_SymboledBasePriceHistory::ClearData(double time)
{
    if (ArrayEmpty())
        return; // an empty item keeps even its changed time
    TChangeBracket bracket(*this);
    NotifyChange();
    // Virtual, as is ArrayEmpty, so the base can empty either kind of array without knowing its
    // bar type.
    ClearArray();
    TDataItem_Symboled1Boolean::ClearData(time);
}

void TDataItem_SymboledBasePriceHistory::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    const auto* m = dynamic_cast<const TDataMessage_PriceHistory*>(&message);
    ULMAR_ASSERT(m != nullptr, PriceHistoryDataItemsUnit);
    // An error leaves the bars already held in place.
    if (m->Error)
        SetError(m->ErrorCode, m->ErrorText);
    else {
        NotifyChange();
        // Merge only replaces bars with equal keys, so without this clearing, old bars missing
        // from the snapshot would survive it. Other answers add to what is held.
        if (m->IsReplacementSnapshot()) {
            ClearError();
            ClearArray();
        }
        MergeMessage(*m, IsDayUnit() && m->UtcTimes);
        // A preliminary answer puts the item online but not yet synchronised; a later one that is
        // not preliminary completes it.
        if (m->Preliminary) {
            SetOnline(true);
            SetSynchronised(false);
        } else
            SetSynchronised(true);
    }
    SetChangedTime(time);
    TDataItem_Symboled1Boolean::ProcessDataMessage(message, time);
}

// ---- bars ----

template <class Array, bool EndOfDay>
TPriceHistoryBars<Array, EndOfDay>::TPriceHistoryBars(TServices& services, double time, TDataDefinitionPtr definition,
                                                      bool isPrivate)
    : TDataItem_SymboledBasePriceHistory(services, time, std::move(definition), isPrivate)
{
    const auto* d = dynamic_cast<const TDataDefinition_PriceHistory*>(&DataDefinition());
    // The definition's Extra flag must match the template argument, the same split
    // CreatePriceHistoryDataItem makes.
    ULMAR_ASSERT(d != nullptr && d->Extra() == EndOfDay, PriceHistoryDataItemsUnit);
}

template <class Array, bool EndOfDay>
void TPriceHistoryBars<Array, EndOfDay>::AssignValues(const TDataItem& source)
{
    TDataItem_SymboledBasePriceHistory::AssignValues(source);
    // The source must hold the same kind of bars: a daily history with extra values cannot be
    // assigned to plain bars.
    const auto* s = dynamic_cast<const TPriceHistoryBars*>(&source);
    ULMAR_ASSERT(s != nullptr, PriceHistoryDataItemsUnit);
    FArray.Assign(s->FArray);
}

template class TPriceHistoryBars<TDilutablePriceHistoryDataArray, false>;
template class TPriceHistoryBars<TExtraPriceHistoryArray, true>;

void TPriceHistory::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                   std::uint8_t& serviceId)
{
    TDataItem_SymboledBasePriceHistory::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    // Daily bars may use reference sources. Intraday bars need a realtime leaf and go to
    // wsiHistory.
    if (IsDayUnit()) {
        ChooseHistorySource(symbols, idx, leafSymbolSourceId, serviceId);
        return;
    }
    std::uint8_t leaf = 0;
    if (symbols.FindRealtimeLeafSource(idx, leaf)) {
        leafSymbolSourceId = leaf;
        serviceId = wsiHistory;
        return;
    }
    NoLeafSource("No realtime SymbolSource found", leafSymbolSourceId, serviceId);
}

void TPriceHistory::MergeMessage(const TDataMessage_PriceHistory& message, bool utcDays)
{
    std::vector<TDilutablePriceHistoryBar> bars;
    bars.reserve(message.Bars.Bars().size());
    // The values are matched to the bar's fields by position. Prices and volume share one integer
    // type, so a swapped pair would still compile.
    for (const auto& b : message.Bars.Bars())
        bars.push_back({utcDays ? ServiceDateOf(b.DateTime) : b.DateTime, b.Open, b.High, b.Low, b.Close, b.Volume,
                        b.DilutionFactor});
    FArray.Merge(std::move(bars), IsDayUnit());
}

// ---- end of day ----

void TEndOfDayHistory::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                      std::uint8_t& serviceId)
{
    TDataItem_SymboledBasePriceHistory::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    ChooseHistorySource(symbols, idx, leafSymbolSourceId, serviceId);
}

void TEndOfDayHistory::MergeMessage(const TDataMessage_PriceHistory& message, bool utcDays)
{
    std::vector<TExtraPriceHistoryBar> bars = message.Bars.Bars();
    // Convert before merging, because the merge key is the floor of the time. Where service time
    // is one hour ahead, midnight of day 45001 is about 45000.958 in UTC and would otherwise count
    // as day 45000.
    if (utcDays)
        for (auto& b : bars)
            b.DateTime = ServiceDateOf(b.DateTime);
    FArray.Merge(std::move(bars), true);
}

std::unique_ptr<TInterfacedDataItem> CreatePriceHistoryDataItem(TServices& services, double time,
                                                                TDataDefinitionPtr definition, bool isPrivate)
{
    const auto* d = dynamic_cast<const TDataDefinition_PriceHistory*>(definition.get());
    // Any other kind of definition gives null, so the caller must check the result.
    if (!d)
        return nullptr;
    if (d->Extra())
        return std::make_unique<TEndOfDayHistory>(services, time, std::move(definition), isPrivate);
    return std::make_unique<TPriceHistory>(services, time, std::move(definition), isPrivate);
}

} // namespace ulmar
