#pragma once
// Plays the spreadsheet for the real-time-data server: its callback object
// (records the notifications and disconnects it is sent), topic string
// arrays, and RefreshData's answer as plain cells.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tests/app/kvhub2/com/support/CountedDispatch.h"

namespace kvtest {

class TRtdCallback : public TCountedDispatch<kvtlb::IRTDUpdateEvent> {
public:
    int Notifies = 0;
    int Disconnects = 0;
    std::function<void()> OnNotify;

    bool Answers(com::REFIID iid) const override { return iid == kvtlb::IID_IRTDUpdateEvent; }
    com::HRESULT UpdateNotify() override
    {
        ++Notifies;
        if (OnNotify)
            OnNotify();
        return com::S_OK;
    }
    com::HRESULT get_HeartbeatInterval(com::LONG* value) override
    {
        *value = 15000;
        return com::S_OK;
    }
    com::HRESULT put_HeartbeatInterval(com::LONG) override { return com::S_OK; }
    com::HRESULT Disconnect() override
    {
        ++Disconnects;
        return com::S_OK;
    }
};

// A topic's strings as the spreadsheet passes them: a vector of VARIANT texts.
inline com::SAFEARRAY* TopicStrings(const std::vector<std::string>& strings, com::LONG lowerBound = 0)
{
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(com::VT_VARIANT, lowerBound, static_cast<com::ULONG>(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        com::VARIANT v{};
        com::VariantInit(&v);
        v.vt = com::VT_BSTR;
        v.bstrVal = com::bstrFrom(com::ansiToWide(strings[i]));
        const com::LONG index = lowerBound + static_cast<com::LONG>(i);
        com::SafeArrayPutElement(array, &index, &v);
        com::VariantClear(&v);
    }
    return array;
}

// A value as the tests compare it: its type and its number (an I4, a
// currency's scaled units, an error's code) or its text.
struct TCell {
    std::int32_t Id = 0;
    com::VARTYPE Vt = com::VT_EMPTY;
    long long Int = 0;
    double Real = 0;
    std::string Text;
};

inline TCell Cell(const com::VARIANT& v, std::int32_t id = 0)
{
    TCell c;
    c.Id = id;
    c.Vt = v.vt;
    switch (v.vt) {
        case com::VT_I4: c.Int = v.lVal; break;
        case com::VT_I8: c.Int = v.llVal; break;
        case com::VT_CY: c.Int = v.cyVal.int64; break;
        case com::VT_ERROR: c.Int = v.scode; break;
        case com::VT_R8: c.Real = v.dblVal; break;
        case com::VT_BSTR: c.Text = com::wideToAnsi(com::bstrView(v.bstrVal)); break;
        default: break;
    }
    return c;
}

inline TCell Connect(kvtlb::IRtdServer* server, com::LONG id, const std::vector<std::string>& strings,
                     com::HRESULT* result = nullptr)
{
    com::SAFEARRAY* array = TopicStrings(strings);
    com::VARIANT_BOOL getNew = com::VARIANT_TRUE;
    com::VARIANT value{};
    com::VariantInit(&value);
    const com::HRESULT hr = server->ConnectData(id, &array, &getNew, &value);
    if (result)
        *result = hr;
    com::SafeArrayDestroy(array);
    TCell c = Cell(value, id);
    com::VariantClear(&value);
    return c;
}

// RefreshData's cells, in its order; `count` is the TopicCount it gave.
inline std::vector<TCell> Refresh(kvtlb::IRtdServer* server, com::LONG* count = nullptr, bool* nullArray = nullptr)
{
    com::LONG n = -1;
    com::SAFEARRAY* array = nullptr;
    server->RefreshData(&n, &array);
    if (count)
        *count = n;
    if (nullArray)
        *nullArray = array == nullptr;
    std::vector<TCell> out;
    for (com::LONG i = 0; array && i < n; ++i) {
        const com::LONG idIndex[2] = {0, i}, valueIndex[2] = {1, i};
        com::VARIANT id{}, value{};
        com::VariantInit(&id);
        com::VariantInit(&value);
        com::SafeArrayGetElement(array, idIndex, &id);
        com::SafeArrayGetElement(array, valueIndex, &value);
        out.push_back(Cell(value, id.vt == com::VT_I4 ? id.lVal : -1));
        com::VariantClear(&id);
        com::VariantClear(&value);
    }
    com::SafeArrayDestroy(array);
    return out;
}

} // namespace kvtest
