#pragma once
// The common steps of the list answers and updates tests build: one entry a
// value, written by the test's own writer, each entry and then the list
// closed; and the answer sealed, marked as a part when part >= 0. And the
// test a client's answers end by.

#include "sys/message/MessageKinds.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/WyvMessage.h"

#include <cstdint>
#include <vector>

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

// The answer the responses so far make has ended: the last one failed or is
// the last part.
inline bool answerEnded(const std::vector<LMessagePtr<CWyvMessage>>& responses)
{
    if (responses.empty())
        return false;
    const auto& last = static_cast<const CQueryResponse&>(*responses.back());
    return last.getResultCode() != 1 || !last.hasPartialResponse() || last.getPartialResponse() == 2;
}

} // namespace wyv::test
