// Who bought and sold over a date range: per stock for one broker, per
// broker for one stock and per broker for a whole market. Each item asks
// its feed once (a query: never shared) and keeps the rows as they come.
// Pump thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"

namespace ulmar {

using TStockBuySellTradeActivityArray = std::vector<TStockBuySellTradeActivityItem>;
using TBrokerBuySellTradeActivityArray = std::vector<TBrokerBuySellTradeActivityItem>;

// The query start and the row handling the three items share.
class TBuySellTradeActivityRows {
protected:
    // Subscribes the query once the service is ready; the text when the feed refuses the service.
    static TFeedSvc* StartQuery(TDataItem_WendrixServiced& item, const char* notSupportedText);
    template <class Message, class Rows>
    static void Apply(TDataItem& item, const TDataMessage& message, double time, Rows& rows);
    // True when the message changed the item (its rows, or its error).
    template <class Message, class Rows>
    static bool Process(TDataItem& item, const TDataMessage& message, double time, Rows& rows);
};

class TBrokerBuySellTradeActivityDataItem : public TInterfacedDataItem_WendrixServiced,
                                            private TBuySellTradeActivityRows {
public:
    TBrokerBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                        bool isPrivate);

    bool HasPermission() override { return Services().Permissions().AsxBrokerReports; }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    std::int32_t BrokerId() const { return FBrokerId; }
    double FromDateTime() const { return FFrom; }
    double ToDateTime() const { return FTo; }
    const TStockBuySellTradeActivityArray& Rows() const { return FRows; }

private:
    std::int32_t FBrokerId;
    double FFrom;
    double FTo;
    TStockBuySellTradeActivityArray FRows;
    TFeedSvc* FFeedSvc = nullptr;
};

class TStockBuySellTradeActivityDataItem : public TDataItem_Symboled, private TBuySellTradeActivityRows {
public:
    TStockBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    bool HasPermission() override { return Services().Permissions().AsxBrokerReports; }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    double FromDateTime() const { return FFrom; }
    double ToDateTime() const { return FTo; }
    const TBrokerBuySellTradeActivityArray& Rows() const { return FRows; }

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    double FFrom;
    double FTo;
    TBrokerBuySellTradeActivityArray FRows;
    TFeedSvc* FFeedSvc = nullptr;
};

class TMarketBuySellTradeActivityDataItem : public TInterfacedDataItem_WendrixServiced,
                                            private TBuySellTradeActivityRows {
public:
    TMarketBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                        bool isPrivate);

    bool HasPermission() override { return Services().Permissions().AsxBrokerReports; }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    std::uint8_t MarketId() const { return FMarketId; }
    double FromDateTime() const { return FFrom; }
    double ToDateTime() const { return FTo; }
    const TBrokerBuySellTradeActivityArray& Rows() const { return FRows; }

private:
    std::uint8_t FMarketId;
    double FFrom;
    double FTo;
    TBrokerBuySellTradeActivityArray FRows;
    TFeedSvc* FFeedSvc = nullptr;
};

} // namespace ulmar
