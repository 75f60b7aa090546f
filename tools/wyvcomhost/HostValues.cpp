#include "tools/wyvcomhost/HostValues.h"

#include "tools/common/Values.h"

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "wyvcom/WyvComApi.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace wyvhost {

namespace {

// The I4 arguments whose value stands for none when the report lacks the
// field (the library's defaults for an order view's row): shown empty.
bool isAbsent(const std::string& name, long value)
{
    static const std::pair<const char*, long> ABSENT[] = {
        {"MaxFloor", -1}, {"LeavesQty", -1}, {"CumQty", -1}, {"OrdType", 0}};
    for (const auto& [argument, none] : ABSENT)
        if (name == argument && value == none)
            return true;
    return false;
}

// The I4 arguments that are prices or money amounts, in thousandths of the
// currency unit; -1 stands for none.
bool isAmount(const std::string& name)
{
    static const char* const AMOUNTS[] = {"Price", "StopPrice", "LastPx",       "AvgPx",
                                          "Tax",   "Brokerage", "CumBrokerage", "EstimatedBrokerage"};
    for (const char* amount : AMOUNTS)
        if (name == amount)
            return true;
    return false;
}

std::string ansi(const char16_t* text) { return com::wideToAnsi(text ? std::u16string_view(text) : u""); }

// The enumeration whose values an I4 argument or property takes, where its
// name is not the argument's with "eT" or "e" before it.
const char* otherEnumerationOf(const std::string& argument)
{
    static const std::pair<const char*, const char*> OTHERS[] = {
        {"WorkingIndicator", "eWyvBool"}, {"ConnectionStatus", "eConnectionState"}, {"LastError", "eUserAction"}};
    for (const auto& [name, enumeration] : OTHERS)
        if (argument == name)
            return enumeration;
    return nullptr;
}

// The enumeration an I4 argument's values come from: its type library name
// is the argument's with "eT" or "e" before it (eTSide Side, eViewStatus
// ViewStatus, eOnlineStatus OnlineStatus), but for the few of another name.
const com::EnumInfo* enumerationOf(const std::string& argument)
{
    const char* other = otherEnumerationOf(argument);
    const std::string wanted[] = {other ? other : "eT" + argument, "e" + argument};
    const com::LibraryInfo& library = wyvcom::WyvComApi_library;
    for (const std::string& name : wanted)
        for (com::UINT i = 0; i < library.enumCount; ++i)
            if (ansi(library.enums[i].name) == name)
                return &library.enums[i];
    return nullptr;
}

// The prefix every value name of the enumeration has: the enumeration's
// name and "_" (eViewStatus_Offline), else one that all of them share before
// their first "_" (ConnState_Online, OnlineStatus_ONLINE); "" when none.
std::string valuePrefix(const com::EnumInfo& enumeration)
{
    std::string own = ansi(enumeration.name) + "_";
    std::string shared;
    for (com::UINT i = 0; i < enumeration.count; ++i) {
        const std::string name = ansi(enumeration.values[i].name);
        if (name.rfind(own, 0) == 0)
            continue;
        const auto cut = name.find('_');
        const std::string before = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
        if (before.empty() || (!shared.empty() && before != shared))
            return own;
        shared = before;
    }
    return shared.empty() ? own : shared;
}

// "eTExecType_REQUEST_STATUS_NEW" -> "RequestStatusNew",
// "eViewStatus_NotSynchronised" -> "NotSynchronised", "ConnState_Online"
// -> "Online", a NULL value null, an UNDEFINED one unset.
std::string valueName(const com::EnumInfo& enumeration, const com::EnumValue& value)
{
    std::string name = ansi(value.name);
    const std::string prefix = valuePrefix(enumeration);
    if (name.rfind(prefix, 0) == 0)
        name.erase(0, prefix.size());
    return wyv::tools::enumValueText(name);
}

std::string enumText(const com::EnumInfo& enumeration, long code)
{
    for (com::UINT i = 0; i < enumeration.count; ++i)
        if (enumeration.values[i].value == code)
            return valueName(enumeration, enumeration.values[i]);
    return std::to_string(code);
}

const char* statusFileName(long code)
{
    switch (code) {
        // One case a code of the order status names data file.
#include "OrderStatusNames.inc"
        default: return nullptr;
    }
}

const com::MemberInfo* memberOf(const com::IID& events, com::DISPID id)
{
    return com::findEvent(wyvcom::WyvComApi_library, events, id);
}

std::string valueText(const std::string& name, const com::VARIANT& v)
{
    switch (v.vt) {
        case com::VT_EMPTY: return wyv::tools::EMPTY_WORD;
        case com::VT_NULL: return wyv::tools::NULL_WORD;
        case com::VT_BSTR: {
            const std::u16string_view text = com::bstrView(v.bstrVal);
            return text == NULL_MARKER ? wyv::tools::NULL_WORD : wyv::tools::quotedText(com::wideToAnsi(text));
        }
        case com::VT_BOOL: return v.boolVal ? "true" : "false";
        case com::VT_DATE: return wyv::tools::oleMomentText(v.date);
        case com::VT_I4:
            if (isAbsent(name, v.lVal))
                return wyv::tools::UNSET_WORD;
            if (name == "OrdStatus" || name == "Status")
                return orderStatusName(v.lVal);
            if (isAmount(name))
                return v.lVal == -1 ? wyv::tools::UNSET_WORD : wyv::tools::priceText(v.lVal);
            if (const com::EnumInfo* enumeration = enumerationOf(name)) {
                std::string text = enumText(*enumeration, v.lVal);
                // An execution type shares its codes with the order statuses.
                if (const char* status = name == "ExecType" ? statusFileName(v.lVal) : nullptr;
                    status && text == std::to_string(v.lVal))
                    return status;
                return text;
            }
            return std::to_string(v.lVal);
        default: break;
    }
    com::VARIANT text{};
    com::VariantInit(&text);
    std::string out = "?";
    if (com::SUCCEEDED(com::VariantChangeType(&text, &v, 0, com::VT_BSTR)))
        out = com::wideToAnsi(com::bstrView(text.bstrVal));
    com::VariantClear(&text);
    return out;
}

} // namespace

std::string orderStatusName(long code)
{
    // -1: a fresh order's first request has no status yet; NULL: the
    // status was given as none.
    if (code == -1)
        return wyv::tools::UNSET_WORD;
    if (code == wyvcom::eTOrdStatus_NULL)
        return wyv::tools::NULL_WORD;
    if (const char* name = statusFileName(code))
        return name;
    static const com::EnumInfo* const statuses = enumerationOf("OrdStatus");
    return statuses ? enumText(*statuses, code) : std::to_string(code);
}

std::string namedArgument(const std::string& name, const com::VARIANT& value)
{
    return name + "=" + valueText(name, value);
}

std::string featureMaskText(const std::string& name, uint32_t mask)
{
    struct CBit {
        const char* mask;
        int bit;
        const char* name;
    };
    static const CBit BITS[] = {
#include "FeatureBits.inc"
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(mask));
    std::string names;
    for (int bit = 0; bit < 32; ++bit) {
        if (!((mask >> bit) & 1u))
            continue;
        std::string word = "bit" + std::to_string(bit);
        for (const CBit& b : BITS)
            if (b.bit == bit && name == b.mask)
                word = b.name;
        names += (names.empty() ? "" : " ") + word;
    }
    return std::string(hex) + " (" + (names.empty() ? "none" : names) + ")";
}

std::string enumerationText(const std::string& name, long value)
{
    if (name == "FeatureMask" || name == "FeatureMask2")
        return featureMaskText(name, static_cast<uint32_t>(value));
    if (const com::EnumInfo* enumeration = enumerationOf(name))
        return enumText(*enumeration, value);
    return std::to_string(value);
}

std::string connectionStatusLine(com::LONG status)
{
    com::VARIANT value{};
    com::VariantInit(&value);
    value.vt = com::VT_I4;
    value.lVal = status;
    return "OnConnectionStatus " + namedArgument("ConnectionStatus", value);
}

std::string eventLine(const com::IID& events, com::DISPID id, const com::DISPPARAMS* params)
{
    const com::MemberInfo* member = memberOf(events, id);
    std::string line = member ? ansi(member->name) : "event" + std::to_string(id);
    if (!params)
        return line;
    // The arguments come last to first.
    for (com::UINT i = 0; i < params->cArgs; ++i) {
        const com::VARIANT& value = params->rgvarg[params->cArgs - 1 - i];
        if (member && i < member->paramCount)
            line += " " + namedArgument(ansi(member->params[i].name), value);
        else
            line += " " + valueText("", value);
    }
    return line;
}

} // namespace wyvhost
