#include "platform/com/AnsiText.h"
#include "platform/sync/Lockable.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace com {

namespace {

constexpr char16_t kUndefined = 0xFFFF;

struct Page {
    UINT id = 0;
    std::array<char16_t, 256> toWide{}; // kUndefined where the page has no character
    std::unordered_map<char16_t, unsigned char> toByte;
    std::array<unsigned char, 256> upper{};
};

// One byte through iconv; kUndefined when the page does not define it.
char16_t decodeByte(iconv_t cd, unsigned char byte)
{
    char in = static_cast<char>(byte);
    char16_t out[4] = {};
    char* inPtr = &in;
    std::size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return kUndefined;
    if (sizeof out - outLeft != sizeof(char16_t))
        return kUndefined; // not one UTF-16 unit: not a page this layer serves
    return out[0];
}

std::unique_ptr<Page> buildPage(UINT id)
{
    std::string name = "CP" + std::to_string(id);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    auto page = std::make_unique<Page>();
    page->id = id;
    for (int b = 0; b < 256; ++b) {
        char16_t c = decodeByte(cd, static_cast<unsigned char>(b));
        page->toWide[b] = c;
        if (c != kUndefined && !page->toByte.count(c))
            page->toByte.emplace(c, static_cast<unsigned char>(b));
    }
    iconv_close(cd);
    // A page that leaves most bytes undefined is a multi-byte one.
    int defined = 0;
    for (char16_t c : page->toWide)
        defined += c != kUndefined;
    if (defined < 192 || page->toWide['A'] != u'A')
        return nullptr;
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (int b = 0; b < 256; ++b) {
        unsigned char up = static_cast<unsigned char>(b);
        char16_t c = page->toWide[b];
        if (c != kUndefined) {
            char32_t u = utf8 ? static_cast<char32_t>(towupper_l(c, utf8)) : (c >= u'a' && c <= u'z' ? c - 32 : c);
            auto it = u <= 0xFFFF ? page->toByte.find(static_cast<char16_t>(u)) : page->toByte.end();
            if (it != page->toByte.end())
                up = it->second;
        }
        page->upper[b] = up;
    }
    if (utf8)
        freelocale(utf8);
    return page;
}

wyv::Mutex gSetting;
std::atomic<const Page*> gPage{nullptr};

// Pages once set stay alive: text in flight on other threads may still read
// them. There are only ever a handful.
const Page* keep(std::unique_ptr<Page> page)
{
    static auto* pages = new std::vector<std::unique_ptr<Page>>();
    pages->push_back(std::move(page));
    return pages->back().get();
}

const Page& current()
{
    if (const Page* p = gPage.load(std::memory_order_acquire))
        return *p;
    wyv::LockGuard lock(gSetting);
    if (!gPage.load())
        gPage.store(keep(buildPage(CP_WINDOWS_1252)), std::memory_order_release);
    return *gPage.load();
}

} // namespace

bool setAnsiCodePage(UINT id)
{
    std::unique_ptr<Page> page = buildPage(id);
    if (!page)
        return false;
    wyv::LockGuard lock(gSetting);
    gPage.store(keep(std::move(page)), std::memory_order_release);
    return true;
}

UINT GetACP() { return current().id; }

std::string wideToAnsi(std::u16string_view text)
{
    const Page& page = current();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i; // outside the page's plane: one character, one '?'
            out += '?';
            continue;
        }
        auto it = page.toByte.find(c);
        out += it != page.toByte.end() ? static_cast<char>(it->second) : '?';
    }
    return out;
}

std::u16string ansiToWide(std::string_view text)
{
    const Page& page = current();
    std::u16string out;
    out.reserve(text.size());
    for (char b : text) {
        char16_t c = page.toWide[static_cast<unsigned char>(b)];
        out += c == kUndefined ? u'?' : c;
    }
    return out;
}

BSTR ansiToBstr(std::string_view text)
{
    const Page& page = current();
    if (text.size() > UINT32_MAX)
        return nullptr;
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = page.toWide[static_cast<unsigned char>(text[i])];
        out[i] = c == kUndefined ? u'?' : c;
    }
    return out;
}

std::string ansiUpper(std::string_view text)
{
    const Page& page = current();
    std::string out(text);
    for (char& b : out)
        b = static_cast<char>(page.upper[static_cast<unsigned char>(b)]);
    return out;
}

} // namespace com
