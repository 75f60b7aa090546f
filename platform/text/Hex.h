#pragma once
// The value of one hexadecimal digit, either case; -1 for any other character.

namespace wyv {

constexpr int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Percent-escapes as URLs write them: a "%" with two hex digits becomes that
// byte; any other "%" stays as it stands.
template <typename String>
String percentDecoded(const String& text)
{
    String out;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi = -1, lo = -1;
        if (text[i] == '%' && i + 2 < text.size() && (hi = hexDigitValue(text[i + 1])) >= 0 &&
            (lo = hexDigitValue(text[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace wyv
