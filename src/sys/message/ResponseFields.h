#pragma once
// Reading a response's result code and part marker from any message, without
// the typed accessors' exceptions: a cache that takes what the bus hands it
// cannot trust the type to carry them.

#include "sys/message/MessageKinds.h"

#include <cstdint>

namespace wyv {

// ResultCode, or 0 when the message has none (or a malformed one).
inline uint8_t resultCodeOf(const CWyvMessage& message)
{
    const CFieldValue v = message.findFieldValue(CResponseMessage::FIELD_RESULT_CODE);
    return v.data && v.length == 1 ? v.data[0] : 0;
}

// A response without PartialResponse is whole; with it, 2 marks the last part.
inline bool isLastResponsePart(const CWyvMessage& message)
{
    const CFieldValue v = message.findFieldValue(CQueryResponse::FIELD_PARTIAL_RESPONSE);
    return !v.data || (v.length == 1 && v.data[0] == 2);
}

} // namespace wyv
