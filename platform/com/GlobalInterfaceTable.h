// The process's Global Interface Table: an interface registered from one
// apartment can be fetched from any other. Fetched in the apartment that
// registered it, it is the object itself; anywhere else it is a proxy whose
// calls run in the registering apartment. Create it with
// CoCreateInstance(CLSID_StdGlobalInterfaceTable, ..., IID_IGlobalInterfaceTable).
#pragma once

#include "platform/com/Unknown.h"

namespace com {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IGlobalInterfaceTable : IUnknown {
    // Keeps a reference to `object` (which must serve `iid`) until revoked.
    // CO_E_NOTINITIALIZED when the calling thread is in no apartment.
    // Cookies are never 0.
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) = 0;
    // E_INVALIDARG for an unknown cookie. The reference is released in the
    // registering apartment.
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    // E_INVALIDARG for an unknown cookie; CO_E_NOTINITIALIZED outside an
    // apartment; RPC_E_DISCONNECTED when the registering apartment has gone.
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) = 0;
};

#pragma GCC diagnostic pop

} // namespace com
