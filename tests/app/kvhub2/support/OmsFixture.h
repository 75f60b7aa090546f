/*
 * Feeds order, request, account, broker and aggregation answers into engine items from a test.
 * Subscribe makes an item through Mgr and runs a Pass; a static builder then makes the answer, and
 * a Send helper queues it on a scripted feed and runs another Pass. TScriptedFeed::Send stamps the
 * message with the number in its Live map, so an item must have subscribed on that feed before its
 * answer is sent. TOrderEvents can be attached to an execution-report item to turn what it fires
 * into lines a test can compare.
 */
#pragma once
// The engine fixture with a scripted session feed (1) beside the raw feed,
// the order-management and user-management services online, every right of
// the user, and builders of order-view rows and list answers.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/items/orders/AllOrdersDataItem.h"
#include "EngineFixture.h"

namespace ulmar::test {

using TRowField = std::pair<int, TOrderViewData::TValue>;

// Fields left out stay as a default TOrderViewData has them, so a test can send a row that carries
// a single field.
inline TOrderViewData MakeRow(std::initializer_list<TRowField> fields)
{
    TOrderViewData r;
    for (const auto& [f, v] : fields)
        r.Set(f, v);
    return r;
}

// An order row (OmsOrderId, account, status) and a request row (RequestId, OmsOrderId, ExecType).
inline TOrderViewData OrderRowOf(const std::string& oms, const std::string& account = "A1", std::int64_t status = 0)
{
    using R = TOrderViewData;
    // The status goes through Set even at its default of 0; a row that must lack it has to come
    // from MakeRow.
    return MakeRow({{R::fOmsOrderId, oms}, {R::fAccountId, account}, {R::fOrderStatus, status}});
}
inline TOrderViewData RequestRowOf(const std::string& request, const std::string& oms, std::int64_t execType = 18,
                                   const std::string& account = "A1")
{
    using R = TOrderViewData;
    // Both row builders default to account A1, so a request row and an order row made with the
    // same oms agree on the account unless the test says otherwise.
    return MakeRow(
        {{R::fRequestId, request}, {R::fOmsOrderId, oms}, {R::fExecType, execType}, {R::fAccountId, account}});
}

using TLines = std::vector<std::string>;

// The six order events of an execution-report item as text lines.
struct TOrderEvents {
    std::vector<std::string> Log;
    void List(IOrderExecReportDataItem*, std::uint8_t t, int i, int n)
    {
        // to_string takes the uint8_t as a number, not a character: t = 2, i = 0, n = 1 gives
        // "list 2 0 1".
        Log.push_back("list " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
    }
    void Before(IOrderExecReportDataItem*, int i) { Log.push_back("before " + std::to_string(i)); }
    void After(IOrderExecReportDataItem*, int i) { Log.push_back("after " + std::to_string(i)); }
    void Requests(IOrderExecReportDataItem*, int o, std::uint8_t t, int i, int n)
    {
        Log.push_back("requests " + std::to_string(o) + " " + std::to_string(t) + " " + std::to_string(i) + " " +
                      std::to_string(n));
    }
    void BeforeRequest(IOrderExecReportDataItem*, int o, int i)
    {
        Log.push_back("beforeRequest " + std::to_string(o) + " " + std::to_string(i));
    }
    void AfterRequest(IOrderExecReportDataItem*, int o, int i)
    {
        Log.push_back("afterRequest " + std::to_string(o) + " " + std::to_string(i));
    }
    // The delegates are bound to this object, so it must stay alive and in place for as long as e
    // can fire. Attaching one TOrderEvents to two items mixes their lines, as the item pointer is
    // not logged.
    void Attach(IOrderExecReportDataItem& e)
    {
        e.SubscribeOrderListChangeEvent(MethodDelegate<&TOrderEvents::List>(this));
        e.SubscribeOrderBeforeRecChangeEvent(MethodDelegate<&TOrderEvents::Before>(this));
        e.SubscribeOrderAfterRecChangeEvent(MethodDelegate<&TOrderEvents::After>(this));
        e.SubscribeOrderRequestListChangeEvent(MethodDelegate<&TOrderEvents::Requests>(this));
        e.SubscribeOrderBeforeRequestRecChangeEvent(MethodDelegate<&TOrderEvents::BeforeRequest>(this));
        e.SubscribeOrderAfterRequestRecChangeEvent(MethodDelegate<&TOrderEvents::AfterRequest>(this));
    }
    // Empties Log as it returns it, so the next call gives just the events fired in between.
    std::vector<std::string> Take() { return std::exchange(Log, {}); }
};

class TOmsFixture : public TEngineFixture {
public:
    TOmsFixture()
    {
        auto feed = std::make_unique<TScriptedFeed>(Services, 1);
        // Taken before the move below leaves feed null; from then on the manager holds the service
        // and Session merely points at it.
        Session = feed.get();
        Mgr.RegisterFeedSvc(std::move(feed));
        auto& p = Services.Permissions();
        p.AsxTrading = p.AsxTradingInfo = true;
        p.ViewWorkOrders = p.RecordOfAdvice = true;
        p.DtrOrderAuthorisation = p.SupervisorOrderAuthorisation = true;
        Services.SetGatewayUserId(57);
        Services.SetBrokerId(12);
        ServiceOnline(wsiOms);
        ServiceOnline(wsiUserManager);
    }

    // The result is null when the manager returned an item of another class than T, so a test can
    // check the class by checking the pointer.
    template <class T>
    T* Subscribe(TDataDefinitionPtr definition, bool isPrivate)
    {
        auto* item = dynamic_cast<T*>(Mgr.SubscribeDataItem(std::move(definition), isPrivate));
        Pass();
        return item;
    }
    static TDataDefinitionPtr ExecReportDefinition(const std::string& id, std::uint8_t type)
    {
        auto d = std::make_unique<TDataDefinition_OrderExecReport>();
        d->Referencable = true;
        d->AggregationId = id;
        d->AggregationType = type;
        return d;
    }
    // The default id is the row builders' default account, so ExecReport() and OrderRowOf("7") fit
    // together without naming an account.
    TInterfacedOrderExecReportDataItem* ExecReport(const std::string& id = "A1", std::uint8_t type = baatAccount)
    {
        return Subscribe<TInterfacedOrderExecReportDataItem>(ExecReportDefinition(id, type), false);
    }

    // Sends a row of message type to item through feed (the session feed unless told).
    void SendRow(const TDataItem& item, std::uint8_t type, const TOrderViewData& row, TScriptedFeed* feed = nullptr)
    {
        auto m = std::make_unique<TDataMessage_OrderViewRow>(type, NowDateTime());
        // The row is copied, so a test can change one field of its own row and send it again as an
        // update.
        m->Row = row;
        (feed ? feed : Session)->Send(item.Id(), std::move(m));
        Pass();
    }
    void SendViewStatus(const TDataItem& item, std::uint8_t status)
    {
        auto m = std::make_unique<TDataMessage_WendrixViewStatus>(NowDateTime());
        m->HasStatus = true;
        m->Status = status;
        Session->Send(item.Id(), std::move(m));
        Pass();
    }
    // A null feed means Session. For an item that subscribed on another feed, pass that feed:
    // Session would not find the id in its Live map and would stamp the message with subscription
    // number 0.
    void Send(const TDataItem& item, TDataMessagePtr m, TScriptedFeed* feed = nullptr)
    {
        (feed ? feed : Session)->Send(item.Id(), std::move(m));
        Pass();
    }

    // A list answer of accounts "id:name:brokerId" (brokerId empty: none).
    static std::unique_ptr<TDataMessage_BrokerageAccounts> Accounts(const std::vector<std::string>& specs,
                                                                    bool preliminary = false)
    {
        auto m = std::make_unique<TDataMessage_BrokerageAccounts>(NowDateTime());
        for (const auto& s : specs) {
            // "A1:Main:12" gives a = 2 and b = 7, hence id "A1", name "Main" (4 characters from 3)
            // and broker "12". In "A1:Main" b is npos and substr cuts the overlong count at the
            // end of the text. With no colon at all, a + 1 wraps to 0 and the whole text becomes
            // both id and name.
            const auto a = s.find(':');
            const auto b = s.find(':', a + 1);
            auto acc = std::make_unique<TBrokerageAccount>();
            acc->SetText(bafAccountId, s.substr(0, a));
            acc->SetText(bafName, s.substr(a + 1, b - a - 1));
            // The second test leaves the broker field unset for "A1:Main:", where b + 1 equals the
            // size; setting it to an empty text would be a different input for the item.
            if (b != std::string::npos && b + 1 < s.size())
                acc->SetText(bafBrokerPID, s.substr(b + 1));
            m->Items.push_back(std::move(acc));
        }
        m->Preliminary = preliminary;
        return m;
    }
    // An empty list still makes a message, one without Items, which lets a test answer that there
    // are no brokers.
    static std::unique_ptr<TDataMessage_Brokers> Brokers(const std::vector<std::pair<int, std::string>>& brokers,
                                                         bool preliminary = false)
    {
        auto m = std::make_unique<TDataMessage_Brokers>(NowDateTime());
        for (const auto& [id, name] : brokers) {
            auto b = std::make_unique<TBroker>();
            b->Id = id;
            b->Name = name;
            m->Items.push_back(std::move(b));
        }
        m->Preliminary = preliminary;
        return m;
    }
    // Filled by position as {type, code, name}; Code and Name are both strings, so swapping them
    // compiles.
    struct TAgg {
        std::uint8_t Type;
        std::string Code;
        std::string Name;
    };
    static std::unique_ptr<TDataMessage_BrokerageAccountAggregations> Aggregations(const std::vector<TAgg>& aggs)
    {
        auto m = std::make_unique<TDataMessage_BrokerageAccountAggregations>(NowDateTime());
        for (const auto& a : aggs) {
            auto g = std::make_unique<TBrokerageAccountAggregation>();
            g->Type = a.Type;
            g->SetCode(a.Code);
            g->SetName(a.Name);
            m->Items.push_back(std::move(g));
        }
        return m;
    }
    // The shared aggregations item, answered with aggs.
    TBrokerageAccountAggregationsDataItem* AnswerAggregations(const std::vector<TAgg>& aggs)
    {
        // Subscribing has to come first, as the answer takes its subscription number from the
        // feed's Live map. The answer goes through Raw, not through the session feed that Send
        // uses by default.
        auto* a = Subscribe<TBrokerageAccountAggregationsDataItem>(
            std::make_unique<TDataDefinition_BrokerageAccountAggregations>(), false);
        Send(*a, Aggregations(aggs), Raw);
        return a;
    }
    // Subscribes with a cleared definition and sends no answer; the test follows with Send and a
    // list from Accounts.
    TBrokerageAccountsDataItem* AllAccounts()
    {
        auto d = std::make_unique<TDataDefinition_BrokerageAccounts>();
        d->Clear();
        return Subscribe<TBrokerageAccountsDataItem>(std::move(d), false);
    }

    TScriptedFeed* Session = nullptr;
};

} // namespace ulmar::test
