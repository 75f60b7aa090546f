// The attribute readers of the local-client side over frames off the wire:
// values of an exact length, the route entries, and the SessionId of an
// application frame that passed the link's frame check. Readers answer
// absent for anything malformed and never read outside the frame.
#include "bus/local/LocalLogin.h"
#include "bus/local/SessionFilter.h"
#include "sys/connection/FrameCheck.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/WireFrame.h"

#include <netinet/in.h>

#include <cstdint>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    const auto* control = reinterpret_cast<const CControlMessage*>(frame.data());

    for (uint8_t tag : {uint8_t(3), uint8_t(4), uint8_t(7), uint8_t(8), uint8_t(33), uint8_t(34), uint8_t(35)})
        for (size_t n : {size_t(1), size_t(4), size_t(8), size_t(16)})
            if (const uint8_t* value = exactAttribute(*control, tag, n))
                if (value < frame.data() || value + n > frame.data() + frame.size())
                    fuzz::fail("value outside the frame");
    for (int i = 0; i < CControlMessage::MAX_ROUTES + 1; ++i) {
        sockaddr_in entry{};
        (void)control->getRouteEntry(entry, i);
    }

    const auto* message = reinterpret_cast<const CWyvMessage*>(frame.data());
    if ((frame[4] & CWyvMessage::FLAG_FAMILY_MASK) && !receivedFrameProblem(*message)) {
        uint64_t session = 0;
        (void)CClientFilteringStrategy::requestSessionId(*message, session);
    }
    return 0;
}
