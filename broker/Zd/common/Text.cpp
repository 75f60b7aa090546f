#include "broker/Zd/common/Text.h"

#include <locale.h>
#include <wctype.h>

namespace zd {
namespace {

// Freed when the library is unloaded.
struct TWideLocale {
  locale_t Locale;
  TWideLocale() {
    Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (Locale == static_cast<locale_t>(nullptr)) {
      Locale = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
  }
  ~TWideLocale() {
    if (Locale != static_cast<locale_t>(nullptr)) ::freelocale(Locale);
  }
};

locale_t WideLocale() {
  static TWideLocale locale;
  return locale.Locale;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + len <= text.size()) {
      c = len == 1 ? (b < 0x80 ? b : 0xFFFD) : (b & (0x7F >> len));
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u16string WideFromPointer(const char16_t* text, std::size_t limit) {
  std::u16string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < limit && text[i] != 0; ++i) out += text[i];
  return out;
}

std::u16string UpperWide(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    c = static_cast<char16_t>(::towupper_l(static_cast<wint_t>(c), WideLocale()));
  }
  return out;
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return out;
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) { return UpperWide(a) == UpperWide(b); }

std::u16string TrimControl(std::u16string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] < 33) ++begin;
  while (end > begin && text[end - 1] < 33) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string WideInt(std::int64_t value) {
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

}  // namespace zd
