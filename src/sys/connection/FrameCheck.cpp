#include "sys/connection/FrameCheck.h"

#include "sys/message/ControlMessage.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <vector>

namespace wyv {

namespace {

constexpr uint8_t LOGIN_SECRET_TAGS[] = {2, 6, 34};   // Password, ProxyPass, UserMD5Hash
constexpr uint16_t SECRET_FIELD_IDS[] = {92, 68, 78}; // Password, ProxyPass, UserMD5Hash

bool isApplication(uint8_t flags) { return (flags & CWyvMessage::FLAG_FAMILY_MASK) != 0; }

// A sealed copy view over bytes that are known to be a whole frame.
const CWyvMessage& view(const std::vector<uint8_t>& bytes)
{
    return *reinterpret_cast<const CWyvMessage*>(bytes.data());
}

} // namespace

const char* receivedFrameProblem(const CWyvMessage& message)
{
    const uint16_t length = message.getLength();
    const uint8_t flags = message.getFlags();
    const bool application = isApplication(flags);
    if (length < (application ? CWyvMessage::HEADER_SIZE : CControlMessage::CONTROL_HEADER_SIZE) + 1)
        return "frame shorter than its header";
    if (message.bytes()[length - 1] == 0)
        return "frame does not end with a checksum";
    if (computeMessageChecksum(message.bytes(), length) != message.bytes()[length - 1])
        return "checksum does not match";
    if (application) {
        try {
            // Every field decoded once, the Address among them.
            if (!CWyvMessage::checkEntries(message.getFieldsBegin(), message.getFieldsEnd(),
                                           CWyvMessage::FIELD_ADDRESS))
                return "no Address field";
        } catch (...) {
            return "fields do not decode";
        }
    }
    return nullptr;
}

void traceMaskedDump(const CWyvMessage& message, int32_t level)
{
    if (!CTraceStream::isEnabled(0x800, level) && level <= 4)
        return;
    const uint16_t length = message.getLength();
    std::vector<uint8_t> copy(message.bytes(), message.bytes() + length);
    const uint8_t flags = message.getFlags();
    if (flags & (CWyvMessage::FLAG_COMPRESSED)) {
        traceHexDump(copy.data(), copy.size(), level);
        return;
    }
    if (!isApplication(flags)) {
        const auto& control = static_cast<const CControlMessage&>(view(copy));
        if (length > CControlMessage::CONTROL_HEADER_SIZE && control.getKind() == CControlMessage::LOGIN_REQUEST) {
            const bool any = control.attributesEnd() - control.attributesBegin() >= 2;
            for (const uint8_t* a = any ? control.attributesBegin() : nullptr; a; a = control.nextAttribute(a)) {
                for (uint8_t tag : LOGIN_SECRET_TAGS) {
                    if (a[0] == tag) {
                        auto* value = const_cast<uint8_t*>(a + 2);
                        const uint8_t* end = control.attributesEnd();
                        for (size_t i = 0; i < a[1] && value + i < end; ++i)
                            if (!(tag != 34 && value[i] == 0))
                                value[i] = '*';
                    }
                }
            }
        }
    } else {
        try {
            CFieldIterator it(&view(copy));
            while (it.next()) {
                for (uint16_t id : SECRET_FIELD_IDS) {
                    if (it.getId() == id) {
                        const CFieldValue v = it.value();
                        auto* p = const_cast<uint8_t*>(v.data);
                        for (size_t i = 0; i < v.length; ++i)
                            if (p[i] != 0 || id == 78)
                                p[i] = '*';
                    }
                }
            }
        } catch (...) {
            // fields that do not decode are dumped as they are
        }
    }
    traceHexDump(copy.data(), copy.size(), level);
}

} // namespace wyv
