// The test server library's classes and interfaces, and the hand-written
// proxy of its dual interface (what generated tables register).
//
// TestApt ("ComTest.Apt.1", version-independent "ComTest.Apt"): Apartment
// threading, fires OnValue events of the TestEvents dispinterface to sinks
// kept in the GIT. TestFree ("ComTest.Free.1" / "ComTest.Free"): Free
// threading, can be aggregated.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Proxy.h"

namespace comtest {

using namespace com;

inline constexpr CLSID CLSID_TestApt{0xE3FF051B, 0x1E5A, 0x4C52, {0x9B, 0xF5, 0x87, 0xC8, 0x97, 0x04, 0xB0, 0xA9}};
inline constexpr CLSID CLSID_TestFree{0x2F3ABD2A, 0x420A, 0x475C, {0x98, 0xFD, 0xB6, 0xF0, 0x42, 0x7F, 0x66, 0x75}};
inline constexpr IID IID_ITestDual{0x6BB9A625, 0x0823, 0x49E4, {0xA6, 0x7B, 0xEB, 0x5D, 0x81, 0xCA, 0xE1, 0xB0}};
inline constexpr IID DIID_TestEvents{0xC0AF267B, 0x07D4, 0x4102, {0xAF, 0x12, 0x6E, 0xF5, 0x33, 0x34, 0x97, 0x1F}};
inline constexpr const char* kAppId = "{3FFC2940-AA7C-4F34-A949-EE8C50499C4D}";

// DISPIDs of ITestDual's members and of the TestEvents dispinterface.
constexpr DISPID DISPID_Add = 1;
constexpr DISPID DISPID_Fail = 2;
constexpr DISPID DISPID_Fire = 3;
constexpr DISPID DISPID_CallBack = 4;
constexpr DISPID DISPID_OnValue = 1;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct ITestDual : IDispatch {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // Fails with E_FAIL and error information of that description.
    virtual HRESULT Fail(BSTR description) = 0;
    // Fires OnValue(value) to every advised sink (from the calling thread).
    virtual HRESULT Fire(LONG value) = 0;
    // Calls target's OnValue(value) through IDispatch and answers its result.
    virtual HRESULT CallBack(IDispatch* target, LONG value) = 0;
};

// The proxy of ITestDual: every slot forwarded through the channel, the
// interface argument of CallBack wrapped for the server side.
class TestDualProxy final : public InterfaceProxy<ITestDual> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT GetTypeInfoCount(UINT* n) override
    {
        return forward([&](ITestDual* s) { return s->GetTypeInfoCount(n); });
    }
    HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override
    {
        return forward([&](ITestDual* s) { return s->GetTypeInfo(i, l, t); });
    }
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT n, LCID l, DISPID* ids) override
    {
        return forward([&](ITestDual* s) { return s->GetIDsOfNames(iid, names, n, l, ids); });
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL; // late-bound callers use the IDispatch proxy
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        return forward([&](ITestDual* s) { return s->Add(a, b, sum); });
    }
    HRESULT Fail(BSTR description) override
    {
        return forward([&](ITestDual* s) { return s->Fail(description); });
    }
    HRESULT Fire(LONG value) override
    {
        return forward([&](ITestDual* s) { return s->Fire(value); });
    }
    HRESULT CallBack(IDispatch* target, LONG value) override
    {
        IDispatch* wrapped = nullptr;
        if (HRESULT hr = channel().toServer(target, IID_IDispatch, reinterpret_cast<void**>(&wrapped)); FAILED(hr))
            return hr;
        HRESULT hr = forward([&](ITestDual* s) { return s->CallBack(wrapped, value); });
        if (wrapped)
            wrapped->Release();
        return hr;
    }

    static void registerFactory()
    {
        RegisterProxyFactory(
            IID_ITestDual,
            ProxyFactory{[](IUnknown* outer, ProxyChannel* channel) -> IUnknown* {
                             return static_cast<ITestDual*>(new TestDualProxy(outer, channel));
                         },
                         [](IUnknown* proxy) { delete static_cast<TestDualProxy*>(static_cast<ITestDual*>(proxy)); }});
    }

private:
    template <class F>
    HRESULT forward(F f)
    {
        return channel().call(
            [](void* state, IUnknown* server) { return (*static_cast<F*>(state))(static_cast<ITestDual*>(server)); },
            &f);
    }
};

#pragma GCC diagnostic pop

} // namespace comtest
