#pragma once
// A message handed to the host's OnMessage events: its frame as a one-
// dimensional VT_ARRAY | VT_UI1 variant.

#include "platform/com/Variant.h"
#include "sys/message/WyvMessage.h"

namespace wyv::comapi {

// The frame's getLength() bytes copied into a new array that `out` owns (the
// caller clears it). False, and `out` left untouched, when the array cannot
// be made.
bool messageVariant(const CWyvMessage& message, com::VARIANT& out);

} // namespace wyv::comapi
