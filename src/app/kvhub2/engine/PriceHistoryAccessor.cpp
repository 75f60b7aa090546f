#include "app/kvhub2/engine/PriceHistoryAccessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr std::uint8_t RootAsx = 1;
constexpr std::uint8_t RootNsx = 15;
constexpr std::uint8_t ExcludedConditionCode = 7;
// Day serial of 1970-01-01 (day 0 is 1899-12-30, a Saturday; Monday is 2 mod 7).
constexpr int UnixEpochSerial = 25569;

std::chrono::year_month_day DateOf(double serial)
{
    const int days = static_cast<int>(std::floor(serial)) - UnixEpochSerial;
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

double SerialOf(std::chrono::year_month_day ymd)
{
    return static_cast<double>(std::chrono::sys_days{ymd}.time_since_epoch().count() + UnixEpochSerial);
}

int FloorMod(long long a, long long n) { return static_cast<int>(((a % n) + n) % n); }

// A bar or trade before it is put into its interval.
struct TAtom {
    double Time;
    double Open, High, Low, Close;
    std::int64_t Volume;
    TIntervalOrigin Origin;
};

} // namespace

std::span<const THistoryIntervalUnitInfo> HistoryIntervalUnitInfos()
{
    static const THistoryIntervalUnitInfo rows[] = {
        {phiuTrade, "Trade", true}, {phiuSecond, "Second", true}, {phiuDay, "Day", false},
        {phiuWeek, "Week", false},  {phiuMonth, "Month", false},  {phiuYear, "Year", false},
    };
    return rows;
}

void CheckHistoryIntervalUnitInfos(std::span<const THistoryIntervalUnitInfo> rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].Unit) != i)
            throw std::runtime_error("Bad HistoryIntervalUnitInfo order");
}

TPriceHistoryAccessor::TPriceHistoryAccessor(TServices& services, TDataMgr& dataMgr) : TAccessor(services, dataMgr) {}

// NOLINTNEXTLINE(bugprone-exception-escape): the manager holds every item this subscribed while it lives
TPriceHistoryAccessor::~TPriceHistoryAccessor() { Close(); }

void TPriceHistoryAccessor::Close()
{
    OnBeginChanges = nullptr;
    OnEndChanges = nullptr;
    OnStateChange = nullptr;
    OnListChange = nullptr;
    OnRecChange = nullptr;
    Release(FSalesItem);
    Release(FHistoryItem);
    Release(FSecurityItem);
    FSales = nullptr;
    FHistory = nullptr;
    FSecurity = nullptr;
}

int TPriceHistoryAccessor::IntradayHistorySeconds(int intervalCount)
{
    if (intervalCount <= 0 || intervalCount % 60 != 0)
        return 0;
    for (int s : {86400, 1800, 900, 300, 60})
        if (intervalCount % s == 0)
            return s;
    return 0;
}

void TPriceHistoryAccessor::Hook(TInterfacedDataItem* item)
{
    if (item)
        item->SubscribeEndChangesEvent(MethodDelegate<&TPriceHistoryAccessor::ItemChanged>(this));
}

void TPriceHistoryAccessor::Release(TInterfacedDataItem*& item)
{
    TInterfacedDataItem* held = std::exchange(item, nullptr);
    if (!held)
        return;
    held->UnsubscribeEndChangesEvent(MethodDelegate<&TPriceHistoryAccessor::ItemChanged>(this));
    DataMgr().UnsubscribeDataItem(*held);
}

void TPriceHistoryAccessor::Start(double /*now*/)
{
    if (FOpened)
        return;
    FOpened = true;
    FRootSourceId = GetRootedSymbolSourceId(SymbolSourceId);
    if (IntervalCount < 1)
        IntervalCount = 1;
    if (IntervalUnit > phiuYear)
        IntervalUnit = phiuDay; // as the host's conversion reads an unknown unit
    auto subscribe = [&](TDataDefinitionPtr d) {
        TInterfacedDataItem* item = DataMgr().SubscribeDataItem(std::move(d), false);
        Hook(item);
        return item;
    };
    if (HistoryIntervalUnitInfos()[IntervalUnit].Intraday) {
        const int amount = IntervalUnit == phiuTrade ? HistoryAmount : -1;
        FSalesItem = subscribe(std::make_unique<TDataDefinition_Sales>(Symbol, SymbolSourceId, 0, amount));
        FSales = dynamic_cast<TCourseOfSales*>(FSalesItem);
        if (IntervalUnit == phiuSecond) {
            if (const int seconds = IntradayHistorySeconds(IntervalCount)) {
                auto d = std::make_unique<TDataDefinition_PriceHistory>(Symbol, SymbolSourceId);
                d->IntervalUnit = seconds == 86400  ? phiDay
                                  : seconds == 1800 ? phiThirtyMinutes
                                  : seconds == 900  ? phiFifteenMinutes
                                  : seconds == 300  ? phiFiveMinutes
                                                    : phiOneMinute;
                d->Adjusted = Adjusted;
                d->TimezoneMode = phzUtc;
                FHistoryItem = subscribe(std::move(d));
            }
        }
    } else {
        auto d = std::make_unique<TDataDefinition_PriceHistory>(Symbol, SymbolSourceId);
        d->IntervalUnit = phiDay;
        d->FromDateTime = FromDateTime;
        d->ToDateTime = ToDateTime;
        d->HistoryAmount = HistoryAmount;
        d->Adjusted = Adjusted;
        d->TimezoneMode = TimezoneSetting == tzcUtc ? phzUtc : TimezoneSetting == tzcLocal ? phzMachine : phzService;
        FHistoryItem = subscribe(std::move(d));
        if (!CompletedIntervalsOnly && (FRootSourceId == RootAsx || FRootSourceId == RootNsx)) {
            FSecurityItem = subscribe(std::make_unique<TDataDefinition_Security>(Symbol, SymbolSourceId));
            FSecurity = dynamic_cast<TSecurity*>(FSecurityItem);
        }
    }
    FHistory = dynamic_cast<TPriceHistory*>(FHistoryItem);
    Rebuild();
}

void TPriceHistoryAccessor::ItemChanged(TDataItem*) { Rebuild(); }

bool TPriceHistoryAccessor::IsComplete() const
{
    return State() == TDataItemStatus::Error || State() == TDataItemStatus::Synchronised;
}

TDataItemStatus TPriceHistoryAccessor::CombinedStatus() const
{
    const TDataItem* items[] = {FSalesItem, FHistoryItem, FSecurityItem};
    bool any = false;
    auto lowest = TDataItemStatus::Synchronised;
    for (const TDataItem* item : items) {
        if (!item)
            continue;
        any = true;
        if (item->HasError() || item->Status() == TDataItemStatus::Error)
            return TDataItemStatus::Error;
        lowest = std::min(lowest, item->Status());
    }
    return any ? lowest : TDataItemStatus::Inactive;
}

std::string TPriceHistoryAccessor::ErrorText() const
{
    for (const TDataItem* item :
         {static_cast<const TDataItem*>(FSalesItem), static_cast<const TDataItem*>(FHistoryItem),
          static_cast<const TDataItem*>(FSecurityItem)})
        if (item && item->HasError())
            return item->ErrorText();
    return "";
}

std::uint8_t TPriceHistoryAccessor::WendrixServiceId() const
{
    const auto* live = dynamic_cast<const TDataItem_WendrixServiced*>(FSalesItem ? FSalesItem : FSecurityItem);
    if (!live || live->Status() < TDataItemStatus::NotSynchronised)
        return 0;
    return live->GetServiceId();
}

int TPriceHistoryAccessor::Count() const
{
    const int built = BuiltCount();
    if (!CompletedIntervalsOnly || built == 0 || IntervalUnit == phiuTrade)
        return built;
    // The last interval is open while its period has not ended.
    const TPriceInterval& last = FIntervals.back();
    double now = TDataItem_WendrixServiced::MachineTimeToUtc(NowDateTime());
    if (IntervalUnit != phiuSecond) {
        const auto* dated = dynamic_cast<const TDataItem_WendrixServiced*>(FHistoryItem);
        now = std::floor(dated ? dated->UtcToServiceTime(now) : now);
    } else if (TradeTimesInServiceTime && FSales) {
        now = FSales->UtcToServiceTime(now);
    }
    return PeriodEnd(last.DateTime) > now ? built - 1 : built;
}

const TPriceInterval& TPriceHistoryAccessor::Interval(int idx) const
{
    if (idx < 0 || idx >= BuiltCount())
        throw std::out_of_range("Range check error");
    return FIntervals[static_cast<std::size_t>(idx)];
}

const TDataItem_WendrixServiced* TPriceHistoryAccessor::OriginItem(TIntervalOrigin origin) const
{
    switch (origin) {
        case TIntervalOrigin::Trades: return FSales;
        case TIntervalOrigin::History: return FHistory;
        case TIntervalOrigin::Security: return FSecurity;
    }
    return nullptr;
}

double TPriceHistoryAccessor::ToMachineTime(int idx) const
{
    const TPriceInterval& i = Interval(idx);
    if (i.DateTime == 0 || IntervalUnit >= phiuDay)
        return i.DateTime;
    if (i.Origin == TIntervalOrigin::History && FHistory)
        return FHistory->UtcToMachineTimeForUnit(i.DateTime);
    return TDataItem_WendrixServiced::UtcToMachineTime(i.DateTime);
}

double TPriceHistoryAccessor::ToServiceTime(int idx) const
{
    const TPriceInterval& i = Interval(idx);
    if (i.DateTime == 0 || IntervalUnit >= phiuDay)
        return i.DateTime;
    if (i.Origin == TIntervalOrigin::History && FHistory)
        return FHistory->UtcToServiceTimeForUnit(i.DateTime);
    const TDataItem_WendrixServiced* item = OriginItem(i.Origin);
    return item ? item->UtcToServiceTime(i.DateTime) : i.DateTime;
}

// ---- building ----

double TPriceHistoryAccessor::PeriodStart(double t) const
{
    const int n = std::max(IntervalCount, 1);
    switch (IntervalUnit) {
        case phiuTrade: return t;
        case phiuSecond: {
            // Whole seconds; the margin keeps an exact second from falling into the one before.
            const long long s = static_cast<long long>(std::floor(t * SecondsPerDay + 1e-4));
            return static_cast<double>(s - FloorMod(s, n)) / SecondsPerDay;
        }
        case phiuDay: {
            const long long d = static_cast<long long>(std::floor(t));
            return static_cast<double>(d - FloorMod(d, n));
        }
        case phiuWeek: {
            const long long d = static_cast<long long>(std::floor(t));
            const long long monday = d - FloorMod(d - 2, 7);
            const long long week = (monday - 2) / 7;
            return static_cast<double>(monday - 7LL * FloorMod(week, n));
        }
        case phiuMonth: {
            const auto ymd = DateOf(t);
            const int index = static_cast<int>(ymd.year()) * 12 + static_cast<int>(unsigned(ymd.month())) - 1;
            const int first = index - FloorMod(index, n);
            return SerialOf(std::chrono::year{first / 12} / std::chrono::month{unsigned(first % 12 + 1)} /
                            std::chrono::day{1});
        }
        case phiuYear: {
            const int y = static_cast<int>(DateOf(t).year());
            return SerialOf(std::chrono::year{y - FloorMod(y, n)} / std::chrono::January / std::chrono::day{1});
        }
    }
    return t;
}

double TPriceHistoryAccessor::PeriodEnd(double start) const
{
    const int n = std::max(IntervalCount, 1);
    switch (IntervalUnit) {
        case phiuTrade: return start;
        case phiuSecond: return start + n / SecondsPerDay;
        case phiuDay: return start + n;
        case phiuWeek: return start + 7.0 * n;
        case phiuMonth: return SerialOf(std::chrono::year_month_day{DateOf(start)} + std::chrono::months{n});
        case phiuYear: return SerialOf(std::chrono::year_month_day{DateOf(start)} + std::chrono::years{n});
    }
    return start;
}

bool TPriceHistoryAccessor::TradeSkipped(int idx) const
{
    const std::uint8_t type = FSales->GetTradeRecordType(idx);
    if (type != trNew && type != trExisting)
        return true; // reversals, cancelled and ignored records carry no price of their own
    if (TradeAttributeFilter) {
        std::uint32_t bits = 0;
        for (std::uint8_t a : FSales->GetTradeAttributes(idx))
            if (a < 32)
                bits |= 1u << a;
        if (bits & TradeAttributeMask)
            return true;
    }
    if (TradeCodeFilter) {
        const auto& codes = FSales->GetConditionCodes(idx);
        if (std::find(codes.begin(), codes.end(), ExcludedConditionCode) != codes.end())
            return true;
    }
    if (SessionWindowFilter) {
        const double service = FSales->UtcToServiceTime(FSales->GetDateTime(idx));
        const double timeOfDay = service - std::floor(service);
        if (timeOfDay < SessionWindowStart || timeOfDay > SessionWindowEnd)
            return true;
    }
    return false;
}

std::vector<TPriceInterval> TPriceHistoryAccessor::Build() const
{
    std::vector<TAtom> atoms;
    const auto bars = [&](TIntervalOrigin origin) {
        if (!FHistory)
            return;
        for (const TDilutablePriceHistoryBar& b : FHistory->GetDataArray().Bars())
            atoms.push_back({b.DateTime, static_cast<double>(b.Open) / 10000.0, static_cast<double>(b.High) / 10000.0,
                             static_cast<double>(b.Low) / 10000.0, static_cast<double>(b.Close) / 10000.0, b.Volume,
                             origin});
    };
    if (IntervalUnit == phiuTrade || IntervalUnit == phiuSecond) {
        if (IntervalUnit == phiuSecond)
            bars(TIntervalOrigin::History);
        if (FSales) {
            double first = -1;
            std::vector<TAtom> trades;
            for (int i = FSales->FirstIdx(); i <= FSales->LastIdx(); ++i) {
                if (TradeSkipped(i))
                    continue;
                double t = FSales->GetDateTime(i);
                if (TradeTimesInServiceTime)
                    t = FSales->UtcToServiceTime(t);
                const double p = FSales->GetPrice(i);
                trades.push_back({t, p, p, p, p, FSales->GetVolume(i), TIntervalOrigin::Trades});
                if (first < 0 || t < first)
                    first = t;
            }
            // Stored history stops where the trades begin.
            if (first >= 0) {
                const double from = PeriodStart(first);
                std::erase_if(atoms, [&](const TAtom& a) { return a.Time >= from; });
            }
            atoms.insert(atoms.end(), trades.begin(), trades.end());
        }
    } else {
        bars(TIntervalOrigin::History);
        if (FSecurity && FSecurity->Synchronised() &&
            (FSecurity->IsFieldAssigned(siLast) || FSecurity->IsFieldAssigned(siOpen))) {
            // Today's values replace a stored bar of the same day.
            const double today = std::floor(FSecurity->ServiceNow());
            std::erase_if(atoms, [&](const TAtom& a) { return std::floor(a.Time) == today; });
            const auto value = [&](TSecurityFieldId id, double otherwise) {
                return FSecurity->IsFieldAssigned(id) ? FSecurity->GetDouble(id) : otherwise;
            };
            const double last = value(siLast, value(siClose, 0));
            const double open = value(siOpen, last);
            atoms.push_back({today, open, value(siHigh, std::max(open, last)), value(siLow, std::min(open, last)), last,
                             static_cast<std::int64_t>(value(siVolume, 0)), TIntervalOrigin::Security});
        }
    }
    std::stable_sort(atoms.begin(), atoms.end(), [](const TAtom& a, const TAtom& b) { return a.Time < b.Time; });

    std::vector<TPriceInterval> out;
    for (const TAtom& a : atoms) {
        const double start = PeriodStart(a.Time);
        if (IntervalUnit != phiuTrade && !out.empty() && out.back().DateTime == start) {
            TPriceInterval& i = out.back();
            i.High = std::max(i.High, a.High);
            i.Low = std::min(i.Low, a.Low);
            i.Close = a.Close;
            i.Volume += a.Volume;
            i.Origin = a.Origin;
            continue;
        }
        TPriceInterval i;
        i.DateTime = start;
        i.Open = a.Open;
        i.High = a.High;
        i.Low = a.Low;
        i.Close = a.Close;
        i.Volume = a.Volume;
        i.IsNull = a.Open == 0 && a.High == 0 && a.Low == 0 && a.Close == 0;
        i.Origin = a.Origin;
        out.push_back(i);
    }
    return out;
}

void TPriceHistoryAccessor::Rebuild()
{
    TAccessorUpdate bracket(*this);
    const bool wasComplete = IsComplete();
    std::vector<TPriceInterval> next = Build();
    const int oldCount = Count();
    const auto fireList = [&](TBasicListChangeType type, int idx, int count) {
        Changing();
        if (OnListChange)
            OnListChange(*this, type, idx, count);
    };
    // What the host sees shrinks: told before the intervals go.
    std::vector<TPriceInterval> old = std::exchange(FIntervals, next);
    const int newCount = Count();
    FIntervals.swap(old);
    const bool cleared = newCount == 0 && oldCount > 0;
    if (cleared)
        fireList(blctBeforeClear, 0, oldCount);
    else if (newCount < oldCount)
        fireList(blctBeforeRemove, newCount, oldCount - newCount);
    FIntervals.swap(old);
    for (int i = 0; i < std::min(oldCount, newCount); ++i)
        if (!(old[static_cast<std::size_t>(i)] == FIntervals[static_cast<std::size_t>(i)])) {
            Changing();
            if (OnRecChange)
                OnRecChange(*this, i);
        }
    if (cleared)
        fireList(blctAfterClear, 0, oldCount);
    else if (newCount < oldCount)
        fireList(blctAfterRemove, newCount, oldCount - newCount);
    else if (newCount > oldCount)
        fireList(blctAfterInsert, oldCount, newCount - oldCount);
    FHasVolume = std::any_of(FIntervals.begin(), FIntervals.end(), [](const TPriceInterval& i) { return i.Volume; });
    SetState(CombinedStatus());
    if (!wasComplete && IsComplete()) {
        Changing();
        NotifyRefreshed();
    }
}

} // namespace ulmar
