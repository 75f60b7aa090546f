// TPriceHistoryAccessor: a chart series of one symbol as intervals (bars).
// Trade and second intervals come from the course of sales (second ones
// preceded by stored intraday history when the count is whole minutes);
// daily and longer ones from the stored daily history, extended with the
// live security's current day for the rooted ASX and NSX sources. Every
// change of its items rebuilds the series inside one change bracket and is
// told as list changes (consecutive additions gathered into one) and
// changes of single intervals. Freeing it gives its items back. Pump thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "KvEngineEnums.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/engine/Accessor.h"

namespace ulmar {

class TCourseOfSales;
class TPriceHistory;
class TSecurity;

// The intervaliser's interval units, looked up by ordinal.
struct THistoryIntervalUnitInfo {
    TPriceHistoryIntervalUnit Unit;
    const char* Name;
    bool Intraday; // built from trades (else from daily bars)
};
std::span<const THistoryIntervalUnitInfo> HistoryIntervalUnitInfos();
// "Bad HistoryIntervalUnitInfo order" when rows are not in unit order.
void CheckHistoryIntervalUnitInfos(std::span<const THistoryIntervalUnitInfo> rows);

// Where an interval's values came from; its time converts through that item.
enum class TIntervalOrigin : std::uint8_t { Trades, History, Security };

struct TPriceInterval {
    double Open = 0, High = 0, Low = 0, Close = 0;
    std::int64_t Volume = 0;
    double DateTime = 0; // the interval's start
    bool IsNull = false; // no prices
    TIntervalOrigin Origin = TIntervalOrigin::Trades;
    bool operator==(const TPriceInterval&) const = default;
};

class TPriceHistoryAccessor : public TAccessor {
public:
    using TListChangeEvent = std::function<void(TPriceHistoryAccessor&, TBasicListChangeType, int idx, int count)>;
    using TRecChangeEvent = std::function<void(TPriceHistoryAccessor&, int idx)>;

    TPriceHistoryAccessor(TServices& services, TDataMgr& dataMgr);
    // Gives back every item it holds.
    ~TPriceHistoryAccessor() override;

    // Subscribes the items of the settings and builds what is there.
    void Open(double now) { Start(now); }
    // Gives back its items now and calls no callback any more; the intervals stay.
    void Close();
    void Start(double now) override;
    bool IsComplete() const override;

    // ---- settings (read at Open) ----
    std::string Symbol;
    std::uint8_t SymbolSourceId = 0;
    TPriceHistoryIntervalUnit IntervalUnit = phiuTrade;
    int IntervalCount = 1;
    double FromDateTime = 0;
    double ToDateTime = 0;
    int HistoryAmount = 500;
    bool Adjusted = false;
    bool CompletedIntervalsOnly = false;
    TTimezoneConversion TimezoneSetting = tzcSource;
    // Trades whose attribute bits meet the mask are skipped.
    bool TradeAttributeFilter = false;
    std::uint32_t TradeAttributeMask = 0;
    // Trades whose condition codes hold code 7 are skipped.
    bool TradeCodeFilter = false;
    // Trades outside the session window (service time of day) are skipped.
    bool SessionWindowFilter = false;
    double SessionWindowStart = 10.0 / 24;
    double SessionWindowEnd = (16.0 + 11.0 / 60) / 24;
    // Trade times are bucketed in service time (else UTC).
    bool TradeTimesInServiceTime = false;
    bool Option1 = false;
    bool Option2 = false;

    TListChangeEvent OnListChange;
    TRecChangeEvent OnRecChange;

    // ---- the series ----
    // The intervals, less the open last one under CompletedIntervalsOnly.
    int Count() const;
    const TPriceInterval& Interval(int idx) const;
    // Built intervals, the open one included.
    int BuiltCount() const { return static_cast<int>(FIntervals.size()); }
    bool HasVolume() const { return FHasVolume; }
    std::uint8_t RootSymbolSourceId() const { return FRootSourceId; }
    std::uint8_t RealTimeWendrixServiceId() const { return FRealTimeServiceId; }
    // The gateway service of the live item (course of sales or security); 0 until it was online.
    std::uint8_t WendrixServiceId() const;
    // The text of the first item in error: course of sales, price history, security.
    std::string ErrorText() const;
    // An interval time in machine or service time through the item it came from; 0 stays 0.
    double ToMachineTime(int idx) const;
    double ToServiceTime(int idx) const;

    const TCourseOfSales* Sales() const { return FSales; }
    const TPriceHistory* History() const { return FHistory; }
    const TSecurity* Security() const { return FSecurity; }

    // The stored intraday granularity (seconds) for second intervals of count; 0 for none.
    static int IntradayHistorySeconds(int intervalCount);

private:
    void ItemChanged(TDataItem*);
    void Rebuild();
    std::vector<TPriceInterval> Build() const;
    void AddTrades(std::vector<TPriceInterval>& out) const;
    void AddHistory(std::vector<TPriceInterval>& out) const;
    void AddSecurityDay(std::vector<TPriceInterval>& out) const;
    bool TradeSkipped(int idx) const;
    // The start of the period that holds t (days), by unit and count.
    double PeriodStart(double t) const;
    double PeriodEnd(double start) const;
    TDataItemStatus CombinedStatus() const;
    const TDataItem_WendrixServiced* OriginItem(TIntervalOrigin origin) const;
    void Hook(TInterfacedDataItem* item);
    void Release(TInterfacedDataItem*& item);

    TCourseOfSales* FSales = nullptr;
    TPriceHistory* FHistory = nullptr;
    TSecurity* FSecurity = nullptr;
    TInterfacedDataItem* FSalesItem = nullptr;
    TInterfacedDataItem* FHistoryItem = nullptr;
    TInterfacedDataItem* FSecurityItem = nullptr;
    std::vector<TPriceInterval> FIntervals;
    bool FOpened = false;
    bool FHasVolume = true;
    std::uint8_t FRootSourceId = 0;
    std::uint8_t FRealTimeServiceId = 0;
};

} // namespace ulmar
