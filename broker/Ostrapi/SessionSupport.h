// Helpers the session's handlers share: narrow texts, flat list access,
// process-heap arrays freed on scope exit, and the log line shapes.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Ostrapi/Conversions.h"

namespace ostrapi::session {

using kolapi::TKolapiResultHeader;

inline std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += static_cast<char>(c & 0xFF);
    return out;
}

inline std::string Wide(const char16_t* units, std::size_t max) { return Narrow(WideText(units, max)); }

template <class T>
const T* Items(const kolapi::TFlatList* list)
{
    return list != nullptr && list->Count > 0 ? static_cast<const T*>(list->Items) : nullptr;
}

struct TFreeOnExit {
    const void* Block;
    ~TFreeOnExit() { std::free(const_cast<void*>(Block)); }
};

inline std::int32_t CountOf(const kolapi::TFlatList* list) { return list != nullptr && list->Items ? list->Count : 0; }

// A zero-filled array of n records from the process heap, freed on scope exit.
template <class T>
struct THeapArray {
    explicit THeapArray(std::size_t n) : Data(static_cast<T*>(std::calloc(n ? n : 1, sizeof(T))))
    {
        if (Data == nullptr)
            throw std::bad_alloc();
    }
    ~THeapArray() { std::free(Data); }
    THeapArray(const THeapArray&) = delete;
    THeapArray& operator=(const THeapArray&) = delete;
    T* Data;
};

inline std::string Joined(std::initializer_list<std::pair<const char*, std::string>> fields)
{
    std::string s;
    for (const auto& [label, value] : fields) {
        if (!s.empty())
            s += ": ";
        s += label + value;
    }
    return s;
}

inline std::string Num(double v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

} // namespace ostrapi::session
