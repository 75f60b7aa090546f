#include "app/kvhub2/items/market/TradeActivityDataItems.h"

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
constexpr const char* TradeActivityDataItemsUnit =
    "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.StandardDataItems";
constexpr std::uint8_t AsxSeatsService = 5;

template <class D>
const D& DefinitionOf(const TDataItem& item)
{
    const auto* d = dynamic_cast<const D*>(&item.DataDefinition());
    ULMAR_ASSERT(d != nullptr, TradeActivityDataItemsUnit);
    return *d;
}
} // namespace

TFeedSvc* TBuySellTradeActivityRows::StartQuery(TDataItem_WendrixServiced& item, const char* notSupportedText)
{
    if (!item.Starting() || !item.IsServiceReady())
        return nullptr;
    TFeedSvc* feed = item.Hooks.OnGetFeedSvc ? item.Hooks.OnGetFeedSvc(item.GetServiceId()) : nullptr;
    ULMAR_ASSERT(feed != nullptr, TradeActivityDataItemsUnit);
    if (!feed->IsSourceSupported(item.GetServiceId())) {
        item.SetError(decGeneral, notSupportedText);
        return nullptr;
    }
    if (!item.Private())
        throw EUlmarConnectionException("BuySellTradeActivities only support Query subscriptions");
    ULMAR_ASSERT(!item.AssignedFromShared(), TradeActivityDataItemsUnit);
    return feed;
}

template <class Message, class Rows>
void TBuySellTradeActivityRows::Apply(TDataItem& item, const TDataMessage& message, double /*time*/, Rows& rows)
{
    const auto* m = dynamic_cast<const Message*>(&message);
    ULMAR_ASSERT(m != nullptr, TradeActivityDataItemsUnit);
    ULMAR_ASSERT(m->Count == static_cast<int>(m->Items.size()), TradeActivityDataItemsUnit);
    item.NotifyChange();
    if (m->ReplacementIncrement)
        rows.insert(rows.end(), m->Items.begin(), m->Items.end());
    else
        rows.assign(m->Items.begin(), m->Items.end());
}

// ---- broker ----

TBrokerBuySellTradeActivityDataItem::TBrokerBuySellTradeActivityDataItem(TServices& services, double time,
                                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_BrokerBuySellTradeActivity>(*this);
    FBrokerId = d.BrokerId;
    FFrom = d.FromDateTime;
    FTo = d.ToDateTime;
    SetServiceId(AsxSeatsService);
}

void TBrokerBuySellTradeActivityDataItem::Start()
{
    TInterfacedDataItem_WendrixServiced::Start();
    TFeedSvc* feed = StartQuery(*this, "Wendrix Service not supported");
    if (!feed)
        return;
    FFeedSvc = feed;
    feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), GetServiceId(), "", 0, true,
                    Id());
    StartDone();
}

void TBrokerBuySellTradeActivityDataItem::Close()
{
    FFeedSvc = nullptr;
    TInterfacedDataItem_WendrixServiced::Close();
}

void TBrokerBuySellTradeActivityDataItem::ClearData(double time)
{
    FRows.clear();
    TInterfacedDataItem_WendrixServiced::ClearData(time);
}

void TBrokerBuySellTradeActivityDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem_WendrixServiced::AssignValues(source);
    const auto* s = dynamic_cast<const TBrokerBuySellTradeActivityDataItem*>(&source);
    ULMAR_ASSERT(s != nullptr, TradeActivityDataItemsUnit);
    FRows = s->FRows;
}

// ---- stock ----

TStockBuySellTradeActivityDataItem::TStockBuySellTradeActivityDataItem(TServices& services, double time,
                                                                       TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_StockBuySellTradeActivity>(*this);
    FFrom = d.FromDateTime;
    FTo = d.ToDateTime;
}

void TStockBuySellTradeActivityDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx,
                                                        std::uint8_t& leafSymbolSourceId, std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    std::uint8_t leaf = 0;
    if (symbols.FindRealtimeLeafSource(idx, leaf)) {
        leafSymbolSourceId = leaf;
        serviceId = SymbolSourceWendrixServiceId(leaf);
        return;
    }
    if (symbols.FindRoutableReferenceLeafSource(idx, leaf)) {
        std::uint8_t service = 0;
        if (leaf == 8 || leaf == 9)
            service = AsxSeatsService;
        else if (leaf == 10)
            service = 6;
        else if (leaf >= 16 && leaf <= 18)
            service = 19;
        if (service != 0) {
            leafSymbolSourceId = leaf;
            serviceId = service;
            return;
        }
    }
    leafSymbolSourceId = 0;
    serviceId = 0;
    SetGeneralError("No realtime or reference Leaf SymbolSource found");
}

void TStockBuySellTradeActivityDataItem::Start()
{
    TDataItem_Symboled::Start();
    TFeedSvc* feed = StartQuery(*this, "Wendrix Service not supported");
    if (!feed)
        return;
    FFeedSvc = feed;
    feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), GetServiceId(), "", 0, true,
                    Id());
    StartDone();
}

void TStockBuySellTradeActivityDataItem::Close()
{
    FFeedSvc = nullptr;
    TDataItem_Symboled::Close();
}

void TStockBuySellTradeActivityDataItem::ClearData(double time)
{
    FRows.clear();
    TDataItem_Symboled::ClearData(time);
}

void TStockBuySellTradeActivityDataItem::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    const auto* s = dynamic_cast<const TStockBuySellTradeActivityDataItem*>(&source);
    ULMAR_ASSERT(s != nullptr, TradeActivityDataItemsUnit);
    FRows = s->FRows;
}

// ---- market ----

TMarketBuySellTradeActivityDataItem::TMarketBuySellTradeActivityDataItem(TServices& services, double time,
                                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TInterfacedDataItem_WendrixServiced(services, time, std::move(definition), isPrivate)
{
    const auto& d = DefinitionOf<TDataDefinition_MarketBuySellTradeActivity>(*this);
    FMarketId = d.MarketId;
    FFrom = d.FromDateTime;
    FTo = d.ToDateTime;
    SetServiceId(AsxSeatsService);
}

void TMarketBuySellTradeActivityDataItem::Start()
{
    TInterfacedDataItem_WendrixServiced::Start();
    TFeedSvc* feed = StartQuery(*this, "Source not supported");
    if (!feed)
        return;
    FFeedSvc = feed;
    feed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), GetServiceId(), "", 0, true,
                    Id());
    StartDone();
}

void TMarketBuySellTradeActivityDataItem::Close()
{
    FFeedSvc = nullptr;
    TInterfacedDataItem_WendrixServiced::Close();
}

void TMarketBuySellTradeActivityDataItem::ClearData(double time)
{
    FRows.clear();
    TInterfacedDataItem_WendrixServiced::ClearData(time);
}

void TMarketBuySellTradeActivityDataItem::AssignValues(const TDataItem& source)
{
    TInterfacedDataItem_WendrixServiced::AssignValues(source);
    const auto* s = dynamic_cast<const TMarketBuySellTradeActivityDataItem*>(&source);
    ULMAR_ASSERT(s != nullptr, TradeActivityDataItemsUnit);
    FRows = s->FRows;
    FMarketId = s->FMarketId;
    FFrom = s->FFrom;
    FTo = s->FTo;
}

// ---- the answers ----

template <class Message, class Rows>
bool TBuySellTradeActivityRows::Process(TDataItem& item, const TDataMessage& message, double time, Rows& rows)
{
    if (message.IsReplacementSnapshot()) {
        item.ClearData(time);
        item.ClearError();
    }
    if (item.HasError())
        return false;
    if (message.Error) {
        item.SetError(message.ErrorCode, message.ErrorText);
        return true;
    }
    Apply<Message>(item, message, time, rows);
    if (message.Preliminary)
        item.SetOnline(true);
    else
        item.SetSynchronised(true);
    return true;
}

void TBrokerBuySellTradeActivityDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    // The rows' change and the status are told inside one bracket.
    TChangeBracket bracket(*this);
    if (Process<TDataMessage_BrokerBuySellTradeActivity>(*this, message, time, FRows))
        SetChangedTime(time);
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

void TStockBuySellTradeActivityDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    // The rows' change and the status are told inside one bracket.
    TChangeBracket bracket(*this);
    if (Process<TDataMessage_StockBuySellTradeActivity>(*this, message, time, FRows))
        SetChangedTime(time);
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

void TMarketBuySellTradeActivityDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    // The rows' change and the status are told inside one bracket.
    TChangeBracket bracket(*this);
    if (Process<TDataMessage_StockBuySellTradeActivity>(*this, message, time, FRows))
        SetChangedTime(time);
    TInterfacedDataItem_WendrixServiced::ProcessDataMessage(message, time);
}

} // namespace ulmar
