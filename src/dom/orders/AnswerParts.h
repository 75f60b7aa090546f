#pragma once
// The answers the order and holding caches build from what they keep: the
// records go, in order, into the list field of as many responses as they
// need. A part is closed when the next record might not fit: once the list's
// length plus twice the last record's size reaches 0x7FFF, or the response has
// less than twice that size left. Each part holds at least one record.
//
// One part carries no PartialResponse; a split answer carries 0 in its first
// part, 1 in the middle ones and 2 in the last (and, when asked, Increment
// true in each). No records: one response with an empty list.

#include "sys/message/GroupHelper.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace wyv {

struct CAnswerParts {
    // A new reply to the query being answered (result code, sequence number
    // and room set), still open.
    std::function<LMessagePtr<CWyvMessage>()> newResponse;
    uint16_t listId = 0;
    size_t count = 0;
    // Writes record `index` into an entry opened for it (closed by the caller).
    std::function<void(size_t index, CGroupHelper& entry)> write;
    bool increment = false;
};

// The sealed parts, in sending order. Errors of the message core (a record
// larger than a whole response) reach the caller.
std::vector<LMessagePtr<CWyvMessage>> buildAnswerParts(const CAnswerParts& answer);

} // namespace wyv
