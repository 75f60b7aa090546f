// TPriceHistoryAccessor: a chart series of one symbol, built from the items it
// subscribes: one interval per trade, or intervals of a number of seconds from
// the course of sales (after the stored intraday bars), or of days, weeks,
// months or years from the stored daily history, extended with today's live
// values. Each change of its items rebuilds the intervals and reports what
// differs: appended intervals as one addition, dropped ones as a removal or a
// clear, changed ones one by one. Pump thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/WyvAPI/kvhub2/engine/Accessor.h"

namespace ulmar {

class TCourseOfSales;
class TPriceHistory;
class TSecurity;
class TUlmarConnection;

// Interval units, in the type library's order.
enum TPriceHistoryAccessorUnit : std::uint8_t { phaTrade, phaSecond, phaDay, phaWeek, phaMonth, phaYear };
// Time-zone settings of the interval times.
enum TPriceHistoryAccessorZone : std::uint8_t { phzaUtc, phzaLocal, phzaSource };

struct TPriceHistoryInterval {
    double DateTime = 0;
    double Open = 0, High = 0, Low = 0, Close = 0;
    std::int64_t Volume = 0;
    bool IsNull = false;
    std::uint8_t From = 0; // 0 the stored history, 1 the course of sales, 2 the live security
    std::int64_t Key = 0;  // the bucket the interval covers
    bool operator==(const TPriceHistoryInterval&) const = default;
};

class TPriceHistoryAccessor : public TAccessor {
public:
    TPriceHistoryAccessor(TUlmarConnection& engine);
    // Unsubscribes its items; no callback is called any more.
    ~TPriceHistoryAccessor() override;

    // ---- settings, before Open ----
    std::uint8_t IntervalUnit = phaTrade;
    int IntervalCount = 1;
    std::string Symbol;
    std::uint8_t SymbolSourceId = 0;
    double FromDateTime = 0;
    double ToDateTime = 0;
    std::uint8_t Timezone = phzaSource;
    int HistoryAmount = 500;
    bool CompletedIntervalsOnly = false;
    bool Adjusted = false;
    bool TradeAttributeFilter = false;
    std::uint32_t TradeAttributeMask = 0; // trades with an attribute bit in the mask are skipped
    bool TradeCodeFilter = false;         // trades whose condition codes hold 7 are skipped
    bool TradingSessionWindow = false;
    double SessionStart = 10.0 / 24, SessionEnd = (16.0 + 11.0 / 60) / 24;
    bool ServiceTimeTrades = false;
    bool Option1 = false, Option2 = false;
    std::uint8_t RealTimeServiceId = 0;
    std::uint8_t GatewayServiceId = 0;

    // List change: the type (TBasicListChangeType), index and count.
    std::function<void(int, int, int)> OnListChange;
    std::function<void(int)> OnRecChange;

    // Subscribes the items and builds what is there.
    void Open(double now);
    // Unhooks and unsubscribes the items; the callbacks are forgotten.
    void Close();
    bool IsComplete() const override { return State() == TDataItemStatus::Synchronised || IsInError(); }

    // ---- reading ----
    int Count() const { return static_cast<int>(FIntervals.size()); }
    // Out of range: std::out_of_range.
    const TPriceHistoryInterval& Interval(int idx) const { return FIntervals.at(static_cast<std::size_t>(idx)); }
    bool HasVolume() const;
    std::string ErrorText() const;
    std::uint8_t RootedSymbolSourceId() const;
    // The gateway service of the live item (course of sales or security); 0 until known.
    std::uint8_t LiveServiceId() const;
    // An interval's time in machine or service time, through the item it came from; 0 stays 0.
    double ToMachineTime(const TPriceHistoryInterval& i) const;
    double ToServiceTime(const TPriceHistoryInterval& i) const;

    TCourseOfSales* Sales() const { return FSales; }
    TPriceHistory* History() const { return FHistory; }
    TSecurity* Security() const { return FSecurity; }

private:
    void ItemEndChanges(TDataItem*);
    void ItemStatusChange(TDataItem*);
    void Refresh();
    void UpdateState();
    std::vector<TPriceHistoryInterval> Build() const;
    void BuildTrades(std::vector<TPriceHistoryInterval>& out) const;
    void BuildSeconds(std::vector<TPriceHistoryInterval>& out) const;
    void BuildDays(std::vector<TPriceHistoryInterval>& out) const;
    std::int64_t DayKey(double date) const;
    bool IsOpenKey(std::int64_t key) const;
    bool SkipTrade(int idx) const;
    void Hook(TDataItem* item, bool on);

    TUlmarConnection* FEngine;
    TCourseOfSales* FSales = nullptr;
    TPriceHistory* FHistory = nullptr;
    TSecurity* FSecurity = nullptr;
    std::vector<TPriceHistoryInterval> FIntervals;
    bool FOpen = false;
};

} // namespace ulmar
