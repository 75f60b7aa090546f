/*
 * Takes events through a late-bound Invoke and turns each call into plain values a test can
 * compare, oldest first in Events. Advise must run before events can arrive: it stores the event
 * interface's id, which Answers uses to accept that interface, and then hooks the sink to the
 * source. Invoke unpacks the arguments, writes replies into the by-reference ones if told to,
 * keeps the event and then runs the test's callback. The cookie from Advise is what Unadvise needs
 * to break the connection again.
 */
#pragma once
// An event sink for the tests: records every event it is sent (its DISPID and
// arguments as plain values) and answers the credential requests as told.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"
#include "tests/app/kvhub2/com/support/CountedDispatch.h"

namespace kvtest {

struct TEvent {
    com::DISPID Id;
    // A true BOOL is kept as -1, its VARIANT value, while a non-null dispatch pointer is kept as 1
    // and a null one as 0.
    std::vector<long long> Ints; // I4, BOOL and dispatch arguments (as non-zero), in declaration order
    std::vector<std::vector<int>> Arrays;
    std::vector<std::u16string> Texts;
};

class TKvSink : public TCountedDispatch<com::IDispatch> {
public:
    std::vector<TEvent> Events;
    bool SupplyCredentials = false;
    std::u16string Username, Password;
    bool Cancel = false;
    // An event is recorded even when this is a failure code.
    com::HRESULT Fail = com::S_OK;              // what Invoke answers
    std::function<void(const TEvent&)> OnEvent; // called after each event is kept

    // Also the event interface a connection point asks for.
    bool Answers(com::REFIID iid) const override { return iid == Events_; }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        TEvent e{id, {}, {}, {}};
        // DISPPARAMS holds arguments last first, so counting down restores declaration order.
        // Testing before the decrement keeps the unsigned index from wrapping when cArgs is 0.
        for (com::UINT i = p->cArgs; i-- > 0;) {
            com::VARIANT& v = p->rgvarg[i];
            switch (v.vt) {
                case com::VT_I4: e.Ints.push_back(v.lVal); break;
                case com::VT_BOOL: e.Ints.push_back(v.boolVal); break;
                case com::VT_DISPATCH: e.Ints.push_back(v.pdispVal != nullptr); break;
                case com::VT_BSTR: e.Texts.emplace_back(com::bstrView(v.bstrVal)); break;
                case com::VT_BYREF | com::VT_BSTR:
                    e.Texts.emplace_back(com::bstrView(*v.pbstrVal));
                    // The text was copied into Texts above, so the caller's string can be freed
                    // and replaced. The count of texts picks the reply: the first text makes it 1,
                    // odd, giving Username; the second makes it 2, giving Password.
                    if (SupplyCredentials) {
                        com::SysFreeString(*v.pbstrVal);
                        *v.pbstrVal = com::bstrFrom(e.Texts.size() % 2 == 1 ? Username : Password);
                    }
                    break;
                case com::VT_BYREF | com::VT_BOOL:
                    // A by-reference flag is written only to cancel and is not recorded in Ints.
                    if (Cancel)
                        *v.pboolVal = com::VARIANT_TRUE;
                    break;
                case com::VT_ARRAY | com::VT_VARIANT:
                case com::VT_ARRAY | com::VT_I4: {
                    std::vector<int> a;
                    com::SAFEARRAY* sa = v.parray;
                    // A null array still adds an empty entry to Arrays, so later arrays keep their
                    // positions.
                    for (com::ULONG k = 0; sa && k < sa->rgsabound[0].cElements; ++k) {
                        if (v.vt == (com::VT_ARRAY | com::VT_I4))
                            a.push_back(static_cast<const com::LONG*>(sa->pvData)[k]);
                        else
                            a.push_back(static_cast<const com::VARIANT*>(sa->pvData)[k].lVal);
                    }
                    e.Arrays.push_back(a);
                    break;
                }
                default: break;
            }
        }
        Events.push_back(e);
        // The callback gets the local copy, which stays valid if a nested event makes Events grow.
        if (OnEvent)
            OnEvent(e);
        return Fail;
    }
    // The credential requests answered with these, from here on.
    void AnswerCredentials(std::u16string username, std::u16string password)
    {
        SupplyCredentials = true;
        Username = std::move(username);
        Password = std::move(password);
    }
    int Count(com::DISPID id) const
    {
        int n = 0;
        for (const auto& e : Events)
            n += e.Id == id;
        return n;
    }

    // Connects to the object's point for diid; the cookie to disconnect.
    com::DWORD Advise(com::IUnknown* object, const com::IID& diid)
    {
        // Set before the point's Advise, which asks this sink for the event interface. The sink
        // holds one id, so a later Advise for another interface replaces it.
        Events_ = diid;
        com::IConnectionPointContainer* c = nullptr;
        object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&c));
        com::IConnectionPoint* point = nullptr;
        c->FindConnectionPoint(diid, &point);
        com::DWORD cookie = 0;
        point->Advise(this, &cookie);
        point->Release();
        c->Release();
        return cookie;
    }
    // Needs the same object and diid as the Advise that returned the cookie.
    void Unadvise(com::IUnknown* object, const com::IID& diid, com::DWORD cookie)
    {
        com::IConnectionPointContainer* c = nullptr;
        object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&c));
        com::IConnectionPoint* point = nullptr;
        c->FindConnectionPoint(diid, &point);
        point->Unadvise(cookie);
        point->Release();
        c->Release();
    }

    com::IID Events_{};
};

} // namespace kvtest
