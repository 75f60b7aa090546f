#pragma once
// A frame the host hands to a raw-message object, taken in as a message:
//   n outside 5..65535                 "Invalid SAFEARRAY size <n>"
//   header length > n, or below the    "Invalid Wyv Message size <length> and
//   12 bytes of an empty frame          SAFEARRAY size only <n>"
//   bad signature or checksum, not an  "Invalid Message discarded"
//   application frame, packed or
//   enciphered, unreadable fields
// The frame is outside input: what a network link would refuse is refused
// here too. Bytes past the header's length are ignored.

#include "sys/message/MessagePtr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace wyv::comapi {

// The message (its own copy of the frame), or null with the error text.
LMessagePtr<CWyvMessage> rawFrameMessage(const uint8_t* bytes, size_t n, std::string& error);

} // namespace wyv::comapi
