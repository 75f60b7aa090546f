// Result views under test: Zd started with the recording window as the
// target of every view's notifications, a short refresh delay, an order
// history, and builders of the records and rules the views need.
#pragma once

#include <functional>
#include <vector>

#include "broker/Zd/views/ViewManager.h"
#include "broker/Zd/views/ViewRecords.h"
#include "tests/broker/Zd/TestSupport.h"

namespace zdtest {

constexpr winmsg::UINT kViewMessage = winmsg::WM_USER + 90;

// Rules that let every record of their kind pass.
TOrderFRRules AllOrders();
TPositionFRRules AllPositions();
TTicketFRRules AllTickets();
TCompositeFRRules AllPositionsAndTickets();
TAggregateOrderFRRules AllAggregateOrders();
TFMPositionFRRules AllFMPositions();
TInstrumentFRRules AllInstruments();
TUserFRRules AllUsers();
TOffsetOrderFRRules AllOffsetOrders();

ZdIRaq RaqRecord(std::uint32_t id, std::uint32_t account, std::uint32_t instrument);
ZdIAggregateOrder AggregateOrder(std::uint32_t id, std::uint32_t account, std::uint32_t status);
ZdIFMPositionRecord FMPosition(std::int32_t id, std::int32_t instrument, double amount, std::uint8_t cash = 0);
ZdIOffsetOrder OffsetOrder(std::uint32_t id, std::uint32_t counterparty, std::int64_t timeMs, std::int32_t version);
ZdIOffsetPosition OffsetPosition(std::uint32_t counterparty, std::uint32_t instrument, std::uint32_t account,
                                 double amount, double value, std::int64_t version);
ZdICounterparty Counterparty(std::uint32_t id, const char* name);
ZdINotionalAccount NotionalAccount(std::uint32_t id, const char* name);
ZdIGroup Group(std::uint32_t id, const char* name);
ZdICurrency Currency(std::uint32_t id, const char* symbol);
ZdIOHRequest HistoryRequest(std::uint32_t id, std::uint32_t orderType = 1);

class TZdViewTest : public TZdStoreTest {
protected:
    TZdViewTest()
    {
        FParams.RefreshDelay = 5;
        FParams.StoreSettings[25] = 100; // keep an order history
    }

    TNotifyParams Target() const { return TNotifyParams{FWindow, 0, kViewMessage}; }
    // Applies every pending refresh and delivers what the views posted.
    void Refresh();
    // The row counts the view notified since the last call, in order.
    std::vector<std::int32_t> Notified(std::int32_t handle);
    // The first word (the id) of each row; -1 for a row that reads as nil.
    std::vector<std::int32_t> RowIds(std::int32_t handle);
    TBaseFR* View(std::int32_t handle) { return Library().FRManager->FindFR(handle, frkAny); }

    // A world with one record or more of every kind a view shows: instruments
    // 10 "EUR/USD" and 11 "GBP/USD", users 1 (account 100) and 2 (account
    // 200), position 1, ticket 1, order 1, request 1, fund-manager position 1,
    // aggregate order 1, offset order 1, offset position (1, 10, 100),
    // counterparty 1, notional account 1, group 1, order history request 1.
    void FillEverything();
};

} // namespace zdtest
