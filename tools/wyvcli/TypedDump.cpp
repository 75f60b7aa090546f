#include "tools/wyvcli/TypedDump.h"

#include "tools/common/Values.h"

#include "sys/error/WyvException.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypeDictionary.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>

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

// The message's own dump, several lines; throws what the dump throws.
std::string dumpText(const CWyvMessage& message)
{
    std::string text;
    if (!dumpByType(message, 0, text)) {
        const CMessageTypeDef* def = CMessageTypeRegistry::instance()->findType(message.getTypeId());
        if (def && def->isKindOf(CResponseMessage::getType().getId()))
            text = static_cast<const CResponseMessage&>(message).dump(0);
        else
            text = message.dump(0);
    }
    return text;
}

enum class EValueKind { Other, Price, Moment };

// What the dictionary says a field's value is, looked up once per name.
EValueKind kindOf(const std::string& field)
{
    static std::mutex lock;
    static std::unordered_map<std::string, EValueKind> known;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = known.find(field); found != known.end())
        return found->second;
    EValueKind kind = EValueKind::Other;
    try {
        const std::string& type = CTypeDictionary::instance()->getInfo(field).getTypeName();
        // PriceHistoryPeriod is a length of time in seconds, not a moment.
        if (type == "TPrice")
            kind = EValueKind::Price;
        else if (type == "TTime" && field != "PriceHistoryPeriod")
            kind = EValueKind::Moment;
    } catch (const CWyvException&) {
        // Not a field of the dictionary ("Message", a group's heading): as it is.
    }
    known.emplace(field, kind);
    return kind;
}

bool wholeNumber(const std::string& text, long long& out)
{
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

} // namespace

std::string readableLine(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    const auto colon = line.find(": ", first == std::string::npos ? 0 : first);
    if (first == std::string::npos || colon == std::string::npos)
        return line;
    const std::string field = line.substr(first, colon - first);
    std::string value = line.substr(colon + 2);
    const auto last = value.find_last_not_of(" \t\r");
    value.resize(last == std::string::npos ? 0 : last + 1);
    long long number = 0;
    if (field.find(' ') != std::string::npos || !wholeNumber(value, number))
        return line;
    switch (kindOf(field)) {
        case EValueKind::Price: return line.substr(0, colon + 2) + tools::priceText(number);
        case EValueKind::Moment: return line.substr(0, colon + 2) + tools::localTimeText(number);
        case EValueKind::Other: break;
    }
    return line;
}

std::string oneLineDump(const CWyvMessage& message)
{
    try {
        return foldLines(dumpText(message));
    } catch (const CWyvException& e) {
        return notDumpable(message, e.text());
    } catch (const std::exception& e) {
        return notDumpable(message, e.what());
    }
}

std::string readableDump(const CWyvMessage& message)
{
    try {
        std::istringstream in(dumpText(message));
        std::string text;
        for (std::string line; std::getline(in, line);)
            text += readableLine(line) + "\n";
        return foldLines(text);
    } catch (const CWyvException& e) {
        return notDumpable(message, e.text());
    } catch (const std::exception& e) {
        return notDumpable(message, e.what());
    }
}

} // namespace wyv::cli
