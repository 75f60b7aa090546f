#pragma once
// Work that the handling of a received frame leaves for the end of the I/O
// thread's pass over the frames of one read: waking another thread for what
// the pass handed it, once for the frames of the pass instead of once per
// frame. The read loop opens a pass; while none is open on the thread, the
// work runs at once.

#include <cstdint>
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
    // Runs `work` as the outermost pass on the calling thread ends, before
    // what defer left and never at a flush: what a whole pass gathers for one
    // hand-off. Now when none is open.
    static void atEnd(void (*work)());

    // Outermost passes ended so far, on every thread: how long a message
    // made of a read has waited, in passes.
    static uint64_t passesEnded();

    // Whether the frame being handled on the calling thread is the last
    // whole one that its read brought: writes it causes gain no batch by
    // waiting for the end of the event, as they do while frames follow.
    static bool lastFrame();
    // Marks the frame whose handling it spans (the read loop's).
    class CFrameMark {
    public:
        explicit CFrameMark(bool last);
        ~CFrameMark();
        CFrameMark(const CFrameMark&) = delete;
        CFrameMark& operator=(const CFrameMark&) = delete;

    private:
        bool m_outer;
    };
};

} // namespace wyv
