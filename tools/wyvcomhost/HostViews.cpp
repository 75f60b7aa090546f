/*
 * Runs the script commands that open the session's views and prints the events those views fire. A
 * command asks the session for an object, then keep connects a printing sink to it, stores both
 * and, for most views, activates it. The stored pairs live until CHostViews is destroyed, so
 * events of earlier views go on printing while later commands run. The last authorisation view and
 * the brokerage object are also remembered apart, because later commands call them again.
 */
#include "tools/wyvcomhost/HostViews.h"
#include "tools/wyvcomhost/HostValues.h"

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

#include <atomic>
#include <cstring>

namespace wyvhost {

namespace {

// One sink for any of the view event interfaces: Invoke prints the event's
// name and its named arguments in order, first to last.
class CPrintingSink final : public com::IDispatch {
public:
    // Keeps references to the log and the interface id, not copies, so both must outlive the sink;
    // the ids passed here are the library's constants.
    CPrintingSink(CEventLog& log, const com::IID& events, std::string prefix)
        : m_log(log), m_events(events), m_prefix(std::move(prefix))
    {
    }
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override
    {
        if (!object)
            return com::E_POINTER;
        // The event interface is answered with the plain IDispatch pointer, since its events
        // arrive through Invoke.
        if (iid == m_events || iid == com::IID_IDispatch || iid == com::IID_IUnknown) {
            *object = static_cast<com::IDispatch*>(this);
            AddRef();
            return com::S_OK;
        }
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return m_count.add(); }
    com::ULONG Release() override
    {
        return m_count.release([this] { delete this; });
    }
    // No type information and no name lookup are offered: events come by DISPID, and eventLine
    // finds their names in the library's own tables.
    com::HRESULT GetTypeInfoCount(com::UINT* count) override
    {
        if (count)
            *count = 0;
        return com::S_OK;
    }
    com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, com::UINT, com::LCID, com::DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* params, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        // The prefix tells the views apart, and it keeps a wait for a session event from matching
        // a view's event, as waits compare the start of the line.
        std::string line = m_prefix + "." + eventLine(m_events, id, params);
        m_log.add(line);
        return com::S_OK;
    }

private:
    CEventLog& m_log;
    const com::IID& m_events;
    std::string m_prefix;
    // Starts at 1 for the creator; keep hands that reference to m_kept, and the destructor gives
    // it back.
    com::RefCount m_count{1};
};

// The caller owns the result and frees it with SysFreeString.
com::BSTR bstrOf(const std::string& text) { return com::bstrFrom(com::ansiToWide(text)); }

} // namespace

// Gives back one reference for each pointer held. A view that is both kept and remembered has two,
// taken by the AddRef calls in command. The object goes before its sink, so the sink is still
// there if that release ends the object.
CHostViews::~CHostViews()
{
    if (m_brokerage)
        m_brokerage->Release();
    if (m_lastAuthorisation)
        m_lastAuthorisation->Release();
    for (const CKept& k : m_kept) {
        k.object->Release();
        k.sink->Release();
    }
}

// Must name the same verbs as command, which takes any verb it does not test for as brokerage.
bool CHostViews::handles(const std::string& verb)
{
    for (const char* v : {"view", "authorise", "holdings", "status", "brokerage"})
        if (verb == v)
            return true;
    return false;
}

// Success codes other than S_OK pass too. A failure is logged with eight hex digits, as in "failed
// Subscribe 0x80004005".
bool CHostViews::check(const std::string& member, com::HRESULT hr)
{
    if (com::SUCCEEDED(hr))
        return true;
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    m_log.add("failed " + member + " 0x" + code);
    return false;
}

// Takes over the caller's reference to the object, even when it returns false: the pair is stored
// before activation, so the destructor releases it either way.
bool CHostViews::keep(com::IUnknown* object, const com::IID& events, const char* prefix, bool activate)
{
    auto* sink = new CPrintingSink(m_log, events, prefix);
    // Advised before Activate, so that events fired during activation are printed too.
    advise(object, events, sink);
    m_kept.push_back({object, sink});
    if (!activate)
        return true;
    // Every view interface has Activate at DISPID 1.
    com::IDispatch* dispatch = nullptr;
    if (com::FAILED(object->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        return false;
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    const com::HRESULT hr =
        dispatch->Invoke(1, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    dispatch->Release();
    return check(std::string(prefix) + ".Activate", hr);
}

bool CHostViews::command(wyvcom::IWyvCom* session, const std::string& verb, std::istringstream& in)
{
    com::VARIANT none{};
    com::VariantInit(&none);
    if (verb == "view" || verb == "holdings") {
        std::string account;
        // Stays the default when the line gives no kind, because reading at the end of the line
        // leaves the number untouched; a word that is not a number makes it 0. Holdings ignore it.
        int kind = wyvcom::CommandType_ExecReportByAccount;
        in >> account >> kind;
        com::BSTR text = bstrOf(account);
        com::IUnknown* object = nullptr;
        const com::HRESULT hr =
            verb == "view" ? session->Subscribe(static_cast<wyvcom::eCommandType>(kind), text, none, none,
                                                reinterpret_cast<wyvcom::IOrderView**>(&object))
                           : session->SubscribeForHoldings(text, none, reinterpret_cast<wyvcom::IHoldings**>(&object));
        com::SysFreeString(text);
        if (!check(verb == "view" ? "Subscribe" : "SubscribeForHoldings", hr))
            return false;
        return verb == "view" ? keep(object, wyvcom::DIID__IOrderViewEvents, "OrderView", true)
                              : keep(object, wyvcom::DIID__IHoldingsEvents, "Holdings", true);
    }
    if (verb == "authorise") {
        std::string first, answer, reason;
        in >> first >> answer;
        // The reason is the rest of the line, blanks included: "authorise 17 reject price too
        // high" answers 17 with "price too high".
        std::getline(in >> std::ws, reason);
        // No word or "supervisor" opens a view; any other first word is the id to answer in the
        // view opened last.
        if (first.empty() || first == "supervisor") {
            wyvcom::IAuthorisationView* view = nullptr;
            const auto type =
                first.empty() ? wyvcom::eAuthorisationType_Authorisation : wyvcom::eAuthorisationType_Supervisor;
            if (!check("SubscribeAuthorisationView", session->SubscribeAuthorisationView(type, &view)))
                return false;
            // A second reference, for m_lastAuthorisation, as keep takes the first. It is added
            // before the older view is released, which matters if the session returns the same
            // object again.
            view->AddRef();
            if (m_lastAuthorisation)
                m_lastAuthorisation->Release();
            m_lastAuthorisation = view;
            return keep(view, wyvcom::DIID__IAuthorisationViewEvents, "AuthorisationView", true);
        }
        if (!m_lastAuthorisation) {
            m_log.add("authorise: no authorisation view yet");
            return false;
        }
        // Any answer other than accept or reject, a missing one included, is sent as completed.
        const auto accepted = answer == "accept"   ? wyvcom::eAcception_Accepted
                              : answer == "reject" ? wyvcom::eAcception_Rejected
                                                   : wyvcom::eAcception_Completed;
        com::BSTR id = bstrOf(first), why = bstrOf(reason);
        const com::HRESULT hr = m_lastAuthorisation->Authorise(id, accepted, why);
        com::SysFreeString(id);
        com::SysFreeString(why);
        return check("Authorise", hr);
    }
    if (verb == "status") {
        std::string market;
        in >> market;
        com::BSTR text = bstrOf(market);
        wyvcom::IFixOnlineStatus* status = nullptr;
        const com::HRESULT hr = session->SubscribeFixOnlineStatus(text, &status);
        com::SysFreeString(text);
        if (!check("SubscribeFixOnlineStatus", hr))
            return false;
        wyvcom::eOnlineStatus online{};
        wyvcom::eMarketStatus marketStatus{};
        com::VARIANT_BOOL closed = 0;
        status->get_OnlineStatus(&online);
        status->get_MarketStatus(&marketStatus);
        status->get_MarketClosed(&closed);
        // These are plain numbers, unlike the named values in event lines; a true VARIANT_BOOL
        // prints as -1.
        m_log.add("FixOnlineStatus OnlineStatus " + std::to_string(online) + " MarketStatus " +
                  std::to_string(marketStatus) + " MarketClosed " + std::to_string(closed));
        // Not activated: the values are read directly above, and the sink prints the changes that
        // follow.
        return keep(status, wyvcom::DIID__IFixOnlineStatusEvents, "FixOnlineStatus", false);
    }
    // brokerage
    if (!m_brokerage) {
        // Fetched once and used by every later brokerage command; the AddRef covers m_brokerage,
        // while keep holds the original reference.
        if (!check("GetBrokerageInterface", session->GetBrokerageInterface(&m_brokerage)))
            return false;
        m_brokerage->AddRef();
        if (!keep(m_brokerage, wyvcom::DIID__IBrokerageEvents, "Brokerage", true))
            return false;
    }
    std::string code;
    long long turnover = 0;
    int type = 1;
    // Without a code and a turnover the command only sets up the interface and its events, which
    // counts as success.
    if (!(in >> code >> turnover))
        return true;
    in >> type;
    com::BSTR text = bstrOf(code);
    com::LONG value = 0;
    const com::HRESULT hr = m_brokerage->CalculateBrokerage(text, turnover, static_cast<std::int16_t>(type), &value);
    com::SysFreeString(text);
    // Logged before the check, so a failed calculation prints this line and then its "failed"
    // line.
    m_log.add("Brokerage.CalculateBrokerage " + code + " " + std::to_string(turnover) + " " + std::to_string(value));
    return check("CalculateBrokerage", hr);
}

} // namespace wyvhost
