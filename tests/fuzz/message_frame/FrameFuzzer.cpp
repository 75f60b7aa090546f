// Frames off the wire through every reader of the field area: validity,
// iteration, lookups and inflation. A reader may refuse a frame with
// CWyvMessageError; it must never read outside the frame.
#include "tests/sys/message/FixtureCatalogue.h"

#include "sys/error/WyvException.h"
#include "sys/message/MessagePtr.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <vector>

using namespace wyv;

namespace {

void readAll(const std::vector<uint8_t>& frame)
{
    const auto* m = reinterpret_cast<const CWyvMessage*>(frame.data());
    (void)isValidMessage(m);
    try {
        for (CFieldIterator it(m); it.next();) {
            (void)it.getId();
            (void)it.value();
        }
    } catch (const CWyvMessageError&) {
    }
    for (uint16_t id : {fixture::ADDRESS, fixture::TRANSACTION_ID, fixture::TEXT, fixture::ROUTE_LIST,
                        fixture::ORIGINAL_TRANSACTION_ID}) {
        try {
            (void)m->findField(id);
        } catch (const CWyvMessageError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (fixture::registerCatalogue(), true);
    (void)registered;
    if (size < 6 || size > 0xFFFF)
        return 0;
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    readAll(frame);
    if (frame[4] & CWyvMessage::FLAG_COMPRESSED) {
        LMessagePtr<CWyvMessage> inflated(reinterpret_cast<const CWyvMessage*>(frame.data())->decompress());
        if (inflated && inflated->getLength() >= 6)
            readAll(std::vector<uint8_t>(inflated->bytes(), inflated->bytes() + inflated->getLength()));
    }
    return 0;
}
