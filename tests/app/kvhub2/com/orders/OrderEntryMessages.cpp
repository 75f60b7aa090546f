// Data messages straight into the order-management items an order request
// holds, for the COM tests (apart from them, as the item headers and the COM
// tables name the engine's enumerations alike).
#include "tests/app/kvhub2/com/orders/OrderEntryMessages.h"

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "app/kvhub2/model/AccountDataMessages.h"

namespace kvtest {

using namespace ulmar;

void GrantTrading(TServices& services)
{
    // The fixture calls this before it creates a request, so the request starts with the
    // permissions in place.
    auto& p = services.Permissions();
    p.AsxEquitiesData = p.AsxTrading = p.AsxTradingInfo = true;
    p.RecordOfAdvice = true;
}

void DeliverAccounts(TInterfacedDataItem* item, const std::vector<std::pair<std::string, std::string>>& accounts)
{
    auto m = std::make_unique<TDataMessage_BrokerageAccounts>(NowDateTime());
    for (const auto& [id, code] : accounts) {
        auto a = std::make_unique<TBrokerageAccount>();
        a->SetText(bafAccountId, id);
        a->SetText(bafName, id + " name");
        // With an empty code the schedule field is left unset, not set to an empty text, so the
        // account has no default code.
        if (!code.empty())
            a->SetText(bafBrokerScheduleCode, code);
        m->Items.push_back(std::move(a));
    }
    m->ReplacementSnapshot = true;
    item->ProcessDataMessage(*m, NowDateTime());
}

void DeliverSchedule(TInterfacedDataItem* item, const std::vector<TScheduleEntry>& entries)
{
    // An empty list sends no message at all, so it does not clear a schedule delivered earlier;
    // ClearItem does that.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TDataMessage_BrokerageSchedule m(NowDateTime());
        m.Code = entries[i].Code;
        m.Description = entries[i].Description;
        m.SecurityMask = entries[i].SecurityMask;
        // The first message replaces what the item held and the later ones add to it. For three
        // entries the pairs of ReplacementSnapshot and Preliminary are true/true, false/true and
        // false/false; a single entry is true/false.
        m.ReplacementSnapshot = i == 0;
        m.Preliminary = i + 1 < entries.size();
        item->ProcessDataMessage(m, NowDateTime());
    }
}

void DeliverOrderGivers(TInterfacedDataItem* item, const std::vector<std::pair<std::string, int>>& givers)
{
    TDataMessage_AccountOrderGivers m(NowDateTime());
    for (const auto& [name, priority] : givers)
        m.Items.push_back(std::make_unique<TOrderGiver>(TOrderGiver{name, priority}));
    m.ReplacementSnapshot = true;
    item->ProcessDataMessage(m, NowDateTime());
}

void ClearItem(TInterfacedDataItem* item) { item->ClearData(NowDateTime()); }

// The code given here is what a test reads back through get_ResponseCode, and status takes the
// engine's order status values, not the COM library's.
void DeliverOrderAnswer(TInterfacedDataItem* item, const std::string& requestId, int code, const std::string& text,
                        std::uint8_t status)
{
    TDataMessage_OrderResponse m(NowDateTime());
    m.ClOrdId = requestId;
    m.SeatsErrorCode = code;
    m.ResponseErrorText = text;
    m.OrderStatus = status;
    item->ProcessDataMessage(m, NowDateTime());
}

} // namespace kvtest
