// Frames off the wire through the dump of every main-family message class:
// a dump opens each present group and list and every record nested in them
// (execution reports with their instrument, quantity and party records,
// holdings, recovery, statistics, account, financial and activity records).
// A view may refuse a frame with CWyvMessageError or CMessageFieldException;
// it must never read outside the frame.
#include "da/message/MainMessageSet.h"
#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "tests/fuzz/message_records/Walk.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <vector>

using namespace wyv;

namespace {

using fuzz::dumpAs;

#define WYV_CLASS(C) &dumpAs<C>,
void (*const DUMPS[])(const CWyvMessage*) = {
#include "main_class_list.inc"
};
#undef WYV_CLASS

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (mainMessageSetInstance(), true);
    (void)registered;
    if (size < CWyvMessage::HEADER_SIZE + 1 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    for (auto dump : DUMPS)
        dump(reinterpret_cast<const CWyvMessage*>(frame.data()));
    return 0;
}
