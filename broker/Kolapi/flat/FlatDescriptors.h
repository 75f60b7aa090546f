// Descriptors of the flat records (generated from data/FlatRecords.txt):
// one per record, one per field or run of like fields, in layout order.
// The conversions from Rif records and the release by type code walk them.
#pragma once

#include <cstdint>

#include "broker/Kolapi/rif/RifObjects.h"

namespace kolapi {

enum class FlatEnc : std::uint8_t {
    Int32,
    Int64,
    Double,
    Bool8,
    UInt8,
    Side32,
    Float,       // scalars (a float is a Rif double)
    Text,        // text[N]: N UTF-16 units, cut, no terminator when full
    Zero,        // bytes no field fills
    List,        // pointer to a list; nil when the array is absent or empty
    SubList,     // pointer to a list; a header whenever the array is present
    BalanceList, // pointer to a list; a header always, elements when present
    Gather,      // pointer to a list gathered from the elements of an array
    Block,       // pointer to a record block; nil when absent
    TextBlock,   // pointer to the units and a zero unit; nil when empty
    Inline,      // a record held in place
    InlineCount, // the count of an inline list
    InlineInt32s,
    InlineTexts, // inline list of int32 or text[256]
    InlineRecords,
    InlineRecordsNil, // inline list of records (nil when none)
};

struct FlatRecordDesc;

struct FlatFieldDesc {
    std::uint32_t Offset; // in the widened layout
    std::uint16_t Count;  // like fields in a run
    std::uint16_t Width;  // of each, widened
    FlatEnc Enc;
    std::int16_t From;            // first Rif field number (declaration order), -1 for none
    std::uint16_t Units;          // text[N]
    const FlatRecordDesc* Target; // record of lists, blocks and inline parts
};

struct FlatRecordDesc {
    const char* Name;
    std::uint32_t Size;     // widened
    std::uint32_t HostSize; // as the 32-bit layout gives it
    const RifClass* Source;
    const FlatFieldDesc* Fields;
    std::uint16_t FieldCount;
};

enum class FlatShape : std::uint8_t { Record, List, QuoteList };

struct FlatCodeDesc {
    std::int32_t Code;
    FlatShape Shape;
    const FlatRecordDesc* Record;
};

struct FlatWidened {
    const char* Name;
    std::uint32_t HostSize;
    std::uint32_t Size;
};

extern const FlatCodeDesc kFlatRecordCodes[];
extern const int kFlatRecordCodeCount;
extern const FlatRecordDesc* const kFlatAllRecords[];
extern const int kFlatAllRecordCount;
extern const FlatWidened kFlatWidened[];
extern const int kFlatWidenedCount;

// The entry of a record type code, none for a code without a record.
const FlatCodeDesc* FindFlatCode(std::int32_t code);

// Calls visit(field, offset) for every element of every field of a record
// of d, in field order; offset is the element's from the record's start.
template <class F>
void ForEachFlatElement(const FlatRecordDesc& d, F visit)
{
    for (std::uint16_t i = 0; i < d.FieldCount; ++i) {
        const FlatFieldDesc& f = d.Fields[i];
        for (std::uint16_t k = 0; k < f.Count; ++k)
            visit(f, f.Offset + static_cast<std::size_t>(k) * f.Width);
    }
}

} // namespace kolapi
