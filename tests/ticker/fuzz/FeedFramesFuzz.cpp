// The feed server's TCP framing: frames cut from a stream that arrives in
// pieces. A held message is never longer than the pending slot, and every
// byte of it lay inside the input.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/ticker/fuzz/SessionHarness.h"

using namespace wyv::ticker;

namespace {

struct CNoOwner final : IFeedSessionOwner {
    void sessionConnected() override {}
    void sessionError(int) override {}
    bool quoteServerMessage(const uint8_t*, size_t) override { std::abort(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CNoOwner owner;
    static CTrace trace;
    CFeedSession session(owner, trace);
    uint8_t message[CFeedSession::kPendingSize];
    fuzz::cutFrames(session, data, size, [&] {
        size_t n = session.takePending(message);
        if (n > sizeof message)
            std::abort();
    });
    return 0;
}
