// What the library's COM objects share: the IntServices property of serviced
// objects, texts and flags in their COM forms, event firing through
// IDispatch.Invoke (a failing sink stops the firing and raises), and the
// subscription state of a data object.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/com/connection/AdaptConnectionUnit.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "kvtlb/kvhub2.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/ConnectionPoint.h"

namespace kvcom {

inline com::VARIANT_BOOL KvBool(bool b) { return b ? com::VARIANT_TRUE : com::VARIANT_FALSE; }
inline com::BSTR KvBstr(const std::string& text) { return com::bstrFrom(com::ansiToWide(text)); }
inline com::BSTR KvBstr(const std::u16string& text) { return com::bstrFrom(text); }
inline std::string KvText(com::BSTR text) { return com::wideToAnsi(com::bstrView(text)); }

// Invokes the event on every sink of the container's point, in connection
// order; the first failing sink raises and the rest are not called.
// Takes over the references.
void KvFireEvent(const std::vector<com::IUnknown*>& sinks, com::DISPID id, com::VARIANT* args, com::UINT count);
void KvFireEvent(com::IUnknown* const* sinks, int sinkCount, com::DISPID id, com::VARIANT* args, com::UINT count);
// Fires a values change: the object, then the changed kvField ids as an array.
void KvFireValuesChange(const std::vector<com::IUnknown*>& sinks, com::DISPID id, com::IDispatch* self,
                        const std::vector<std::int32_t>& changed);

// Counts the next object, lets the held one go and holds the next (either may be null).
template <class I>
void KvHoldCounted(I*& hold, I* next)
{
    if (next)
        next->AddRef();
    if (hold)
        hold->Release();
    hold = next;
}

// The sinks of a connection point, in connection order, each with a new reference.
template <class Sinks>
std::vector<com::IUnknown*> KvSinksOf(Sinks& container)
{
    std::vector<com::IUnknown*> out;
    for (int i = 0; i < container.GetSize(); ++i)
        if (com::IUnknown* s = container.GetAt(i))
            out.push_back(s);
    return out;
}
template <class Sinks>
bool KvHasSinks(Sinks& container)
{
    for (int i = 0; i < container.GetSize(); ++i)
        if (com::IUnknown* s = container.GetAt(i)) {
            s->Release();
            return true;
        }
    return false;
}

// The IntServices property: one services object per serviced object, made on the first read.
class TKvServicedObject {
public:
    ~TKvServicedObject();
    com::HRESULT GetIntServices(const char16_t* progId, const com::IID& iid, kvtlb::IKvIntServices** result);

private:
    kvtlb::IKvIntServices* FIntServices = nullptr;
};

// The subscription state of a data object: the engine (not counted), the
// creating connection object (counted while subscribed), the time-zone
// setting, and the shared connection that lists it.
class TKvDataItem : public TKvServicedObject, public IKvRegisteredDataItem {
public:
    ulmar::TUlmarConnection* UlmarConnection = nullptr;
    kvtlb::IKvConnection* OwnerConnection = nullptr;
    std::int32_t TimezoneConversion = kvtlb::kvTimezoneConversion_Source;

    void SetOnUnsubscribed(TAdaptConnection* connection) override { FOnUnsubscribed = connection; }
    void SetOwner(ulmar::TUlmarConnection* engine, kvtlb::IKvConnection* owner, std::int32_t timezone);

protected:
    // Runs the shared connection's handler, then releases the owner.
    void DoUnsubscribed();

private:
    TAdaptConnection* FOnUnsubscribed = nullptr;
};

// A record's counted hold on the object that made it (through its interface
// Intf), so that the object lives as long as the record.
template <typename Intf, typename Owner>
void KvHoldOwner(Owner*& hold, Owner* owner)
{
    static_cast<Intf*>(owner)->AddRef();
    hold = owner;
}
template <typename Intf, typename Owner>
void KvDropOwner(Owner*& hold)
{
    if (Owner* o = std::exchange(hold, nullptr))
        static_cast<Intf*>(o)->Release();
}

// The item a record was made on while the object that made it still holds
// it; else the record fails, "<class>: <what is lost>".
template <typename Owner, typename Item, typename Class>
Item* KvStillHeld(const Owner* owner, Item* item, const Class& className, const char* lost)
{
    if (!owner || !item || owner->Item() != item)
        throw KvException(std::string(className) + ": " + lost);
    return item;
}

// VARIANT arguments of events (not owning).
template <typename M, typename V>
com::VARIANT eventArg(com::VARTYPE vt, M com::VARIANT::*field, V value)
{
    com::VARIANT v;
    com::VariantInit(&v);
    v.vt = vt;
    v.*field = value;
    return v;
}
inline com::VARIANT vDispatch(com::IDispatch* d) { return eventArg(com::VT_DISPATCH, &com::VARIANT::pdispVal, d); }
inline com::VARIANT vI4(std::int32_t i) { return eventArg(com::VT_I4, &com::VARIANT::lVal, i); }
inline com::VARIANT vDate(double d) { return eventArg(com::VT_DATE, &com::VARIANT::date, d); }
inline com::VARIANT vBool(bool b) { return eventArg(com::VT_BOOL, &com::VARIANT::boolVal, KvBool(b)); }
inline com::VARIANT vBstr(com::BSTR b) { return eventArg(com::VT_BSTR, &com::VARIANT::bstrVal, b); }
inline com::VARIANT vRefBstr(com::BSTR* b)
{
    return eventArg(com::VT_BYREF | com::VT_BSTR, &com::VARIANT::pbstrVal, b);
}
inline com::VARIANT vRefBool(com::VARIANT_BOOL* b)
{
    return eventArg(com::VT_BYREF | com::VT_BOOL, &com::VARIANT::pboolVal, b);
}

// A field's value, set into a result that holds nothing yet.
inline void KvSetI4(com::VARIANT& out, std::int32_t v)
{
    out.vt = com::VT_I4;
    out.lVal = v;
}
inline void KvSetBool(com::VARIANT& out, bool v)
{
    out.vt = com::VT_BOOL;
    out.boolVal = KvBool(v);
}
inline void KvSetText(com::VARIANT& out, const std::string& text)
{
    out.vt = com::VT_BSTR;
    out.bstrVal = KvBstr(text);
}
inline void KvSetCurrency(com::VARIANT& out, std::int64_t v)
{
    out.vt = com::VT_CY;
    out.cyVal.int64 = v;
}

// Texts owned for one firing.
struct TTexts {
    std::vector<com::BSTR> All;
    com::BSTR operator()(const std::u16string& s) { return All.emplace_back(com::bstrFrom(s)); }
    ~TTexts()
    {
        for (com::BSTR b : All)
            com::SysFreeString(b);
    }
};

// The credential exchange that both kinds of connection object make with their sinks.
bool KvCredentialEvent(const std::function<void(std::vector<com::VARIANT>&)>& fire, bool withConnection,
                       com::IDispatch* self, std::u16string& username, std::u16string& password, bool& cancel);

} // namespace kvcom
