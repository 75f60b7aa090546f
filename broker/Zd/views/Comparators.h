// The comparisons with which the result views order their rows. A sort takes
// a code and a direction: direction 0 picks a code's first comparator, any
// other value its second, which is the first negated unless the kind says
// otherwise. A comparator answers <0 when A comes first, >0 when B does, 0
// when they are equal for this order; the quicksort that uses it is not
// stable.
//
// Comparators read the store's records in place (A and B are record
// addresses; for the composite view the addresses of row entries) and reach
// other records only through the shared lookups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zd {

struct TReferenceEntry;
using TRowCompare = std::function<int(const void*, const void*)>;

// The record kinds whose rows sort by numbered codes.
enum TSortKind : std::uint8_t {
    skPosition,
    skFMPosition,
    skTicket,
    skOrder,
    skRaq,
    skInstrument,
    skUser,
    skAggregateOrder,
    skOffsetOrder,
    skOffsetPosition,
    skCurrency,
    skNA,
    skGroup,
    skOH,
    skCount
};

// The highest code of the kind (codes run from 1).
std::uint8_t SortCodeCount(TSortKind kind);
// The comparator of (code, direction); empty for a code outside 1 .. count.
TRowCompare RecordComparator(TSortKind kind, std::uint8_t code, std::uint8_t direction);

// Puts rows (entries whose Record is a record address) into the order
// `compare` gives them, on keys read once per row and std::sort, where that
// is sure to be the very order the comparator's own sort gives: `compare` is
// one of RecordComparator's, its keys are plain values, no value is NaN, the
// 32-bit values it compares by difference lie within 2^31 - 1 of each other,
// and no two rows compare equal (where equal rows land is the unstable sort's
// own). Rows that `live` (when set) refuses go last, unread, as the frame's
// sort puts them; one at the most. Answers false, the rows untouched, when any
// of this does not hold: the caller then sorts with the comparator.
bool SortEntriesByKey(const TRowCompare& compare, TReferenceEntry* rows, std::int32_t count,
                      const std::function<bool(const TReferenceEntry&)>& live);
// The composite position-and-ticket view: compares row entries
// {Id, Kind (1 position, else ticket), Record}; codes 1 .. 10.
constexpr std::uint8_t kCompositeSortCodes = 10;
TRowCompare CompositeComparator(std::uint8_t code, std::uint8_t direction);

// ------------------------------------------------------------ primitives

// a - b in 32-bit two's complement (a difference outside the range wraps).
int CompareIntWrap(std::int32_t a, std::int32_t b);
// -x in 32-bit two's complement: the negation the second comparators use.
int NegateCompare(int r);

// Texts of up to `units` UTF-16 units read from a record field (stopping at
// the first zero unit).
std::u16string FieldText(const std::uint8_t* field, std::size_t units);
// The text in the 8-bit code page (Windows-1252; '?' for what it lacks).
std::string AnsiText(std::u16string_view text);
std::u16string FromAnsiText(std::string_view text);
// The 8-bit texts compared byte by byte with a-z taken as A-Z: the difference
// of the first differing bytes, else of the lengths.
int CompareAnsiText(std::u16string_view a, std::u16string_view b);
// The same after upper-casing the 8-bit texts by the locale's rules.
int CompareAnsiUpperText(std::u16string_view a, std::u16string_view b);
// Locale-aware comparison (the user's default locale): -1, 0 or 1.
int CompareWideText(std::u16string_view a, std::u16string_view b);
int CompareWideTextNoCase(std::u16string_view a, std::u16string_view b);

} // namespace zd
