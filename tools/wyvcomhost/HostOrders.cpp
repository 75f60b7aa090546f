/*
 * Carries out the "order" lines of a script on one order object that is held between lines. "new"
 * drops the order held so far, makes another and ties a log-writing sink to it; the other commands
 * need that order and fail without one. The vtable flag chooses between calls through the
 * interface and calls by name for "new" and "send", while "set" goes by name and "wait" and
 * "props" through the interface. Failures of "new", "set" and "send" go through the check
 * callback, and its result becomes the command's.
 */
#include "tools/wyvcomhost/HostOrders.h"
#include "tools/wyvcomhost/HostValues.h"

#include "platform/com/AnsiText.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/common/StopSignals.h"
#include "tools/common/WaitNotice.h"

#include <chrono>

namespace wyvhost {

namespace {

class COrderSink : public CHostSink<wyvcom::IWyvOrderEventsSink, &wyvcom::DIID__IWyvOrderEvents> {
public:
    com::HRESULT OrderStatusChanged(com::BSTR id, com::LONG code, com::BSTR text, wyvcom::eTOrdStatus status) override
    {
        log->add("OrderStatusChanged ClOrdId='" + com::wideToAnsi(com::bstrView(id)) +
                 "' SeatsErrorCode=" + std::to_string(code) + " ErrorText='" + com::wideToAnsi(com::bstrView(text)) +
                 "' Status=" + orderStatusName(status));
        return com::S_OK;
    }
};

// Takes decimal digits with at most one leading minus. "-5" starts the scan at index 1 and passes;
// a lone "-" is scanned from index 0 and fails, as does empty text.
bool isNumber(const std::string& text)
{
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    return i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos;
}

using Method = com::HRESULT (wyvcom::IWyvOrder::*)();
// One row serves both ways of calling: name is matched against the script and given to check, wide
// goes to invokeByName, and method is called through the interface.
struct CMethod {
    const char* name;
    const char16_t* wide;
    Method method;
};
const CMethod METHODS[] = {
    {"New", u"New", &wyvcom::IWyvOrder::New},
    {"NewMultiLeg", u"NewMultiLeg", &wyvcom::IWyvOrder::NewMultiLeg},
    {"Cancel", u"Cancel", &wyvcom::IWyvOrder::Cancel},
    {"Amend", u"Amend", &wyvcom::IWyvOrder::Amend},
    {"AmendBackOffice", u"AmendBackOffice", &wyvcom::IWyvOrder::AmendBackOffice},
    {"RequestDetails", u"RequestDetails", &wyvcom::IWyvOrder::RequestDetails},
};

} // namespace

// The session pointer is kept without a reference of its own, and the log by reference, so both
// must outlive this object.
CHostOrders::CHostOrders(wyvcom::IWyvCom* session, CEventLog& log, bool vtable,
                         std::function<bool(const char*, com::HRESULT)> check)
    : m_session(session), m_log(log), m_vtable(vtable), m_check(std::move(check))
{
}

CHostOrders::~CHostOrders() { drop(); }

// Setting both pointers to null makes a second call harmless, and it leaves "no order" as the
// state when the CreateOrder that follows fails.
void CHostOrders::drop()
{
    if (m_order)
        m_order->Release();
    if (m_sink)
        m_sink->Release();
    m_order = nullptr;
    m_sink = nullptr;
}

bool CHostOrders::command(const std::string& sub, std::istream& in)
{
    if (sub == "new") {
        drop();
        com::HRESULT hr;
        if (m_vtable) {
            hr = m_session->CreateOrder(&m_order);
        } else {
            com::VARIANT result{};
            com::VariantInit(&result);
            hr = invokeByName(m_session, u"CreateOrder", com::DISPATCH_METHOD, nullptr, 0, &result);
            // The result variant holds its own reference. QueryInterface takes a separate one for
            // m_order, so it has to run before VariantClear gives the first back.
            if (com::SUCCEEDED(hr) && result.vt == com::VT_DISPATCH && result.pdispVal)
                hr = result.pdispVal->QueryInterface(wyvcom::IID_IWyvOrder, reinterpret_cast<void**>(&m_order));
            com::VariantClear(&result);
        }
        // A success code without an order object also counts as a failed command, so the sink is
        // only tied to a real order.
        if (!m_check("CreateOrder", hr) || !m_order)
            return false;
        m_sink = adviseNewSink<COrderSink>(m_order, m_log);
        return true;
    }
    if (!m_order) {
        m_log.add("no order: use \"order new\" first");
        return false;
    }
    if (sub == "set") {
        std::string name, value;
        in >> name;
        // The value is the rest of the line, inner and trailing blanks included: "order set NAME a
        // b" gives "a b", and "100 " with a blank at its end goes as text, not as a number.
        std::getline(in >> std::ws, value);
        com::VARIANT arg{};
        com::VariantInit(&arg);
        if (isNumber(value)) {
            arg.vt = com::VT_I4;
            arg.lVal = static_cast<com::LONG>(std::stol(value));
        } else {
            arg.vt = com::VT_BSTR;
            arg.bstrVal = com::bstrFrom(com::ansiToWide(value));
        }
        const std::u16string wide = com::ansiToWide(name);
        const com::HRESULT hr = invokeByName(m_order, wide.c_str(), com::DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
        com::VariantClear(&arg);
        return m_check(name.c_str(), hr);
    }
    if (sub == "send") {
        std::string name;
        in >> name;
        // Names must match exactly, case included. Only the matching row is called, and its result
        // decides whether the script goes on.
        for (const CMethod& m : METHODS)
            if (name == m.name)
                return m_check(m.name, m_vtable
                                           ? (m_order->*m.method)()
                                           : invokeByName(m_order, m.wide, com::DISPATCH_METHOD, nullptr, 0, nullptr));
        m_log.add("unknown order method: " + name);
        return false;
    }
    if (sub == "wait") {
        std::string what;
        // With nothing after the status the extraction fails before it stores anything, so 30000
        // stays.
        int ms = 30000;
        in >> what >> ms;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        wyv::tools::CWaitNotice notice;
        for (;;) {
            if (notice.due())
                m_log.add(wyv::tools::waitNoticeText(
                    "waiting for order status " + what + (what == "answered" ? " (the order system's answer)" : ""),
                    std::chrono::milliseconds(ms), "the wait", "it"));
            wyvcom::eTOrdStatus status{};
            m_order->get_OrdStatus(&status);
            // The isNumber test comes first because std::stol throws on text without a number. The
            // status is looked at before the stop request and the deadline, so "order wait 2 0"
            // still succeeds when the status is 2 already.
            if (what == "answered" ? status != wyvcom::eTOrdStatus_SENT_TO_OMS && status != -1
                                   : isNumber(what) && status == std::stol(what))
                return true;
            if (wyv::tools::stopRequested())
                return false;
            if (std::chrono::steady_clock::now() > end) {
                m_log.add("timed out waiting for order status " + what);
                return false;
            }
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        }
    }
    if (sub == "props") {
        // The strings start as null because the getters' results are not checked: one that stores
        // nothing leaves null, which SysFreeString accepts. Those that are filled in belong to
        // this code, so they are freed once the line is logged.
        com::BSTR id = nullptr, text = nullptr, orderId = nullptr;
        wyvcom::eTOrdStatus status{};
        com::LONG code = 0;
        m_order->get_ClOrdId(&id);
        m_order->get_OrdStatus(&status);
        m_order->get_SeatsErrorCode(&code);
        m_order->get_ErrorText(&text);
        m_order->get_StrOrderID(&orderId);
        m_log.add("order " + com::wideToAnsi(com::bstrView(id)) + " status " + orderStatusName(status) + " code " +
                  std::to_string(code) + " text '" + com::wideToAnsi(com::bstrView(text)) + "' order-id " +
                  com::wideToAnsi(com::bstrView(orderId)));
        for (com::BSTR b : {id, text, orderId})
            com::SysFreeString(b);
        return true;
    }
    m_log.add("unknown order command: " + sub);
    return false;
}

} // namespace wyvhost
