#pragma once
// The sequence numbers a cache keeps per stream only move on: a number that
// goes back is logged at WARN and still taken, since the server may have
// restarted its count.

#include <cstdint>

namespace wyv {

// Takes sequence into last; stream names it in the warning ("incorrect
// <stream> sequence number:...").
void adoptSeqNumber(const char* stream, uint32_t& last, uint32_t sequence);

} // namespace wyv
