// Outgoing interfaces: an object that fires events serves
// IConnectionPointContainer, with one connection point per event interface;
// a client advises its sink there and gets a cookie to unadvise with.
#pragma once

#include "platform/com/Unknown.h"

namespace com {

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk; // AddRef'ed for the receiver of an enumeration
    DWORD dwCookie;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Enumerators answer S_OK when all `count` items came back, else S_FALSE
// with *fetched (when given) the number that did.
struct IEnumConnections : IUnknown {
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** out) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink lacks the event interface,
    // CONNECT_E_ADVISELIMIT when no more sinks are taken.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
    // CONNECT_E_NOCONNECTION when the object fires no such interface.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

#pragma GCC diagnostic pop

} // namespace com
