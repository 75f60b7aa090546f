// Control frames off the wire through the attribute readers. Readers answer
// null or 0 for anything malformed and never read outside the frame.
#include "sys/message/ControlMessage.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    const auto* m = reinterpret_cast<const CControlMessage*>(frame.data());

    for (const uint8_t* a = m->findAttribute(frame[5]); a; a = m->nextAttribute(a))
        (void)CControlMessage::attributeLength(a);
    for (uint8_t tag : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(6), uint8_t(8), frame[size - 1]}) {
        if (const char* text = m->getString(tag))
            (void)std::strlen(text);
        (void)m->getUInt16(tag);
        (void)m->getUInt32(tag);
        (void)m->getUInt64(tag);
    }
    (void)m->hasUserName();
    return 0;
}
