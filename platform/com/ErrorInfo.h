// Error information: a description of the last failure, kept per thread. A
// callee that fails sets it (CreateErrorInfo, fill, SetErrorInfo) and a
// caller takes it (GetErrorInfo) after checking ISupportErrorInfo. Calls
// through a proxy carry the callee's error information back to the caller's
// thread.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

namespace com {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFIID guid) = 0;
    virtual HRESULT SetSource(const OLECHAR* source) = 0;
    virtual HRESULT SetDescription(const OLECHAR* description) = 0;
    virtual HRESULT SetHelpFile(const OLECHAR* helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    // S_OK when failures of interface `iid` set error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

#pragma GCC diagnostic pop

// A new, empty error object (free-threaded) that serves ICreateErrorInfo and
// IErrorInfo.
COMRT_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the calling thread's error information (null clears it); the
// thread keeps its own reference. `reserved` must be 0.
COMRT_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands over the calling thread's error information and clears it: S_OK with
// the object, S_FALSE with null when there is none.
COMRT_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// Sets the calling thread's error information to a new error object of
// `source`, `description` and the interface `iid`; returns `hr`, so a failing
// call can `return ReportErrorWithSource(...)`.
COMRT_API HRESULT ReportErrorWithSource(const OLECHAR* source, const OLECHAR* description, REFIID iid, HRESULT hr);

} // namespace com
