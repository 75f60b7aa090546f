// The record cursor as one table of cases, run against every record class
// that walks a list: where the record starts, the moves made, where it must
// stand and what the last move answered. Each record test makes its records
// over a list of a known count and adds its class with RunKvListCursorCases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"

namespace kvtest {

struct TKvCursorCase {
    const char* Name;
    int Start;         // the index given to Recs, relative to Base
    bool FromCount;    // Start counts from the list's count rather than 0
    const char* Moves; // n Next, p Prev, b put BOF, e put EOF, i put Index(Start + 4)
    int Index;         // where it stands after the moves, relative to Count when IndexFromCount
    bool IndexFromCount;
    bool Result; // the last Next or Prev
};

// The cases over a list of count rows (count > 0 unless told).
inline std::vector<TKvCursorCase> KvListCursorCases()
{
    return {
        {"BofNextOntoTheFirst", -1, false, "n", 0, false, true},
        {"FarBeforeNextClampsThenMoves", -5, false, "n", 0, false, true},
        {"EofPrevOntoTheLast", 0, true, "p", -1, true, true},
        {"BeyondEofPrevClampsThenMoves", 2, true, "p", -1, true, true},
        {"LastNextGoesToEof", -1, true, "n", 0, true, false},
        {"AtEofNextStays", 0, true, "n", 0, true, false},
        {"FirstPrevGoesToBof", 0, false, "p", -1, false, false},
        {"AtBofPrevStays", -1, false, "p", -1, false, false},
        {"PutBofAnywhere", 1, false, "b", -1, false, false},
        {"PutEofAnywhere", 0, false, "e", 0, true, false},
        {"PutIndexUnchecked", 0, true, "i", 4, true, false},
        {"ThereAndBack", -1, false, "nnp", 0, false, true},
    };
}

// A record made at index start by make; the list has count rows (at least 3);
// outside is a field id the class does not list, whose Values is Null.
inline void RunKvListCursorCases(const std::function<kvtlb::IKvRec*(int start)>& make, int count,
                                 kvtlb::kvField outside)
{
    for (const TKvCursorCase& c : KvListCursorCases()) {
        SCOPED_TRACE(c.Name);
        const int start = c.Start + (c.FromCount ? count : 0);
        kvtlb::IKvRec* rec = make(start);
        ASSERT_NE(rec, nullptr);
        com::VARIANT_BOOL result = com::VARIANT_FALSE;
        for (const char* m = c.Moves; *m; ++m) {
            switch (*m) {
                case 'n': ASSERT_EQ(rec->Next(&result), com::S_OK); break;
                case 'p': ASSERT_EQ(rec->Prev(&result), com::S_OK); break;
                case 'b': ASSERT_EQ(rec->put_BOF(com::VARIANT_TRUE), com::S_OK); break;
                case 'e': ASSERT_EQ(rec->put_EOF(com::VARIANT_FALSE), com::S_OK); break;
                case 'i': ASSERT_EQ(rec->put_Index(start + 4), com::S_OK); break;
            }
        }
        const int index = c.Index + (c.IndexFromCount ? count : 0);
        com::LONG got = -99;
        rec->get_Index(&got);
        EXPECT_EQ(got, index);
        if (std::string(c.Moves).find_first_of("np") != std::string::npos) {
            EXPECT_EQ(result != com::VARIANT_FALSE, c.Result);
        }
        com::VARIANT_BOOL bof = com::VARIANT_FALSE, eof = com::VARIANT_FALSE;
        rec->get_BOF(&bof);
        rec->get_EOF(&eof);
        EXPECT_EQ(bof != com::VARIANT_FALSE, index < 0);
        EXPECT_EQ(eof != com::VARIANT_FALSE, index >= count);
        com::VARIANT v;
        com::VariantInit(&v);
        EXPECT_EQ(rec->get_Values(outside, &v), com::S_OK);
        EXPECT_EQ(v.vt, com::VT_NULL);
        com::VARIANT_BOOL has = com::VARIANT_TRUE;
        rec->HasField(outside, &has);
        EXPECT_EQ(has, com::VARIANT_FALSE);
        rec->Release();
    }
}

// Over an empty list Next from BOF moves to 0, which is EOF too, and answers false.
inline void RunKvEmptyListCursorCase(kvtlb::IKvRec* rec)
{
    ASSERT_NE(rec, nullptr);
    com::VARIANT_BOOL result = com::VARIANT_TRUE, eof = com::VARIANT_FALSE;
    EXPECT_EQ(rec->Next(&result), com::S_OK);
    EXPECT_EQ(result, com::VARIANT_FALSE);
    com::LONG index = -9;
    rec->get_Index(&index);
    EXPECT_EQ(index, 0);
    rec->get_EOF(&eof);
    EXPECT_NE(eof, com::VARIANT_FALSE);
    rec->Release();
}

} // namespace kvtest
