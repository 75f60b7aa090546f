#include "platform/com/GlobalInterfaceTable.h"

#include <map>
#include <mutex>

#include "platform/com/GitImpl.h"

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
        if (HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&held)); FAILED(hr))
            return hr;
        auto entry = std::make_shared<Entry>(here, held, iid);
        std::lock_guard lock(m_lock);
        if (++m_next == 0)
            ++m_next;
        *cookie = m_next;
        m_entries.emplace(m_next, std::move(entry));
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override
    {
        std::shared_ptr<Entry> gone;
        {
            std::lock_guard lock(m_lock);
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
            std::lock_guard lock(m_lock);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            entry = it->second;
        }
        ApartmentPtr here = currentApartment();
        if (!here)
            return CO_E_NOTINITIALIZED;
        const ApartmentPtr& owner = entry->refs.owner();
        if (owner == here)
            return entry->object->QueryInterface(iid, object);
        HRESULT hr = RPC_E_DISCONNECTED;
        runOn(*owner, [&] { hr = wrapFor(entry->object, iid, owner, here, object); });
        return hr;
    }

private:
    struct Entry {
        Entry(ApartmentPtr owner, IUnknown* held, REFIID itf) : refs(std::move(owner)), object(held), iid(itf)
        {
            refs.hold(held);
        }
        Export refs;
        IUnknown* object; // held by refs while its apartment lives
        IID iid;
    };

    std::mutex m_lock;
    DWORD m_next = 0;
    std::map<DWORD, std::shared_ptr<Entry>> m_entries;
};

} // namespace

HRESULT globalInterfaceTable(IUnknown* outer, REFIID iid, void** object)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    static auto* table = new GlobalTable;
    return table->QueryInterface(iid, object);
}

} // namespace com::detail
