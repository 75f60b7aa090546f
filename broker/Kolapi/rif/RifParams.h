// Building parameter objects from the caller's plain values: integer and
// string lists, and the criteria of the two account searches, which travel
// as a code list (IntegerArray) and a parallel value list (ObjectArray).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "broker/Kolapi/rif/RifObjects.h"

namespace kolapi {

// One element per value in the caller's order; an empty list gives a
// present array with count 0.
TRifIntegerArray* RifMakeIntegerArray(std::span<const std::int32_t> values);
TRifStringArray* RifMakeStringArray(std::span<const std::u16string> values);

enum class RifCriterionKind { Boolean, String, Integer, Long, IntegerArray };

struct RifCriterionRow {
    std::uint32_t Bit;
    std::int32_t Code;
    RifCriterionKind Kind;
    bool InAccountIds;       // SearchUserAccountIDs
    bool InPositionsTickets; // SearchUserAccountsPositionsAndTickets2
};

// The criteria rows in the order they are appended (not bit order).
std::span<const RifCriterionRow> RifSearchCriterionRows();

struct TRifSearchCriteria {
    struct Value {
        bool Boolean = false;
        std::u16string String;
        std::int32_t Integer = 0;
        std::int64_t Long = 0;
        std::vector<std::int32_t> List;
    };
    std::uint32_t Mask = 0;
    Value Values[32]; // by bit index; only the slot of the row's kind is read

    // Sets the mask bit and returns its value slot.
    Value& Set(std::uint32_t bit);
};

// Appends one code and one value per set bit that the call knows, in row
// order; bits outside the table are ignored.
void RifBuildCriteria(const TRifSearchCriteria& criteria, bool positionsTickets, TRifIntegerArray& codes,
                      TRifObjectArray& values);

} // namespace kolapi
