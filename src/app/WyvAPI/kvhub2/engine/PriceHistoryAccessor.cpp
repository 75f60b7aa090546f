#include "app/WyvAPI/kvhub2/engine/PriceHistoryAccessor.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/CourseOfSales.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/PriceHistoryDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/StandardDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/SymbolsDataItems.h"
#include "app/WyvAPI/kvhub2/engine/UlmarConnection.h"

namespace ulmar {

namespace {

constexpr std::uint8_t kRootAsx = 1, kRootNsx = 15;
constexpr std::uint8_t kFromHistory = 0, kFromSales = 1, kFromSecurity = 2;

// The stored intraday bars that make intervals of count seconds: the coarsest granularity dividing it.
bool intradayUnit(int count, std::uint8_t& unit)
{
    if (count <= 0 || count % 60 != 0)
        return false;
    if (count % 86400 == 0)
        unit = phiDay;
    else if (count % 1800 == 0)
        unit = phiThirtyMinutes;
    else if (count % 900 == 0)
        unit = phiFifteenMinutes;
    else if (count % 300 == 0)
        unit = phiFiveMinutes;
    else
        unit = phiOneMinute;
    return true;
}

void civil(double date, int& year, int& month)
{
    // Days from 1899-12-30 to a civil date (proleptic Gregorian).
    const std::int64_t z = static_cast<std::int64_t>(std::floor(date)) - 25569 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Adds a bar to the bucket of its key: the first bar opens it, the last closes it.
void merge(std::map<std::int64_t, TPriceHistoryInterval>& buckets, std::int64_t key, double time, double open,
           double high, double low, double close, std::int64_t volume, std::uint8_t from)
{
    auto [it, fresh] = buckets.try_emplace(key);
    TPriceHistoryInterval& i = it->second;
    if (fresh) {
        i = {time, open, high, low, close, volume, false, from, key};
        return;
    }
    i.High = std::max(i.High, high);
    i.Low = std::min(i.Low, low);
    i.Close = close;
    i.Volume += volume;
    i.From = from;
}

} // namespace

TPriceHistoryAccessor::TPriceHistoryAccessor(TUlmarConnection& engine)
    : TAccessor(engine.Services(), engine.DataMgr()), FEngine(&engine)
{
}

TPriceHistoryAccessor::~TPriceHistoryAccessor() { Close(); }

void TPriceHistoryAccessor::Hook(TDataItem* item, bool on)
{
    if (!item)
        return;
    if (on) {
        item->SubscribeEndChangesEvent(MethodDelegate<&TPriceHistoryAccessor::ItemEndChanges>(this));
        item->SubscribeStatusChangeEvent(MethodDelegate<&TPriceHistoryAccessor::ItemStatusChange>(this));
    } else {
        item->UnsubscribeEndChangesEvent(MethodDelegate<&TPriceHistoryAccessor::ItemEndChanges>(this));
        item->UnsubscribeStatusChangeEvent(MethodDelegate<&TPriceHistoryAccessor::ItemStatusChange>(this));
    }
}

void TPriceHistoryAccessor::Open(double now)
{
    ULMAR_ASSERT(!FOpen, "Tessaron.Ulmar.Connection.Accessor.PriceHistory");
    FOpen = true;
    auto subscribe = [&](TDataDefinitionPtr d) { return FEngine->SubscribeDataItem(std::move(d), false); };
    if (IntervalUnit == phaTrade || IntervalUnit == phaSecond) {
        FSales = dynamic_cast<TCourseOfSales*>(
            subscribe(std::make_unique<TDataDefinition_Sales>(Symbol, SymbolSourceId, 0, HistoryAmount)));
        std::uint8_t unit = 0;
        if (IntervalUnit == phaSecond && intradayUnit(IntervalCount, unit)) {
            auto d = std::make_unique<TDataDefinition_PriceHistory>(Symbol, SymbolSourceId);
            d->IntervalUnit = unit;
            d->TimezoneMode = phzUtc;
            d->Adjusted = Adjusted;
            d->HistoryAmount = HistoryAmount;
            FHistory = dynamic_cast<TPriceHistory*>(subscribe(std::move(d)));
        }
    } else {
        auto d = std::make_unique<TDataDefinition_PriceHistory>(Symbol, SymbolSourceId);
        d->IntervalUnit = phiDay;
        d->Adjusted = Adjusted;
        d->FromDateTime = FromDateTime;
        d->ToDateTime = ToDateTime;
        d->HistoryAmount = HistoryAmount;
        FHistory = dynamic_cast<TPriceHistory*>(subscribe(std::move(d)));
        const std::uint8_t root = GetRootedSymbolSourceId(SymbolSourceId);
        if (!CompletedIntervalsOnly && (root == kRootAsx || root == kRootNsx))
            FSecurity =
                dynamic_cast<TSecurity*>(subscribe(std::make_unique<TDataDefinition_Security>(Symbol, SymbolSourceId)));
    }
    Hook(FSales, true);
    Hook(FHistory, true);
    Hook(FSecurity, true);
    Start(now);
    Refresh();
}

void TPriceHistoryAccessor::Close()
{
    OnListChange = nullptr;
    OnRecChange = nullptr;
    OnBeginChanges = nullptr;
    OnEndChanges = nullptr;
    OnStateChange = nullptr;
    for (TDataItem** item : {reinterpret_cast<TDataItem**>(&FSales), reinterpret_cast<TDataItem**>(&FHistory),
                             reinterpret_cast<TDataItem**>(&FSecurity)})
        if (*item) {
            Hook(*item, false);
            FEngine->UnsubscribeDataItem(**item);
            *item = nullptr;
        }
    FIntervals.clear();
    FOpen = false;
}

void TPriceHistoryAccessor::ItemEndChanges(TDataItem*) { Refresh(); }
void TPriceHistoryAccessor::ItemStatusChange(TDataItem*) { Refresh(); }

void TPriceHistoryAccessor::UpdateState()
{
    const TDataItem* items[] = {FSales, FHistory, FSecurity};
    bool any = false, error = false, offline = false, partial = false;
    for (const TDataItem* i : items) {
        if (!i)
            continue;
        any = true;
        switch (i->Status()) {
            case TDataItemStatus::Error: error = true; break;
            case TDataItemStatus::Inactive:
            case TDataItemStatus::Offline: offline = true; break;
            case TDataItemStatus::NotSynchronised: partial = true; break;
            default: break;
        }
    }
    SetState(!any      ? TDataItemStatus::Inactive
             : error   ? TDataItemStatus::Error
             : offline ? TDataItemStatus::Offline
             : partial ? TDataItemStatus::NotSynchronised
                       : TDataItemStatus::Synchronised);
}

void TPriceHistoryAccessor::Refresh()
{
    // A callback may close the accessor: after each one, nothing more is done once closed.
    TAccessorUpdate update(*this);
    if (!FOpen)
        return;
    UpdateState();
    if (!FOpen)
        return;
    std::vector<TPriceHistoryInterval> built = Build();
    const int was = Count();
    const int now = static_cast<int>(built.size());
    auto list = [&](int type, int idx, int count) {
        Changing();
        if (FOpen && OnListChange)
            OnListChange(type, idx, count);
        return FOpen;
    };
    if (now == 0 && was > 0) {
        if (!list(blctBeforeClear, 0, was))
            return;
        FIntervals.clear();
        list(blctAfterClear, 0, was);
        return;
    }
    if (now < was) {
        if (!list(blctBeforeRemove, now, was - now))
            return;
        FIntervals.resize(static_cast<std::size_t>(now));
        if (!list(blctAfterRemove, now, was - now))
            return;
    }
    // Changes of the intervals held, then what is new as one addition.
    std::vector<int> changed;
    for (int i = 0; i < std::min(was, now); ++i)
        if (!(FIntervals[static_cast<std::size_t>(i)] == built[static_cast<std::size_t>(i)]))
            changed.push_back(i);
    const int held = Count();
    FIntervals = std::move(built);
    for (int i : changed) {
        Changing();
        if (FOpen && OnRecChange)
            OnRecChange(i);
        if (!FOpen)
            return;
    }
    if (now > held)
        list(blctAfterInsert, held, now - held);
}

std::vector<TPriceHistoryInterval> TPriceHistoryAccessor::Build() const
{
    std::vector<TPriceHistoryInterval> out;
    if (IntervalUnit == phaTrade)
        BuildTrades(out);
    else if (IntervalUnit == phaSecond)
        BuildSeconds(out);
    else
        BuildDays(out);
    // Without the interval still open, when asked.
    if (CompletedIntervalsOnly && !out.empty() && IntervalUnit != phaTrade && IsOpenKey(out.back().Key))
        out.pop_back();
    return out;
}

bool TPriceHistoryAccessor::SkipTrade(int idx) const
{
    const std::uint8_t type = FSales->GetTradeRecordType(idx);
    if (type == trCancelled || type == trReversing || type == trIgnore)
        return true;
    if (TradeAttributeFilter)
        for (std::uint8_t a : FSales->GetTradeAttributes(idx))
            if (a < 32 && (TradeAttributeMask & (1u << a)))
                return true;
    if (TradeCodeFilter) {
        const auto& codes = FSales->GetConditionCodes(idx);
        if (std::find(codes.begin(), codes.end(), 7) != codes.end())
            return true;
    }
    if (TradingSessionWindow) {
        const double t = FSales->GetDateTime(idx);
        const double dayPart = t - std::floor(t);
        if (dayPart < SessionStart || dayPart > SessionEnd)
            return true;
    }
    return false;
}

void TPriceHistoryAccessor::BuildTrades(std::vector<TPriceHistoryInterval>& out) const
{
    if (!FSales)
        return;
    for (int i = FSales->FirstIdx(); i <= FSales->LastIdx(); ++i) {
        if (SkipTrade(i))
            continue;
        const double p = FSales->GetPrice(i);
        out.push_back({FSales->GetDateTime(i), p, p, p, p, FSales->GetVolume(i), false, kFromSales,
                       static_cast<std::int64_t>(out.size())});
    }
}

void TPriceHistoryAccessor::BuildSeconds(std::vector<TPriceHistoryInterval>& out) const
{
    const double length = std::max(IntervalCount, 1) / 86400.0;
    auto keyOf = [&](double t) { return static_cast<std::int64_t>(std::floor(t / length + 1e-9)); };
    std::map<std::int64_t, TPriceHistoryInterval> buckets;
    std::int64_t firstTrade = INT64_MAX;
    if (FSales)
        for (int i = FSales->FirstIdx(); i <= FSales->LastIdx(); ++i)
            if (!SkipTrade(i))
                firstTrade = std::min(firstTrade, keyOf(FSales->GetDateTime(i)));
    if (FHistory)
        for (const auto& b : FHistory->GetDataArray().Bars()) {
            const std::int64_t key = keyOf(b.DateTime);
            if (key >= firstTrade)
                continue; // the trades tell that part
            merge(buckets, key, key * length, b.Open / 10000.0, b.High / 10000.0, b.Low / 10000.0, b.Close / 10000.0,
                  b.Volume, kFromHistory);
        }
    if (FSales)
        for (int i = FSales->FirstIdx(); i <= FSales->LastIdx(); ++i) {
            if (SkipTrade(i))
                continue;
            const double p = FSales->GetPrice(i);
            const std::int64_t key = keyOf(FSales->GetDateTime(i));
            merge(buckets, key, key * length, p, p, p, p, FSales->GetVolume(i), kFromSales);
        }
    for (auto& [key, i] : buckets)
        out.push_back(i);
}

std::int64_t TPriceHistoryAccessor::DayKey(double date) const
{
    const std::int64_t n = std::max(IntervalCount, 1);
    const std::int64_t day = static_cast<std::int64_t>(std::floor(date));
    int year = 0, month = 0;
    switch (IntervalUnit) {
        case phaWeek: return floorDiv(floorDiv(day - 2, 7), n); // weeks from Monday
        case phaMonth: civil(date, year, month); return floorDiv(year * 12 + month - 1, n);
        case phaYear: civil(date, year, month); return floorDiv(year, n);
        default: return floorDiv(day, n);
    }
}

bool TPriceHistoryAccessor::IsOpenKey(std::int64_t key) const
{
    const double now = NowDateTime();
    if (IntervalUnit == phaSecond)
        return key >= static_cast<std::int64_t>(std::floor(now / (std::max(IntervalCount, 1) / 86400.0)));
    return key >= DayKey(now);
}

void TPriceHistoryAccessor::BuildDays(std::vector<TPriceHistoryInterval>& out) const
{
    std::map<std::int64_t, TPriceHistoryInterval> buckets;
    double lastDay = -1;
    if (FHistory)
        for (const auto& b : FHistory->GetDataArray().Bars()) {
            // Adjusted prices carry the bar's dilution.
            const double f = Adjusted ? b.DilutionFactor : 1.0;
            merge(buckets, DayKey(b.DateTime), b.DateTime, b.Open * f / 10000.0, b.High * f / 10000.0,
                  b.Low * f / 10000.0, b.Close * f / 10000.0, b.Volume, kFromHistory);
            lastDay = std::max(lastDay, std::floor(b.DateTime));
        }
    // Today's live values extend the series once the stored days end before today.
    if (FSecurity && FSecurity->IsFieldAssigned(siLast)) {
        const double today = std::floor(NowDateTime());
        const double last = SecurityValueAsDouble(FSecurity->Value(siLast));
        auto value = [&](TSecurityFieldId id) {
            return FSecurity->IsFieldAssigned(id) ? SecurityValueAsDouble(FSecurity->Value(id)) : last;
        };
        if (today > lastDay && last > 0) {
            const std::int64_t volume =
                FSecurity->IsFieldAssigned(siVolume)
                    ? static_cast<std::int64_t>(SecurityValueAsDouble(FSecurity->Value(siVolume)))
                    : 0;
            merge(buckets, DayKey(today), today, value(siOpen), value(siHigh), value(siLow), last, volume,
                  kFromSecurity);
        }
    }
    for (auto& [key, i] : buckets)
        out.push_back(i);
}

bool TPriceHistoryAccessor::HasVolume() const
{
    if (FSales)
        return FSales->SourceHasVolume();
    if (FHistory)
        return FHistory->SourceHasVolume();
    return FSecurity ? FSecurity->SourceHasVolume() : true;
}

std::string TPriceHistoryAccessor::ErrorText() const
{
    const TDataItem* items[] = {FSales, FHistory, FSecurity};
    for (const TDataItem* i : items)
        if (i && i->HasError())
            return i->ErrorText();
    return "";
}

std::uint8_t TPriceHistoryAccessor::RootedSymbolSourceId() const { return GetRootedSymbolSourceId(SymbolSourceId); }

std::uint8_t TPriceHistoryAccessor::LiveServiceId() const
{
    const TDataItem_Symboled* live =
        FSales ? static_cast<const TDataItem_Symboled*>(FSales) : static_cast<const TDataItem_Symboled*>(FSecurity);
    return live && live->Online() ? live->GetServiceId() : 0;
}

double TPriceHistoryAccessor::ToMachineTime(const TPriceHistoryInterval& i) const
{
    if (i.DateTime == 0)
        return 0;
    if (i.From == kFromHistory && FHistory)
        return FHistory->UtcToMachineTimeForUnit(i.DateTime);
    return TDataItem_WendrixServiced::UtcToMachineTime(i.DateTime);
}

double TPriceHistoryAccessor::ToServiceTime(const TPriceHistoryInterval& i) const
{
    if (i.DateTime == 0)
        return 0;
    const TDataItem_WendrixServiced* from = i.From == kFromSales ? static_cast<const TDataItem_WendrixServiced*>(FSales)
                                            : i.From == kFromSecurity
                                                ? static_cast<const TDataItem_WendrixServiced*>(FSecurity)
                                                : static_cast<const TDataItem_WendrixServiced*>(FHistory);
    if (i.From == kFromHistory && FHistory)
        return FHistory->UtcToServiceTimeForUnit(i.DateTime);
    return from ? from->UtcToServiceTime(i.DateTime) : i.DateTime;
}

std::unique_ptr<TPriceHistoryAccessor> TUlmarConnection::CreatePriceHistoryAccessor()
{
    return std::make_unique<TPriceHistoryAccessor>(*this);
}

} // namespace ulmar
