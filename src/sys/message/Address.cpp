/*
 * Hashes, splits and compares dotted address texts. The constructors store the text and hash it
 * once; the part accessors search it anew from the right on each call, while the matcher walks two
 * texts together from the left. The wildcard checks share one positional helper, so both apply the
 * same rule.
 */
#include "sys/message/Address.h"

#include <cstring>

namespace wyv {

// computeHash() reads m_text, so m_text must stay declared before m_hash. A null text becomes the
// empty address.
CAddress::CAddress(const char* text) : m_text(text ? text : ""), m_hash(computeHash()) {}

CAddress::CAddress(const std::string& text) : m_text(text), m_hash(computeHash()) {}

CAddress::~CAddress() = default;

uint32_t CAddress::hashOf(const char* text, size_t length)
{
    // Eight bytes a step, each step mixed by a multiply, the length in the
    // seed: texts that differ anywhere differ in every bit of the result
    // about half the time (a byte sum gave all 20,000 codes "R00000.EQ.ASX"
    // to "R19999.EQ.ASX" 46 values, and a keyed table 46 chains).
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    // The + 1 keeps an empty text from hashing to 0.
    uint64_t h = (length + 1) * K;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        h = (h ^ w) * K;
        h ^= h >> 29;
    }
    // The last 1 to 7 bytes go into a zeroed word, so nothing past the text is read.
    if (i < length) {
        uint64_t w = 0;
        std::memcpy(&w, text + i, length - i);
        h = (h ^ w) * K;
        h ^= h >> 29;
    }
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

std::string CAddress::prefix() const
{
    const size_t last = m_text.rfind('.');
    return last == std::string::npos ? m_text : m_text.substr(0, last);
}

std::string CAddress::kindPart() const
{
    const size_t last = m_text.rfind('.');
    if (last == std::string::npos)
        return std::string();
    // Here last - 1 would wrap to npos, and the next search would find the same dot again.
    if (last == 0)
        return std::string();
    const size_t before = m_text.rfind('.', last - 1);
    if (before == std::string::npos)
        return m_text.substr(0, last);
    // "BHP.EQ.ASX" has last = 6 and before = 3, so this takes 2 characters from 4: "EQ".
    return m_text.substr(before + 1, last - before - 1);
}

std::string CAddress::withoutLastTwoParts() const
{
    const size_t last = m_text.rfind('.');
    if (last == std::string::npos || last == 0)
        return std::string();
    const size_t before = m_text.rfind('.', last - 1);
    return before == std::string::npos ? std::string() : m_text.substr(0, before);
}

const char* CAddress::lastPart() const
{
    const size_t last = m_text.rfind('.');
    return m_text.c_str() + (last == std::string::npos ? 0 : last + 1);
}

bool CAddress::matchesText(const char* other) const
{
    if (!other)
        return false;
    const char* p = m_text.c_str();
    const char* q = other;
    while (*p && *q) {
        if (*p == *q) {
            ++p;
            ++q;
        } else if (*p != '*' && *q != '*') {
            return false;
        } else if (*p == '*') {
            // The "*" takes the other side's characters only up to its next dot or end, so "*.ASX"
            // does not match "BHP.EQ.ASX".
            ++p;
            while (*q && *q != '.')
                ++q;
        } else {
            ++q;
            while (*p && *p != '.')
                ++p;
        }
    }
    // Both must be used up: "BHP.EQ" does not match "BHP.EQ.ASX".
    return *p == '\0' && *q == '\0';
}

bool CAddress::isWellFormed() const
{
    const std::string& t = m_text;
    if (t.empty() || t.find(' ') != std::string::npos || t.find('.') == std::string::npos)
        return false;
    if (t.front() == '.' || t.back() == '.')
        return false;
    return t.find("..") == std::string::npos;
}

namespace {

// Tells only whether the character at position stands alone between dots or text ends; that it is
// a "*" is for the caller to know. The size checks come first because the neighbours are read
// unchecked.
bool wildcardComponentAt(std::string_view t, size_t position)
{
    if (t.find(' ') != std::string_view::npos || t.size() < 3 || position >= t.size())
        return false;
    if (position == 0)
        return t[1] == '.';
    if (position == t.size() - 1)
        return t[position - 1] == '.';
    return t[position - 1] == '.' && t[position + 1] == '.';
}

} // namespace

bool CAddress::isWildcardComponentAt(size_t position) const { return wildcardComponentAt(m_text, position); }

bool CAddress::hasValidWildcards(std::string_view t)
{
    if (t.size() < 3 || t.find(' ') != std::string_view::npos)
        return false;
    bool any = false;
    // One bad "*" rejects the whole text: "*.E*.ASX" fails at index 3.
    for (size_t i = t.find('*'); i != std::string_view::npos; i = t.find('*', i + 1)) {
        if (!wildcardComponentAt(t, i))
            return false;
        any = true;
    }
    return any;
}

// The result points into the caller's text and lives no longer than it.
const char* afterLastDot(const char* text)
{
    const char* last = std::strrchr(text, '.');
    return last ? last + 1 : text;
}

} // namespace wyv
