/*
 * Converts, trims and upper-cases UTF-16 text, answering new strings and leaving the input alone.
 * Case rules come from a private locale, so a setlocale call elsewhere does not change
 * comparisons.
 */
#include "broker/Zd/common/Text.h"

#include "platform/widetext/Utf16.h"

#include <locale.h>
#include <wctype.h>

namespace zd {
namespace {

// Freed when the library is unloaded.
struct TWideLocale {
    locale_t Locale;
    TWideLocale()
    {
        Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (Locale == static_cast<locale_t>(nullptr)) {
            // Taken where the system has no C.UTF-8 locale; letters beyond ASCII may then keep
            // their case.
            Locale = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
        }
    }
    ~TWideLocale()
    {
        if (Locale != static_cast<locale_t>(nullptr))
            ::freelocale(Locale);
    }
};

locale_t WideLocale()
{
    static TWideLocale locale;
    return locale.Locale;
}

} // namespace

std::string ToUtf8(std::u16string_view text) { return widetext::toUtf8(text); }

std::u16string FromUtf8(std::string_view text) { return widetext::fromUtf8(text); }

std::u16string WideFromPointer(const char16_t* text, std::size_t limit)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    // The limit is tested before the unit is read, so text without a terminator is cut there.
    for (std::size_t i = 0; i < limit && text[i] != 0; ++i)
        out += text[i];
    return out;
}

std::u16string UpperWide(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // Half of a surrogate pair is no character by itself; skipping it keeps the pair intact.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Maps one unit to one unit, so the length never changes.
        c = static_cast<char16_t>(::towupper_l(static_cast<wint_t>(c), WideLocale()));
    }
    return out;
}

std::u16string UpperAscii(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    }
    return out;
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) { return UpperWide(a) == UpperWide(b); }

std::u16string TrimControl(std::u16string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] < 33)
        ++begin;
    while (end > begin && text[end - 1] < 33)
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

std::u16string WideInt(std::int64_t value)
{
    std::string s = std::to_string(value);
    // Digits and the minus sign are ASCII, so widening char by char is exact.
    return std::u16string(s.begin(), s.end());
}

} // namespace zd
