// The price-history definitions (channel 7): bars of one security by
// interval unit, or its daily history with the extra values (Extra set).
#pragma once

#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

// Interval units: 0 to 3 intraday (60, 300, 900, 1800 seconds), 4 the day.
inline constexpr std::uint8_t phiOneMinute = 0;
inline constexpr std::uint8_t phiFiveMinutes = 1;
inline constexpr std::uint8_t phiFifteenMinutes = 2;
inline constexpr std::uint8_t phiThirtyMinutes = 3;
inline constexpr std::uint8_t phiDay = 4;

// Time-zone modes of From and To.
inline constexpr std::uint8_t phzUtc = 0;
inline constexpr std::uint8_t phzMachine = 1;
inline constexpr std::uint8_t phzService = 2;

// The key's Boolean is Extra. HistoryAmount and the request times are no part of the key.
class TDataDefinition_BasePriceHistory : public TDataDefinition_RefSymboled1Boolean {
public:
    TDataDefinition_BasePriceHistory(std::string symbol, std::uint8_t source, bool extra)
        : TDataDefinition_RefSymboled1Boolean(dcPriceHistory, std::move(symbol), source, extra)
    {
    }
    std::string GetDescription() const override;
    int Compare(const TDataDefinition& other) const override;
    bool Extra() const { return Boolean1; }
    bool IsDayUnit() const { return IntervalUnit == phiDay; }

    bool Adjusted = true;
    double FromDateTime = 0; // 0: open
    double ToDateTime = 0;   // 0: open
    std::uint8_t TimezoneMode = phzService;
    int HistoryAmount = -1;
    // What the item actually sends, in UTC (written by the item before it subscribes).
    double RequestFromDateTime = 0;
    double RequestToDateTime = 0;
    std::uint8_t IntervalUnit = phiDay;
};

class TDataDefinition_PriceHistory : public TDataDefinition_BasePriceHistory {
public:
    TDataDefinition_PriceHistory(std::string symbol = "", std::uint8_t source = 0, bool extra = false)
        : TDataDefinition_BasePriceHistory(std::move(symbol), source, extra)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_PriceHistory>(*this);
    }
};

// Daily history with the extra values.
class TDataDefinition_EndOfDayHistory : public TDataDefinition_PriceHistory {
public:
    TDataDefinition_EndOfDayHistory(std::string symbol = "", std::uint8_t source = 0)
        : TDataDefinition_PriceHistory(std::move(symbol), source, true)
    {
    }
    std::unique_ptr<TDataDefinition> Clone() const override
    {
        return std::make_unique<TDataDefinition_EndOfDayHistory>(*this);
    }
};

} // namespace ulmar
