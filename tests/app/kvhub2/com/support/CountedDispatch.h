#pragma once
// The IUnknown and IDispatch half of a test's own COM object of interface I
// (an IDispatch): its references counted in Refs, which the tests read; it
// answers for IUnknown, IDispatch and what Answers takes, has no type
// information, and Invoke fails unless the object has its own.

#include "platform/com/Dispatch.h"

namespace kvtest {

template <class I>
class TCountedDispatch : public I {
public:
    com::ULONG Refs = 1;

    com::HRESULT QueryInterface(com::REFIID iid, void** out) override
    {
        if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || Answers(iid)) {
            *out = this;
            AddRef();
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return ++Refs; }
    com::ULONG Release() override { return --Refs; }
    com::HRESULT GetTypeInfoCount(com::UINT* n) override
    {
        *n = 0;
        return com::S_OK;
    }
    com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, com::UINT, com::LCID, com::DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        return com::E_NOTIMPL;
    }

protected:
    virtual ~TCountedDispatch() = default;
    // The interfaces besides IUnknown and IDispatch it answers for.
    virtual bool Answers(com::REFIID iid) const = 0;
};

} // namespace kvtest
