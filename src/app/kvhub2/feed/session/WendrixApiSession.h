// The COM side of the session feed service, shared by its units: text and
// variant helpers, the event sinks' common base and a subscription's hold
// on its WyvComApi object. Pump thread only (the objects live in its
// apartment and fire their events there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/kvhub2/feed/session/WendrixApi.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "wyvcom/WyvComApi.h"

namespace ulmar::wendrixcom {

// The description of the calling thread's last COM error.
std::string LastErrorText(com::HRESULT hr);
// Raises EOleException with the call's name and the error's text on failure.
void Check(com::HRESULT hr, const char* call);

// An owned BSTR of a text.
struct TBstr {
    explicit TBstr(const std::string& text) : B(com::bstrFrom(com::ansiToWide(text.c_str()))) {}
    ~TBstr() { com::SysFreeString(B); }
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;
    com::BSTR B;
};

// The text of a BSTR argument (not freed: the caller owns it).
inline std::string ArgText(com::BSTR b) { return com::wideToAnsi(com::bstrView(b)); }
// The text of a BSTR result, which it frees.
inline std::string TakeText(com::BSTR b)
{
    std::string out = ArgText(b);
    com::SysFreeString(b);
    return out;
}

// A date variant: 0 for Null or Empty, else its date value (0 when it has none).
double DateOf(const com::VARIANT& v);
// A Null or Empty variant has no value; others are converted to 64 bits.
bool TryInt64Of(const com::VARIANT& v, std::int64_t& out);
// A date variant of a date-time, or Null for 0.
com::VARIANT DateVariant(double date);

// What every event sink of the service holds: the service (cleared when the
// subscription lets the object go) and the object that fires into it.
struct TSinkBase {
    TFeedSvc_WendrixApi* Owner = nullptr;
    const void* Sender = nullptr;
};

// A sink S of the dispinterface `iid` advised on `object`.
struct TSinkLink {
    TSinkBase* Base = nullptr;
    com::IUnknown* Unknown = nullptr;
    com::IConnectionPoint* Point = nullptr;
    com::DWORD Cookie = 0;

    template <class S>
    void Advise(com::IUnknown* object, com::REFIID iid, TFeedSvc_WendrixApi* owner, const void* sender)
    {
        com::CComObject<S>* sink = nullptr;
        com::CComObject<S>::CreateInstance(&sink);
        if (!sink)
            throw EOleException("Could not create an event sink");
        sink->Owner = owner;
        sink->Sender = sender;
        Connect(sink, sink->GetUnknown(), object, iid);
    }
    // Holds the sink (one reference) and advises it on the object's point.
    void Connect(TSinkBase* base, com::IUnknown* unknown, com::IUnknown* object, com::REFIID iid);
    // Clears the handlers: no event reaches the service after this.
    void Detach();
    ~TSinkLink();
};

} // namespace ulmar::wendrixcom

namespace ulmar {

// The session object and the sink on its events.
struct TFeedSvc_WendrixApi::TSession {
    ~TSession()
    {
        Sink.Detach();
        if (Com)
            Com->Release();
    }
    wyvcom::IWyvCom* Com = nullptr;
    wendrixcom::TSinkLink Sink;
};

// The session object; a channel operation without one raises.
inline wyvcom::IWyvCom* SessionCom(const std::unique_ptr<TFeedSvc_WendrixApi::TSession>& session)
{
    if (!session)
        throw EUlmarConnectionException("WendrixCom not assigned");
    return session->Com;
}

// One live subscription of a channel other than the connection: the
// WyvComApi object it holds (one reference) and the sink on its events.
struct TFeedSvc_WendrixApi::TDataSubscription {
    enum TKind : std::uint8_t {
        skConnection,
        skFixOnlineStatus,
        skOrderView,
        skAuthorisationView,
        skHoldings,
        skBrokerageSchedules,
        skOrderCommand
    };
    TDataSubscription(TKind kind, std::int32_t nr, std::int64_t id, com::IDispatch* object)
        : Kind(kind), FeedSubscriptionNr(nr), DataItemId(id), Object(object)
    {
    }
    ~TDataSubscription()
    {
        Sink.Detach();
        if (Object)
            Object->Release();
    }
    TDataSubscription(const TDataSubscription&) = delete;
    TDataSubscription& operator=(const TDataSubscription&) = delete;

    TKind Kind;
    std::uint8_t ViewKind = 0;
    std::int32_t FeedSubscriptionNr;
    std::int64_t DataItemId;
    com::IDispatch* Object;
    wendrixcom::TSinkLink Sink;
    std::unique_ptr<TAuthorisationViewIntf> AuthorisationIntf;
    std::unique_ptr<TBrokerageIntf> BrokerageIntf;
};

} // namespace ulmar

namespace ulmar::wendrixcom {

// Runs one handler for a sink: nothing once the subscription has let the
// object go, and nothing raised reaches COM (it is logged as unhandled).
template <class F>
com::HRESULT Guarded(const TSinkBase& sink, const char* handler, F f)
{
    if (TFeedSvc_WendrixApi* owner = sink.Owner) {
        try {
            f(*owner);
        } catch (const std::exception& e) {
            owner->Services().Log(lmtSevere, std::string("Unhandled Exception: ") + handler + ": " + e.what());
        }
    }
    return com::S_OK;
}

} // namespace ulmar::wendrixcom
