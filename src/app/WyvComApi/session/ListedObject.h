#pragma once

// Objects the session lists (one per market, one brokerage, one raw-message
// object) are handed out again to a host asking a second time.

#include "platform/com/ComApi.h"
#include "platform/com/Guid.h"

namespace wyv::comapi {

// The interface of a listed object, unless its last reference has gone: its
// final release then waits for the session's lock, which the caller holds, to
// take it off the list, and must not be handed out. False for such an object.
template <class T, class I>
bool shareListed(T* object, const com::IID& iid, I** out, com::HRESULT& hr)
{
    if (!object->InternalTryAddRef())
        return false;
    hr = static_cast<I*>(object)->QueryInterface(iid, reinterpret_cast<void**>(out));
    static_cast<I*>(object)->Release();
    return true;
}

} // namespace wyv::comapi
