/*
 * Answers QueryInterface by walking an object's interface map in order until a row yields the
 * interface; the first row doubles as its IUnknown.
 */
#include "platform/comclass/ObjectRoot.h"

namespace com {

HRESULT InternalQueryInterface(void* object, const InterfaceEntry* entries, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const InterfaceEntry* e = entries; e->iid; ++e) {
        bool identity = iid == IID_IUnknown && e == entries;
        if (!identity && *e->iid != iid)
            continue;
        if (e->cast) {
            auto* itf = static_cast<IUnknown*>(e->cast(object));
            itf->AddRef();
            *out = itf;
            return S_OK;
        }
        // A null inner object falls through, so a later row may still answer.
        IUnknown* inner = e->inner(object);
        if (inner)
            return inner->QueryInterface(iid, out);
    }
    return E_NOINTERFACE;
}

} // namespace com
