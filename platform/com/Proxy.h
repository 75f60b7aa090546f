// Proxies between apartments. A proxy stands in a client apartment for an
// object of another (server) apartment: its calls are run on the server
// apartment's thread (posted there and waited for; a waiting single-threaded
// apartment keeps dispatching calls made to it), interface pointers crossing
// over are wrapped for the other side, and the callee's error information
// travels back. The runtime's proxy serves IUnknown and IDispatch itself.
// Other interfaces need an entry in the per-IID proxy table, filled by
// generated type tables:
// - a dispinterface (events, say): RegisterDispinterfaceProxy; the proxy
//   serves it as IDispatch.
// - a dual or custom interface: RegisterProxyFactory with a factory that
//   builds an interface proxy forwarding every slot through the channel.
#pragma once

#include "platform/com/Dispatch.h"

namespace com {

// One proxy's link to its object, owned by the runtime's proxy. Every call is
// safe from any thread of the client apartment.
class ProxyChannel {
public:
    // Runs fn(state, server) on the server apartment's thread and answers
    // its result, where `server` is the object's interface of the IID the
    // interface proxy was made for. RPC_E_DISCONNECTED (fn not run) when the
    // server apartment has gone, also while waiting.
    using CallFn = HRESULT (*)(void* state, IUnknown* server);
    virtual HRESULT call(CallFn fn, void* state) = 0;

    // An interface pointer of the client apartment made usable in the server
    // apartment (call on the client side before `call`), and one of the
    // server apartment made usable in the client apartment (call inside fn).
    // Null gives null; the result is a new reference.
    virtual HRESULT toServer(IUnknown* object, REFIID iid, void** out) = 0;
    virtual HRESULT toClient(IUnknown* object, REFIID iid, void** out) = 0;
    // The same for the interface pointers inside a VARIANT (DISPATCH,
    // UNKNOWN, and arrays or references of them), replaced in place.
    virtual HRESULT toServer(VARIANT* value) = 0;
    virtual HRESULT toClient(VARIANT* value) = 0;

protected:
    ~ProxyChannel() = default;
};

// Builds the interface proxy of one IID. Its QueryInterface, AddRef and
// Release forward to `outer` (the runtime's proxy, which owns it and calls
// `destroy` once, when it is itself destroyed); its other slots forward
// through `channel`. Answers the interface pointer, or null.
struct ProxyFactory {
    IUnknown* (*create)(IUnknown* outer, ProxyChannel* channel);
    void (*destroy)(IUnknown* proxy);
};

// Registering again replaces the entry; a module that registers revokes its
// entries before it is unloaded.
COMRT_API void RegisterProxyFactory(REFIID iid, const ProxyFactory& factory);
COMRT_API void RegisterDispinterfaceProxy(REFIID iid);
COMRT_API void RevokeProxyFactory(REFIID iid);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A base of generated interface proxies: the IUnknown slots of interface I
// forwarded to the outer proxy, and the channel at hand.
template <class I>
class InterfaceProxy : public I {
public:
    InterfaceProxy(IUnknown* outer, ProxyChannel* channel) : m_outer(outer), m_channel(channel) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return m_outer->QueryInterface(iid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }

protected:
    ProxyChannel& channel() const { return *m_channel; }

private:
    IUnknown* m_outer;
    ProxyChannel* m_channel;
};

#pragma GCC diagnostic pop

} // namespace com
