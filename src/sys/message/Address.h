#pragma once
// CAddress: a bus address, the dotted text by which every message is routed.
//
//   item.kind.namespace        "BHP.EQ.ASX", "WYVCLI.MKTST.ASX", "USER.AUTH.USR"
//   patterns                   "*.EQ.ASX", "*.*.ASX", "*.*.*"
//
// A "*" standing as a whole component matches any one component (an empty
// one included) of the other address; either side may hold wildcards.
// Comparison is byte-exact and case-sensitive; there are no escapes.
//
// The hash spreads addresses over the buckets of keyed tables: every byte
// counts in every bit, so codes of one length ("BHP.EQ.ASX", "HBP.EQ.ASX")
// fall apart. Nothing outside the process sees it; a table's walk order
// follows it.
//
// Immutable after construction, so any thread may read an address; the count
// is the CRefCounter's. Instances come from the process pools and are shared
// through LSmartPointer.

#include "sys/memory/PoolNew.h"
#include "sys/smartptr/RefCounter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wyv {

class CAddress : public CRefCounter {
public:
    static void* operator new(size_t size) { return poolNew(size); }
    static void operator delete(void* memory) { poolDelete(memory); }

    explicit CAddress(const char* text);
    explicit CAddress(const std::string& text);
    ~CAddress() override;

    const std::string& text() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }
    std::string str() const { return m_text; }
    std::string copyText() const { return m_text; }

    uint32_t hash() const { return m_hash; }
    uint32_t computeHash() const { return hashOf(m_text.data(), m_text.size()); }
    static uint32_t hashOf(const char* text, size_t length);

    // Before the last dot (the whole text without one).
    std::string prefix() const;
    // The component before the last: the text between the last two dots;
    // with one dot the text before it; without a dot "".
    std::string kindPart() const;
    // Before the second-to-last dot; "" with fewer than two dots.
    std::string withoutLastTwoParts() const;
    // After the last dot (the whole text without one); lives with the address.
    const char* lastPart() const;

    // Equal texts match whatever they hold; only others need the wildcard walk.
    bool matches(const CAddress& other) const { return m_text == other.m_text || matchesText(other.m_text.c_str()); }
    // Wildcard match in one forward pass; a null text matches nothing.
    bool matchesText(const char* other) const;
    bool differs(const CAddress& other) const { return !matches(other); }
    bool operator<(const CAddress& other) const { return m_text < other.m_text; }

    // No blank, at least one dot, no empty component.
    bool isWellFormed() const;
    // No blank, at least 3 characters, at least one "*", each a whole component.
    bool hasValidWildcards() const { return hasValidWildcards(m_text); }
    // The same of a text, without making an address of it.
    static bool hasValidWildcards(std::string_view text);
    bool isWildcardComponentAt(size_t position) const;

private:
    std::string m_text;
    uint32_t m_hash;
};

// The characters after the last dot of an address text that holds one.
const char* afterLastDot(const char* text);

} // namespace wyv
