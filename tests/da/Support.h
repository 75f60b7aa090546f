#pragma once
// Shared by the typed-message tests: the system family and the test family
// registered once per process, a stand-in bus address, hex texts and the text
// of a thrown exception.

#include "da/message/SystemMessageSet.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/WyvMessage.h"
#include "sys/smartptr/RefCounter.h"
#include "testfamily/TestFamilyCatalogue.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace wyv::test {

inline void registerFamilies()
{
    static std::once_flag once;
    std::call_once(once, [] {
        systemMessageSetInstance();
        testfamily::registerTestFamilyFieldDictionary();
        testfamily::registerTestFamilyMessageTypes();
    });
}

// What the typed classes need of a bus address: its text.
class CTestAddress : public CRefCounter {
public:
    explicit CTestAddress(std::string text) : m_text(std::move(text)) {}
    std::string str() const { return m_text; }

private:
    std::string m_text;
};

inline std::string hex(const uint8_t* data, size_t n)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        text += byte;
    }
    return text;
}

// The bytes of the field area of a message (after the 11-byte header).
inline std::string fieldBytes(const CWyvMessage& m)
{
    return hex(m.getFieldsBegin(), static_cast<size_t>(m.getFieldsEnd() - m.getFieldsBegin()));
}

inline size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

template <typename E, typename Fn>
std::string thrownText(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.text();
    }
    return "<nothing thrown>";
}

// Fields of a message in wire order, as (id, value bytes).
inline std::vector<std::pair<uint16_t, std::string>> wireFields(const CWyvMessage& m)
{
    std::vector<std::pair<uint16_t, std::string>> out;
    for (CFieldIterator it(&m); it.next();)
        out.emplace_back(it.getId(), hex(it.value().data, it.value().length));
    return out;
}

} // namespace wyv::test
