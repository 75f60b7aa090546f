// The internal-services object and the field definition records, in
// process, with internal exception handling on and off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "app/kvhub2/com/types/KvFieldDefinitionRecUnit.h"
#include "app/kvhub2/com/types/KvIntServicesUnit.h"
#include "app/kvhub2/com/types/KvRegistration.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/comclass/Module.h"

using namespace kvcom;
using namespace kvtlb;

namespace {

// Calls the services object and the field definition records through their COM interfaces. Results
// come back in out arguments beside an HRESULT, and the take helpers copy a text or array and free
// it. The settings behind InternalServices() are shared by the whole process, so the fixture frees
// them before and after each test, which also undoes a test that turns exception handling off. A
// record comes from get_FieldDefinitionRecs with a reference the caller releases, and then walks
// the table by its own index.
com::CComModule g_module;

std::u16string take(com::BSTR text)
{
    // The copy is made before the free. The caller's pointer dangles afterwards and must be
    // written again before it is used.
    std::u16string out(com::bstrView(text));
    com::SysFreeString(text);
    return out;
}

std::vector<std::int32_t> take(com::SAFEARRAY* array)
{
    TFieldArray fields;
    // The elements are copied out first, so the array can be destroyed and only the vector lives
    // on.
    SafeArrayToFieldArray(array, fields);
    com::SafeArrayDestroy(array);
    return fields;
}

std::string errorDescription()
{
    com::IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so a second call without a
    // new failure finds nothing.
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return "<none>";
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    std::u16string d = take(text);
    // Narrows each UTF-16 unit to a char, which is enough for the plain ASCII messages compared
    // here.
    return std::string(d.begin(), d.end());
}

struct IntServicesObject : ::testing::Test {
    void SetUp() override
    {
        // Settings left by an earlier test are dropped first; the start-up and the log hook then
        // act on fresh ones.
        FreeInternalServices();
        KvLibraryStartUp();
        // Failures swallowed during these tests are reported to this hook, which discards them.
        InternalServices().SetReportLog([](const std::string&) {});
        com::CComObject<TKvIntServices>* object = nullptr;
        ASSERT_EQ(com::CComObject<TKvIntServices>::CreateInstance(&object), com::S_OK);
        // A new CComObject starts with no references, so this one keeps it alive until TearDown
        // releases it.
        object->AddRef();
        services = object;
    }
    void TearDown() override
    {
        services->Release();
        FreeInternalServices();
    }
    IKvFieldDefinitionRec* record(com::LONG index)
    {
        IKvFieldDefinitionRec* rec = nullptr;
        // An index off the table also gives S_OK, with a null record, so success says nothing
        // about the pointer.
        EXPECT_EQ(services->get_FieldDefinitionRecs(index, &rec), com::S_OK);
        return rec;
    }
    IKvIntServices* services = nullptr;
};

} // namespace

TEST_F(IntServicesObject, FieldDefinitionsAndNames)
{
    com::LONG count = 0;
    EXPECT_EQ(services->get_FieldDefinitionCount(&count), com::S_OK);
    EXPECT_EQ(count, 338);
    EXPECT_EQ(record(-1), nullptr);
    EXPECT_EQ(record(338), nullptr);
    com::BSTR text = nullptr;
    EXPECT_EQ(services->FieldToName(47, &text), com::S_OK);
    EXPECT_EQ(take(text), u"LastQuoted");
    kvField field = kvField_Last;
    com::VARIANT_BOOL found = 0;
    com::BSTR name = com::bstrFrom(u"symbol");
    EXPECT_EQ(services->TryNameToField(name, &field, &found), com::S_OK);
    com::SysFreeString(name);
    EXPECT_EQ(found, com::VARIANT_TRUE);
    EXPECT_EQ(field, kvField_Symbol);
    // Set back to kvField_Last so that the miss below can show the field left as it was. The miss
    // is reported through found, not through the HRESULT.
    field = kvField_Last;
    name = com::bstrFrom(u"NoSuchField");
    EXPECT_EQ(services->TryNameToField(name, &field, &found), com::S_OK);
    com::SysFreeString(name);
    EXPECT_EQ(found, com::VARIANT_FALSE);
    EXPECT_EQ(field, kvField_Last);
    com::DATE date = 1;
    EXPECT_EQ(services->get_NullDateTime(&date), com::S_OK);
    EXPECT_EQ(date, 0.0);
}

TEST_F(IntServicesObject, ListsAndPredicates)
{
    com::SAFEARRAY* array = nullptr;
    ASSERT_EQ(services->get_DataItemTypeEnums(&array), com::S_OK);
    std::vector<std::int32_t> types = take(array);
    // Twenty entries come back, but entries 16 and 18 hold 0 instead of their position, so the
    // list cannot be read as a plain run of numbers.
    ASSERT_EQ(types.size(), 20u);
    // The trading types are registered with the trading objects.
    EXPECT_EQ(types, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 17, 0, 19}));
    ASSERT_EQ(services->get_DataItemTypeFields(kvDataItemType_BrokerBuySellTradeActivity, &array), com::S_OK);
    std::vector<std::int32_t> activity = take(array);
    ASSERT_EQ(activity.size(), 24u);
    EXPECT_EQ(activity.front(), kvField_Symbol);
    EXPECT_EQ(activity.back(), 113);
    ASSERT_EQ(services->get_DataItemTypeFields(kvDataItemType_NewsBody, &array), com::S_OK);
    EXPECT_EQ(take(array), (std::vector<std::int32_t>{kvField_NewsBodyData}));
    // A type without fields gives a real but empty array, which still has to be destroyed.
    ASSERT_EQ(services->get_DataItemTypeFields(kvDataItemType_ExtService, &array), com::S_OK);
    EXPECT_TRUE(take(array).empty());
    ASSERT_EQ(services->get_DataItemTypeFields(kvDataItemType_OrderResponse, &array), com::S_OK);
    EXPECT_EQ(take(array).size(), 4u);
    ASSERT_EQ(services->get_DataItemTypeFields(kvDataItemType_Depth, &array), com::S_OK);
    EXPECT_EQ(take(array), (std::vector<std::int32_t>{151, 269, 90, 126, 9, 270, 153, 271, 272}));
    // The price fields are a subset of the depth fields above and keep their order.
    ASSERT_EQ(services->get_DepthPriceFields(&array), com::S_OK);
    EXPECT_EQ(take(array), (std::vector<std::int32_t>{126, 271, 272}));
    ASSERT_EQ(services->get_SideEnums(&array), com::S_OK);
    EXPECT_EQ(take(array).front(), kvSide_Unknown);
    ASSERT_EQ(services->get_OrderRequestFields(&array), com::S_OK);
    EXPECT_EQ(take(array).size(), 67u);

    com::VARIANT_BOOL answer = 0;
    EXPECT_EQ(services->IsMarketOrderType(kvOrderType_WithOrWithout, &answer), com::S_OK);
    EXPECT_EQ(answer, com::VARIANT_FALSE);
    EXPECT_EQ(services->IsMarketOrderType(kvOrderType_LimitOrBetter, &answer), com::S_OK);
    EXPECT_EQ(answer, com::VARIANT_TRUE);
    EXPECT_EQ(services->IsConditionalOrderTriggerTypeId(kvOrderTriggerTypeId_Immediate, &answer), com::S_OK);
    EXPECT_EQ(answer, com::VARIANT_FALSE);
    EXPECT_EQ(services->IsConditionalOrderTriggerTypeId(kvOrderTriggerTypeId_LastPrice, &answer), com::S_OK);
    EXPECT_EQ(answer, com::VARIANT_TRUE);
    EXPECT_EQ(services->IsAsxOrderAlgoId(kvOrderAlgoId_Iceberg, &answer), com::S_OK);
    EXPECT_EQ(answer, com::VARIANT_TRUE);

    com::BSTR text = nullptr;
    EXPECT_EQ(services->ConnectStateToDisplay(kvConnectState_WaitLogin, &text), com::S_OK);
    EXPECT_EQ(take(text), u"Wait Login");
    EXPECT_EQ(services->ConnectStateToName(static_cast<kvConnectState>(3), &text), com::S_OK);
    EXPECT_EQ(take(text), u"");
    EXPECT_EQ(services->TradeAttributeToAbbrevDisplay(kvTradeAttribute_ShortSell, &text), com::S_OK);
    EXPECT_EQ(take(text), u"S");
    EXPECT_EQ(services->ConditionCodeToAbbrevDisplay(kvConditionCode_CrossedTrade, &text), com::S_OK);
    EXPECT_EQ(take(text), u"XT");
    EXPECT_EQ(services->ConditionCodeToDisplay(kvConditionCode_TailorMadeOptionCombination, &text), com::S_OK);
    EXPECT_EQ(take(text), u"Tailor Made Option Combination");
    com::LONG code = 0;
    EXPECT_EQ(services->SecurityTypeIdToCode(kvSecurityTypeId_Options, &code), com::S_OK);
    EXPECT_EQ(code, 340);
}

TEST_F(IntServicesObject, FailingMemberWithHandlingOnAndOff)
{
    com::BSTR text = nullptr;
    // With handling on, a failing member still returns S_OK; the caller sees the failure only in
    // the null text.
    EXPECT_EQ(services->OrderStatusToDisplay(static_cast<kvOrderStatus>(-1), &text), com::S_OK);
    EXPECT_EQ(text, nullptr);
    com::SAFEARRAY* array = nullptr;
    // 20 is one past the last type, 19.
    EXPECT_EQ(services->get_DataItemTypeFields(static_cast<kvDataItemType>(20), &array), com::S_OK);

    // The same services object now answers with failures: the switch takes effect on the next call
    // and needs no new object.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_EQ(services->OrderStatusToDisplay(static_cast<kvOrderStatus>(-1), &text), com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription(), "Invalid OrderStatus value: -1");
    EXPECT_EQ(services->get_DataItemTypeFields(static_cast<kvDataItemType>(20), &array), com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription(), "Range check error");
    EXPECT_EQ(services->FieldToDisplay(kvField_OrderGiverName, &text), com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription().rfind("Assertion failure", 0), 0u);
}

TEST_F(IntServicesObject, FieldDefinitionRecordWalksTheTable)
{
    IKvFieldDefinitionRec* rec = record(0);
    ASSERT_NE(rec, nullptr);
    kvField field = kvField_Last;
    com::BSTR text = nullptr;
    EXPECT_EQ(rec->get_Field(&field), com::S_OK);
    EXPECT_EQ(field, kvField_Symbol);
    EXPECT_EQ(rec->get_Name(&text), com::S_OK);
    EXPECT_EQ(take(text), u"Symbol");
    EXPECT_EQ(rec->get_Description(&text), com::S_OK);
    EXPECT_EQ(take(text), u"Symbol"); // falls back to the display
    com::VARIANT v{};
    com::VariantInit(&v);
    // get_Values gives the raw table text, here empty, while get_Description above replaced it
    // with the display.
    EXPECT_EQ(rec->get_Values(kvField_FieldDescription, &v), com::S_OK);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"");
    com::VariantClear(&v);
    // A field the record does not hold is no error: the variant is VT_NULL, and HasField below
    // answers false.
    EXPECT_EQ(rec->get_Values(kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    com::VARIANT_BOOL b = 0;
    EXPECT_EQ(rec->HasValue(kvField_FieldName, &b), com::S_OK);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    EXPECT_EQ(rec->HasField(kvField_Volume, &b), com::S_OK);
    EXPECT_EQ(b, com::VARIANT_FALSE);

    com::LONG index = 0;
    // Stepping back from row 0 lands on -1, the position that counts as BOF; the false answer
    // means that no row is there.
    EXPECT_EQ(rec->Prev(&b), com::S_OK);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    rec->get_Index(&index);
    EXPECT_EQ(index, -1);
    rec->get_BOF(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);

    // An index outside the table acts as the nearest end. -5 counts as -1, so Next lands on 0; 500
    // counts as 338, so Prev lands on 337.
    rec->put_Index(-5);
    rec->Next(&b);
    rec->get_Index(&index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    rec->put_Index(500);
    rec->Prev(&b);
    rec->get_Index(&index);
    EXPECT_EQ(index, 337);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    rec->Next(&b);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    rec->get_EOF(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    // At 338 a further Next stays put instead of running on.
    rec->Next(&b);
    rec->get_Index(&index);
    EXPECT_EQ(index, 338);
    rec->put_Index(13);
    EXPECT_EQ(rec->get_Display(&text), com::S_OK);
    EXPECT_EQ(take(text), u"% Change");
    // Putting EOF moves the record from 13 to 338, even with VARIANT_FALSE as the value.
    rec->put_EOF(com::VARIANT_FALSE);
    rec->get_Index(&index);
    EXPECT_EQ(index, 338);

    // Off the table: swallowed by default, a range error when handling is off.
    EXPECT_EQ(rec->get_Name(&text), com::S_OK);
    EXPECT_EQ(text, nullptr);
    InternalServices().InternalExceptionHandling = false;
    EXPECT_EQ(rec->get_Name(&text), com::E_UNEXPECTED);
    EXPECT_EQ(errorDescription(), "Range check error");

    com::SAFEARRAY* array = nullptr;
    // The list of fields does not depend on the row, so it still succeeds off the table with
    // handling off.
    EXPECT_EQ(rec->get_Fields(&array), com::S_OK);
    EXPECT_EQ(take(array), (std::vector<std::int32_t>{74, 75, 76, 77}));
    rec->Release();
}
