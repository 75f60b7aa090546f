#pragma once

namespace wyv {
// Writes the calling thread's stack to the trace log when area 0x4000 is enabled.
void writeCurrentStackTrace();
} // namespace wyv
