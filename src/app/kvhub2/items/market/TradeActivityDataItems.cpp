#include "app/kvhub2/items/market/TradeActivityDataItems.h"

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
constexpr const char* TradeActivityDataItemsUnit =
    "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.StandardDataItems";
} // namespace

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

// ---- the answers ----

template <class Message, class Rows>
bool TBuySellTradeActivityRows::Process(TDataItem& item, const TDataMessage& message, double time, Rows& rows)
{
    // An error the message carries is taken with its change time.
    if (!item.AcceptMessage(message, time, time))
        return false;
    Apply<Message>(item, message, time, rows);
    if (message.Preliminary)
        item.SetOnline(true);
    else
        item.SetSynchronised(true);
    return true;
}

// ---- the item the three are ----

template <class TBase, class TMessage, class TRows>
TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::TBuySellTradeActivityDataItem(TServices& services, double time,
                                                                                     TDataDefinitionPtr definition,
                                                                                     bool isPrivate,
                                                                                     const char* notSupportedText)
    : TBase(services, time, std::move(definition), isPrivate), FNotSupportedText(notSupportedText)
{
}

template <class TBase, class TMessage, class TRows>
template <class TDefinition>
const TDefinition& TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::TakeDateRange()
{
    const auto& d = DefinitionOf<TDefinition>(*this);
    FFrom = d.FromDateTime;
    FTo = d.ToDateTime;
    return d;
}

template <class TBase, class TMessage, class TRows>
void TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::Start()
{
    TBase::Start();
    if (!this->Starting() || !this->IsServiceReady() || !this->TakeServiceFeed(this->GetServiceId(), FNotSupportedText))
        return;
    if (!this->Private()) {
        this->ReleaseFeed(false);
        throw EUlmarConnectionException("BuySellTradeActivities only support Query subscriptions");
    }
    ULMAR_ASSERT(!this->AssignedFromShared(), TradeActivityDataItemsUnit);
    this->SubscribeFeed(this->GetServiceId(), "", 0, true);
    this->StartDone();
}

template <class TBase, class TMessage, class TRows>
void TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::Close()
{
    this->ReleaseFeed(false);
    TBase::Close();
}

template <class TBase, class TMessage, class TRows>
void TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::ClearData(double time)
{
    FRows.clear();
    TBase::ClearData(time);
}

template <class TBase, class TMessage, class TRows>
void TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::AssignValues(const TDataItem& source)
{
    TBase::AssignValues(source);
    CopyMembers(*this, source, &TBuySellTradeActivityDataItem::FRows);
}

template <class TBase, class TMessage, class TRows>
void TBuySellTradeActivityDataItem<TBase, TMessage, TRows>::ProcessDataMessage(const TDataMessage& message, double time)
{
    // The rows' change and the status are told inside one bracket.
    TChangeBracket bracket(*this);
    if (Process<TMessage>(*this, message, time, FRows))
        this->SetChangedTime(time);
    TBase::ProcessDataMessage(message, time);
}

template class TBuySellTradeActivityDataItem<TInterfacedDataItem_WendrixServiced,
                                             TDataMessage_BrokerBuySellTradeActivity, TStockBuySellTradeActivityArray>;
template class TBuySellTradeActivityDataItem<TDataItem_Symboled, TDataMessage_StockBuySellTradeActivity,
                                             TBrokerBuySellTradeActivityArray>;
template class TBuySellTradeActivityDataItem<TInterfacedDataItem_WendrixServiced,
                                             TDataMessage_StockBuySellTradeActivity, TBrokerBuySellTradeActivityArray>;

// ---- broker ----

TBrokerBuySellTradeActivityDataItem::TBrokerBuySellTradeActivityDataItem(TServices& services, double time,
                                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TBrokerBuySellTradeActivityBase(services, time, std::move(definition), isPrivate, "Wendrix Service not supported")
{
    FBrokerId = TakeDateRange<TDataDefinition_BrokerBuySellTradeActivity>().BrokerId;
    SetServiceId(wsiAsxEquities);
}

// ---- stock ----

TStockBuySellTradeActivityDataItem::TStockBuySellTradeActivityDataItem(TServices& services, double time,
                                                                       TDataDefinitionPtr definition, bool isPrivate)
    : TStockBuySellTradeActivityBase(services, time, std::move(definition), isPrivate, "Wendrix Service not supported")
{
    TakeDateRange<TDataDefinition_StockBuySellTradeActivity>();
}

void TStockBuySellTradeActivityDataItem::SymbolsChanged(TDataItem_Symbols& symbols, int idx,
                                                        std::uint8_t& leafSymbolSourceId, std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    if (TakeRealtimeLeaf(symbols, idx, leafSymbolSourceId, serviceId))
        return;
    std::uint8_t leaf = 0;
    if (symbols.FindRoutableReferenceLeafSource(idx, leaf)) {
        std::uint8_t service = 0;
        if (leaf == 8 || leaf == 9)
            service = wsiAsxEquities;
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
    NoLeafSource("No realtime or reference Leaf SymbolSource found", leafSymbolSourceId, serviceId);
}

// ---- market ----

TMarketBuySellTradeActivityDataItem::TMarketBuySellTradeActivityDataItem(TServices& services, double time,
                                                                         TDataDefinitionPtr definition, bool isPrivate)
    : TMarketBuySellTradeActivityBase(services, time, std::move(definition), isPrivate, "Source not supported")
{
    FMarketId = TakeDateRange<TDataDefinition_MarketBuySellTradeActivity>().MarketId;
    SetServiceId(wsiAsxEquities);
}

void TMarketBuySellTradeActivityDataItem::AssignValues(const TDataItem& source)
{
    TMarketBuySellTradeActivityBase::AssignValues(source);
    CopyMembers(*this, source, &TMarketBuySellTradeActivityDataItem::FMarketId,
                &TMarketBuySellTradeActivityDataItem::FFrom, &TMarketBuySellTradeActivityDataItem::FTo);
}

} // namespace ulmar
