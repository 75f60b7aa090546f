// The class object of a creatable class, and the entry points of an
// in-process server library, looked up by name after dlopen.
#pragma once

#include "platform/com/Unknown.h"

namespace com {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IClassFactory : IUnknown {
    // A new object queried for `iid`. With `outer` set the object is
    // aggregated: `iid` must then be IID_IUnknown (else CLASS_E_NOAGGREGATION
    // or E_INVALIDARG), as must a class that cannot be aggregated answer.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server library loaded while locked (counted).
    virtual HRESULT LockServer(BOOL lock) = 0;
};

#pragma GCC diagnostic pop

// Exported, unmangled, by every in-process server library.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

} // namespace com
