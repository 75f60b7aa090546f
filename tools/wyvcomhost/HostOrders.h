#pragma once
// The harness's order commands ("order SUB ..."), on the one order made last:
//
//   order new                  IWyvCom.CreateOrder, with a sink on its event
//   order set NAME VALUE       a property by name (a number goes as I4, else text)
//   order send METHOD          New, NewMultiLeg, Cancel, Amend, AmendBackOffice,
//                              RequestDetails
//   order wait STATUS [MS]     pumps until OrdStatus is STATUS ("answered":
//                              until it has left SENT_TO_OMS)
//   order props                prints ClOrdId, OrdStatus, SeatsErrorCode,
//                              ErrorText and StrOrderID
//
// The event prints as "OrderStatusChanged CLORDID CODE 'TEXT' STATUS".

#include "tools/wyvcomhost/HostSinks.h"

#include <functional>
#include <istream>
#include <string>

namespace wyvhost {

class CHostOrders {
public:
    // check reports a member's failure as the script does; false stops it.
    CHostOrders(wyvcom::IWyvCom* session, CEventLog& log, bool vtable,
                std::function<bool(const char*, com::HRESULT)> check);
    ~CHostOrders();
    CHostOrders(const CHostOrders&) = delete;
    CHostOrders& operator=(const CHostOrders&) = delete;

    // The rest of an "order" line; false when the command failed.
    bool command(const std::string& sub, std::istream& in);

private:
    void drop();

    wyvcom::IWyvCom* m_session;
    CEventLog& m_log;
    bool m_vtable;
    std::function<bool(const char*, com::HRESULT)> m_check;
    wyvcom::IWyvOrder* m_order = nullptr;
    com::IUnknown* m_sink = nullptr;
};

// IDispatch::Invoke by member name, arguments given first to last; a
// DISP_E_EXCEPTION comes back as its code with the description as the
// thread's error information.
com::HRESULT invokeByName(com::IDispatch* target, const char16_t* name, com::WORD flags, com::VARIANT* args,
                          unsigned count, com::VARIANT* result);

} // namespace wyvhost
