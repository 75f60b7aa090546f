// The generated type tables of kvhub2: the published values, slots and
// dispatch ids that hosts are bound to, and late binding over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvtlb/kvhub2.h"
#include "platform/com/Guid.h"
#include "platform/comclass/TypeTable.h"

using namespace kvtlb;

namespace {

// The lookup takes non-const text, hence the local copy of the name. A failed lookup is reported
// with the name but does not stop the test; the id is still returned for the caller's own
// comparison.
com::DISPID idOf(const com::InterfaceInfo& info, const char16_t* name)
{
    std::u16string text(name);
    com::OLECHAR* names[] = {text.data()};
    com::DISPID id = 0;
    EXPECT_EQ(com::tableGetIDsOfNames(info, names, 1, &id), com::S_OK) << std::string(text.begin(), text.end());
    return id;
}

// Compares the text, not the pointers, and gives null when no enumeration has exactly that name.
const com::EnumInfo* enumNamed(const char16_t* name)
{
    for (com::UINT i = 0; i < kvhub2_library.enumCount; ++i)
        if (std::u16string_view(kvhub2_library.enums[i].name) == name)
            return &kvhub2_library.enums[i];
    return nullptr;
}

} // namespace

// Hosts compile these numbers in, so a changed value would break them without any error at build
// time here. 120 and 339 sit just after the gaps at 119 and 338, so closing a gap would show up.
TEST(KvTypeLibrary, EnumerationValuesAreTheContract)
{
    EXPECT_EQ(kvSymbolSourceId_Asx, 1001);
    EXPECT_EQ(kvMarketId_Asx, 2001);
    EXPECT_EQ(kvExtServiceId_Oms, 3003);
    EXPECT_EQ(kvField_TriggerUnit, 350);
    EXPECT_EQ(kvConnectState_Connected, 5);
    EXPECT_EQ(kvConnectState_Finalise, 6);
    EXPECT_EQ(kvNewsSourceId_Nsx, 4);
    // Log groups are bit flags that can be combined: 9 is binary 1001, two bits set.
    EXPECT_EQ(kvLogGroup_General | kvLogGroup_Debug, 9);
    EXPECT_EQ(kvDialog_ProxyAuthoizationError, 32);
    EXPECT_EQ(kvFieldSet_, 0);
    EXPECT_EQ(kvOrderRequestError_DUMMY, 0);
    EXPECT_EQ(kvField_SellBrokerId, 120);
    EXPECT_EQ(kvField_Triggered, 339);
    EXPECT_EQ(kvOrderRequestFieldStatusReason_NotSupportedByOrderType, 69);
}

TEST(KvTypeLibrary, LibraryHoldsItsEnumerationsAndCoclasses)
{
    EXPECT_EQ(kvhub2_library.major, 2);
    EXPECT_EQ(kvhub2_library.minor, 3);
    EXPECT_EQ(kvhub2_library.lcid, 1033u);
    EXPECT_EQ(kvhub2_library.enumCount, 55u);
    EXPECT_EQ(kvhub2_library.coclassCount, 56u);
    const com::EnumInfo* field = enumNamed(u"kvField");
    ASSERT_NE(field, nullptr);
    // The count fits the gaps below: 0 to 350 is 351 numbers, and ten of them are skipped, which
    // leaves 341.
    EXPECT_EQ(field->count, 341u);
    // The gaps of kvField are not members.
    for (com::UINT i = 0; i < field->count; ++i)
        for (int gap : {36, 40, 119, 123, 185, 205, 212, 256, 308, 338})
            EXPECT_NE(field->values[i].value, gap);
    EXPECT_EQ(enumNamed(u"kvSymbolSourceId")->count, 34u);
    // One of its values is 69 although it has 66 members, so a value can't serve as an index into
    // the member table.
    EXPECT_EQ(enumNamed(u"kvOrderRequestFieldStatusReason")->count, 66u);
}

// Early-bound callers call by vtable position, so inserting or reordering a member shifts the
// calls after it. IUnknown takes slots 0 to 2 and IDispatch 3 to 6, which makes 7 the first slot
// of an interface's own.
TEST(KvTypeLibrary, SlotsOfTheRecordAndServicesInterfaces)
{
    EXPECT_EQ(slots::IKvRec::get_Index, 7);
    EXPECT_EQ(slots::IKvRec::put_Index, 8);
    EXPECT_EQ(slots::IKvRec::Next, 10);
    EXPECT_EQ(slots::IKvRec::get_Values, 15);
    EXPECT_EQ(slots::IKvRec::get_Fields, 20);
    // A derived interface continues after its base, so this lies past the IKvRec slot 20 above.
    EXPECT_EQ(slots::IKvFieldDefinitionRec::get_Field, 21);
    EXPECT_EQ(slots::IKvIntServices::get_FieldDefinitionCount, 7);
    EXPECT_EQ(slots::IKvIntServicedObject::get_IntServices, 7);
}

// Script hosts may keep these ids after the first lookup. They are unique only within one
// interface: 0xC9 is both index of IKvRec and IntServices of IKvIntServicedObject.
TEST(KvTypeLibrary, NamesGiveTheirDispatchIds)
{
    EXPECT_EQ(idOf(IKvRec_info, u"index"), 0xC9);
    EXPECT_EQ(idOf(IKvRec_info, u"Values"), 0xD0);
    EXPECT_EQ(idOf(IKvRec_info, u"EOF"), 0xD2);
    EXPECT_EQ(idOf(IKvFieldDefinitionRec_info, u"Next"), 0xCB); // inherited
    EXPECT_EQ(idOf(IKvIntServices_info, u"FieldToName"), 0xCD);
    EXPECT_EQ(idOf(IKvIntServices_info, u"DataItemTypeFieldsAsVar"), 0xCC);
    EXPECT_EQ(idOf(IKvIntServices_info, u"OrderRequestFieldStatusReasonToDisplay"), 0xD7);
    EXPECT_EQ(idOf(IKvIntServices_info, u"OrderPriceUnitIdToDisplay"), 0x148);
    EXPECT_EQ(idOf(IKvIntServicedObject_info, u"IntServices"), 0xC9);
    EXPECT_EQ(idOf(IKvFieldedObject_info, u"HasValue"), 0x6A);

    // An unknown name must give the standard error and not a default id, so that late-bound
    // callers can tell the member is absent.
    std::u16string unknown(u"NoSuchMember");
    com::OLECHAR* names[] = {unknown.data()};
    com::DISPID id = 0;
    EXPECT_EQ(com::tableGetIDsOfNames(IKvRec_info, names, 1, &id), com::DISP_E_UNKNOWNNAME);
}

// Clients create and query objects by these ids, so they must stay fixed. Comparing the formatted
// text also pins the braces and upper-case digits of formatGuid.
TEST(KvTypeLibrary, CoclassIdentities)
{
    EXPECT_EQ(com::formatGuid(CLSID_KvMainConnection), "{4ADCD4B4-41CF-4765-8191-25ED3EB577E8}");
    EXPECT_EQ(com::formatGuid(CLSID_Rtd), "{CDA9C62E-414A-48C5-81C4-DCAEFC8C589F}");
    EXPECT_EQ(com::formatGuid(IID_IKvRec), "{AD406861-CA61-4C2D-A1D8-F53288B43B80}");
    EXPECT_EQ(com::formatGuid(LIBID_kvhub2), "{8B0614E6-6E8C-4016-9F64-68D86E5FB9B5}");
}
