// The IDispatch a host's event sink is: it answers for one event interface,
// lives as long as its owner (the counts are constants), has no type
// information and takes each event through Invoke. Advise connects it to an
// object's connection point for that interface, Unadvise disconnects it.
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

namespace kvhost {

class TEventSink : public com::IDispatch {
public:
    explicit TEventSink(const com::IID& events) : FEvents(events) {}
    virtual ~TEventSink() = default;

    com::HRESULT QueryInterface(com::REFIID iid, void** out) override
    {
        if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == FEvents) {
            *out = this;
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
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

    // Nothing happens for an object without the interface's connection point.
    void Advise(com::IUnknown* object)
    {
        com::IConnectionPointContainer* c = nullptr;
        object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&c));
        if (!c)
            return;
        c->FindConnectionPoint(FEvents, &FPoint);
        c->Release();
        if (FPoint)
            FPoint->Advise(this, &FCookie);
    }
    void Unadvise()
    {
        if (FPoint) {
            FPoint->Unadvise(FCookie);
            FPoint->Release();
            FPoint = nullptr;
        }
    }
    const com::IID& Events() const { return FEvents; }
    // Whether the events brought data (values), where the sink knows.
    virtual bool GotData() const { return false; }

    // An event's i-th argument: DISPPARAMS holds them last first.
    static com::VARIANT& Arg(com::DISPPARAMS* p, com::UINT i) { return p->rgvarg[p->cArgs - 1 - i]; }

private:
    com::IID FEvents;
    com::IConnectionPoint* FPoint = nullptr;
    com::DWORD FCookie = 0;
};

} // namespace kvhost
