#include "tools/wyvcli/TypedDump.h"

#include "tools/common/CodeTexts.h"
#include "tools/common/Values.h"

#include "app/kvhub2/model/Gics.h"
#include "dom/market/status/OnlineStatus.h"
#include "dom/security/Security.h"

#include "sys/error/WyvException.h"
#include "sys/message/MessageDump.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypeDictionary.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

enum class EValueKind {
    Other,
    Amount,
    Moment,
    Address,
    TradeState,
    Side,
    OnlineState,
    MarketStatus,
    SecurityType,
    Sector,
    IndustryGroup,
    ResultCode
};

// How a value of a dictionary type reads, by the type's name.
struct CValueType {
    const char* type;
    EValueKind kind;
};
const CValueType VALUE_TYPES[] = {
    // Prices and money amounts travel in thousandths of the currency unit.
    {"TPrice", EValueKind::Amount},
    {"TTurnover", EValueKind::Amount},
    {"TTurnoverChange", EValueKind::Amount},
    {"TTime", EValueKind::Moment},
    // A server's IPv4 address, the first octet in the highest byte.
    {"TRemoteAddr", EValueKind::Address},
    {"TFirstRemoteAddr", EValueKind::Address},
    {"TSecondRemoteAddr", EValueKind::Address},
    {"TThirdRemoteAddr", EValueKind::Address},
    {"TFourthRemoteAddr", EValueKind::Address},
    {"TLastRemoteAddr", EValueKind::Address},
    // One-byte codes, named as the gateway names them in its log.
    {"TTradeState", EValueKind::TradeState},
    {"TSide", EValueKind::Side},
    {"TOnlineStatus", EValueKind::OnlineState},
    {"TMarketStatus", EValueKind::MarketStatus},
    // A security's status takes the market statuses' codes.
    {"TSecurityStatus", EValueKind::MarketStatus},
    // A dividend rate travels in thousandths, as a price does.
    {"TDivRate", EValueKind::Amount},
    // The data model's security types, and the GICS classification.
    {"TSecurityType", EValueKind::SecurityType},
    {"TSector", EValueKind::Sector},
    {"TIndustryGroup", EValueKind::IndustryGroup},
    // An answer's result: its name with what it means.
    {"TResultCode", EValueKind::ResultCode},
};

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
        for (const CValueType& row : VALUE_TYPES)
            if (type == row.type)
                kind = row.kind;
        // PriceHistoryPeriod is a length of time in seconds, not a moment.
        if (field == "PriceHistoryPeriod")
            kind = EValueKind::Other;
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

// A one-byte code as the dump writes it: the character, or \xNN for a byte
// that is not text.
bool codeByte(const std::string& text, uint8_t& out)
{
    if (text.size() == 1) {
        out = static_cast<uint8_t>(text[0]);
        return true;
    }
    if (text.size() != 4 || text.compare(0, 2, "\\x") != 0 || !std::isxdigit(static_cast<unsigned char>(text[2])) ||
        !std::isxdigit(static_cast<unsigned char>(text[3])))
        return false;
    out = static_cast<uint8_t>(std::stoi(text.substr(2), nullptr, 16));
    return true;
}

// The code's name; the value as it came for a code without one.
// A trade's or an order's side: its character code, named as the COM
// library's eTSide names it.
const char* sideName(uint8_t code)
{
    static const std::pair<uint8_t, const char*> NAMES[] = {
        {'1', "BUY"},         {'2', "SELL"},
        {'3', "BUY_MINUS"},   {'4', "SELL_PLUS"},
        {'5', "SELL_SHORT"},  {'6', "SELL_SHORT_EXEMPT"},
        {'7', "UNDISCLOSED"}, {'8', "CROSS"},
        {'9', "CROSS_SHORT"}, {'A', "CROSS_SHORT_EXEMPT"},
        {'B', "AS_DEFINED"},  {'C', "OPPOSITE"},
        {'D', "SUBSCRIBE"},   {'E', "REDEEM"},
        {'F', "LEND"},        {'G', "BORROW"},
    };
    for (const auto& [c, name] : NAMES)
        if (c == code)
            return name;
    return nullptr;
}

std::string codeText(const char* name, const std::string& value)
{
    return std::string_view(name).rfind("error, unknown", 0) == 0 ? value : name;
}

// The GICS names of a sector code and of an industry group code within it
// (0 for none); the code in decimal for one the classification lacks.
std::string gicsText(uint8_t sector, int group)
{
    const auto [sectorOrdinal, groupOrdinal] = ulmar::GicsOfCodes(sector, static_cast<uint8_t>(group < 0 ? 0 : group));
    if (group < 0)
        return sectorOrdinal ? ulmar::GicsSectorName(sectorOrdinal) : std::to_string(sector);
    return groupOrdinal ? ulmar::GicsIndustryGroupName(groupOrdinal) : std::to_string(group);
}

// The value of the field, made readable; an industry group reads within the
// sector the same message gave before it (-1: none).
std::string readableValueIn(const std::string& field, const std::string& value, int sector);

} // namespace

std::string readableValue(const std::string& field, const std::string& value)
{
    return readableValueIn(field, value, -1);
}

namespace {

std::string readableValueIn(const std::string& field, const std::string& value, int sector)
{
    if (field.find(' ') != std::string::npos)
        return value;
    const EValueKind kind = kindOf(field);
    const std::string& digits = value;
    long long number = 0;
    uint8_t code = 0;
    switch (kind) {
        case EValueKind::Amount: return wholeNumber(digits, number) ? tools::priceText(number) : value;
        case EValueKind::Moment: return wholeNumber(digits, number) ? tools::localTimeText(number) : value;
        case EValueKind::Address:
            return wholeNumber(digits, number) && number >= 0 && number <= 0xFFFFFFFFLL
                       ? tools::ipv4Text(static_cast<uint32_t>(number))
                       : value;
        case EValueKind::TradeState: return codeByte(value, code) ? codeText(tradeStateToString(code), value) : value;
        case EValueKind::Side:
            if (const char* name = codeByte(value, code) ? sideName(code) : nullptr)
                return name;
            return value;
        case EValueKind::OnlineState:
            return codeByte(value, code) ? codeText(onlineStatusToString(code), value) : value;
        case EValueKind::MarketStatus:
            return codeByte(value, code) ? codeText(marketStatusToString(code), value) : value;
        case EValueKind::SecurityType:
            if (const char* name = wholeNumber(digits, number) && number > 0 && number <= 0xFFFF
                                       ? securityTypeName(static_cast<unsigned>(number))
                                       : nullptr)
                return name;
            return value;
        case EValueKind::Sector: return codeByte(value, code) ? gicsText(code, -1) : value;
        case EValueKind::IndustryGroup:
            if (!codeByte(value, code))
                return value;
            return sector >= 0 ? gicsText(static_cast<uint8_t>(sector), code) : std::to_string(code);
        case EValueKind::ResultCode:
            for (unsigned c = 0; const char* words = tools::resultCodeWords(c); ++c)
                if (value == resultCodeName(c))
                    return *words ? value + " (" + words + ")" : value;
            return value;
        case EValueKind::Other: break;
    }
    return value;
}

// A dump's line as its field and value; false for a line that is not one.
bool fieldLine(const std::string& line, std::string& field, std::string& value, size_t& at)
{
    const auto first = line.find_first_not_of(" \t");
    const auto colon = line.find(": ", first == std::string::npos ? 0 : first);
    if (first == std::string::npos || colon == std::string::npos)
        return false;
    field = line.substr(first, colon - first);
    // The dump writes a code that is not text as \xNN, so a blank at the
    // end is the line's own.
    value = line.substr(colon + 2);
    const auto last = value.find_last_not_of(" \t\r");
    value.resize(last == std::string::npos ? 0 : last + 1);
    at = colon + 2;
    return true;
}

// readableLine within a message: an industry group reads within sector.
std::string readableLineIn(const std::string& line, int sector)
{
    std::string field, value;
    size_t at = 0;
    if (!fieldLine(line, field, value, at))
        return line;
    const std::string readable = readableValueIn(field, value, sector);
    return readable == value ? line : line.substr(0, at) + readable;
}

} // namespace

std::string readableLine(const std::string& line) { return readableLineIn(line, -1); }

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
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Each group's sector, for the industry group of the same group,
        // which the dump may write before it.
        std::vector<int> sectors(lines.size(), -1);
        size_t start = 0;
        int sector = -1;
        for (size_t i = 0; i <= lines.size(); ++i) {
            std::string field, value;
            size_t at = 0;
            if (i == lines.size() || lines[i].find("Group: ") != std::string::npos) {
                std::fill(sectors.begin() + static_cast<std::ptrdiff_t>(start),
                          sectors.begin() + static_cast<std::ptrdiff_t>(i), sector);
                start = i;
                sector = -1;
                continue;
            }
            uint8_t code = 0;
            if (fieldLine(lines[i], field, value, at) && field.find(' ') == std::string::npos &&
                kindOf(field) == EValueKind::Sector && codeByte(value, code))
                sector = code;
        }
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += readableLineIn(lines[i], sectors[i]) + "\n";
        return foldLines(text);
    } catch (const CWyvException& e) {
        return notDumpable(message, e.text());
    } catch (const std::exception& e) {
        return notDumpable(message, e.what());
    }
}

} // namespace wyv::cli
