// The COM layer's exception and the conversions between the engine's
// enumerations and the type library's values. A type-library value that has
// no engine counterpart is never converted silently: the Try functions answer
// false and the caller raises its own KvException text.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/services/Services.h"
#include "KvInfoTables.h"

namespace kvcom {

// Every failure text of the COM objects is raised as one of these.
class KvException : public ulmar::EUlmarConnectionException {
public:
    using ulmar::EUlmarConnectionException::EUlmarConnectionException;
};

// An index or engine value outside its table.
class ERangeError : public ulmar::EUlmarConnectionException {
public:
    ERangeError() : ulmar::EUlmarConnectionException("Range check error") {}
};

// An OLE call failed with a negative code; that code is the method's HRESULT.
class EOleSysError : public ulmar::EUlmarConnectionException {
public:
    explicit EOleSysError(std::int32_t code);
    std::int32_t Code;
};

// "Invalid " + name + " Value: " + value, the text of a value without an engine counterpart.
[[noreturn]] void RaiseInvalidValue(const std::string& name, std::int32_t value);

// Sets of engine values, by ordinal.
using TLogGroups = std::bitset<4>;
using TSymbolSourceIdSet = std::bitset<SymbolSourceIdKvInfosCount>;
using TTradeAttributes = std::vector<std::uint8_t>;
using TConditionCodes = std::vector<std::uint8_t>;
using TMonthArray = std::vector<ulmar::TMonth>;

std::int32_t LogGroupsToKvOleEnum(TLogGroups groups);
TLogGroups KvOleEnumToLogGroups(std::int32_t mask);

std::string KvOleEnumToUlmarConnectStateName(std::int32_t oleEnum);
std::string KvOleEnumToUlmarConnectStateDisplay(std::int32_t oleEnum);

void SymbolSourceIdSetToKvOleEnums(const TSymbolSourceIdSet& set, TOleEnumDynArray& values);
bool TrySymbolSourceDisplayToKvOleEnum(const std::string& display, std::int32_t& oleEnum);

void TradeAttributesToKvOleEnums(const TTradeAttributes& attributes, TOleEnumDynArray& values);
std::string TradeAttributeToCode(std::uint8_t attribute);
std::string TradeAttributeToDisplay(std::uint8_t attribute);
std::string TradeAttributesToCodes(const TTradeAttributes& attributes);

void ConditionCodesToKvOleEnums(const TConditionCodes& codes, TOleEnumDynArray& values);
std::string ConditionCodeToCode(std::uint8_t code);
std::string ConditionCodesToCodes(const TConditionCodes& codes);

void MonthArrayToKvOleEnums(const TMonthArray& months, TOleEnumDynArray& values);
std::string MonthArrayToKvDisplay(const TMonthArray& months);

std::int32_t SecurityTypeIdToCode(ulmar::TSecurityTypeId type);

// The data-item-type registry, indexed by kvDataItemType value.
struct TDataItemTypeKvInfo {
    std::int32_t Id = 0;
    std::string Name;
    std::string Display;
    std::string Description;
    std::vector<std::int32_t> Fields;
};
std::vector<TDataItemTypeKvInfo>& DataItemTypeKvInfos();
void ResetDataItemTypeKvInfos(); // 20 empty rows
void RegisterDataItemTypeKvInfo(std::int32_t index, const std::string& name, const std::string& display,
                                const std::string& description, const std::vector<std::int32_t>& fields);
void DataItemTypeKvOleEnums(TOleEnumDynArray& values);

// The start-up check of every table; the first fault raises its KvException.
void CheckKvInfos();

// One table of the start-up check: its order, then each row's conversion back.
using TKvTryRow = bool (*)(std::int32_t, std::size_t&);

template <typename T, bool (*Try)(std::int32_t, T&)>
bool tryRow(std::int32_t oleEnum, std::size_t& row)
{
    T value{};
    if (!Try(oleEnum, value))
        return false;
    row = static_cast<std::size_t>(value);
    return true;
}

// What a failed conversion back appends to its text.
enum TSuffix { sfNone, sfOleEnum, sfResult, sfRow };

struct TKvInfoCheck {
    const char* Table;
    const TKvInfo* Rows;
    std::size_t Count;
    TKvTryRow Try = nullptr;  // null: checked for order alone
    std::string Missing = {}; // texts of a failed conversion back
    std::string Mismatched = {};
    TSuffix Suffix = sfNone;
    std::int32_t Uncompared = -1;        // rows of this value must convert, to any row
    std::size_t OrderOnlyRow = SIZE_MAX; // a row checked for order alone
    std::size_t CheckedRows = SIZE_MAX;  // rows past this are not checked
};

void RunKvInfoCheck(const TKvInfoCheck& check);

// One table's row order, as the start-up check sees it ("<name> out of order").
void CheckKvInfoOrder(const char* tableName, const TKvInfo* rows, std::size_t count);

} // namespace kvcom
