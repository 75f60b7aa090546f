// The most derived classes of an object, which supply its IUnknown slots:
// - CComObject<T>: a stand-alone object; takes a module lock for its life.
// - CComAggObject<T>: an object aggregated by an outer object: its own
//   (non-delegating) IUnknown is what the outer holds; the interfaces it
//   hands out delegate IUnknown to the outer.
// And CComCoClass<T, clsid>, the creatable class: its creator (stand-alone
// or aggregated, as the class allows) and its error helper.
#pragma once

#include <new>

#include "platform/comclass/ErrorInfo.h"
#include "platform/comclass/Module.h"
#include "platform/comclass/ObjectRoot.h"

namespace com {

namespace detail {

template <class Object>
HRESULT finishConstruct(Object* object)
{
    // The object holds a reference while FinalConstruct runs, so that what it
    // does with itself (QueryInterface, handing itself out) cannot free it.
    object->InternalAddRef();
    HRESULT hr = object->FinalConstruct();
    object->InternalRelease();
    return hr;
}

} // namespace detail

template <class Base>
class CComObject final : public Base {
public:
    CComObject()
    {
        if (CComModule* module = currentModule())
            module->Lock();
    }
    ~CComObject() // NOLINT(bugprone-exception-escape): a FinalRelease must not throw: Release cannot report it
    {
        this->FinalRelease();
        if (CComModule* module = currentModule())
            module->Unlock();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override { return this->_InternalQueryInterface(iid, out); }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        return left;
    }

    // A new object with no reference yet (the caller's first QueryInterface
    // or AddRef gives it one); FinalConstruct has run and succeeded.
    static HRESULT CreateInstance(CComObject** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* object = new (std::nothrow) CComObject;
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = detail::finishConstruct(object);
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }
};

// The class's interfaces inside an aggregate: IUnknown goes to the outer.
template <class Base>
class CComContainedObject final : public Base {
public:
    explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }
    HRESULT QueryInterface(REFIID iid, void** out) override { return this->m_pOuterUnknown->QueryInterface(iid, out); }
    ULONG AddRef() override { return this->m_pOuterUnknown->AddRef(); }
    ULONG Release() override { return this->m_pOuterUnknown->Release(); }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Base>
class CComAggObject final : public IUnknown {
public:
    explicit CComAggObject(IUnknown* outer) : m_contained(outer)
    {
        if (CComModule* module = currentModule())
            module->Lock();
    }
    ~CComAggObject()
    {
        m_contained.FinalRelease();
        if (CComModule* module = currentModule())
            module->Unlock();
    }

    // The non-delegating IUnknown: the only pointer the outer keeps.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, out);
    }
    ULONG AddRef() override { return m_refs.add(); }
    ULONG Release() override
    {
        return m_refs.release([this] { delete this; });
    }

    static HRESULT CreateInstance(IUnknown* outer, CComAggObject** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!outer)
            return E_INVALIDARG;
        auto* object = new (std::nothrow) CComAggObject(outer);
        if (!object)
            return E_OUTOFMEMORY;
        object->m_refs.add();
        HRESULT hr = object->m_contained.FinalConstruct();
        object->m_refs.drop();
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }

    Base& contained() { return m_contained; }

private:
    CComContainedObject<Base> m_contained;
    RefCount m_refs{0};
};

#pragma GCC diagnostic pop

// Creates a T (stand-alone, or aggregated when `outer` is set and T allows
// it) and asks it for `iid`. An aggregated object is asked for IID_IUnknown
// only (else CLASS_E_NOAGGREGATION).
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer) {
        if (!T::_Aggregatable || iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        CComAggObject<T>* object = nullptr;
        HRESULT hr = CComAggObject<T>::CreateInstance(outer, &object);
        if (FAILED(hr))
            return hr;
        return object->QueryInterface(iid, out);
    }
    CComObject<T>* object = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    object->AddRef();
    hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

template <class T, const CLSID* clsid>
class CComCoClass {
public:
    // NOLINTNEXTLINE(bugprone-reserved-identifier): the platform's name, as code above spells it
    static constexpr bool _Aggregatable = true;

    static const CLSID& GetObjectCLSID() { return *clsid; }
    // NOLINTNEXTLINE(bugprone-reserved-identifier): the platform's name
    static HRESULT _CreatorCreateInstance(IUnknown* outer, REFIID iid, void** out)
    {
        return CreateComObject<T>(outer, iid, out);
    }

    // Sets the thread's error information (source: the class's ProgID, or
    // its CLSID when it has none) and returns `hr`.
    static HRESULT Error(const OLECHAR* description, REFIID iid, HRESULT hr)
    {
        return AtlReportError(*clsid, description, iid, hr);
    }
};

} // namespace com

// In a class: aggregation refused with CLASS_E_NOAGGREGATION.
#define DECLARE_NOT_AGGREGATABLE(klass) static constexpr bool _Aggregatable = false;
