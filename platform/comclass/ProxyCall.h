// What generated interface proxies are made of: each slot of a proxied
// interface runs the object's same slot on the object's apartment thread
// through the runtime's channel. Interface pointers crossing over are
// wrapped for the other side: in-parameters (I*, and VARIANTs holding them)
// for the object's apartment, out-parameters (I**, VARIANT*) for the
// caller's. Arrays pass as they are (arrays of interface pointers are not
// wrapped); everything else is plain data of the one process.
#pragma once

#include <new>
#include <tuple>
#include <type_traits>

#include "platform/com/Proxy.h"
#include "platform/comclass/TypeTable.h"

namespace com {

namespace detail {

template <class P>
struct Marshal {
    P value;
    explicit Marshal(P v) : value(v) {}
    HRESULT prepare(ProxyChannel&) { return S_OK; }
    P get() { return value; }
    void after(ProxyChannel&) {}
};

template <class J>
concept Interface = std::is_base_of_v<IUnknown, J>;

template <Interface J>
struct Marshal<J*> {
    J* value;
    J* wrapped = nullptr;
    explicit Marshal(J* v) : value(v) {}
    Marshal(const Marshal&) = delete;
    ~Marshal()
    {
        if (wrapped)
            wrapped->Release();
    }
    HRESULT prepare(ProxyChannel& channel)
    {
        return channel.toServer(value, uuidof<J>(), reinterpret_cast<void**>(&wrapped));
    }
    J* get() { return wrapped; }
    void after(ProxyChannel&) {}
};

template <Interface J>
struct Marshal<J**> {
    J** value;
    explicit Marshal(J** v) : value(v) {}
    HRESULT prepare(ProxyChannel&) { return S_OK; }
    J** get() { return value; }
    void after(ProxyChannel& channel)
    {
        if (!value || !*value)
            return;
        J* wrapped = nullptr;
        HRESULT hr = channel.toClient(*value, uuidof<J>(), reinterpret_cast<void**>(&wrapped));
        (*value)->Release();
        *value = SUCCEEDED(hr) ? wrapped : nullptr;
    }
};

template <>
struct Marshal<VARIANT> {
    VARIANT value;
    explicit Marshal(const VARIANT& v) : value(v) {}
    Marshal(const Marshal&) = delete;
    ~Marshal() { VariantClear(&value); }
    HRESULT prepare(ProxyChannel& channel)
    {
        VARIANT lent = value;
        VariantInit(&value);
        if (lent.vt & VT_BYREF) {
            value = lent; // a reference passes as it is (clearing it frees nothing)
            return S_OK;
        }
        HRESULT hr = VariantCopy(&value, &lent);
        return SUCCEEDED(hr) ? channel.toServer(&value) : hr;
    }
    VARIANT get() { return value; }
    void after(ProxyChannel&) {}
};

template <>
struct Marshal<VARIANT*> {
    VARIANT* value;
    explicit Marshal(VARIANT* v) : value(v) {}
    HRESULT prepare(ProxyChannel&) { return S_OK; }
    VARIANT* get() { return value; }
    void after(ProxyChannel& channel)
    {
        if (value && FAILED(channel.toClient(value)))
            VariantClear(value);
    }
};

} // namespace detail

// Runs (server->*method)(args...) in the object's apartment and answers its
// result (RPC_E_DISCONNECTED when that apartment has gone).
template <class I, class... P, class... A>
HRESULT proxyCall(ProxyChannel& channel, HRESULT (I::*method)(P...), A&&... args)
{
    static_assert(sizeof...(P) == sizeof...(A));
    struct State {
        ProxyChannel* channel;
        HRESULT (I::*method)(P...);
        std::tuple<detail::Marshal<P>...> params;
    };
    State state{&channel, method, std::tuple<detail::Marshal<P>...>(std::forward<A>(args)...)};
    HRESULT hr = S_OK;
    std::apply([&](auto&... m) { ((hr = SUCCEEDED(hr) ? m.prepare(channel) : hr), ...); }, state.params);
    if (FAILED(hr))
        return hr;
    return channel.call(
        [](void* p, IUnknown* server) -> HRESULT {
            auto& s = *static_cast<State*>(p);
            // The server pointer is of the proxied interface, which starts
            // with the declaring one (single inheritance, same address).
            I* itf = static_cast<I*>(static_cast<void*>(server));
            HRESULT r = std::apply([&](auto&... m) { return (itf->*s.method)(m.get()...); }, s.params);
            if (SUCCEEDED(r))
                std::apply([&](auto&... m) { (m.after(*s.channel), ...); }, s.params);
            return r;
        },
        &state);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A proxy of a dual interface: its IDispatch slots go to the runtime's
// dispatch proxy of the same object.
template <class I>
class DualProxy : public InterfaceProxy<I> {
public:
    using InterfaceProxy<I>::InterfaceProxy;

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        return withDispatch([&](IDispatch* d) { return d->GetTypeInfoCount(count); });
    }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return withDispatch([&](IDispatch* d) { return d->GetTypeInfo(index, lcid, info); });
    }
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override
    {
        return withDispatch([&](IDispatch* d) { return d->GetIDsOfNames(iid, names, count, lcid, ids); });
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override
    {
        return withDispatch(
            [&](IDispatch* d) { return d->Invoke(id, iid, lcid, flags, params, result, excep, argErr); });
    }

private:
    template <class Fn>
    HRESULT withDispatch(Fn fn)
    {
        IDispatch* dispatch = nullptr;
        HRESULT hr = this->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr))
            return hr;
        hr = fn(dispatch);
        dispatch->Release();
        return hr;
    }
};

#pragma GCC diagnostic pop

// Enters proxy P of interface I in the runtime's per-IID proxy table.
template <class I, class P>
void registerInterfaceProxy()
{
    RegisterProxyFactory(uuidof<I>(),
                         ProxyFactory{[](IUnknown* outer, ProxyChannel* channel) -> IUnknown* {
                                          return static_cast<I*>(new (std::nothrow) P(outer, channel));
                                      },
                                      [](IUnknown* proxy) { delete static_cast<P*>(static_cast<I*>(proxy)); }});
}

} // namespace com
