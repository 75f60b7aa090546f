#pragma once
// The IKvRec cursor protocol as one table of cases, run against every record
// class: a class's test hands in a record over a list of `count` entries
// (count >= 1) and an id outside the class's field list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace kvtest {

// Positions relative to the list: below -1, -1, 0, the last entry, Count, beyond Count.
enum TCursorAt { atBelow, atMinusOne, atFirst, atLast, atCount, atBeyond };
enum TCursorOp { opNext, opPrev, opPutBOF, opPutEOF, opNone };

struct TCursorCase {
    TCursorAt Start;
    TCursorOp Op;
    bool Result; // of Next and Prev
    TCursorAt End;
    bool Bof, Eof;
};

inline int cursorIndex(TCursorAt at, int count)
{
    switch (at) {
        case atBelow: return -5;
        case atMinusOne: return -1;
        case atFirst: return 0;
        case atLast: return count - 1;
        case atCount: return count;
        case atBeyond: return count + 3;
    }
    return 0;
}

inline const std::vector<TCursorCase>& CursorCases()
{
    static const std::vector<TCursorCase> cases = {
        // Index is stored unchecked; BOF is Index < 0, EOF is Index >= Count.
        {atBelow, opNone, false, atBelow, true, false},
        {atBeyond, opNone, false, atBeyond, false, true},
        {atCount, opNone, false, atCount, false, true},
        {atFirst, opNone, false, atFirst, false, false},
        // Next raises an Index below -1 to -1 first, is false at EOF, else steps and answers not-EOF.
        {atBelow, opNext, true, atFirst, false, false},
        {atMinusOne, opNext, true, atFirst, false, false},
        {atLast, opNext, false, atCount, false, true},
        {atCount, opNext, false, atCount, false, true},
        {atBeyond, opNext, false, atBeyond, false, true},
        // Prev lowers an Index above Count to Count first, is false at BOF, else steps back and answers not-BOF.
        {atBeyond, opPrev, true, atLast, false, false},
        {atCount, opPrev, true, atLast, false, false},
        {atFirst, opPrev, false, atMinusOne, true, false},
        {atMinusOne, opPrev, false, atMinusOne, true, false},
        {atBelow, opPrev, false, atBelow, true, false},
        // Put BOF and put EOF ignore the value.
        {atLast, opPutBOF, false, atMinusOne, true, false},
        {atBelow, opPutEOF, false, atCount, false, true},
    };
    return cases;
}

// Runs every case on rec over count entries; outsideField is an id the class does not list.
inline void RunCursorCases(kvtlb::IKvRec* rec, int count, std::int32_t outsideField, const std::string& name)
{
    for (const TCursorCase& c : CursorCases()) {
        SCOPED_TRACE(name + " case from " + std::to_string(c.Start) + " op " + std::to_string(c.Op));
        ASSERT_EQ(rec->put_Index(cursorIndex(c.Start, count)), com::S_OK);
        com::VARIANT_BOOL result = com::VARIANT_TRUE;
        switch (c.Op) {
            case opNext: ASSERT_EQ(rec->Next(&result), com::S_OK); break;
            case opPrev: ASSERT_EQ(rec->Prev(&result), com::S_OK); break;
            case opPutBOF: ASSERT_EQ(rec->put_BOF(com::VARIANT_FALSE), com::S_OK); break;
            case opPutEOF: ASSERT_EQ(rec->put_EOF(com::VARIANT_FALSE), com::S_OK); break;
            case opNone: break;
        }
        if (c.Op == opNext || c.Op == opPrev) {
            EXPECT_EQ(result != com::VARIANT_FALSE, c.Result);
        }
        com::LONG index = 12345;
        com::VARIANT_BOOL bof = 7, eof = 7;
        rec->get_Index(&index);
        rec->get_BOF(&bof);
        rec->get_EOF(&eof);
        EXPECT_EQ(index, cursorIndex(c.End, count));
        EXPECT_EQ(bof != com::VARIANT_FALSE, c.Bof);
        EXPECT_EQ(eof != com::VARIANT_FALSE, c.Eof);
    }
    // The field list: VT_I4 arrays from 0, FieldCount entries, each a field the record has.
    com::LONG n = -1;
    ASSERT_EQ(rec->get_FieldCount(&n), com::S_OK);
    com::SAFEARRAY* fields = nullptr;
    ASSERT_EQ(rec->get_Fields(&fields), com::S_OK);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->rgsabound[0].lLbound, 0);
    ASSERT_EQ(static_cast<com::LONG>(fields->rgsabound[0].cElements), n);
    com::VARIANT asVar;
    com::VariantInit(&asVar);
    ASSERT_EQ(rec->get_FieldsAsVar(&asVar), com::S_OK);
    EXPECT_EQ(asVar.vt & com::VT_ARRAY, com::VT_ARRAY);
    EXPECT_EQ(static_cast<com::LONG>(asVar.parray->rgsabound[0].cElements), n);
    for (com::LONG i = 0; i < n; ++i) {
        const auto id = static_cast<const com::LONG*>(fields->pvData)[i];
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        rec->HasField(static_cast<kvtlb::kvField>(id), &has);
        EXPECT_NE(has, com::VARIANT_FALSE) << id;
    }
    com::SafeArrayDestroy(fields);
    com::VariantClear(&asVar);
    // An id outside the list: no field, no value, Values Null.
    rec->put_Index(0);
    com::VARIANT_BOOL has = com::VARIANT_TRUE, hasValue = com::VARIANT_TRUE;
    rec->HasField(static_cast<kvtlb::kvField>(outsideField), &has);
    rec->HasValue(static_cast<kvtlb::kvField>(outsideField), &hasValue);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    EXPECT_EQ(hasValue, com::VARIANT_FALSE);
    com::VARIANT v;
    com::VariantInit(&v);
    EXPECT_EQ(rec->get_Values(static_cast<kvtlb::kvField>(outsideField), &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
}

} // namespace kvtest
