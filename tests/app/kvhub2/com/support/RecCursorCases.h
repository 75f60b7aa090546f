#pragma once
// The cursor cases every record class answers alike: Index stored unchecked,
// BOF and EOF, Next and Prev with their clamping, the field lists and Values
// of an id outside the class. Each record test runs the one table against its
// records over a list of a known count (made at an index, or one record
// moved with put_Index).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace kvtest {

// A position or expectation: Base 0 or the list's count, plus Offset.
struct TCursorAt {
    bool FromCount;
    int Offset;
    int At(int count) const { return (FromCount ? count : 0) + Offset; }
};

enum class TCursorOp { None, Next, Prev, PutBof, PutEof };
// The step's result: false, true, or true exactly when the list is not empty.
enum class TCursorResult { Unchecked, False, True, NonEmpty };

struct TCursorCase {
    const char* Name;
    TCursorAt Start;
    TCursorOp Op;
    TCursorResult Result;
    TCursorAt Index; // afterwards
    bool Bof, Eof;   // afterwards, for a non-empty list
};

inline const std::vector<TCursorCase>& RecCursorCases()
{
    using O = TCursorOp;
    using R = TCursorResult;
    static const std::vector<TCursorCase> cases{
        {"made at 0 reads the first entry", {false, 0}, O::None, R::Unchecked, {false, 0}, false, false},
        {"Next from far before the start", {false, -7}, O::Next, R::NonEmpty, {false, 0}, false, false},
        {"Next from -1", {false, -1}, O::Next, R::NonEmpty, {false, 0}, false, false},
        {"Next onto the end", {true, -1}, O::Next, R::False, {true, 0}, false, true},
        {"Next at the end stays", {true, 0}, O::Next, R::False, {true, 0}, false, true},
        {"Next far past the end stays", {true, 10}, O::Next, R::False, {true, 10}, false, true},
        {"Prev from the end", {true, 0}, O::Prev, R::NonEmpty, {true, -1}, false, false},
        {"Prev from far past the end", {true, 10}, O::Prev, R::NonEmpty, {true, -1}, false, false},
        {"Prev onto -1", {false, 0}, O::Prev, R::False, {false, -1}, true, false},
        {"Prev before the start stays", {false, -1}, O::Prev, R::False, {false, -1}, true, false},
        {"Prev far before the start stays", {false, -7}, O::Prev, R::False, {false, -7}, true, false},
        {"put BOF moves to -1", {true, 3}, O::PutBof, R::Unchecked, {false, -1}, true, false},
        {"put EOF moves to the count", {false, -5}, O::PutEof, R::Unchecked, {true, 0}, false, true},
    };
    return cases;
}

inline bool RecBool(com::VARIANT_BOOL b) { return b != com::VARIANT_FALSE; }

// Runs the table against records made by make(index) over a list of count
// entries, and checks the field lists: against fields when given (each with a
// value at index 0), else each listed id must be a field. An id outside the
// class (outsider) must give VT_NULL and false.
inline void RunRecCursorCases(const std::function<kvtlb::IKvRec*(int index)>& make, int count,
                              const std::optional<std::vector<int>>& fields, int outsider = kvtlb::kvField_Symbol)
{
    for (const TCursorCase& c : RecCursorCases()) {
        SCOPED_TRACE(c.Name);
        kvtlb::IKvRec* rec = make(c.Start.At(count));
        ASSERT_NE(rec, nullptr);
        com::LONG index = 0;
        rec->get_Index(&index);
        EXPECT_EQ(index, c.Start.At(count)); // stored unchecked
        com::VARIANT_BOOL result = com::VARIANT_FALSE;
        switch (c.Op) {
            case TCursorOp::None: break;
            case TCursorOp::Next: EXPECT_EQ(rec->Next(&result), com::S_OK); break;
            case TCursorOp::Prev: EXPECT_EQ(rec->Prev(&result), com::S_OK); break;
            case TCursorOp::PutBof: EXPECT_EQ(rec->put_BOF(com::VARIANT_FALSE), com::S_OK); break;
            case TCursorOp::PutEof: EXPECT_EQ(rec->put_EOF(com::VARIANT_FALSE), com::S_OK); break;
        }
        if (c.Result != TCursorResult::Unchecked) {
            const bool expected = c.Result == TCursorResult::True || (c.Result == TCursorResult::NonEmpty && count > 0);
            EXPECT_EQ(RecBool(result), expected);
        }
        rec->get_Index(&index);
        // Over an empty list the clamps meet: only the documented rules decide.
        if (count > 0) {
            EXPECT_EQ(index, c.Index.At(count));
            com::VARIANT_BOOL bof = com::VARIANT_FALSE, eof = com::VARIANT_FALSE;
            rec->get_BOF(&bof);
            rec->get_EOF(&eof);
            EXPECT_EQ(RecBool(bof), c.Bof);
            EXPECT_EQ(RecBool(eof), c.Eof);
        }
        rec->Release();
    }

    kvtlb::IKvRec* rec = make(0);
    com::LONG n = 0;
    rec->get_FieldCount(&n);
    com::SAFEARRAY* array = nullptr;
    ASSERT_EQ(rec->get_Fields(&array), com::S_OK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->cDims, 1);
    EXPECT_EQ(array->rgsabound[0].lLbound, 0);
    EXPECT_EQ(static_cast<com::LONG>(array->rgsabound[0].cElements), n);
    std::vector<int> got(static_cast<const com::LONG*>(array->pvData),
                         static_cast<const com::LONG*>(array->pvData) + array->rgsabound[0].cElements);
    if (fields) {
        EXPECT_EQ(got, *fields);
    }
    com::SafeArrayDestroy(array);
    com::VARIANT v{};
    com::VariantInit(&v);
    ASSERT_EQ(rec->get_FieldsAsVar(&v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_ARRAY | com::VT_I4);
    com::VariantClear(&v);
    for (int f : got) {
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        rec->HasField(static_cast<kvtlb::kvField>(f), &has);
        EXPECT_TRUE(RecBool(has)) << f;
        if (fields) {
            rec->HasValue(static_cast<kvtlb::kvField>(f), &has);
            EXPECT_TRUE(RecBool(has)) << f;
        }
    }
    com::VARIANT_BOOL has = com::VARIANT_TRUE;
    rec->HasField(static_cast<kvtlb::kvField>(outsider), &has);
    EXPECT_FALSE(RecBool(has));
    ASSERT_EQ(rec->get_Values(static_cast<kvtlb::kvField>(outsider), &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    rec->Release();
}

// The same table against one record, moved to each start with put_Index.
inline void RunCursorCases(kvtlb::IKvRec* rec, int count, int outsider, const std::string& name)
{
    SCOPED_TRACE(name);
    RunRecCursorCases(
        [rec](int index) {
            rec->AddRef();
            rec->put_Index(index);
            return rec;
        },
        count, std::nullopt, outsider);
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
