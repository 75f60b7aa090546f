// Frames off the wire through the typed views of the main family's classes that
// carry groups and lists (market data, symbols, research and news): each frame is
// dumped as every one of them, which walks every record, nested ones included.
// A view may refuse a frame with CWyvMessageError or CMessageFieldException; it
// must never read outside the frame.
#include "da/message/MainMessageSet.h"
#include "tests/fuzz/message_records/Walk.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (mainMessageSetInstance(), true);
    (void)registered;
    if (size < CWyvMessage::HEADER_SIZE + 1 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    fuzz::walkAll(reinterpret_cast<const CWyvMessage*>(frame.data()));
    return 0;
}
