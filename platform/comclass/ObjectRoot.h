// Object roots and interface maps.
//
// A class implements its interfaces and derives from CComObjectRootEx<Model>
// (reference count, object lock, final-construct and final-release hooks);
// its interface map, between BEGIN_COM_MAP and END_COM_MAP, is the table
// QueryInterface answers from, first entry first (the first entry also gives
// the object's IUnknown). The IUnknown slots themselves are supplied by the
// most derived class, CComObject<T> or CComAggObject<T> (ComObject.h).
#pragma once

#include <atomic>

#include "platform/comclass/TypeTable.h"
#include "platform/sync/Lockable.h"

namespace com {

// One row of an interface map: the interface's identity and how to reach it,
// either a cast of the object to it, or an aggregated inner object asked for it.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(void* object);
    IUnknown* (*inner)(void* object);
};

// A map entry's cast: the object, of class C, as its base I reached through
// its base Via.
template <class I, class Via, class C>
void* castToInterface(void* object)
{
    return static_cast<I*>(static_cast<Via*>(static_cast<C*>(object)));
}

// QueryInterface over a map; the object's own IUnknown is the first entry.
HRESULT InternalQueryInterface(void* object, const InterfaceEntry* entries, REFIID iid, void** out);

// The object lock is a mutex with the multithreaded model and nothing with
// the single-threaded one; the count is atomic in both. It is held only for
// a look at the object's own state (its connection points' sinks), never
// across a call out.
struct CComMultiThreadModel {
    using CriticalSection = wyv::Mutex;
};
struct CComSingleThreadModel {
    struct WYV_CAPABILITY("mutex") CriticalSection {
        void lock() WYV_ACQUIRE() {}
        void unlock() WYV_RELEASE() {}
    };
};

template <class ThreadModel>
class CComObjectRootEx {
public:
    // Hooks of the most derived class: FinalConstruct runs once the object is
    // built and holds a reference (a failure destroys it again); FinalRelease
    // runs when the last reference goes, before the destructor.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    ULONG InternalAddRef() { return ++m_dwRef; }
    ULONG InternalRelease() { return --m_dwRef; }
    ULONG InternalRefCount() const { return m_dwRef; }
    // A new reference unless the last one has gone already (the object is on
    // its way out and must not come back).
    bool InternalTryAddRef()
    {
        ULONG count = m_dwRef.load();
        while (count != 0)
            if (m_dwRef.compare_exchange_weak(count, count + 1))
                return true;
        return false;
    }

    void Lock() WYV_ACQUIRE(m_critsec) { m_critsec.lock(); }
    void Unlock() WYV_RELEASE(m_critsec) { m_critsec.unlock(); }

    // The controlling unknown of an aggregated object (null otherwise).
    IUnknown* m_pOuterUnknown = nullptr;

protected:
    std::atomic<ULONG> m_dwRef{0};
    typename ThreadModel::CriticalSection m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComMultiThreadModel>;

} // namespace com

#define BEGIN_COM_MAP(klass)                          \
    using _ComMapClass = klass;                       \
    static const ::com::InterfaceEntry* _GetEntries() \
    {                                                 \
        static const ::com::InterfaceEntry entries[] = {
// I reached through the class's base Via (for an interface that several bases share, IDispatch say).
#define COM_INTERFACE_ENTRY2(I, Via) {&::com::uuidof<I>(), &::com::castToInterface<I, Via, _ComMapClass>, nullptr},
#define COM_INTERFACE_ENTRY(I) COM_INTERFACE_ENTRY2(I, I)
// The identity `iid` served by base I (a dispinterface served by IDispatch, say).
#define COM_INTERFACE_ENTRY_IID(iid, I) {&(iid), &::com::castToInterface<I, I, _ComMapClass>, nullptr},
// `iid` asked of the aggregated inner object held in member `punk` (its non-delegating IUnknown).
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk) \
    {&(iid), nullptr, [](void* p) -> ::com::IUnknown* { return static_cast<_ComMapClass*>(p)->punk; }},

#define END_COM_MAP()                                                                                    \
    {                                                                                                    \
        nullptr, nullptr, nullptr                                                                        \
    }                                                                                                    \
    }                                                                                                    \
    ;                                                                                                    \
    return entries;                                                                                      \
    }                                                                                                    \
    ::com::IUnknown* GetUnknown() { return static_cast<::com::IUnknown*>(_GetEntries()[0].cast(this)); } \
    ::com::HRESULT _InternalQueryInterface(::com::REFIID iid, void** out)                                \
    {                                                                                                    \
        return ::com::InternalQueryInterface(this, _GetEntries(), iid, out);                             \
    }
