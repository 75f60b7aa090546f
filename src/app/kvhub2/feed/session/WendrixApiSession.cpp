/*
 * Turns COM results and variants into exceptions and plain values, and ties event sinks to the
 * objects that fire into them. Check should follow a call directly, since the error text belongs
 * to the thread and a later COM call may replace it. A link runs from Connect through Detach to
 * its destructor, which drops the sink's reference.
 */
#include "app/kvhub2/feed/session/WendrixApiSession.h"

namespace ulmar::wendrixcom {

std::string LastErrorText(com::HRESULT hr)
{
    com::IErrorInfo* info = nullptr;
    std::string text;
    // GetErrorInfo also clears the thread's error object, so the text can be fetched once per
    // failure.
    if (com::GetErrorInfo(0, &info) == com::S_OK && info) {
        com::BSTR d = nullptr;
        info->GetDescription(&d);
        text = TakeText(d);
        info->Release();
    }
    return text.empty() ? "COM error " + std::to_string(static_cast<long>(hr)) : text;
}

void Check(com::HRESULT hr, const char* call)
{
    if (com::FAILED(hr))
        throw EOleException(std::string(call) + ": " + LastErrorText(hr));
}

double DateOf(const com::VARIANT& v)
{
    if (v.vt == com::VT_NULL || v.vt == com::VT_EMPTY)
        return 0;
    if (v.vt == com::VT_DATE)
        return v.date;
    com::VARIANT d{};
    com::VariantInit(&d);
    if (com::FAILED(com::VariantChangeType(&d, &v, 0, com::VT_DATE)))
        throw EOleException("Could not convert variant of type " + std::to_string(v.vt) + " into type Date");
    return d.date;
}

bool TryInt64Of(const com::VARIANT& v, std::int64_t& out)
{
    if (v.vt == com::VT_NULL || v.vt == com::VT_EMPTY)
        return false;
    if (v.vt == com::VT_I8) {
        out = v.llVal;
        return true;
    }
    com::VARIANT d{};
    com::VariantInit(&d);
    if (com::FAILED(com::VariantChangeType(&d, &v, 0, com::VT_I8)))
        throw EOleException("Could not convert variant of type " + std::to_string(v.vt) + " into type Int64");
    out = d.llVal;
    return true;
}

com::VARIANT DateVariant(double date)
{
    com::VARIANT v{};
    com::VariantInit(&v);
    if (date == 0) {
        v.vt = com::VT_NULL;
    } else {
        v.vt = com::VT_DATE;
        v.date = date;
    }
    return v;
}

void TSinkLink::Connect(TSinkBase* base, com::IUnknown* unknown, com::IUnknown* object, com::REFIID iid)
{
    // Taken before the steps that can raise, so the destructor releases the sink after a failed
    // connect.
    unknown->AddRef();
    Base = base;
    Unknown = unknown;
    com::IConnectionPointContainer* container = nullptr;
    Check(object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
          "QueryInterface(IConnectionPointContainer)");
    const com::HRESULT found = container->FindConnectionPoint(iid, &Point);
    container->Release();
    Check(found, "FindConnectionPoint");
    Check(Point->Advise(Unknown, &Cookie), "Advise");
}

void TSinkLink::Detach()
{
    // Cleared before Unadvise, so an event arriving during teardown finds no owner. Base stays
    // valid because Unknown's reference is kept until the destructor.
    if (Base)
        Base->Owner = nullptr;
    if (Point) {
        Point->Unadvise(Cookie);
        Point->Release();
        Point = nullptr;
    }
}

TSinkLink::~TSinkLink()
{
    Detach();
    if (Unknown)
        Unknown->Release();
}

} // namespace ulmar::wendrixcom
