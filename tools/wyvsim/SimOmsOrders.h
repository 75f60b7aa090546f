#pragma once
// The simulated order-management service: answers the order requests (new
// single and multi-leg orders, cancellations, amendments, back-office
// amendments, status queries) on "<account>.ORD.OMS_<broker>", accepts them
// unless a scripted failure waits, and sends an execution report (a request
// status on the account's order-update address) for each request it
// accepted; the report carries the order's account, instrument, side,
// quantities, price, order type and time in force, so it is a whole row of
// the account's order view. Its number rises above the one before on its
// address and above those of the account's view snapshot and events: a
// gateway drops an update that came while a snapshot was on its way as one
// the snapshot holds when its number is not above the snapshot's. An
// amendment or cancellation that names a known order (OrigClOrdID) reports
// on that order: its StrOrderID and fields stay.
// A status query is answered with the order's last request status,
// or with no report for an order it never saw.
//
// Commands (CSimServer::control passes them on):
//   oms fail CODE [SEVERITY [TEXT...]]  the next order request is answered
//                                       with result CODE (a number or TIMEOUT,
//                                       NOTFOUND, DENIED); queued in order
//   oms frames FILE                     appends every order request's frame
//   oms orderrows on|off                each accepted request's report is
//                                       followed by the order's own row (off)
//   oms clear                           drops the queue and the orders
//
// Threads: handle() runs on the I/O thread, control() on any; one lock.

#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace wyv::sim {

class CSimLink;

class CSimOmsOrders {
public:
    // Takes an order request of the link: true when it answered.
    bool handle(CSimLink& link, const LMessagePtr<CWyvMessage>& request);
    // One command: false when it is not one of ours.
    bool control(const std::string& command, const std::string& arguments, std::string& reply);

    // What an order's reports carry of it: the fields of its new-order
    // request, the quantity and price of its last amendment.
    struct COrder {
        std::string strOrderId;
        uint8_t status = 0;
        std::string account, symbol, exchange;
        uint8_t side = 0, ordType = 0, timeInForce = 0;
        bool hasPrice = false;
        int32_t price = 0;
        uint32_t quantity = 0;
    };

private:
    static void take(COrder& order, const CWyvMessage& request, bool isNew);
    // Above the numbers of the order view feed (its snapshot parts count
    // from 1, its events from 11).
    static constexpr uint32_t FIRST_REPORT_NUMBER = 1000;
    // Under m_lock.
    uint32_t nextReportNumber(const std::string& address);
    struct CFailure {
        uint8_t code;
        bool withSeverity;
        uint32_t severity;
        std::string text;
    };
    std::mutex m_lock;
    std::deque<CFailure> m_failures;
    // By the ClOrdID of each request that changed it.
    std::map<std::string, std::shared_ptr<COrder>> m_orders;
    std::ofstream m_frames;
    bool m_orderRows = false;
    uint32_t m_nextOrderId = 1;
    // The last report number of each address; kept by "oms clear", so an
    // address's numbers never fall.
    std::map<std::string, uint32_t> m_reportNumbers;
};

} // namespace wyv::sim
