#pragma once
// Shared by the typed-message tests: the system family and the test family
// registered once per process, a stand-in bus address, hex texts and the text
// of a thrown exception.

#include "da/message/SystemMessageSet.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/WyvMessage.h"
#include "sys/smartptr/RefCounter.h"
#include "testfamily/TestFamilyCatalogue.h"
#include "tests/support/TestText.h"

#include <cstdint>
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

// The bytes of the field area of a message (after the 11-byte header).
inline std::string fieldBytes(const CWyvMessage& m)
{
    return hex(m.getFieldsBegin(), static_cast<size_t>(m.getFieldsEnd() - m.getFieldsBegin()));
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
