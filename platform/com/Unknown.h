// The root interface. Interfaces are structs of pure virtual functions with
// no virtual destructor and no overloads, so slot n of the table is the n-th
// declared function, counting the bases' functions first; separately built
// modules call each other through these tables only.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Iids.h"

#include <atomic>

namespace com {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IUnknown {
    // E_POINTER for a null `object`; E_NOINTERFACE (and *object null) for an
    // interface not served. Every served pointer comes back AddRef'ed.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

#pragma GCC diagnostic pop

// The count of an object that lives on the heap until its last Release:
// AddRef returns add(), Release returns release(free), which calls free()
// (delete this) at zero. Free-threaded.
class RefCount {
public:
    explicit RefCount(ULONG initial) : m_count(initial) {}
    ULONG add() { return ++m_count; }
    // Drops a hold without deleting: one taken while the object is built.
    ULONG drop() { return --m_count; }
    template <class Free>
    ULONG release(Free&& free)
    {
        const ULONG left = --m_count;
        if (left == 0)
            free();
        return left;
    }

private:
    std::atomic<ULONG> m_count;
};

} // namespace com
