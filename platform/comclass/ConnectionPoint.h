// Connection points of an object that fires events.
//
// The object derives from IConnectionPointContainerImpl<T, Points...>, where
// each Point is a generated CProxy_<dispinterface><T, Sinks> (an
// IConnectionPointImpl); it lists IConnectionPointContainer in its interface
// map. Each connection point is its own small COM object inside the owner
// (its AddRef and Release count on the owner).
//
// The sink container is a template argument. Its contract (CComDynamicUnkArray
// is the plain one; a container keeping sinks in the GIT fits the same):
// - DWORD Add(IUnknown* sink): stores the sink, taking over the caller's
//   reference; answers the cookie, the slot number counted from 1, or 0 when
//   no slot is given (the container then took nothing);
// - IUnknown* Remove(DWORD cookie): takes the sink out of its slot and hands
//   back its reference; null for an unknown cookie;
// - int GetSize(): the number of slots, empty ones included;
// - IUnknown* GetAt(int index): the sink of slot index (from 0) usable on the
//   calling thread, as a new reference; null for an empty slot.
// Add, Remove and GetAt run under the owner's object lock.
#pragma once

#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Iids.h"
#include "platform/comclass/DispArgs.h"

namespace com {

template <>
struct InterfaceTraits<IConnectionPointContainer> : InterfaceId<IID_IConnectionPointContainer> {
};
template <>
struct InterfaceTraits<IConnectionPoint> : InterfaceId<IID_IConnectionPoint> {
};

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

class CComDynamicUnkArray {
public:
    CComDynamicUnkArray() = default;
    CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
    CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;
    ~CComDynamicUnkArray()
    {
        for (IUnknown* sink : slots_)
            if (sink)
                sink->Release();
    }

    DWORD Add(IUnknown* sink)
    {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = sink;
                return static_cast<DWORD>(i + 1);
            }
        slots_.push_back(sink);
        return static_cast<DWORD>(slots_.size());
    }
    IUnknown* Remove(DWORD cookie)
    {
        if (cookie == 0 || cookie > slots_.size())
            return nullptr;
        IUnknown* sink = slots_[cookie - 1];
        slots_[cookie - 1] = nullptr;
        return sink;
    }
    int GetSize() const { return static_cast<int>(slots_.size()); }
    IUnknown* GetAt(int index) const
    {
        if (index < 0 || index >= GetSize() || !slots_[index])
            return nullptr;
        slots_[index]->AddRef();
        return slots_[index];
    }

private:
    std::vector<IUnknown*> slots_;
};

// An event argument as Invoke receives it: the value is lent, not copied.
template <VARTYPE VT, class T>
void setArg(VARIANT& v, T value)
{
    VariantInit(&v);
    if constexpr (VT == VT_VARIANT) {
        v = value;
    } else if constexpr ((VT & VT_ARRAY) != 0) {
        v.vt = VT;
        v.parray = value;
    } else if constexpr (VT == VT_DISPATCH || VT == VT_UNKNOWN) {
        v.vt = VT;
        v.punkVal = value;
    } else {
        v.vt = VT;
        field<VT>(v) = static_cast<std::remove_reference_t<decltype(field<VT>(v))>>(value);
    }
}

// A by-reference event argument.
template <VARTYPE VT, class T>
void setRefArg(VARIANT& v, T* where)
{
    VariantInit(&v);
    v.vt = VT | VT_BYREF;
    v.byref = where;
}

template <class T, const IID* piid, class Sinks = CComDynamicUnkArray>
class IConnectionPointImpl {
public:
    IConnectionPointImpl() : m_point(this) {}
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

    static const IID& connectionIid() { return *piid; }
    IConnectionPoint* connectionPoint() { return &m_point; }
    Sinks& sinks() { return m_vec; }

    // Calls `id` on every advised sink that serves IDispatch, arguments last
    // first; answers the last Invoke's result (S_OK when none was called).
    // Failures of single sinks do not stop the others.
    HRESULT fireEvent(DISPID id, VARIANT* args, UINT count)
    {
        T* owner = static_cast<T*>(this);
        HRESULT last = S_OK;
        owner->Lock();
        int size = m_vec.GetSize();
        owner->Unlock();
        for (int i = 0; i < size; ++i) {
            owner->Lock();
            IUnknown* sink = m_vec.GetAt(i);
            owner->Unlock();
            if (!sink)
                continue;
            IDispatch* target = nullptr;
            if (SUCCEEDED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&target))) && target) {
                DISPPARAMS params{args, nullptr, count, 0};
                VARIANT result{};
                VariantInit(&result);
                last = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                      nullptr);
                VariantClear(&result);
                target->Release();
            }
            sink->Release();
        }
        return last;
    }

private:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    class Point final : public IConnectionPoint {
    public:
        explicit Point(IConnectionPointImpl* impl) : impl_(impl) {}

        HRESULT QueryInterface(REFIID iid, void** out) override
        {
            if (!out)
                return E_POINTER;
            if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
                *out = static_cast<IConnectionPoint*>(this);
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return owner()->GetUnknown()->AddRef(); }
        ULONG Release() override { return owner()->GetUnknown()->Release(); }

        HRESULT GetConnectionInterface(IID* iid) override
        {
            if (!iid)
                return E_POINTER;
            *iid = *piid;
            return S_OK;
        }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override
        {
            if (!out)
                return E_POINTER;
            return owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
        }
        HRESULT Advise(IUnknown* sink, DWORD* cookie) override
        {
            if (!sink || !cookie)
                return E_POINTER;
            *cookie = 0;
            IUnknown* events = nullptr;
            if (FAILED(sink->QueryInterface(*piid, reinterpret_cast<void**>(&events))) || !events)
                return CONNECT_E_CANNOTCONNECT;
            T* owner = this->owner();
            owner->Lock();
            *cookie = impl_->m_vec.Add(events);
            owner->Unlock();
            if (*cookie == 0) {
                events->Release();
                return CONNECT_E_ADVISELIMIT;
            }
            return S_OK;
        }
        HRESULT Unadvise(DWORD cookie) override
        {
            T* owner = this->owner();
            owner->Lock();
            IUnknown* sink = impl_->m_vec.Remove(cookie);
            owner->Unlock();
            if (!sink)
                return CONNECT_E_NOCONNECTION;
            sink->Release();
            return S_OK;
        }
        HRESULT EnumConnections(IEnumConnections** out) override
        {
            if (out)
                *out = nullptr;
            return E_NOTIMPL;
        }

    private:
        T* owner() const { return static_cast<T*>(impl_); }
        IConnectionPointImpl* impl_;
    };
#pragma GCC diagnostic pop

    Point m_point;
    Sinks m_vec;
};

// The container side: FindConnectionPoint over the listed points.
template <class T, class... Points>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        T* owner = static_cast<T*>(this);
        ((iid == Points::connectionIid() ? (void)(*out = static_cast<Points*>(owner)->connectionPoint()) : (void)0),
         ...);
        if (!*out)
            return CONNECT_E_NOCONNECTION;
        (*out)->AddRef();
        return S_OK;
    }
};

} // namespace com
