/*
 * Maps cookies to interface pointers together with the apartment they were registered in.
 * Registering stores an entry whose Export holds the references; fetching gives the object itself
 * in its own apartment and a proxy sharing that Export elsewhere. The lock covers just the map and
 * the cookie counter: calls into registered objects and the making of proxies happen outside it,
 * so foreign code can't deadlock by calling back into the table.
 */
#include "platform/com/GlobalInterfaceTable.h"

#include <map>

#include "platform/com/GitImpl.h"
#include "platform/sync/Lockable.h"

namespace com::detail {

namespace {

class GlobalTable final : public IGlobalInterfaceTable {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IGlobalInterfaceTable)
            return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IGlobalInterfaceTable*>(this);
        return S_OK;
    }
    // The table lives as long as the process.
    ULONG AddRef() override { return 2; }
    // Fixed counts, since no reference is tracked; an unbalanced Release can't destroy the table.
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) override
    {
        if (!object || !cookie)
            return E_INVALIDARG;
        *cookie = 0;
        ApartmentPtr here = currentApartment();
        if (!here)
            return CO_E_NOTINITIALIZED;
        IUnknown* held = nullptr;
        // Asking for iid here makes an unsupported interface fail at registration, and gives the
        // table a reference of its own.
        if (HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&held)); FAILED(hr))
            return hr;
        // The IUnknown pointer identifies the object, and proxyFor needs it. It is fetched now,
        // while the thread is in the object's apartment, so that a later fetch needn't call there.
        IUnknown* identity = nullptr;
        if (HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)); FAILED(hr)) {
            held->Release();
            return hr;
        }
        auto entry = std::make_shared<Entry>(here, held, identity, iid);
        wyv::LockGuard lock(m_lock);
        // Skips 0 when the counter wraps: after 0xFFFFFFFF the next cookie is 1.
        if (++m_next == 0)
            ++m_next;
        *cookie = m_next;
        m_entries.emplace(m_next, std::move(entry));
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override
    {
        // Declared outside the locked block so that the entry, and with it perhaps the last
        // reference to the object, is dropped after the lock is released.
        std::shared_ptr<Entry> gone;
        {
            wyv::LockGuard lock(m_lock);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            gone = std::move(it->second);
            m_entries.erase(it);
        }
        return S_OK; // the reference goes back to its apartment with `gone`
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        std::shared_ptr<Entry> entry;
        {
            wyv::LockGuard lock(m_lock);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            // The copied shared_ptr keeps the entry alive if another thread revokes the cookie
            // during the rest of this call.
            entry = it->second;
        }
        ApartmentPtr here = currentApartment();
        if (!here)
            return CO_E_NOTINITIALIZED;
        const ApartmentPtr& owner = entry->refs->owner();
        if (owner == here)
            return entry->object->QueryInterface(iid, object);
        // A proxy shares the entry's references, so no call into the owner's
        // apartment is needed for the registered interface (or IUnknown).
        if (!owner->alive())
            return RPC_E_DISCONNECTED;
        return proxyFor(entry->refs, entry->identity, here, entry->iid, entry->object, iid, object);
    }

private:
    struct Entry {
        Entry(ApartmentPtr owner, IUnknown* held, IUnknown* id, REFIID itf)
            : refs(std::make_shared<Export>(std::move(owner))), object(held), identity(id), iid(itf)
        {
            // Both references obtained at registration pass to the Export here, which is why
            // RegisterInterfaceInGlobal doesn't release them on success.
            refs->hold(held);
            refs->hold(id);
        }
        std::shared_ptr<Export> refs; // shared with the proxies made from the entry
        IUnknown* object;             // held by refs while its apartment lives
        IUnknown* identity;
        IID iid;
    };

    wyv::Mutex m_lock;
    DWORD m_next WYV_GUARDED_BY(m_lock) = 0;
    std::map<DWORD, std::shared_ptr<Entry>> m_entries WYV_GUARDED_BY(m_lock);
};

} // namespace

HRESULT globalInterfaceTable(IUnknown* outer, REFIID iid, void** object)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Created once on first use, even with several threads calling, and never deleted, so it stays
    // usable during static destruction.
    static auto* table = new GlobalTable;
    return table->QueryInterface(iid, object);
}

} // namespace com::detail
