#pragma once
// Drives a session's frame cutting the way its socket does: the input arrives
// in pieces (byte 0 picks the piece size), each piece is appended to what is
// buffered, and frames are cut until one is refused. Every cut sees a buffer
// of exactly the bytes held, so a read past them is caught.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ticker/Decompressor.h"
#include "ticker/FeedSession.h"

namespace wyv::ticker::fuzz {

// Keeps the decompression library mapped for the whole run: the sessions load
// and unload it, and the fuzzer reads the coverage counters of an unloaded
// library. Call before the first session.
inline void holdDecompressor()
{
    static void* const held = ::dlopen(kCxLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    (void)held;
}

// Cuts frames from the input; `drain` is called whenever the session waits
// for the host (its pending slot full) and must empty the slot.
template <typename Drain>
void cutFrames(CFeedSession& session, const uint8_t* data, size_t size, Drain&& drain)
{
    if (size < 1)
        return;
    const size_t piece = 1 + size_t(data[0]) * 37;
    std::vector<uint8_t> held;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min(piece, size - at);
        held.insert(held.end(), data + at, data + at + n);
        at += n;
        for (;;) {
            auto exact = std::make_unique<uint8_t[]>(held.size());
            std::copy(held.begin(), held.end(), exact.get());
            // The socket's own entry point for cutting; public on the base.
            size_t used = static_cast<CBufferedSocket&>(session).processFrame(exact.get(), held.size());
            if (used > held.size())
                std::abort();
            if (used > 0) {
                held.erase(held.begin(), held.begin() + long(used));
                continue;
            }
            if (!session.pendingFull())
                break;
            drain();
        }
    }
    drain();
}

} // namespace wyv::ticker::fuzz
