/*
 * Reads plain values out of optional wrapper objects and moves text between strings and fixed
 * UTF-16 arrays. The value readers share one checked cast, so a null and a value of the wrong
 * class end in the same default. No state is kept between calls.
 */
#include "broker/Kolapi/rif/RifAccessors.h"

namespace kolapi {

namespace {
template <typename T>
const T* As(const TRifTypeWrapper* v)
{
    // static_cast checks nothing itself, so the class test must come first.
    return v && v->Is(T::Class()) ? static_cast<const T*>(v) : nullptr;
}
} // namespace

bool RifBooleanValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifBoolean>(v);
    return p ? p->Value : false;
}
std::uint8_t RifByteValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifByte>(v);
    return p ? p->Value : 0;
}
std::int32_t RifIntegerValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifInteger>(v);
    return p ? p->Value : 0;
}
std::int64_t RifLongValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifLong>(v);
    return p ? p->Value : 0;
}
double RifDoubleValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifDouble>(v);
    return p ? p->Value : 0.0;
}
std::u16string RifStringValue(const TRifTypeWrapper* v)
{
    auto* p = As<TRifString>(v);
    return p ? p->Value : std::u16string();
}

std::int32_t RifSideValue(const TRifTypeWrapper* v)
{
    const auto* p = As<TRifString>(v);
    if (!p)
        return 0;
    if (p->Value == u"B")
        return 1;
    if (p->Value == u"S")
        return 2;
    return 0;
}

// dest needs room for lastIndex + 1 units. With lastIndex 3, "AB" gives A, B, 0, 0 and "ABCDE"
// gives A, B, C, D.
void CopyWideStrToFixedBuffer(char16_t* dest, int lastIndex, const std::u16string& text)
{
    for (int i = 0; i <= lastIndex; ++i)
        dest[i] = static_cast<std::size_t>(i) < text.size() ? text[i] : u'\0';
}

std::u16string RifFixedText(const char16_t* units, int n)
{
    int len = 0;
    // The bound is tested before the unit is read, so a full array without a zero is not read past
    // its end.
    while (len < n && units[len] != 0)
        ++len;
    return std::u16string(units, units + len);
}

} // namespace kolapi
