// The price-history items: bars of one security by interval (TPriceHistory)
// and its daily history with the extra values (TEndOfDayHistory). Each
// activation is one query to a feed service; the answer's bars are merged
// into the item's array, kept ordered by time. Pump thread only.
#pragma once

#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "app/kvhub2/model/PriceHistoryDefinitions.h"

namespace ulmar {

// One bar of a price history that can be diluted (prices x 10000).
struct TDilutablePriceHistoryBar {
    double DateTime = 0;
    std::int64_t Open = 0, High = 0, Low = 0, Close = 0;
    std::int64_t Volume = 0;
    double DilutionFactor = 1.0;
};

// Bars ordered by time; a merged bar replaces the one of the same time (of
// the same day for daily bars).
template <class Bar>
class TPriceHistoryArray {
public:
    int Count() const { return static_cast<int>(FBars.size()); }
    bool Empty() const { return FBars.empty(); }
    const Bar& operator[](int i) const { return FBars.at(static_cast<std::size_t>(i)); }
    const std::vector<Bar>& Bars() const { return FBars; }
    void Clear() { FBars.clear(); }
    void Assign(const TPriceHistoryArray& other) { FBars = other.FBars; }
    void Merge(std::vector<Bar> incoming, bool dayUnit);

private:
    std::vector<Bar> FBars;
};

using TDilutablePriceHistoryDataArray = TPriceHistoryArray<TDilutablePriceHistoryBar>;
using TExtraPriceHistoryArray = TPriceHistoryArray<TExtraPriceHistoryBar>;

class TDataItem_SymboledBasePriceHistory : public TDataItem_Symboled1Boolean {
public:
    TDataItem_SymboledBasePriceHistory(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return HasLeafPermission(); }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    bool IsDataDefinitionCompatible(const TDataDefinition& definition) const override;
    void ChangeDataDefinition(TDataDefinitionPtr definition, double time) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    // Daily times stay as they are; intraday times are converted.
    double UtcToMachineTimeForUnit(double t) const { return IsDayUnit() ? t : UtcToMachineTime(t); }
    double UtcToServiceTimeForUnit(double t) const { return IsDayUnit() ? t : UtcToServiceTime(t); }

    double FromDateTime() const { return FFrom; }
    double ToDateTime() const { return FTo; }
    std::uint8_t IntervalUnit() const { return FIntervalUnit; }
    bool Extra() const { return FExtra; }
    bool IsDayUnit() const { return FIntervalUnit == phiDay; }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }
    const TDataDefinition_BasePriceHistory& HistoryDefinition() const;
    virtual int Count() const = 0;

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;
    // The reference route before the realtime one; error and 0s without either.
    void ChooseHistorySource(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                             std::uint8_t& serviceId);
    virtual bool ArrayEmpty() const = 0;
    virtual void ClearArray() = 0;
    virtual void MergeMessage(const TDataMessage_PriceHistory& message, bool utcDays) = 0;
    double ServiceDateOf(double utc) const { return UtcToServiceDate(utc, 1.0 / 259200.0); }

private:
    void PrepareRequestTimes();
    TDataDefinition_BasePriceHistory& MutableDefinition();

    double FFrom;
    double FTo;
    std::uint8_t FIntervalUnit;
    bool FExtra;
    std::string FLeafSymbolCode;
};

// The bars of a price history in an array of their kind: EndOfDay, the daily
// history with the extra values, else the bars.
template <class Array, bool EndOfDay>
class TPriceHistoryBars : public TDataItem_SymboledBasePriceHistory {
public:
    TPriceHistoryBars(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    void AssignValues(const TDataItem& source) override;
    const Array& GetDataArray() const { return FArray; }
    int Count() const override { return FArray.Count(); }

protected:
    bool ArrayEmpty() const override { return FArray.Empty(); }
    void ClearArray() override { FArray.Clear(); }

    Array FArray;
};

class TPriceHistory : public TPriceHistoryBars<TDilutablePriceHistoryDataArray, false> {
public:
    using TPriceHistoryBars::TPriceHistoryBars;

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;
    void MergeMessage(const TDataMessage_PriceHistory& message, bool utcDays) override;
};

class TEndOfDayHistory : public TPriceHistoryBars<TExtraPriceHistoryArray, true> {
public:
    using TPriceHistoryBars::TPriceHistoryBars;

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;
    void MergeMessage(const TDataMessage_PriceHistory& message, bool utcDays) override;
};

// The item of a price-history definition: end of day with Extra, else bars.
std::unique_ptr<TInterfacedDataItem> CreatePriceHistoryDataItem(TServices& services, double time,
                                                                TDataDefinitionPtr definition, bool isPrivate);

} // namespace ulmar
