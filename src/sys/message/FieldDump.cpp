#include "sys/message/TypedMessage.h"
#include "platform/text/Printable.h"

#include <cinttypes>
#include <cstdio>

namespace wyv {

namespace {

uint64_t loadUnsigned(const uint8_t* p, uint8_t size)
{
    uint64_t v = 0;
    std::memcpy(&v, p, size); // little-endian, as the frame stores it
    return v;
}

int64_t loadSigned(const uint8_t* p, uint8_t size)
{
    switch (size) {
        case 1: return static_cast<int8_t>(p[0]);
        case 2: return static_cast<int16_t>(wire::load16(p));
        case 4: return static_cast<int32_t>(wire::load32(p));
        default: return static_cast<int64_t>(loadUnsigned(p, 8));
    }
}

void appendValue(std::string& text, const CWyvMessage& message, const CDumpField& f, const uint8_t* value, int level)
{
    char number[32];
    switch (f.style) {
        case EDumpStyle::Flag: text += value[0] ? '1' : '0'; break;
        case EDumpStyle::Char: text += printable(std::string_view(reinterpret_cast<const char*>(value), 1)); break;
        case EDumpStyle::Unsigned:
            std::snprintf(number, sizeof number, "%" PRIu64, loadUnsigned(value, f.size));
            text += number;
            break;
        case EDumpStyle::Signed:
            std::snprintf(number, sizeof number, "%" PRId64, loadSigned(value, f.size));
            text += number;
            break;
        case EDumpStyle::Float: {
            float v;
            std::memcpy(&v, value, sizeof v);
            std::snprintf(number, sizeof number, "%g", static_cast<double>(v));
            text += number;
            break;
        }
        case EDumpStyle::Text: text += printable(reinterpret_cast<const char*>(value)); break;
        case EDumpStyle::Masked: text += "********"; break;
        case EDumpStyle::Hex:
            for (uint8_t i = 0; i < f.size; ++i) {
                std::snprintf(number, sizeof number, i ? " %02X" : "%02X", value[i]);
                text += number;
            }
            break;
        case EDumpStyle::Record:
            text += f.record(const_cast<CWyvMessage*>(&message), value, f.id, level + 1);
            return; // the nested dump ends its own lines
    }
    text += "\r\n";
}

} // namespace

void appendFieldDumps(std::string& text, const CWyvMessage& message, const uint8_t* begin, const uint8_t* end,
                      const CDumpField* fields, size_t count, int level)
{
    const std::string indent = makeIndent(level + 1);
    for (size_t i = 0; i < count; ++i) {
        const CFieldValue found = CWyvMessage::scanForValue(fields[i].id, begin, end);
        if (!found.data)
            continue;
        const uint8_t* value =
            fields[i].style == EDumpStyle::Record ? CGroupHelper::recordData(found, fields[i].id) : found.data;
        text += indent;
        text += fields[i].label;
        appendValue(text, message, fields[i], value, level);
    }
}

std::string dumpItemFields(const CGroupHelper& item, const char* typeLine, const CDumpField* fields, size_t count,
                           int level)
{
    std::string text = item.dump(level);
    text += typeLine;
    appendFieldDumps(text, *item.getMessage(), item.groupStart(), item.groupEnd(), fields, count, level);
    return text;
}

} // namespace wyv
