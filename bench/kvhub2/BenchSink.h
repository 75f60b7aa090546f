// What the kvhub2 benchmarks that time a host's event sink share: the
// IDispatch members a sink does not time (it lives on the stack, so its
// counts are fixed), Advise on an object's connection point, and a pump
// that runs the engine's passes on this thread between its messages.
#pragma once

#include <chrono>
#include <functional>

#include "app/WyvAPI/kvhub2/engine/UlmarConnection.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/winmsg/WinMsg.h"

namespace kvbench {

// Stands for every interface as a sink's event interface.
inline constexpr com::IID AnyInterface{};

// Events: the one event interface the sink answers for besides IUnknown and
// IDispatch; AnyInterface for a sink that answers every interface.
template <const com::IID* Events = &AnyInterface>
class TBenchSink : public com::IDispatch {
public:
    com::HRESULT QueryInterface(com::REFIID iid, void** out) override
    {
        if (Events == &AnyInterface || iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == *Events) {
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
};

template <class I>
void Advise(I* source, const com::IID& events, com::IUnknown* sink)
{
    com::IConnectionPointContainer* container = nullptr;
    source->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    com::IConnectionPoint* point = nullptr;
    com::DWORD cookie = 0;
    if (container && container->FindConnectionPoint(events, &point) == com::S_OK) {
        point->Advise(sink, &cookie);
        point->Release();
    }
    if (container)
        container->Release();
}

// False at the deadline.
inline bool PumpEngineUntil(ulmar::TUlmarConnection& engine, const std::function<bool()>& done,
                            std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(std::chrono::milliseconds(1));
        engine.Exercise();
    }
    return true;
}

} // namespace kvbench
