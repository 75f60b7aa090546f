#pragma once
// The common steps of the list answers and updates tests build: one entry a
// value, written by the test's own writer, each entry and then the list
// closed; and the answer sealed, marked as a part when part >= 0.

#include "sys/message/MessagePtr.h"
#include "sys/message/WyvMessage.h"

#include <cstdint>

namespace wyv::test {

template <class List, class Values, class Write>
void writeEntries(List& list, const Values& values, Write write)
{
    for (const auto& value : values) {
        auto entry = list.addEntry();
        write(*entry, value);
        entry->closeGroup();
    }
    list.closeGroup();
}

template <class Answer>
LMessagePtr<CWyvMessage> sealedPart(const LMessagePtr<Answer>& answer, int part)
{
    if (part >= 0)
        answer->setPartialResponse(static_cast<uint8_t>(part), false);
    answer->seal();
    return LMessagePtr<CWyvMessage>(answer);
}

} // namespace wyv::test
