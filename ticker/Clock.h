#pragma once
// The time source of the links and of dump playback. Tests put in a clock they
// can move forward, so that 30 seconds of silence take no 30 seconds.

#include <cstdint>

namespace wyv::ticker {

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds.
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(unsigned ms) = 0;
};

// The process's steady clock; shared, stateless.
IClock& steadyClock();

} // namespace wyv::ticker
