#include "sys/message/MessageDump.h"

#include "sys/message/HexId.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/error/WyvException.h"
#include "sys/message/WyvMessage.h"
#include "sys/trace/TraceStream.h"
#include "platform/text/Printable.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace wyv {

namespace {

constexpr uint32_t HEX_DUMP_AREA = 0x800;
constexpr size_t HEX_DUMP_LIMIT = 4900;

} // namespace

std::string makeIndent(int k) { return k > 0 ? std::string(static_cast<size_t>(k) * 2, ' ') : std::string(); }

// A dump describes whatever it is given: a type nobody registered, a
// message without an Address or one whose fields do not decode show the
// parts they lack empty.
std::string CWyvMessage::dump(int level) const
{
    const uint16_t type = getTypeId();
    std::string text = "\r\n";
    text += makeIndent(level);
    text += "Message: ";
    if (const CMessageTypeDef* def = CMessageTypeRegistry::instance()->findType(type))
        text += def->getName();
    text += ":0x";
    text += hexId(type);
    text += " Address: ";
    try {
        if (const CFieldValue address = findFieldValue(FIELD_ADDRESS); address.data)
            text += printable(reinterpret_cast<const char*>(address.data));
    } catch (const CWyvException&) {
    }
    text += "\r\n";
    return text;
}

std::string hexDumpText(const void* bytes, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string text = "\r\n";
    char cell[16];
    for (size_t row = 0; row < n; row += 16) {
        std::snprintf(cell, sizeof cell, "%4d | ", static_cast<int>(row));
        text += cell;
        for (size_t i = 0; i < 16; ++i) {
            if (row + i < n) {
                std::snprintf(cell, sizeof cell, " %02x", b[row + i]);
                text += cell;
            } else {
                text += "   ";
            }
            if (i == 7)
                text += "  ";
        }
        text += " | ";
        text += printable(std::string_view(reinterpret_cast<const char*>(b + row), std::min<size_t>(16, n - row)));
        text += "\r\n";
        if (text.size() > HEX_DUMP_LIMIT) {
            text += "...truncated";
            break;
        }
    }
    return text;
}

void traceHexDump(const void* bytes, size_t n, int32_t level)
{
    if (!CTraceStream::isEnabled(HEX_DUMP_AREA, level) && level <= LOG_INFO_ALERT)
        return;
    static std::mutex lock; // one dump at a time, as one entry
    std::lock_guard<std::mutex> guard(lock);
    traceStream().setArea(HEX_DUMP_AREA).setLevel(level) << hexDumpText(bytes, n) << CTraceStream::endLine;
}

void traceHexDumpMessage(const CWyvMessage& message, int32_t level)
{
    if (!CTraceStream::isEnabled(HEX_DUMP_AREA, level) && level <= LOG_INFO_ALERT)
        return;
    std::vector<uint8_t> copy(message.bytes(), message.bytes() + message.getLength());
    maskSecrets(copy.data(), copy.size());
    traceHexDump(copy.data(), copy.size(), level);
}

} // namespace wyv
