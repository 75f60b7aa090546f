// A frame the host hands to a raw-message object: whatever the bytes, the
// check reads only inside them, and a frame it takes is a sealed application
// message no longer than what was given, whose every field decodes.
#include "app/WyvComApi/messages/RawFrame.h"
#include "da/message/MainMessageSet.h"
#include "sys/connection/FrameCheck.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (CTraceLog::instance()->setLevel(LOG_OFF), mainMessageSetInstance(), true);
    (void)ready;
    // Its own copy: the check must not read past what it was given.
    std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    LMessagePtr<CWyvMessage> message = comapi::rawFrameMessage(bytes.data(), bytes.size(), error);
    if (!message) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (!error.empty() || message->getLength() > size || receivedFrameProblem(*message) ||
        (message->getFlags() & CWyvMessage::FLAG_APPLICATION) == 0)
        std::abort();
    return 0;
}
