// Small procedures shared by the store, the sorting and the views: float tests
// with the library tolerance, sides, rounding, points, dates, texts,
// predicates and record conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "broker/Zd/common/Records.h"

namespace zd {

// 9 / 10^(digits + 1); 0 for digits <= 0.
double LibraryEpsilon(int digits);
// The one tolerance of every zero test and three-way float comparison: 9e-11.
inline const double kEpsilon = 9e-11;

// Three-way tests: -1 A before B, 0 equal, 1 A after B.
int CompareFloat(double a, double b);
int CompareWithEpsilon(double a, double b);
int CompareMoney(double a, double b);
int CompareCardinal(std::uint32_t a, std::uint32_t b);
int CompareInt64(std::int64_t a, std::int64_t b);
int InvertCompare(int r);

bool IsZeroWithEpsilon(double x);
bool IsDefinitelyPositive(double x);
bool IsDefinitelyNegative(double x);

// Side codes: 1 for a positive amount (buy), 2 for a negative one, 0 none.
std::uint8_t SideOfFloat(double x);
std::uint8_t SideOfInt64(std::int64_t v);
std::uint8_t SideFromByte(std::uint8_t b);
std::uint8_t SideFromByteB(std::uint8_t b);
std::uint8_t OppositeSide(std::uint8_t s);

// trunc(value / 10^-D + 0.5) * 10^-D: halves of negative values go to zero.
// 10^-decimals as a long double, exactly as std::pow(10.0L, -decimals) gives it.
long double RoundingUnit(int decimals);
double RoundToDecimals(double value, int decimals);
// Round half to even, as the processor rounds.
std::int64_t RoundHalfEven(double value);
std::int32_t PointsBetween(int decimals, double a, double b);
std::int32_t PositionPoints(const ZdEPositionRecord* position, const ZdEInstrumentRecord* instrument);
std::int32_t PositionPoints(const ZdEPositionRecord* position);

double StrToFloatDot(std::u16string_view text, double fallback);
std::int32_t StrToIntDef(std::u16string_view text, std::int32_t fallback);
// Trimmed and upper-cased "TRUE".
bool IsTrueText(std::u16string_view text);

double UnixMsToDateTime(std::int64_t ms);
std::int64_t DateTimeToUnixMs(double t);

std::u16string ExpiryText(std::u16string_view mmyy);
std::u16string InstrumentDisplayName(const ZdEInstrumentRecord* instrument);
std::u16string InstrumentDisplayName(std::int32_t instrumentId);
std::u16string FirstCurrencyOfSymbol(std::u16string_view symbol);
std::uint8_t FieldCodeFromLetter(std::u16string_view text);

void AddToIdArray(std::vector<std::int32_t>& ids, std::int32_t id, bool unique);
int NodeListCount(const TIntRMNode* head);

bool IsOrderWorking(const ZdEOrderRecord* order);
bool IsOrderPending(const ZdEOrderRecord* order);
bool IsAggregateOrderWorking(const ZdEAggregateOrderRecord* order);
bool InstrumentField72IsZero(std::int32_t instrumentId);
// Inline: asked on every profile lookup.
inline bool IsCode5051Or5063(std::int32_t code) { return code == 5051 || code == 5063; }
bool UserHasPositionsOrTickets(const ZdEUserRecord* user);

// One record's share of a summary: bought (amount above 0) or other, and FPL.
void AddToSummary(ZdPositionsSummary& summary, const ZdEPositionRecord& position);
void AddToSummary(ZdTicketsSummary& summary, const ZdETicketRecord& ticket);

ZdEAccountPropertyRecord MakeAccountPropertyRecord(const ZdIAccountPropertyRecord& source, std::int32_t accountId);
void HistoryFromInput(ZdEOHRecord* history, const ZdIOHRequest* input);
void OrderToHistory(ZdEOHRecord* history, const ZdIOrder* order);
void AggregateOrderToHistory(ZdEOHRecord* history, const ZdIAggregateOrder* order);

} // namespace zd
