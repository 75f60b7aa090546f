#include "app/kvhub2/com/types/TypesUnit.h"

#include <cstdio>
#include <cstring>

#include "app/kvhub2/com/types/FieldTables.h"
#include "KvInfoChecks.h"
#include "kvtlb/kvhub2.h"
#include <strings.h>
#include <algorithm>
#include <cstdint>

namespace kvcom {

void RaiseRangeError() { throw ERangeError(); }

namespace {

std::string oleErrorText(std::int32_t code)
{
    char text[32];
    std::snprintf(text, sizeof text, "OLE error %08X", static_cast<unsigned>(code));
    return text;
}

} // namespace

EOleSysError::EOleSysError(std::int32_t code) : ulmar::EUlmarConnectionException(oleErrorText(code)), Code(code) {}

void RaiseInvalidValue(const std::string& name, std::int32_t value)
{
    throw KvException("Invalid " + name + " Value: " + std::to_string(value));
}

std::int32_t LogGroupsToKvOleEnum(TLogGroups groups)
{
    std::int32_t mask = 0;
    for (std::size_t i = 0; i < LogGroupKvInfosCount; ++i)
        if (groups.test(i))
            mask |= LogGroupKvInfos[i].OleEnum;
    return mask;
}

TLogGroups KvOleEnumToLogGroups(std::int32_t mask)
{
    TLogGroups groups;
    for (std::size_t i = 0; i < LogGroupKvInfosCount; ++i)
        if ((mask & LogGroupKvInfos[i].OleEnum) == LogGroupKvInfos[i].OleEnum)
            groups.set(i);
    return groups;
}

std::string KvOleEnumToUlmarConnectStateName(std::int32_t oleEnum)
{
    std::uint8_t state;
    return TryOleEnumToUlmarConnectState(oleEnum, state) ? ConnectStateKvInfos[state].Name : "";
}

std::string KvOleEnumToUlmarConnectStateDisplay(std::int32_t oleEnum)
{
    std::uint8_t state;
    return TryOleEnumToUlmarConnectState(oleEnum, state) ? ConnectStateKvInfos[state].Display : "";
}

void SymbolSourceIdSetToKvOleEnums(const TSymbolSourceIdSet& set, TOleEnumDynArray& values)
{
    values.clear();
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set.test(i))
            values.push_back(SymbolSourceIdKvInfos[i].OleEnum);
}

bool TrySymbolSourceDisplayToKvOleEnum(const std::string& display, std::int32_t& oleEnum)
{
    for (const TKvInfo& row : SymbolSourceIdKvInfos) {
        if (display.size() == std::strlen(row.Display) &&
            strncasecmp(display.c_str(), row.Display, display.size()) == 0) {
            oleEnum = row.OleEnum;
            return true;
        }
    }
    return false;
}

namespace {

// The engine's trade-attribute codes and texts, by attribute.
struct TCodeText {
    const char* Code;
    const char* Display;
};
constexpr TCodeText TradeAttributeInfos[] = {
    {"C", "Buy Cancel Request"},
    {"D", "Sell Cancel Request"},
    {"F", "Buy Partial Fill"},
    {"G", "Sell Partial Fill"},
    {"I", "Fixed Interest Trade"},
    {"M", "Special Market"},
    {"N", "Not Included In Cumulative Totals"},
    {"O", "Off Market Trade"},
    {"P", "Placeholder Trade"},
    {"S", "Short Sell"},
    {"U", "Undisclosed"},
    {"X", "Cancelled"},
    {"Z", "Stop Cancel Request"},
    {"Open", "Open"},
    {"Closed", "Closed"},
};
static_assert(std::size(TradeAttributeInfos) == TradeAttributesKvInfosCount);

constexpr const char* ConditionCodeCodes[] = {
    "",     "CO", "XT", "SP", "LT", "OS", "BP",  "XTCT", "SPCT", "BB", "EQ", "TM", "XTTM", "ST", "EC", "DR", "SA",
    "FD",   "FM", "EF", "IB", "BW", "BK", "LN",  "ON",   "VW",   "LR", "SH", "EP", "OR",   "BV", "ET", "SX", "SO",
    "LTCT", "GL", "PT", "WH", "CX", "VM", "SHL", "TKO",  "PST",  "QB", "S1", "S2", "S3",   "P1", "P2", "",
};
static_assert(std::size(ConditionCodeCodes) == ConditionCodeKvInfosCount);

template <typename T, typename F>
std::string joined(const std::vector<T>& values, const char* separator, F text)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += separator;
        out += text(values[i]);
    }
    return out;
}

} // namespace

void TradeAttributesToKvOleEnums(const TTradeAttributes& attributes, TOleEnumDynArray& values)
{
    values.clear();
    for (std::uint8_t a : attributes)
        values.push_back(TradeAttributeToKvOleEnum(a));
}

std::string TradeAttributeToCode(std::uint8_t attribute)
{
    return TradeAttributeInfos[checkedRow(attribute, TradeAttributesKvInfosCount)].Code;
}

std::string TradeAttributeToDisplay(std::uint8_t attribute)
{
    return TradeAttributeInfos[checkedRow(attribute, TradeAttributesKvInfosCount)].Display;
}

std::string TradeAttributesToCodes(const TTradeAttributes& attributes)
{
    return joined(attributes, " ", TradeAttributeToCode);
}

void ConditionCodesToKvOleEnums(const TConditionCodes& codes, TOleEnumDynArray& values)
{
    values.clear();
    for (std::uint8_t c : codes)
        values.push_back(ConditionCodeToKvOleEnum(c));
}

std::string ConditionCodeToCode(std::uint8_t code)
{
    return ConditionCodeCodes[checkedRow(code, ConditionCodeKvInfosCount)];
}

std::string ConditionCodesToCodes(const TConditionCodes& codes) { return joined(codes, " ", ConditionCodeToCode); }

void MonthArrayToKvOleEnums(const TMonthArray& months, TOleEnumDynArray& values)
{
    values.clear();
    for (ulmar::TMonth m : months)
        values.push_back(MonthToKvOleEnum(m));
}

std::string MonthArrayToKvDisplay(const TMonthArray& months)
{
    return joined(months, ",",
                  [](ulmar::TMonth m) { return std::string(MonthKvInfos[checkedRow(m, MonthKvInfosCount)].Display); });
}

std::int32_t SecurityTypeIdToCode(ulmar::TSecurityTypeId type)
{
    return SecurityTypeKvInfos[checkedRow(type, SecurityTypeKvInfosCount)].Code;
}

std::vector<TDataItemTypeKvInfo>& DataItemTypeKvInfos()
{
    static std::vector<TDataItemTypeKvInfo> rows(20);
    return rows;
}

void ResetDataItemTypeKvInfos() { DataItemTypeKvInfos().assign(20, TDataItemTypeKvInfo{}); }

void RegisterDataItemTypeKvInfo(std::int32_t index, const std::string& name, const std::string& display,
                                const std::string& description, const std::vector<std::int32_t>& fields)
{
    if (index < 0)
        RaiseRangeError();
    auto& rows = DataItemTypeKvInfos();
    if (static_cast<std::size_t>(index) >= rows.size())
        rows.resize(static_cast<std::size_t>(index) + 1);
    rows[static_cast<std::size_t>(index)] = TDataItemTypeKvInfo{index, name, display, description, fields};
}

void DataItemTypeKvOleEnums(TOleEnumDynArray& values)
{
    values.clear();
    for (const TDataItemTypeKvInfo& row : DataItemTypeKvInfos())
        values.push_back(row.Id);
}

// ---- the start-up check ----

void CheckKvInfoOrder(const char* tableName, const TKvInfo* rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].Id != i)
            throw KvException(std::string(tableName) + " out of order");
}

void RunKvInfoCheck(const TKvInfoCheck& c)
{
    std::size_t count = std::min(c.Count, c.CheckedRows);
    CheckKvInfoOrder(c.Table, c.Rows, count);
    if (!c.Try)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == c.OrderOnlyRow)
            continue;
        std::int32_t oleEnum = c.Rows[i].OleEnum;
        std::size_t back = 0;
        if (!c.Try(oleEnum, back))
            throw KvException(c.Missing + (c.Suffix == sfNone ? "" : std::to_string(oleEnum)));
        if (oleEnum == c.Uncompared)
            continue;
        if (back != i) {
            std::string suffix = c.Suffix == sfOleEnum  ? std::to_string(oleEnum)
                                 : c.Suffix == sfResult ? std::to_string(back)
                                 : c.Suffix == sfRow    ? std::to_string(i)
                                                        : "";
            throw KvException(c.Mismatched + suffix);
        }
    }
}

namespace {

template <std::size_t N>
TKvInfoCheck order(const char* table, const TKvInfo (&rows)[N])
{
    return TKvInfoCheck{table, rows, N};
}

template <std::size_t N>
TKvInfoCheck converted(const char* table, const TKvInfo (&rows)[N], TKvTryRow tryFn, const std::string& name)
{
    return TKvInfoCheck{table, rows, N, tryFn, name + " missing OleEnum", name + " mismatched OleEnum"};
}

// The field tables name the field a row failed on in texts of their own.
void fieldTexts(TKvInfoCheck& c, const std::string& field)
{
    c.Missing = "Could not find " + field + ": ";
    c.Mismatched = "Incorrect conversion of " + field + ": ";
    c.Suffix = sfOleEnum;
}

// Texts that end in the value the check failed on.
void valueTexts(TKvInfoCheck& c, TSuffix suffix)
{
    c.Missing += ": ";
    c.Mismatched += ": ";
    c.Suffix = suffix;
}

// What some tables' checks do beyond the plain order and conversion back.
void adjust(TKvInfoCheck& c)
{
    const std::string table = c.Table;
    if (table == "SecurityFieldKvInfos") {
        fieldTexts(c, "SecurityField");
    } else if (table == "OrderViewData_TFieldIdKvInfos") {
        fieldTexts(c, "OrderViewData FieldId");
    } else if (table == "WendrixServiceKvInfos") {
        c.Uncompared = kvtlb::kvExtServiceId_Unknown;
    } else if (table == "SymbolSourceIdKvInfos") {
        c.Uncompared = kvtlb::kvSymbolSourceId_Unknown;
    } else if (table == "NewsSourceIdKvInfos") {
        c.Uncompared = kvtlb::kvNewsSourceId_Unknown;
    } else if (table == "OrderRequestFieldStatusReasonKvInfos") {
        valueTexts(c, sfResult);
    } else if (table == "ConditionCodeKvInfos") {
        valueTexts(c, sfRow);
        c.OrderOnlyRow = 13; // the misspelt twin of row 42
    } else if (table == "DataArrayElemFieldKvInfos") {
        c.CheckedRows = 33; // the gateway-only rows have no field of their own
    }
}

#define KV_CHECK_ORDER(table) order(#table, table),
#define KV_CHECK_CONVERT(table, type, fn, name) converted(#table, table, &tryRow<type, fn>, name),

// The tables and conversions come from the model's table list, in its order.
std::vector<TKvInfoCheck> checks()
{
    using namespace ulmar;
    std::vector<TKvInfoCheck> list{KV_INFO_CHECKS(KV_CHECK_ORDER, KV_CHECK_CONVERT)};
    for (TKvInfoCheck& c : list)
        adjust(c);
    return list;
}

#undef KV_CHECK_ORDER
#undef KV_CHECK_CONVERT

} // namespace

void CheckKvInfos()
{
    ResetDataItemTypeKvInfos();
    for (const TKvInfoCheck& c : checks())
        RunKvInfoCheck(c);
}

} // namespace kvcom
