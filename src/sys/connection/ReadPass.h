#pragma once
// Work that the handling of a received frame leaves for the end of the I/O
// thread's pass over the frames of one read: waking another thread for what
// the pass handed it, once for the frames of the pass instead of once per
// frame. The read loop opens a pass; while none is open on the thread, the
// work runs at once.

#include <functional>

namespace wyv {

class CReadPass {
public:
    CReadPass();
    // The outermost pass of the thread runs what was left to it.
    ~CReadPass();
    CReadPass(const CReadPass&) = delete;
    CReadPass& operator=(const CReadPass&) = delete;

    // Whether a pass is open on the calling thread.
    static bool open();
    // Runs `work` at the end of the pass open on the calling thread, else now.
    static void defer(std::function<void()> work);
    // Runs what was left so far, so that a long pass does not hold back the
    // work of its first frames.
    static void flush();
};

} // namespace wyv
