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
    template <class Message, class Rows>
    static void Apply(TDataItem& item, const TDataMessage& message, double time, Rows& rows);
    // True when the message changed the rows; an error it carries is taken by AcceptMessage.
    template <class Message, class Rows>
    static bool Process(TDataItem& item, const TDataMessage& message, double time, Rows& rows);
};

// The query item the three are, over their own base: started once the
// service is ready (refused with notSupportedText when the feed does not
// carry it), the answer's rows kept, cleared and copied.
template <class TBase, class TMessage, class TRows>
class TBuySellTradeActivityDataItem : public TBase, private TBuySellTradeActivityRows {
public:
    bool HasPermission() override { return this->Services().Permissions().AsxBrokerReports; }
    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;
    void ClearData(double time) override;

    double FromDateTime() const { return FFrom; }
    double ToDateTime() const { return FTo; }
    const TRows& Rows() const { return FRows; }

protected:
    TBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate,
                                  const char* notSupportedText);
    // The item's definition, its date range taken.
    template <class TDefinition>
    const TDefinition& TakeDateRange();

    double FFrom = 0;
    double FTo = 0;

private:
    const char* FNotSupportedText;
    TRows FRows;
};

using TBrokerBuySellTradeActivityBase =
    TBuySellTradeActivityDataItem<TInterfacedDataItem_WendrixServiced, TDataMessage_BrokerBuySellTradeActivity,
                                  TStockBuySellTradeActivityArray>;
using TStockBuySellTradeActivityBase =
    TBuySellTradeActivityDataItem<TDataItem_Symboled, TDataMessage_StockBuySellTradeActivity,
                                  TBrokerBuySellTradeActivityArray>;
using TMarketBuySellTradeActivityBase =
    TBuySellTradeActivityDataItem<TInterfacedDataItem_WendrixServiced, TDataMessage_StockBuySellTradeActivity,
                                  TBrokerBuySellTradeActivityArray>;
extern template class TBuySellTradeActivityDataItem<
    TInterfacedDataItem_WendrixServiced, TDataMessage_BrokerBuySellTradeActivity, TStockBuySellTradeActivityArray>;
extern template class TBuySellTradeActivityDataItem<TDataItem_Symboled, TDataMessage_StockBuySellTradeActivity,
                                                    TBrokerBuySellTradeActivityArray>;
extern template class TBuySellTradeActivityDataItem<
    TInterfacedDataItem_WendrixServiced, TDataMessage_StockBuySellTradeActivity, TBrokerBuySellTradeActivityArray>;

class TBrokerBuySellTradeActivityDataItem : public TBrokerBuySellTradeActivityBase {
public:
    TBrokerBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                        bool isPrivate);
    std::int32_t BrokerId() const { return FBrokerId; }

private:
    std::int32_t FBrokerId;
};

class TStockBuySellTradeActivityDataItem : public TStockBuySellTradeActivityBase {
public:
    TStockBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;
};

class TMarketBuySellTradeActivityDataItem : public TMarketBuySellTradeActivityBase {
public:
    TMarketBuySellTradeActivityDataItem(TServices& services, double time, TDataDefinitionPtr definition,
                                        bool isPrivate);
    void AssignValues(const TDataItem& source) override;
    std::uint8_t MarketId() const { return FMarketId; }

private:
    std::uint8_t FMarketId;
};

} // namespace ulmar
