#include "tools/wyvcli/TypedDump.h"

#include "sys/error/WyvException.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"

#include <sstream>

namespace wyv::cli {

std::string foldLines(const std::string& text)
{
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        if (!out.empty())
            out += "; ";
        out += line.substr(first, last - first + 1);
    }
    return out;
}

namespace {

std::string notDumpable(const CWyvMessage& message, const std::string& why)
{
    return "type " + std::to_string(message.getTypeId()) + ", " + std::to_string(message.getLength()) +
           " bytes, not dumpable: " + why;
}

} // namespace

std::string oneLineDump(const CWyvMessage& message)
{
    try {
        std::string text;
        if (!dumpByType(message, 0, text)) {
            const CMessageTypeDef* def = CMessageTypeRegistry::instance()->findType(message.getTypeId());
            if (def && def->isKindOf(CResponseMessage::getType().getId()))
                text = static_cast<const CResponseMessage&>(message).dump(0);
            else
                text = message.dump(0);
        }
        return foldLines(text);
    } catch (const CWyvException& e) {
        return notDumpable(message, e.text());
    } catch (const std::exception& e) {
        return notDumpable(message, e.what());
    }
}

} // namespace wyv::cli
