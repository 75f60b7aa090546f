#include "platform/com/Proxy.h"

#include <atomic>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/GitImpl.h"
#include "platform/com/SafeArray.h"
#include "platform/sync/Lockable.h"

namespace com {

namespace {

// An entry of the proxy table: a factory, or none for a dispinterface.
struct TableEntry {
    bool dispinterface = false;
    ProxyFactory factory{};
};

struct ProxyTable {
    // Written when a proxy kind is registered, read when a proxy is made.
    wyv::Mutex lock;
    std::map<std::string, TableEntry> entries WYV_GUARDED_BY(lock); // by braced IID
};
ProxyTable& table()
{
    static auto* t = new ProxyTable;
    return *t;
}

bool lookup(REFIID iid, TableEntry& out)
{
    if (iid == IID_IDispatch) {
        out = TableEntry{true, {}};
        return true;
    }
    ProxyTable& t = table();
    wyv::LockGuard lock(t.lock);
    auto it = t.entries.find(formatGuid(iid));
    if (it == t.entries.end())
        return false;
    out = it->second;
    return true;
}

} // namespace

void RegisterProxyFactory(REFIID iid, const ProxyFactory& factory)
{
    ProxyTable& t = table();
    wyv::LockGuard lock(t.lock);
    t.entries[formatGuid(iid)] = TableEntry{false, factory};
}

void RegisterDispinterfaceProxy(REFIID iid)
{
    ProxyTable& t = table();
    wyv::LockGuard lock(t.lock);
    t.entries[formatGuid(iid)] = TableEntry{true, {}};
}

void RevokeProxyFactory(REFIID iid)
{
    ProxyTable& t = table();
    wyv::LockGuard lock(t.lock);
    t.entries.erase(formatGuid(iid));
}

namespace detail {

namespace {

class ProxyObject;

// The link of one interface proxy: the server's pointer for that IID.
class Channel final : public ProxyChannel {
public:
    Channel(ProxyObject& proxy, IUnknown* server) : m_proxy(proxy), m_server(server) {}

    HRESULT call(CallFn fn, void* state) override;
    HRESULT toServer(IUnknown* object, REFIID iid, void** out) override;
    HRESULT toClient(IUnknown* object, REFIID iid, void** out) override;
    HRESULT toServer(VARIANT* value) override;
    HRESULT toClient(VARIANT* value) override;

private:
    ProxyObject& m_proxy;
    IUnknown* m_server;
};

// The runtime's IDispatch proxy, also serving dispinterfaces.
class DispatchProxy final : public InterfaceProxy<IDispatch> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        return forward([&](IDispatch* d) { return d->GetTypeInfoCount(count); });
    }
    // Type information objects are read-only tables, shared as they are.
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return forward([&](IDispatch* d) { return d->GetTypeInfo(index, lcid, info); });
    }
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override
    {
        return forward([&](IDispatch* d) { return d->GetIDsOfNames(iid, names, count, lcid, ids); });
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override;

private:
    template <class F>
    HRESULT forward(F f)
    {
        auto thunk = [](void* state, IUnknown* server) -> HRESULT {
            return (*static_cast<F*>(state))(static_cast<IDispatch*>(server));
        };
        return channel().call(thunk, &f);
    }
};

class ProxyObject final : public IUnknown {
public:
    // `refs` holds `identity` (and every interface queried later) in the
    // server apartment.
    ProxyObject(std::shared_ptr<Export> refs, IUnknown* identity, ApartmentPtr client)
        : m_refs(std::move(refs)), m_identity(identity), m_client(std::move(client))
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (IUnknown* known = findFacet(iid)) {
            known->AddRef();
            *object = known;
            return S_OK;
        }
        TableEntry entry;
        if (!lookup(iid, entry))
            return E_NOINTERFACE;
        IUnknown* server = nullptr;
        HRESULT hr = RPC_E_DISCONNECTED;
        runOn(*server_apartment(), [&] {
            hr = m_identity->QueryInterface(iid, reinterpret_cast<void**>(&server));
            if (SUCCEEDED(hr))
                m_refs->hold(server);
        });
        if (FAILED(hr))
            return hr;
        return addFacet(iid, server, entry, object);
    }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        ULONG left = --m_count;
        if (left == 0) {
            forget(this);
            delete this;
        }
        return left;
    }
    // AddRef unless the proxy is already on its way out.
    bool tryAddRef()
    {
        ULONG count = m_count.load();
        while (count != 0)
            if (m_count.compare_exchange_weak(count, count + 1))
                return true;
        return false;
    }

    using Key = std::tuple<const Apartment*, const Apartment*, const IUnknown*>;
    Key key() const { return {m_client.get(), m_refs->owner().get(), m_identity}; }

    // One proxy per object and client apartment, so that its IUnknown is the
    // object's identity there.
    static ProxyObject* find(const Key& key)
    {
        Known& k = known();
        wyv::LockGuard lock(k.lock);
        auto it = k.proxies.find(key);
        return it != k.proxies.end() && it->second->tryAddRef() ? it->second : nullptr;
    }
    static void remember(ProxyObject* proxy)
    {
        Known& k = known();
        wyv::LockGuard lock(k.lock);
        k.proxies[proxy->key()] = proxy;
    }

    // Serves `iid` with `server` (held already) without asking the object.
    HRESULT seed(REFIID iid, IUnknown* server)
    {
        TableEntry entry;
        if (iid == IID_IUnknown || !lookup(iid, entry))
            return S_FALSE;
        IUnknown* facet = nullptr;
        HRESULT hr = addFacet(iid, server, entry, reinterpret_cast<void**>(&facet));
        if (facet)
            facet->Release(); // the proxy keeps the facet
        return hr;
    }

    const ApartmentPtr& server_apartment() const { return m_refs->owner(); }
    const ApartmentPtr& client_apartment() const { return m_client; }

private:
    struct Facet {
        IID iid{};
        std::unique_ptr<Channel> channel;
        IUnknown* proxy = nullptr;
        void (*destroy)(IUnknown*) = nullptr;
    };

    struct Known {
        wyv::Mutex lock;
        std::map<Key, ProxyObject*> proxies WYV_GUARDED_BY(lock);
    };
    static Known& known()
    {
        static auto* k = new Known;
        return *k;
    }
    static void forget(ProxyObject* proxy)
    {
        Known& k = known();
        wyv::LockGuard lock(k.lock);
        auto it = k.proxies.find(proxy->key());
        if (it != k.proxies.end() && it->second == proxy)
            k.proxies.erase(it);
    }

    ~ProxyObject()
    {
        for (Facet& f : m_facets) {
            if (f.destroy)
                f.destroy(f.proxy);
            else
                delete static_cast<DispatchProxy*>(static_cast<IDispatch*>(f.proxy));
        }
    }

    IUnknown* findFacet(REFIID iid) WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard lock(m_lock);
        for (Facet& f : m_facets)
            if (f.iid == iid)
                return f.proxy;
        return nullptr;
    }

    HRESULT addFacet(REFIID iid, IUnknown* server, const TableEntry& entry, void** out) WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard lock(m_lock);
        for (Facet& f : m_facets) {
            if (f.iid == iid) {
                f.proxy->AddRef();
                *out = f.proxy;
                return S_OK;
            }
        }
        Facet f;
        f.iid = iid;
        f.channel = std::make_unique<Channel>(*this, server);
        if (entry.dispinterface) {
            f.proxy = static_cast<IDispatch*>(new DispatchProxy(this, f.channel.get()));
        } else {
            f.proxy = entry.factory.create ? entry.factory.create(this, f.channel.get()) : nullptr;
            f.destroy = entry.factory.destroy;
            if (!f.proxy)
                return E_NOINTERFACE;
        }
        m_facets.push_back(std::move(f));
        AddRef();
        *out = m_facets.back().proxy;
        return S_OK;
    }

    std::atomic<ULONG> m_count{1};
    std::shared_ptr<Export> m_refs;
    IUnknown* m_identity;
    ApartmentPtr m_client;
    wyv::Mutex m_lock;
    std::vector<Facet> m_facets WYV_GUARDED_BY(m_lock);
};

// A call run on the server's thread; the callee's error information comes
// back with it, and the server thread's own is left as it was.
struct CallWork final : Work {
    ProxyChannel::CallFn fn;
    void* state;
    IUnknown* server;
    HRESULT hr = RPC_E_DISCONNECTED;
    IErrorInfo* error = nullptr;

    CallWork(ProxyChannel::CallFn f, void* s, IUnknown* srv) : fn(f), state(s), server(srv) {}
    void run() override
    {
        IErrorInfo* saved = nullptr;
        GetErrorInfo(0, &saved);
        try {
            hr = fn(state, server);
        } catch (...) {
            hr = RPC_E_SERVERFAULT;
        }
        GetErrorInfo(0, &error);
        SetErrorInfo(0, saved);
        if (saved)
            saved->Release();
    }
    void drop() override {}
};

HRESULT Channel::call(CallFn fn, void* state)
{
    CallWork work(fn, state, m_server);
    if (!m_proxy.server_apartment()->runAndWait(work))
        return RPC_E_DISCONNECTED;
    SetErrorInfo(0, work.error);
    if (work.error)
        work.error->Release();
    return work.hr;
}

HRESULT Channel::toServer(IUnknown* object, REFIID iid, void** out)
{
    return wrapFor(object, iid, m_proxy.client_apartment(), m_proxy.server_apartment(), out);
}

HRESULT Channel::toClient(IUnknown* object, REFIID iid, void** out)
{
    return wrapFor(object, iid, m_proxy.server_apartment(), m_proxy.client_apartment(), out);
}

HRESULT Channel::toServer(VARIANT* value)
{
    return wrapVariantFor(value, m_proxy.client_apartment(), m_proxy.server_apartment());
}

HRESULT Channel::toClient(VARIANT* value)
{
    return wrapVariantFor(value, m_proxy.server_apartment(), m_proxy.client_apartment());
}

HRESULT DispatchProxy::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr)
{
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    // The callee sees copies whose interface pointers are wrapped for its
    // apartment; references (in/out arguments) point into the waiting
    // caller's memory and pass as they are.
    std::vector<VARIANT> args(params->cArgs);
    HRESULT hr = S_OK;
    for (UINT i = 0; i < params->cArgs; ++i) {
        VariantInit(&args[i]);
        const VARIANT& src = params->rgvarg[i];
        if (src.vt & VT_BYREF) {
            args[i] = src;
            continue;
        }
        if (SUCCEEDED(hr))
            hr = VariantCopy(&args[i], &src);
        if (SUCCEEDED(hr))
            hr = channel().toServer(&args[i]);
    }
    auto clear = [&] {
        for (VARIANT& v : args)
            if (!(v.vt & VT_BYREF))
                VariantClear(&v);
    };
    if (FAILED(hr)) {
        clear();
        return hr;
    }
    DISPPARAMS copy = *params;
    copy.rgvarg = args.data();
    auto body = [&](IDispatch* d) {
        HRESULT r = d->Invoke(id, iid, lcid, flags, &copy, result, excep, argErr);
        if (excep && excep->pfnDeferredFillIn) {
            excep->pfnDeferredFillIn(excep);
            excep->pfnDeferredFillIn = nullptr;
        }
        if (result) {
            HRESULT w = channel().toClient(result);
            if (FAILED(w)) {
                VariantClear(result);
                if (SUCCEEDED(r))
                    r = w;
            }
        }
        return r;
    };
    hr = forward(body);
    clear();
    return hr;
}

HRESULT wrapArray(SAFEARRAY* array, VARTYPE vt, const ApartmentPtr& from, const ApartmentPtr& to)
{
    if (!array)
        return S_OK;
    std::size_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements;
    void* data = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &data); FAILED(hr))
        return hr;
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        if (vt == VT_VARIANT) {
            hr = wrapVariantFor(static_cast<VARIANT*>(data) + i, from, to);
        } else {
            IUnknown*& slot = static_cast<IUnknown**>(data)[i];
            IUnknown* wrapped = nullptr;
            hr = wrapFor(slot, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, from, to,
                         reinterpret_cast<void**>(&wrapped));
            if (slot)
                slot->Release();
            slot = SUCCEEDED(hr) ? wrapped : nullptr;
        }
    }
    SafeArrayUnaccessData(array);
    return hr;
}

} // namespace

HRESULT wrapFor(IUnknown* object, REFIID iid, const ApartmentPtr& from, const ApartmentPtr& to, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!object)
        return S_OK;
    if (!from || !to)
        return CO_E_NOTINITIALIZED;
    if (from == to)
        return object->QueryInterface(iid, out);
    IUnknown* identity = nullptr;
    if (HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)); FAILED(hr))
        return hr;
    IUnknown* server = nullptr;
    if (HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&server)); FAILED(hr)) {
        identity->Release();
        return hr;
    }
    auto refs = std::make_shared<Export>(from);
    refs->hold(identity);
    refs->hold(server);
    return proxyFor(refs, identity, to, iid, server, iid, out);
}

HRESULT proxyFor(const std::shared_ptr<Export>& refs, IUnknown* identity, const ApartmentPtr& client, REFIID knownIid,
                 IUnknown* known, REFIID wanted, void** out)
{
    if (ProxyObject* existing = ProxyObject::find({client.get(), refs->owner().get(), identity})) {
        HRESULT hr = existing->QueryInterface(wanted, out);
        existing->Release();
        return hr;
    }
    auto* proxy = new ProxyObject(refs, identity, client);
    ProxyObject::remember(proxy);
    HRESULT hr = proxy->seed(knownIid, known);
    if (SUCCEEDED(hr))
        hr = proxy->QueryInterface(wanted, out);
    proxy->Release();
    return hr;
}

HRESULT wrapVariantFor(VARIANT* value, const ApartmentPtr& from, const ApartmentPtr& to)
{
    if (!value || (value->vt & VT_BYREF))
        return S_OK;
    const VARTYPE base = value->vt & VT_TYPEMASK;
    if (value->vt & VT_ARRAY) {
        if (base == VT_VARIANT || base == VT_DISPATCH || base == VT_UNKNOWN)
            return wrapArray(value->parray, base, from, to);
        return S_OK;
    }
    if (base != VT_DISPATCH && base != VT_UNKNOWN)
        return S_OK;
    IUnknown* wrapped = nullptr;
    HRESULT hr = wrapFor(value->punkVal, base == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, from, to,
                         reinterpret_cast<void**>(&wrapped));
    VariantClear(value);
    if (FAILED(hr))
        return hr;
    value->vt = base;
    value->punkVal = wrapped;
    return S_OK;
}

} // namespace detail

} // namespace com
