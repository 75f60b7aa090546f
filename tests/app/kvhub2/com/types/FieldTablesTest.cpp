// The field info table, the engine field maps, the field-list helpers and the
// VARIANT and SAFEARRAY forms handed to COM callers.
#include <gtest/gtest.h>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/TypesUnit.h"
#include "kvtlb/kvhub2.h"
#include "platform/com/Bstr.h"

using namespace kvcom;

// Checks the conversions between kv field numbers and their names, displays, engine ids and COM
// containers. A lookup that may miss has a Try form, which returns a bool and fills an out
// argument. The engine maps and the list helpers write into a caller's array and replace what it
// held. The tests that receive a VARIANT or SAFEARRAY clear or destroy it themselves, and the
// cases share no state, so they can run in any order.
TEST(KvFieldTables, NamesAndDisplays)
{
    EXPECT_EQ(KvFieldToKvName(47), "LastQuoted");
    std::int32_t field = -1;
    EXPECT_TRUE(TryKvNameToKvField("lastquoted", field));
    EXPECT_EQ(field, 47);
    EXPECT_FALSE(TryKvNameToKvField("TradedValue", field));
    EXPECT_TRUE(TryKvNameToKvField("ValueTraded", field));
    EXPECT_EQ(field, 16);
    EXPECT_EQ(KvFieldToKvDisplay(13), "% Change");
    EXPECT_EQ(KvFieldToKvDisplay(kvtlb::kvField_BrokerName), "Name");
    // FieldKvInfos is indexed by row, not by field number, so a field goes through
    // KvFieldToKvInfoIndex first.
    EXPECT_EQ(FieldKvInfos[KvFieldToKvInfoIndex(kvtlb::kvField_FieldDisplay)].Description,
              std::string("Field Name Display"));
    EXPECT_EQ(FieldKvInfos[KvFieldToKvInfoIndex(kvtlb::kvField_NewsRef)].Description, std::string("News Reference"));
    // Row 0 keeps its empty description here; the fallback to the display is made by the field
    // definition record, not by the table.
    EXPECT_EQ(FieldKvInfos[0].Description, std::string(""));
    try {
        KvFieldToKvInfoIndex(kvtlb::kvField_OrderGiverName);
        // Reached only when nothing was thrown. Without it the test would pass, as its check sits
        // in the catch block.
        FAIL() << "no exception";
    } catch (const ulmar::EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Assertion failure", 0), 0u);
    }
}

TEST(KvFieldTables, AllFieldsHoldTheRepeatedRow)
{
    TFieldArray all;
    AllKvFields(all);
    ASSERT_EQ(all.size(), 338u);
    // Field 213 sits at rows 206 and 249, so the list is not a set: removing the repeat would
    // shift the rows after it.
    EXPECT_EQ(all[206], 213);
    EXPECT_EQ(all[249], 213);
}

TEST(KvFieldTables, EngineFieldMaps)
{
    TFieldArray fields;
    SecurityFieldIdKvFields(fields);
    ASSERT_EQ(fields.size(), 78u);
    EXPECT_EQ(fields[ulmar::siSecurityDescription], 316);
    EXPECT_EQ(fields[ulmar::siIndicativePriceChange], 318);
    EXPECT_EQ(fields[ulmar::siBestBuyOrderType], 332);
    // The array still holds 78 entries here; the count of 37 shows that the map replaces them.
    DataArrayElemFieldKvFields(fields);
    ASSERT_EQ(fields.size(), 37u);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), kvtlb::kvField_Name), 5);

    ulmar::TOrderViewDataFieldId view{};
    EXPECT_TRUE(TryKvFieldToOrderViewDataFieldId(kvtlb::kvField_Price, view));
    EXPECT_EQ(view, ulmar::ovfiLimitPrice);
    ulmar::THoldingFieldId holding{};
    EXPECT_FALSE(TryKvFieldToHoldingFieldId(kvtlb::kvField_Price, holding));
    ulmar::TDataArrayElemField element{};
    // Five elements share kvField_Name, so the reverse map has to settle on one of them and gives
    // 16.
    EXPECT_TRUE(TryKvFieldToDataArrayElemField(kvtlb::kvField_Name, element));
    EXPECT_EQ(element, 16);
    ulmar::TOrderRequestFieldId request{};
    EXPECT_TRUE(TryKvOleEnumToOrderRequestFieldId(kvtlb::kvField_LeavesQuantity, request));
    EXPECT_EQ(request, ulmar::orfiLoadedLeavesQuantity);
    EXPECT_EQ(OrderRequestFieldIdToKvField(ulmar::orfiSoaRequired), kvtlb::kvField_RoaStatement);

    TOrderRequestFieldIdSet set;
    EXPECT_TRUE(TryKvFieldsToOrderRequestFieldIdSet({}, set));
    EXPECT_TRUE(set.none());
    // The conversion stops at the first field without a request id: Side is stored, Symbol fails,
    // and Tax after it is not reached, so the set keeps one member.
    EXPECT_FALSE(
        TryKvFieldsToOrderRequestFieldIdSet({kvtlb::kvField_Side, kvtlb::kvField_Symbol, kvtlb::kvField_Tax}, set));
    EXPECT_TRUE(set.test(ulmar::orfiSide));
    EXPECT_EQ(set.count(), 1u);
    set.set(ulmar::orfiTax);
    OrderRequestFieldIdSetToKvFields(set, fields);
    EXPECT_EQ(fields, (TFieldArray{kvtlb::kvField_Side, kvtlb::kvField_Tax}));
}

TEST(KvFieldTables, FieldLists)
{
    TFieldArray out;
    // An entry of the second list is dropped only if the first list has it: 2 goes, while both 3s
    // stay.
    MergeFieldArrays({1, 2}, {2, 3, 3}, out);
    EXPECT_EQ(out, (TFieldArray{1, 2, 3, 3}));
    PrefixFieldArray(9, {1, 2}, out);
    EXPECT_EQ(out, (TFieldArray{9, 1, 2}));
    ConcatFieldArrays({1}, {2}, out);
    EXPECT_EQ(out, (TFieldArray{1, 2}));
}

TEST(KvFieldTables, Int64ToVariantSwitchesToTextBeyondCurrency)
{
    // VT_CY holds a 64-bit integer scaled by 10000. 922337203685477 becomes 9223372036854770000,
    // below the limit of 9223372036854775807; one more would need 9223372036854780000, so that
    // value turns to text.
    struct Case {
        std::int64_t value;
        com::VARTYPE vt;
    } cases[] = {{922337203685477, com::VT_CY},
                 {922337203685478, com::VT_BSTR},
                 {-922337203685477, com::VT_CY},
                 {-922337203685478, com::VT_BSTR}};
    for (const Case& c : cases) {
        com::VARIANT v{};
        com::VariantInit(&v);
        Int64ToVariant(v, c.value);
        ASSERT_EQ(v.vt, c.vt) << c.value;
        // The product is computed only for the values that fit; in the text cases it would
        // overflow.
        if (c.vt == com::VT_CY)
            EXPECT_EQ(v.cyVal.int64, c.value * 10000);
        else
            EXPECT_EQ(com::bstrView(v.bstrVal), std::u16string(u"") + (c.value < 0 ? u"-" : u"") + u"922337203685478");
        com::VariantClear(&v);
    }
}

TEST(KvFieldTables, FieldListsAsVariantAndSafeArray)
{
    com::VARIANT v{};
    com::VariantInit(&v);
    FieldArrayToVariant({74, 75}, v);
    ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_I4);
    com::LONG low = -1, high = -1;
    com::SafeArrayGetLBound(v.parray, 1, &low);
    com::SafeArrayGetUBound(v.parray, 1, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1);
    com::VariantClear(&v);
    // An empty list still gives an array, with upper bound -1, one below its lower bound of 0.
    FieldArrayToVariant({}, v);
    com::SafeArrayGetUBound(v.parray, 1, &high);
    EXPECT_EQ(high, -1);
    com::VariantClear(&v);

    com::SAFEARRAY* array = FieldArrayToSafeArray({5, 6, 7});
    TFieldArray back;
    SafeArrayToFieldArray(array, back);
    EXPECT_EQ(back, (TFieldArray{5, 6, 7}));
    com::SafeArrayDestroy(array);
}

TEST(KvFieldTables, SafeArrayOfAnotherShapeIsRefused)
{
    com::SAFEARRAYBOUND two[] = {{2, 0}, {2, 0}};
    com::SAFEARRAY* matrix = com::SafeArrayCreate(com::VT_I4, 2, two);
    com::SAFEARRAY* shorts = com::SafeArrayCreateVector(com::VT_I2, 0, 3);
    com::SAFEARRAYBOUND from1[] = {{3, 1}};
    com::SAFEARRAY* based1 = com::SafeArrayCreate(com::VT_I4, 1, from1);
    TFieldArray fields{42};
    // Returns the exception's text, or an empty string when the array was accepted. It captures
    // fields by reference, so their contents show whether a refused array left them alone.
    auto message = [&](com::SAFEARRAY* a) {
        try {
            SafeArrayToFieldArray(a, fields);
        } catch (const KvException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(matrix), "Invalid Field SafeArray Dim: 2");
    EXPECT_EQ(message(shorts), "Invalid Field SafeArray Element Size: 2");
    EXPECT_EQ(fields, TFieldArray{42}); // nothing changed
    EXPECT_EQ(message(based1), "");
    EXPECT_EQ(fields.size(), 3u);
    // A lower bound whose upper bound wraps past the 32-bit range still gives its elements.
    com::SAFEARRAYBOUND high[] = {{3, 0x7FFFFFFF}};
    // Three elements from 2147483647 end at 2147483649, which as a 32-bit number is -2147483647,
    // below the lower bound.
    com::SAFEARRAY* wrapped = com::SafeArrayCreate(com::VT_I4, 1, high);
    EXPECT_EQ(message(wrapped), "");
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(com::SafeArrayDestroy(wrapped), com::S_OK);
    // The lock is released on every path: the arrays destroy cleanly.
    EXPECT_EQ(com::SafeArrayDestroy(matrix), com::S_OK);
    EXPECT_EQ(com::SafeArrayDestroy(shorts), com::S_OK);
    EXPECT_EQ(com::SafeArrayDestroy(based1), com::S_OK);
}

TEST(KvFieldTables, StreamsAndTexts)
{
    com::VARIANT v{};
    com::VariantInit(&v);
    // The length is given because the text holds a zero byte; without it the string would end
    // after its first byte.
    StreamToVariant(std::string("\x01\x00\x02", 3), v);
    ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_UI1);
    EXPECT_EQ(static_cast<unsigned char*>(v.parray->pvData)[2], 2);
    com::VariantClear(&v);
    StringArrayToVariant({"a", "bc"}, v);
    ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_BSTR);
    EXPECT_EQ(com::bstrView(static_cast<com::BSTR*>(v.parray->pvData)[1]), u"bc");
    com::VariantClear(&v);
}

TEST(KvFieldTables, EventSinksOfAMissingConnectionPointAreEmpty)
{
    EXPECT_TRUE(GetEventSinks(nullptr, kvtlb::IID_IKvRec).empty());
}
