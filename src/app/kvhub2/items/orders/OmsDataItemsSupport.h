// What the order-management items' sources share: the checked casts of an
// item, its definition and a message, and the small conversions of rows and texts.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "app/kvhub2/items/orders/OmsDataItems.h"

namespace ulmar::omsitems {

inline constexpr const char* OmsDataItemsUnit = "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.OmsDataItems";

inline const std::string EmptyText;

template <class T>
const T& As(const TDataItem& item)
{
    const auto* t = dynamic_cast<const T*>(&item);
    ULMAR_ASSERT(t != nullptr, OmsDataItemsUnit);
    return *t;
}

template <class T>
const T& MessageAs(const TDataMessage& message)
{
    const auto* m = dynamic_cast<const T*>(&message);
    ULMAR_ASSERT(m != nullptr, OmsDataItemsUnit);
    return *m;
}

inline bool FieldTrue(const TOrderViewData& row, int field)
{
    const auto& v = row.Value(field);
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    return false;
}

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = UpperAscii(c);
    return out;
}

// As Upper(a) == Upper(b), without the copies: an order request asks for a
// brokerage code at each calculation.
inline bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

// Date and time as the logs write it.
inline std::string DateTimeText(double t)
{
    const double days = std::floor(t);
    // Days since 1899-12-30 to a civil date.
    long z = static_cast<long>(days) - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    long secs = std::lround((t - days) * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02ld/%02ld/%04ld %02ld:%02ld:%02ld", d, m, y, secs / 3600, secs / 60 % 60,
                  secs % 60);
    return buf;
}

} // namespace ulmar::omsitems
