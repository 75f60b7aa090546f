// The producers of the dated query requests: historical trades, broker and
// stock activity reports and price history. Their dates are local to the
// subscription's time zone or plain UTC, as each request says.
#pragma once

#include "app/kvhub2/feed/codec/WendrixMessageProducer.h"

namespace ulmar {

// Type 12: the course of sales of one past day (none: today).
class TMessageTypeProducer_HistoricalTrade : public TMessageTypeProducer {
public:
    using TMessageTypeProducer::TMessageTypeProducer;
    std::optional<TBytes> Produce(const TProduceRequest& r) override;
};

// Types 17 and 18: activity of one broker (the code is its number) or of one
// security ("*.EQ.ASX": all), over a range or today.
class TMessageTypeProducer_ActivityReport : public TMessageTypeProducer {
public:
    using TMessageTypeProducer::TMessageTypeProducer;
    std::optional<TBytes> Produce(const TProduceRequest& r) override;

protected:
    virtual bool ByBroker() const = 0;
};

class TMessageTypeProducer_BrokerActivityReportQryReq : public TMessageTypeProducer_ActivityReport {
public:
    using TMessageTypeProducer_ActivityReport::TMessageTypeProducer_ActivityReport;

protected:
    bool ByBroker() const override { return true; }
};

class TMessageTypeProducer_StockActivityReportQryReq : public TMessageTypeProducer_ActivityReport {
public:
    using TMessageTypeProducer_ActivityReport::TMessageTypeProducer_ActivityReport;

protected:
    bool ByBroker() const override { return false; }
};

// Type 19: price history bars of one interval.
class TMessageTypeProducer_HistoricalPriceQryReq : public TMessageTypeProducer {
public:
    using TMessageTypeProducer::TMessageTypeProducer;
    std::optional<TBytes> Produce(const TProduceRequest& r) override;
};

// Seconds per price history interval (0 to 4); 0 for others.
std::uint32_t PriceHistoryIntervalSeconds(std::uint8_t interval);
// The exchange code of a symbol source, as the price history request names it.
std::string SymbolSourceExchangeCode(std::uint8_t symbolSourceId);

} // namespace ulmar
