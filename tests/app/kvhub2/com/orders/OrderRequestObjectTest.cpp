// The order request object, its response and the order-entry records over
// the shared engine connection, without a gateway: conversions and their
// failures, field ids and aliases, the change events, the field-list check,
// Send and the read-only snapshot, the response's answers and Unsubscribe,
// and records that read the request's lists as they are now.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrderEntryRecsUnit.h"
#include "app/kvhub2/com/orders/KvOrderResponseUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "tests/app/kvhub2/com/orders/FakeOrderData.h"
#include "tests/app/kvhub2/com/support/RecCursorCases.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/orders/OrderEntryMessages.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using kvtest::errorText;
using kvtest::Text;
using kvtest::TKvSink;

namespace {

com::BSTR bstr(const char16_t* t) { return com::bstrFrom(t); }

// A SAFEARRAY of VT_I4 with the given elements, one dimension from 0.
com::SAFEARRAY* fieldArray(const std::vector<int>& fields)
{
    // VT_I4 elements are four bytes wide, which the write through LONG* below relies on. An empty
    // list gives a real array with no elements. The caller destroys the array.
    com::SAFEARRAY* a = com::SafeArrayCreateVector(com::VT_I4, 0, static_cast<com::ULONG>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i)
        static_cast<com::LONG*>(a->pvData)[i] = fields[i];
    return a;
}

// Holds one connection and one request on the shared engine. The engine, the main connection and
// the internal services are shared by the process, so TearDown must take them down completely or
// the next test would start with this one's state.
class KvOrderRequestObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartObjects(Dir, DataHome, Reports, Connection);
        // Must come before Create, so that the request is made with trading already permitted.
        kvtest::GrantTrading(MainConnection().Engine()->Services());
        Request = Create();
    }
    void TearDown() override
    {
        // Strict changes a shared setting, so it is undone here before the releases and cleanups
        // run.
        InternalServices().InternalExceptionHandling = true;
        // Null when the test has already called Drop.
        if (Request)
            Request->Release();
        Connection->Release();
        // Releasing an object may only queue it to be freed, so this pass has to run before the
        // check that no engine is left. A reference leaked by a test shows up in that check.
        KvRunPassEndCleanups();
        EXPECT_FALSE(MainConnection().EngineExists());
        FreeMainConnection();
        FreeInternalServices();
    }
    // The caller owns one reference: QueryInterface adds its own, and the IDispatch one is given
    // back. EXPECT is used since the ASSERT macros need a function that returns void.
    kvtlb::IKvOrderRequest* Create()
    {
        com::IDispatch* d = nullptr;
        EXPECT_EQ(Connection->CreateOrderRequest(&d), com::S_OK) << com::wideToAnsi(errorText());
        kvtlb::IKvOrderRequest* r = nullptr;
        d->QueryInterface(kvtlb::IID_IKvOrderRequest, reinterpret_cast<void**>(&r));
        d->Release();
        return r;
    }
    // Casts the interface down to the implementing class, so it may be given just requests that
    // this library made, not a host's own implementation of the interface.
    static ulmar::TOrderRequest& Engine(kvtlb::IKvOrderRequest* r)
    {
        return static_cast<TKvOrderRequest*>(r)->Request();
    }
    // The host fails loudly from here on.
    void Strict() { InternalServices().InternalExceptionHandling = false; }
    void Pump() { MainConnection().Engine()->Exercise(); }
    // Lets the request go while the test's sinks still exist.
    void Drop() { std::exchange(Request, nullptr)->Release(); }

    std::string Dir = wyv::test::freshFolder("kvorderreq");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    // Failures that are swallowed while internal handling is on end up here as text, so tests
    // stream it into their messages or search it.
    std::string Reports;
    kvtlb::IKvMainConnection* Connection = nullptr;
    // Owns one reference, as Connection does. A test that swaps in another request must put this
    // one back or leave one for TearDown to release.
    kvtlb::IKvOrderRequest* Request = nullptr;
};

// Runs a table of puts with values that their enumerations lack, then compares the engine's whole
// field state with the state before. It ends with accepted values, so that a setter refusing
// everything would fail too.
TEST_F(KvOrderRequestObject, EnumerationPutsOutsideTheirValuesFailWithTheirNameAndChangeNothing)
{
    Strict();
    TKvSink sink;
    sink.Advise(Request, kvtlb::DIID_IKvOrderRequestEvents);
    using P = std::function<com::HRESULT(kvtlb::IKvOrderRequest*)>;
    // Put makes one call on the request, and Text is the complete error text expected from it.
    struct TCase {
        P Put;
        const char16_t* Text;
    };
    const std::vector<TCase> cases{
        {[](auto* r) { return r->put_RequestType(kvtlb::kvOrderRequestType(4)); },
         u"Invalid kvOrderRequestType Value: 4"},
        {[](auto* r) { return r->put_MarketId(kvtlb::kvMarketId(1999)); }, u"Invalid kvMarketId Value: 1999"},
        {[](auto* r) { return r->put_OrderType(kvtlb::kvOrderType(2)); }, u"Invalid kvOrderType Value: 2"},
        {[](auto* r) { return r->put_AlgoId(kvtlb::kvOrderAlgoId(4)); }, u"Invalid kvOrderAlgoId Value: 4"},
        {[](auto* r) { return r->put_TriggerTypeId(kvtlb::kvOrderTriggerTypeId(-1)); },
         u"Invalid kvOrderTriggerTypeId Value: -1"},
        {[](auto* r) { return r->put_Side(kvtlb::kvSide(17)); }, u"Invalid kvSide Value: 17"},
        {[](auto* r) { return r->put_TimeInForce(kvtlb::kvTimeInForce(9)); }, u"Invalid kvTimeInForce Value: 9"},
        {[](auto* r) { return r->put_RoaMethod(kvtlb::kvRoaMethod(4)); }, u"Invalid kvRoaMethod Value: 4"},
        {[](auto* r) {
             // The result is kept in hr so that the string can be freed before returning.
             com::BSTR s = bstr(u"BHP");
             const com::HRESULT hr = r->SetSymbolAndSource(s, kvtlb::kvSymbolSourceId(999));
             com::SysFreeString(s);
             return hr;
         },
         u"Invalid kvSymbolSourceId Value: 999"},
    };
    // Captures state and value for the full range of engine fields, so a put that disturbs some
    // other field is noticed as well.
    auto state = [&] {
        std::vector<std::pair<ulmar::TOrderRequest::TFieldState, ulmar::TOrderRequest::TValue>> out;
        for (int f = 0; f < ulmar::TOrderRequest::FieldCount; ++f) {
            const auto id = static_cast<ulmar::TOrderRequest::TFieldId>(f);
            out.emplace_back(Engine(Request).FieldState(id), Engine(Request).Value(id));
        }
        return out;
    };
    // Taken after the sink is attached and before the first put, so both checks after the loop
    // cover the same calls.
    const auto before = state();
    for (const auto& c : cases) {
        EXPECT_TRUE(com::FAILED(c.Put(Request)));
        // The text belongs to the latest failure, so it is read before the next put replaces it.
        EXPECT_EQ(errorText(), c.Text);
    }
    EXPECT_TRUE(sink.Events.empty());
    EXPECT_TRUE(state() == before);

    // Values inside their enumerations go through and read back.
    ASSERT_EQ(Request->put_RequestType(kvtlb::kvOrderRequestType_Amend), com::S_OK) << com::wideToAnsi(errorText());
    ASSERT_EQ(Request->put_MarketId(kvtlb::kvMarketId_Asx), com::S_OK);
    ASSERT_EQ(Request->put_Side(kvtlb::kvSide_Sell), com::S_OK);
    ASSERT_EQ(Request->put_TimeInForce(kvtlb::kvTimeInForce_FillOrKill), com::S_OK);
    kvtlb::kvOrderRequestType type{};
    kvtlb::kvMarketId market{};
    kvtlb::kvSide side{};
    kvtlb::kvTimeInForce tif{};
    Request->get_RequestType(&type);
    Request->get_MarketId(&market);
    Request->get_Side(&side);
    Request->get_TimeInForce(&tif);
    EXPECT_EQ(type, kvtlb::kvOrderRequestType_Amend);
    EXPECT_EQ(market, kvtlb::kvMarketId_Asx);
    EXPECT_EQ(side, kvtlb::kvSide_Sell);
    EXPECT_EQ(tif, kvtlb::kvTimeInForce_FillOrKill);
    // The getters above could agree with the puts by passing the number straight through; reading
    // the engine's own enumerations shows that the values were converted.
    EXPECT_EQ(Engine(Request).Int(ulmar::TOrderRequest::orfiSide), ulmar::orsSell);
    EXPECT_EQ(Engine(Request).Int(ulmar::TOrderRequest::orfiMarketId), ulmar::omkAsx);
    // The sink is a local and would be gone by TearDown, so the request that still refers to it is
    // released first.
    Drop();
}

// The CSV's rows after its head, each split at its commas.
std::vector<std::vector<std::string>> csvRows(const char* path, const std::string& head)
{
    std::ifstream in(path);
    std::string line;
    // If the file cannot be opened, line stays empty, the head check fails naming the path, and no
    // rows are returned.
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, head.size()), head) << path;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::vector<std::string> row;
        // Quotes have no meaning here, so a cell cannot contain a comma. An empty cell in the
        // middle is kept, while one after a final comma is dropped: "a,,b" gives three cells and
        // "a,b," gives two.
        for (std::string cell; std::getline(cells, cell, ',');)
            row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// The plain properties against the data file they are made from: each row's property, read by name
// through IDispatch, gives its field's value, and one with a put stores what it is given there.
TEST_F(KvOrderRequestObject, EachPropertyOfTheDataFileReadsAndStoresItsField)
{
    using Req = ulmar::TOrderRequest;
    std::map<std::string, int> fieldIds; // the engine's fields in the order of their enumeration
    // The id is the map's size before the insertion, so the first row gets 0 and the third gets 2.
    // The rows must therefore stand in the order of the engine's enumeration, without repeats.
    for (const auto& row : csvRows(KV_ORDER_REQUEST_FIELDS, "member,"))
        fieldIds.emplace(row.at(0), static_cast<int>(fieldIds.size()));
    const auto rows = csvRows(KV_ORDER_REQUEST_PROPERTIES, "property,field");
    // Pins the size of the data file: adding or removing a property means changing this number and
    // perhaps the count of puts at the end.
    EXPECT_EQ(rows.size(), 48u);
    Strict();
    int puts = 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const std::string& property = rows[n].at(0);
        SCOPED_TRACE(property);
        // Stops here on an unknown field name; otherwise the lookup below would insert it with id
        // 0 and the wrong field would be tested.
        ASSERT_EQ(fieldIds.count(rows[n].at(1)), 1u);
        const auto field = static_cast<Req::TFieldId>(fieldIds[rows[n].at(1)]);
        // GetIDsOfNames takes pointers to non-const characters, so the name needs a buffer of its
        // own that outlives the call.
        std::u16string name = com::ansiToWide(property);
        com::OLECHAR* names[] = {name.data()};
        com::DISPID id = 0;
        ASSERT_EQ(Request->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK);
        // Reads the property as a late-bound host would. The VARIANT returned belongs to the
        // caller, who must clear it.
        auto get = [&] {
            com::DISPPARAMS none{};
            com::VARIANT v{};
            com::VariantInit(&v);
            EXPECT_EQ(Request->Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
                      com::S_OK);
            return v;
        };
        // A value of the property's type of the row's own; an enumeration's code stays inside 1..3.
        com::VARIANT value = get();
        // The property's type is learnt from a first read. VariantClear resets vt to VT_EMPTY, so
        // it is saved before and put back after, ready for the new value.
        const com::VARTYPE vt = value.vt;
        com::VariantClear(&value);
        value.vt = vt;
        // The row number makes the values differ. Row 4, for example, gives a currency of 50000, a
        // date of 46004 or an enumeration code of 4 % 3 + 1 = 2.
        const int own = static_cast<int>(n);
        if (vt == com::VT_BSTR)
            value.bstrVal = com::bstrFrom(u"v" + name);
        else if (vt == com::VT_CY)
            value.cyVal.int64 = std::int64_t{10000} * (own + 1);
        else if (vt == com::VT_DATE)
            value.date = 46000 + own;
        else if (vt == com::VT_I4)
            value.lVal = own % 3 + 1;
        else
            value.boolVal = com::VARIANT_TRUE;
        // A property put must pass its value as a named argument with this id; hence one argument
        // and one named argument in args.
        com::DISPID named = com::DISPID_PROPERTYPUT;
        com::DISPPARAMS args{&value, &named, 1, 1};
        const com::HRESULT put =
            Request->Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &args, nullptr, nullptr, nullptr);
        // A put the request's rules refuse here fails as the engine's setter does.
        if (put != com::DISP_E_MEMBERNOTFOUND) {
            // Counts a refused put as well, since the property does have a setter.
            // DISP_E_MEMBERNOTFOUND is the mark of a property without one.
            ++puts;
            if (put != com::S_OK) {
                // The rows share one request, so values stored by earlier rows can influence which
                // fields are read-only by now. Whichever they are, the error must name this
                // property.
                EXPECT_EQ(com::wideToAnsi(errorText()), "OrderRequest Field is ReadOnly: " + property);
            }
        }
        const com::VARIANT v = get();
        const Req& r = Engine(Request);
        if (vt == com::VT_BSTR) {
            const std::string text = com::wideToAnsi(com::bstrView(v.bstrVal));
            // The comparison with the engine holds whether or not the put went through. The next
            // check reads as "if the put succeeded, the new value is there".
            EXPECT_EQ(text, r.Text(field));
            EXPECT_TRUE(put != com::S_OK || text == "v" + property);
        } else if (vt == com::VT_CY) {
            EXPECT_EQ(v.cyVal.int64, r.Int(field));
            EXPECT_TRUE(put != com::S_OK || v.cyVal.int64 == value.cyVal.int64);
        } else if (vt == com::VT_DATE) {
            EXPECT_EQ(v.date, r.Date(field));
            EXPECT_TRUE(put != com::S_OK || v.date == value.date);
        } else if (vt == com::VT_I4) {
            EXPECT_EQ(v.lVal, r.Int(field));
            EXPECT_TRUE(put != com::S_OK || v.lVal == value.lVal);
        } else {
            // This branch takes any type not handled above, so the type itself has to be asserted
            // before boolVal is read.
            ASSERT_EQ(vt, com::VT_BOOL);
            EXPECT_EQ(v.boolVal, r.Bool(field) ? com::VARIANT_TRUE : com::VARIANT_FALSE);
            EXPECT_TRUE(put != com::S_OK || v.boolVal == com::VARIANT_TRUE);
        }
        com::VariantClear(&value);
        // v is const and cannot be cleared itself. The copy shares its string, so clearing the
        // copy frees that string exactly once.
        com::VARIANT read = v;
        com::VariantClear(&read);
    }
    // Of the 48 properties 29 have a put; the other 19 answer DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(puts, 29);
}

// Three puts inside one bracket must come out as one change event, with the fields named by one id
// each even though two kvField ids can mean the same value.
TEST_F(KvOrderRequestObject, OneBracketFiresOneTripleListingTheFieldsByTheirFirstIds)
{
    TKvSink sink;
    sink.Advise(Request, kvtlb::DIID_IKvOrderRequestEvents);
    ASSERT_EQ(Request->BeginChanges(), com::S_OK);
    // A currency counts ten-thousandths, so 123400 is 12.34.
    ASSERT_EQ(Request->put_Price(com::CY{123400}), com::S_OK);
    ASSERT_EQ(Request->put_Volume(500), com::S_OK);
    com::BSTR notes = bstr(u"call first");
    ASSERT_EQ(Request->put_ExecutionInstructions(notes), com::S_OK);
    com::SysFreeString(notes);
    com::VARIANT_BOOL changing = com::VARIANT_FALSE;
    Request->get_Changing(&changing);
    EXPECT_TRUE(kvtest::RecBool(changing));
    EXPECT_TRUE(sink.Events.empty()); // nothing while the host's bracket is open
    ASSERT_EQ(Request->EndChanges(), com::S_OK);
    // An ASSERT, because the next lines index the events. More events may follow the triple, but
    // no second 0xC9.
    ASSERT_GE(sink.Events.size(), 3u);
    // The order is 0xCA, 0xC9, 0xCB, with the field list in the middle one. The numbers belong to
    // this event interface: on a response, 0xC9 opens the bracket and 0xCA closes it.
    EXPECT_EQ(sink.Events[0].Id, 0xCA);
    EXPECT_EQ(sink.Events[1].Id, 0xC9);
    EXPECT_EQ(sink.Events[2].Id, 0xCB);
    EXPECT_EQ(sink.Count(0xC9), 1);
    ASSERT_EQ(sink.Events[1].Arrays.size(), 1u);
    const auto& changed = sink.Events[1].Arrays[0];
    // The puts went to Price, Volume and ExecutionInstructions, yet the list names LimitValue,
    // TotalQuantity and Notes.
    for (int f : {kvtlb::kvField_LimitValue, kvtlb::kvField_TotalQuantity, kvtlb::kvField_Notes})
        EXPECT_NE(std::find(changed.begin(), changed.end(), f), changed.end()) << f;
    for (int alias : {kvtlb::kvField_Price, kvtlb::kvField_ExecutionInstructions})
        EXPECT_EQ(std::find(changed.begin(), changed.end(), alias), changed.end()) << alias;
    // The order is that of the engine's field ids, so both kvField numbers are converted before
    // comparing; sorting by the kvField numbers themselves is not what is promised.
    EXPECT_TRUE(std::is_sorted(changed.begin(), changed.end(), [](int a, int b) {
        ulmar::TOrderRequestFieldId x{}, y{};
        TryKvOleEnumToOrderRequestFieldId(a, x);
        TryKvOleEnumToOrderRequestFieldId(b, y);
        return x < y;
    }));

    // The aliases are one value each with the field they stand for.
    com::CY limit{};
    com::LONG total = 0;
    com::BSTR n = nullptr;
    Request->get_LimitValue(&limit);
    Request->get_TotalQuantity(&total);
    Request->get_Notes(&n);
    EXPECT_EQ(limit.int64, 123400);
    EXPECT_EQ(total, 500);
    EXPECT_EQ(Text(n), "call first");
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    // An alias is accepted as input even though the events do not report it.
    ASSERT_EQ(Request->HasValue(kvtlb::kvField_Price, &has), com::S_OK);
    EXPECT_TRUE(kvtest::RecBool(has));

    // A field id that is no order-request field fails the field members.
    Strict();
    kvtlb::kvOrderRequestFieldStatus status{};
    // The request does have a Symbol property, but kvField_Symbol is not among the ids that these
    // field members accept.
    EXPECT_TRUE(com::FAILED(Request->get_FieldsStatus(kvtlb::kvField_Symbol, &status)));
    EXPECT_EQ(errorText(), u"Field is not a valid Order Request Field");
    EXPECT_TRUE(com::FAILED(Request->ClearField(kvtlb::kvField_Symbol)));
    EXPECT_EQ(errorText(), u"Field is not a valid Order Request Field");
    // States read as the engine holds them, through the library's values.
    ASSERT_EQ(Request->get_FieldsStatus(kvtlb::kvField_LimitValue, &status), com::S_OK);
    // Compared as plain numbers, so this also requires the two status enumerations to be numbered
    // alike. The reason below goes through the conversion function instead.
    EXPECT_EQ(static_cast<int>(status),
              static_cast<int>(Engine(Request).GetFieldStatus(ulmar::TOrderRequest::orfiLimitValue)));
    kvtlb::kvOrderRequestFieldStatusReason reason{};
    ASSERT_EQ(Request->get_FieldsStatusReason(kvtlb::kvField_AccountId, &reason), com::S_OK);
    EXPECT_EQ(reason,
              OrderRequestFieldStatusReasonToKvOleEnum(ulmar::TOrderRequestFieldStatusReason(static_cast<std::uint8_t>(
                  Engine(Request).GetFieldStatusReason(ulmar::TOrderRequest::orfiAccountId)))));
    Drop();
}

// Goes through the shapes of array that the check refuses, then gives it the request's own list of
// invalid fields, which it must accept as input and answer with false.
TEST_F(KvOrderRequestObject, TheFieldListCheckTakesOneDimensionOfFourByteOrderRequestFields)
{
    Strict();
    com::VARIANT_BOOL ok = com::VARIANT_FALSE;
    // With nothing to check the answer is true, which is why the list used further down must not
    // be empty.
    com::SAFEARRAY* empty = fieldArray({});
    ASSERT_EQ(Request->CheckFieldsValid(empty, &ok), com::S_OK);
    EXPECT_TRUE(kvtest::RecBool(ok));
    com::SafeArrayDestroy(empty);

    // Each bound is a count followed by a lower bound, so this is a two by two array of the right
    // element type; the number of dimensions alone makes it fail.
    com::SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    com::SAFEARRAY* square = com::SafeArrayCreate(com::VT_I4, 2, two);
    EXPECT_TRUE(com::FAILED(Request->CheckFieldsValid(square, &ok)));
    EXPECT_EQ(errorText(), u"Invalid Field SafeArray Dim: 2");
    com::SafeArrayDestroy(square);
    // One dimension but two-byte elements, so this gets past the dimension check and fails on the
    // size.
    com::SAFEARRAY* shorts = com::SafeArrayCreateVector(com::VT_I2, 0, 2);
    EXPECT_TRUE(com::FAILED(Request->CheckFieldsValid(shorts, &ok)));
    EXPECT_EQ(errorText(), u"Invalid Field SafeArray Element Size: 2");
    com::SafeArrayDestroy(shorts);
    // One good field does not help: a single foreign id fails the whole call, and that is an error
    // and not an answer of false.
    com::SAFEARRAY* foreign = fieldArray({kvtlb::kvField_AccountId, kvtlb::kvField_Symbol});
    EXPECT_TRUE(com::FAILED(Request->CheckFieldsValid(foreign, &ok)));
    EXPECT_EQ(errorText(), u"Fields contains an invalid Order Request field");
    com::SafeArrayDestroy(foreign);

    // The invalid fields of the engine, in its order, both as an array and a VARIANT.
    TFieldArray expected;
    TOrderRequestFieldIdSet set;
    const auto invalid = Engine(Request).GetInvalidFields();
    // The engine's set and the COM layer's set are copied bit by bit, as both are indexed by the
    // engine's field number.
    for (int i = 0; i < ulmar::TOrderRequest::FieldCount; ++i)
        set[static_cast<std::size_t>(i)] = invalid[static_cast<std::size_t>(i)];
    OrderRequestFieldIdSetToKvFields(set, expected);
    ASSERT_FALSE(expected.empty()); // a fresh request lacks its required values
    com::SAFEARRAY* got = nullptr;
    ASSERT_EQ(Request->get_InvalidFields(&got), com::S_OK);
    // The array has one dimension, so rgsabound[0] holds its length, and the pair of pointers
    // copies exactly that many elements.
    EXPECT_EQ(TFieldArray(static_cast<const com::LONG*>(got->pvData),
                          static_cast<const com::LONG*>(got->pvData) + got->rgsabound[0].cElements),
              expected);
    com::SafeArrayDestroy(got);
    com::VARIANT v{};
    ASSERT_EQ(Request->get_InvalidFieldsAsVar(&v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_ARRAY | com::VT_I4);
    // The VARIANT owns its array, so clearing it frees the array too; no SafeArrayDestroy is
    // needed here.
    com::VariantClear(&v);
    com::SAFEARRAY* listed = fieldArray(expected);
    ASSERT_EQ(Request->CheckFieldsValid(listed, &ok), com::S_OK);
    EXPECT_FALSE(kvtest::RecBool(ok));
    com::SafeArrayDestroy(listed);

    // The members that are fixed answers.
    kvtlb::IKvOrderRequestRec* rec = reinterpret_cast<kvtlb::IKvOrderRequestRec*>(1);
    EXPECT_EQ(Request->get_Rec(&rec), com::S_OK);
    EXPECT_EQ(rec, nullptr);
    com::BSTR link = bstr(u"L1");
    EXPECT_TRUE(com::FAILED(Request->LoadLinkedFromWorkOrderRequest(Request, link)));
    EXPECT_EQ(errorText(), u"Not implemented yet");
    // Fails with the same text for null arguments as for real ones, so the arguments make no
    // difference to the answer.
    EXPECT_TRUE(com::FAILED(Request->LoadLinkedFromWorkOrderRequest(nullptr, nullptr)));
    EXPECT_EQ(errorText(), u"Not implemented yet");
    com::SysFreeString(link);
    EXPECT_TRUE(com::FAILED(Request->LoadBuyFromOrderData(nullptr)));
    EXPECT_EQ(errorText(), u"Order data is not assigned");
}

// The counterpart of the strict tests: with internal handling left on, a failing call returns
// S_OK, and the failure can be seen just in the report.
TEST_F(KvOrderRequestObject, FailuresAreSwallowedAndReportedWhileInternalHandlingIsOn)
{
    kvtlb::kvSide side = kvtlb::kvSide_Borrow;
    // S_OK does not mean that the value was stored; the report checked next is the evidence of the
    // refusal.
    EXPECT_EQ(Request->put_Side(kvtlb::kvSide(40)), com::S_OK);
    EXPECT_NE(Reports.find("Invalid kvSide Value: 40"), std::string::npos) << Reports;
    // A failing getter leaves a numeric output as the caller passed it and clears a text.
    ASSERT_EQ(Request->put_Side(kvtlb::kvSide_Buy), com::S_OK);
    Request->get_Side(&side);
    EXPECT_EQ(side, kvtlb::kvSide_Buy);
    // Given a recognisable value first, so that the check after the failed read can tell "left
    // alone" from "set to zero".
    kvtlb::kvOrderRequestFieldStatus status = kvtlb::kvOrderRequestFieldStatus_ReadOnly;
    EXPECT_EQ(Request->get_FieldsStatus(kvtlb::kvField_Symbol, &status), com::S_OK);
    EXPECT_EQ(status, kvtlb::kvOrderRequestFieldStatus_ReadOnly);
}

// Follows one request through two sends. What each response holds must stay as it was at its own
// send, while the request goes on changing.
TEST_F(KvOrderRequestObject, SendMakesAResponseOverAReadOnlySnapshotAndTheRequestStaysEditable)
{
    com::BSTR account = bstr(u"ACC1");
    ASSERT_EQ(Request->LoadBuy(account), com::S_OK);
    com::SysFreeString(account);
    kvtlb::IKvOrderResponse* first = nullptr;
    ASSERT_EQ(Request->Send(&first), com::S_OK) << com::wideToAnsi(errorText());
    ASSERT_NE(first, nullptr) << Reports;

    // Before any answer.
    com::LONG code = 0;
    first->get_ResponseCode(&code);
    // -1 marks "no answer yet", which keeps it apart from 0, the code that the answers in the next
    // test carry when nothing is wrong.
    EXPECT_EQ(code, -1);
    com::BSTR t = nullptr;
    first->get_RequestId(&t);
    EXPECT_EQ(Text(t), "");
    first->get_ResponseErrorText(&t);
    EXPECT_EQ(Text(t), "");
    kvtlb::kvOrderStatus status{};
    first->get_OrderStatus(&status);
    EXPECT_EQ(status, kvtlb::kvOrderStatus_Unknown);
    kvtlb::kvDataItemType type{};
    first->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_OrderResponse);
    kvtlb::kvExtServiceId service{};
    first->get_ExtServiceId(&service);
    EXPECT_EQ(service, kvtlb::kvExtServiceId_Oms);
    com::VARIANT_BOOL flag = com::VARIANT_FALSE;
    first->get_Subscribed(&flag);
    EXPECT_TRUE(kvtest::RecBool(flag));
    kvtlb::IKvConnection* owner = nullptr;
    first->get_Connection(&owner);
    EXPECT_NE(owner, nullptr);
    // get_Connection hands out a reference of its own, which has to be given back.
    owner->Release();
    // Unlike the request's enumeration puts, this one takes a number outside the enumeration and
    // gives it back unchanged.
    EXPECT_EQ(first->put_TimezoneConversion(kvtlb::kvTimezoneConversion(99)), com::S_OK);
    kvtlb::kvTimezoneConversion tz{};
    first->get_TimezoneConversion(&tz);
    EXPECT_EQ(tz, 99);

    // The snapshot: read-only for good, the sent values, lists not ready.
    kvtlb::IKvOrderRequest* snapshot = nullptr;
    ASSERT_EQ(first->get_Request(&snapshot), com::S_OK);
    ASSERT_NE(snapshot, nullptr);
    snapshot->get_ReadOnly(&flag);
    EXPECT_TRUE(kvtest::RecBool(flag));
    snapshot->get_Snapshot(&flag);
    EXPECT_TRUE(kvtest::RecBool(flag));
    // Taking the snapshot must not make the original read-only as well.
    Request->get_ReadOnly(&flag);
    EXPECT_FALSE(kvtest::RecBool(flag));
    snapshot->get_AccountId(&t);
    EXPECT_EQ(Text(t), "ACC1");
    kvtlb::kvOrderRequestFieldStatusReason reason{};
    snapshot->get_FieldsStatusReason(kvtlb::kvField_BrokerageScheduleReady, &reason);
    EXPECT_EQ(reason, kvtlb::kvOrderRequestFieldStatusReason_Snapshot);
    // From here on failures reach the caller as error codes, which the refusals below and the
    // reads after Unsubscribe depend on.
    Strict();
    com::BSTR other = bstr(u"ACC2");
    EXPECT_TRUE(com::FAILED(snapshot->put_AccountId(other)));
    EXPECT_EQ(errorText(), u"OrderRequest is ReadOnly");
    EXPECT_TRUE(com::FAILED(snapshot->Reset()));
    EXPECT_EQ(errorText(), u"OrderRequest is ReadOnly");
    com::VARIANT_BOOL stepped = com::VARIANT_TRUE;
    EXPECT_TRUE(com::FAILED(snapshot->IncLimitValue(&stepped)));
    EXPECT_EQ(errorText(), u"OrderRequest is ReadOnly");
    kvtlb::IKvOrderResponse* none = nullptr;
    // A snapshot cannot be sent again, and the output pointer stays null, so there is nothing to
    // release.
    EXPECT_TRUE(com::FAILED(snapshot->Send(&none)));
    EXPECT_EQ(none, nullptr);
    // Without a schedule list a search finds nothing and leaves Idx alone.
    com::LONG idx = 77;
    // Starts as true, so that the false read afterwards was written by the search; 77 in idx shows
    // in the same way that the index was not touched.
    com::VARIANT_BOOL found = com::VARIANT_TRUE;
    com::BSTR man = bstr(u"MAN");
    ASSERT_EQ(snapshot->FindBrokerageScheduleRecByCode(man, &idx, &found), com::S_OK);
    com::SysFreeString(man);
    EXPECT_FALSE(kvtest::RecBool(found));
    EXPECT_EQ(idx, 77);

    // The request stays editable; a second Send has its own snapshot.
    ASSERT_EQ(Request->put_AccountId(other), com::S_OK) << com::wideToAnsi(errorText());
    // The string served two puts, the refused one on the snapshot and the accepted one here, so it
    // is freed after the second.
    com::SysFreeString(other);
    kvtlb::IKvOrderResponse* second = nullptr;
    ASSERT_EQ(Request->Send(&second), com::S_OK);
    kvtlb::IKvOrderRequest* secondSnapshot = nullptr;
    second->get_Request(&secondSnapshot);
    EXPECT_NE(secondSnapshot, snapshot);
    secondSnapshot->get_AccountId(&t);
    EXPECT_EQ(Text(t), "ACC2");
    // The first snapshot still says ACC1 after the request has moved on to ACC2 and been sent
    // again.
    snapshot->get_AccountId(&t);
    EXPECT_EQ(Text(t), "ACC1");
    std::int64_t a = 0, b = 0;
    first->get_Id(&a);
    second->get_Id(&b);
    EXPECT_NE(a, b); // never shared
    com::CY asCur{};
    first->get_IdAsCur(&asCur);
    // A currency holds its value times 10000, so an id of 7 reads as the currency 7 with 70000 in
    // int64.
    EXPECT_EQ(asCur.int64, a * 10000);
    secondSnapshot->Release();
    second->Release();

    // Unsubscribe twice; after it the members that read the item fail, the rest answer.
    ASSERT_EQ(first->Unsubscribe(), com::S_OK);
    // A second Unsubscribe is harmless and also answers S_OK.
    ASSERT_EQ(first->Unsubscribe(), com::S_OK);
    first->get_Subscribed(&flag);
    EXPECT_FALSE(kvtest::RecBool(flag));
    // A borrowed copy of the pointer, there to prove that the getter writes null; it holds no
    // reference, so it is not released.
    kvtlb::IKvOrderRequest* gone = snapshot;
    first->get_Request(&gone);
    EXPECT_EQ(gone, nullptr);
    // The response no longer has an item to read from. The item's type below is still answered, as
    // it needs no item.
    EXPECT_TRUE(com::FAILED(first->get_ResponseCode(&code)));
    EXPECT_EQ(errorText(), u"OrderResponse is not subscribed");
    EXPECT_TRUE(com::FAILED(first->get_DataStatus(reinterpret_cast<kvtlb::kvDataStatus*>(&code))));
    EXPECT_EQ(first->get_DataItemType(&type), com::S_OK);
    // The host's own reference keeps the snapshot readable.
    snapshot->get_AccountId(&t);
    EXPECT_EQ(Text(t), "ACC1");
    // The test's own reference, taken by get_Request, is what kept the snapshot alive past
    // Unsubscribe.
    snapshot->Release();
    first->Release();
}

TEST_F(KvOrderRequestObject, AResponseFollowsEachAnswerWithBracketedEvents)
{
    com::BSTR account = bstr(u"ACC1");
    Request->LoadBuy(account);
    com::SysFreeString(account);
    com::IDispatch* d = nullptr;
    // Through the connection object, as the host sends.
    ASSERT_EQ(Connection->SendOrderRequest(Request, &d), com::S_OK) << com::wideToAnsi(errorText());
    kvtlb::IKvOrderResponse* response = nullptr;
    d->QueryInterface(kvtlb::IID_IKvOrderResponse, reinterpret_cast<void**>(&response));
    d->Release();
    ASSERT_NE(response, nullptr);
    TKvSink sink;
    sink.Advise(response, kvtlb::DIID_IKvOrderResponseEvents);
    // Taken directly from the response so that answers can be delivered to it without a gateway.
    // The pointer is borrowed and ends with the response.
    auto* item = static_cast<TKvOrderResponse*>(response)->Item();

    kvtest::DeliverOrderAnswer(item, "C1", 0, "", ulmar::osNew);
    std::vector<com::DISPID> ids;
    for (const auto& e : sink.Events)
        ids.push_back(e.Id);
    // The complete sequence for one answer: 0xC9 opens, 0xCB and 0xCD come inside, 0xCA closes.
    EXPECT_EQ(ids, (std::vector<com::DISPID>{0xC9, 0xCB, 0xCD, 0xCA}));
    com::BSTR t = nullptr;
    response->get_RequestId(&t);
    EXPECT_EQ(Text(t), "C1");
    kvtlb::kvOrderStatus status{};
    response->get_OrderStatus(&status);
    EXPECT_EQ(status, kvtlb::kvOrderStatus_New);
    kvtlb::kvDataStatus data{};
    response->get_DataStatus(&data);
    EXPECT_EQ(data, kvtlb::kvDataStatus_Synchronised);

    // The same values again change nothing, so nothing fires; an empty id keeps the one there.
    sink.Events.clear();
    // Same id, code, text and status as the first answer.
    kvtest::DeliverOrderAnswer(item, "C1", 0, "", ulmar::osNew);
    EXPECT_EQ(sink.Count(0xCD), 0);
    // Code, text and status replace the old values; the empty id is the exception, which is why C1
    // is still read below.
    kvtest::DeliverOrderAnswer(item, "", 7, "refused", ulmar::osRejected);
    EXPECT_EQ(sink.Count(0xCD), 1);
    response->get_RequestId(&t);
    EXPECT_EQ(Text(t), "C1");
    com::LONG code = 0;
    response->get_ResponseCode(&code);
    EXPECT_EQ(code, 7);
    response->get_ResponseErrorText(&t);
    EXPECT_EQ(Text(t), "refused");

    // A response released by the host inside its own event is not freed under the item.
    class TReleasingSink : public TKvSink {
    public:
        // Holds the test's own reference to the response, to be given up inside the event.
        kvtlb::IKvOrderResponse* Victim = nullptr;
        com::HRESULT Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid, com::WORD flags, com::DISPPARAMS* p,
                            com::VARIANT* r, com::EXCEPINFO* e, com::UINT* a) override
        {
            // Released at the opening event, while the item is still in the middle of its bracket.
            // The pointer is set to null first, so a later opening event cannot release it twice.
            if (id == 0xC9 && Victim)
                std::exchange(Victim, nullptr)->Release();
            // The event is recorded after the release as well, so that the closing event can be
            // counted.
            return TKvSink::Invoke(id, iid, lcid, flags, p, r, e, a);
        }
    } releasing;
    releasing.Advise(response, kvtlb::DIID_IKvOrderResponseEvents);
    // Ownership moves to the sink here; the test must not release or use response after the next
    // delivery.
    releasing.Victim = response;
    kvtest::DeliverOrderAnswer(item, "C2", 0, "", ulmar::osFilled);
    EXPECT_EQ(releasing.Count(0xCA), 1); // the whole bracket reached it
    KvRunPassEndCleanups();              // now it goes, with its item
    // Back at 1, the count each sink has by itself: the response gave up its references to both of
    // them when it went.
    EXPECT_EQ(sink.Refs, 1u);
    EXPECT_EQ(releasing.Refs, 1u);

    // Sending something that is no order request fails.
    Strict();
    // d still holds the pointer released earlier, so it is reset to make the null check below mean
    // something.
    d = nullptr;
    EXPECT_TRUE(com::FAILED(Connection->SubscribeOrderResponse(nullptr, &d)));
    EXPECT_EQ(d, nullptr);
}

TEST_F(KvOrderRequestObject, AnIncompleteRequestStillMakesAResponseWhoseItemIsToldItIsNotValid)
{
    // Without a request type, and a new buy without an order type (which the
    // engine cannot describe): each still gets a response, sent as not valid.
    for (const bool loaded : {false, true}) {
        // Both rounds use the same request: first as it was created, then with the buy loaded into
        // it.
        SCOPED_TRACE(loaded);
        if (loaded) {
            com::BSTR account = bstr(u"ACC1");
            Request->LoadBuy(account);
            com::SysFreeString(account);
        }
        // Starts as true, so that the false asserted next must come from the getter.
        com::VARIANT_BOOL valid = com::VARIANT_TRUE;
        Request->get_Valid(&valid);
        ASSERT_FALSE(kvtest::RecBool(valid));
        kvtlb::IKvOrderResponse* response = nullptr;
        // Being invalid is no reason for Send to fail; the response is made and its item carries
        // the verdict.
        ASSERT_EQ(Request->Send(&response), com::S_OK);
        ASSERT_NE(response, nullptr) << Reports;
        auto* item = static_cast<TKvOrderResponse*>(response)->Item();
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->Request().Valid);
        response->Release();
    }
    // Internal handling is on in this test, so a swallowed failure, such as a description the
    // engine cannot make, would leave its text here.
    EXPECT_EQ(Reports, "");
}

// Loads from an order implemented outside the library, so its values are reached through the COM
// interface alone.
TEST_F(KvOrderRequestObject, OrderDataLoadsCopyTheHostsOrderIntoTheEnginesLoad)
{
    // Lives on the stack, so the request must have let go of it by the end of the test; the last
    // check confirms that.
    kvtest::TFakeOrderData order;
    order.Set(kvtlb::kvField_AccountId, "AccountId", std::string("ACC1"));
    order.Set(kvtlb::kvField_Symbol, "Symbol", std::string("BHP"));
    order.Set(kvtlb::kvField_SymbolSourceId, "SymbolSourceId", std::int64_t{kvtlb::kvSymbolSourceId_Asx});
    order.Set(kvtlb::kvField_Volume, "Volume", std::int64_t{300});
    order.Set(kvtlb::kvField_TotalQuantity, "TotalQuantity", std::int64_t{300});
    // Buy on purpose: the load used below is a sell, and its side must win over the one stored
    // here.
    order.Set(kvtlb::kvField_Side, "Side", std::int64_t{kvtlb::kvSide_Buy});
    Strict();
    const com::HRESULT hr = Request->LoadSellFromOrderData(&order);
    // Copied at once, as later calls may replace the text before the assertion prints it.
    const std::u16string error = errorText();
    ASSERT_EQ(hr, com::S_OK) << com::wideToAnsi(error);
    com::BSTR t = nullptr;
    Request->get_AccountId(&t);
    EXPECT_EQ(Text(t), "ACC1");
    Request->get_Symbol(&t);
    EXPECT_EQ(Text(t), "BHP");
    kvtlb::kvSide side{};
    Request->get_Side(&side);
    EXPECT_EQ(side, kvtlb::kvSide_Sell); // the load's own side
    com::LONG total = 0;
    Request->get_TotalQuantity(&total);
    EXPECT_EQ(total, 300);
    com::VARIANT_BOOL isNew = com::VARIANT_FALSE;
    Request->IsNew(&isNew);
    EXPECT_TRUE(kvtest::RecBool(isNew));

    // Not a work order.
    EXPECT_TRUE(com::FAILED(Request->LoadFromWorkOrderData(&order)));
    EXPECT_EQ(errorText(), u"OrderData is not a Work Order");
    EXPECT_TRUE(com::FAILED(Request->LoadLinkedFromWorkOrderData(&order)));
    EXPECT_EQ(errorText(), u"OrderData is not a Work Order");

    // A value without an engine counterpart fails the copy; the request is left as it was.
    TKvSink sink;
    sink.Advise(Request, kvtlb::DIID_IKvOrderRequestEvents);
    // Replaces the earlier Buy in the same object. The number 99 comes out of the fake's getter
    // unchanged and is then refused by the copy.
    order.Set(kvtlb::kvField_Side, "Side", std::int64_t{99});
    EXPECT_TRUE(com::FAILED(Request->LoadBuyFromOrderData(&order)));
    // rfind with position 0 gives 0 just when the text starts with these words; what follows them
    // is left open.
    EXPECT_EQ(com::wideToAnsi(errorText()).rfind("CopyOrderData: Invalid Source Side", 0), 0u);
    EXPECT_TRUE(sink.Events.empty());
    Request->get_Side(&side);
    // Still the side from the first load. With no events fired either, the failed copy took effect
    // on nothing these checks can see.
    EXPECT_EQ(side, kvtlb::kvSide_Sell);
    Drop();
    EXPECT_EQ(order.Refs, 1u);
}

// ---- the reference records ----

class KvOrderEntryRecs : public KvOrderRequestObject {
protected:
    // Accounts ACC1 (default code given) and ACC2, the schedule, a buy for ACC1.
    void Ready(const std::string& defaultCode)
    {
        // The lists are delivered before LoadBuy, so the account and its default code are known
        // when the request is loaded.
        auto& r = Engine(Request);
        kvtest::DeliverAccounts(r.AccountsItem(), {{"ACC1", defaultCode}, {"ACC2", ""}});
        kvtest::DeliverSchedule(r.BrokerageScheduleItem(),
                                {{"ABC", "Alpha", 1}, {"man", "Manual", 2}, {"XYZ", "Ex", 4}});
        com::BSTR account = bstr(u"ACC1");
        ASSERT_EQ(Request->LoadBuy(account), com::S_OK) << Reports;
        com::SysFreeString(account);
    }
    // Lists the codes in the record's order and adds a star to the account's default, so that one
    // comparison checks order and mark together.
    std::vector<std::string> Codes()
    {
        std::vector<std::string> out;
        kvtlb::IKvBrokerageCodeRec* rec = nullptr;
        // Index -1 stands before the first row, so the first Next lands on row 0 and none is
        // skipped.
        Request->get_BrokerageCodeRecs(-1, &rec);
        com::VARIANT_BOOL more = com::VARIANT_FALSE;
        while (rec->Next(&more) == com::S_OK && kvtest::RecBool(more)) {
            com::BSTR code = nullptr;
            com::VARIANT_BOOL isDefault = com::VARIANT_FALSE;
            rec->get_Code(&code);
            rec->get_AccountDefault(&isDefault);
            out.push_back(Text(code) + (kvtest::RecBool(isDefault) ? "*" : ""));
        }
        rec->Release();
        return out;
    }
};

// AccountRecs walks the request's own accounts list as it is at each read;
// a clear of that list ends what a record read from it.
TEST_F(KvOrderEntryRecs, AccountRecordsWalkTheRequestsAccountListUntilItIsCleared)
{
    Ready("XYZ");
    // Hands the common cursor cases a fresh record at the index they ask for; the two rows
    // expected are ACC1 and ACC2.
    const auto make = [&](int idx) -> kvtlb::IKvRec* {
        kvtlb::IKvAccountRec* rec = nullptr;
        EXPECT_EQ(Request->get_AccountRecs(idx, &rec), com::S_OK);
        return rec;
    };
    kvtest::RunRecCursorCases(make, 2, std::nullopt, kvtlb::kvField_Symbol);

    kvtlb::IKvAccountRec* rec = nullptr;
    ASSERT_EQ(Request->get_AccountRecs(-1, &rec), com::S_OK);
    std::vector<std::string> ids;
    com::VARIANT_BOOL more = com::VARIANT_FALSE;
    while (rec->Next(&more) == com::S_OK && kvtest::RecBool(more)) {
        com::BSTR id = nullptr;
        rec->get_AccountId(&id);
        ids.push_back(Text(id));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"ACC1", "ACC2"}));
    // Puts the record on a real row, ACC2, before the list is cleared, so the failure below comes
    // from the clear and not from a bad position.
    ASSERT_EQ(rec->put_Index(1), com::S_OK);
    kvtest::ClearItem(Engine(Request).AccountsItem());
    // Off just for the one read that should fail, as the error would otherwise be swallowed.
    InternalServices().InternalExceptionHandling = false;
    com::BSTR id = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_AccountId(&id)));
    EXPECT_EQ(errorText(), u"KvAccountRec: the rows were cleared since the record moved");
    InternalServices().InternalExceptionHandling = true;
    // Moved again it reads the list as it is now: empty.
    ASSERT_EQ(rec->put_Index(0), com::S_OK);
    com::VARIANT_BOOL eof = com::VARIANT_FALSE;
    rec->get_EOF(&eof);
    EXPECT_TRUE(kvtest::RecBool(eof));
    rec->Release();
}

// Applies one table of cursor cases to five record classes, then checks what differs between them:
// typed values, reads outside the list and a list that changes under a record.
TEST_F(KvOrderEntryRecs, EveryRecordClassAnswersTheCursorTable)
{
    Ready("XYZ");
    auto& r = Engine(Request);
    // The second giver has an empty name on purpose; it is used below to show that an empty name
    // still counts as a value.
    kvtest::DeliverOrderGivers(r.OrderGiversItem(), {{"Bob", 2}, {"", 5}});
    using Make = std::function<kvtlb::IKvRec*(int)>;
    // Turns a getter for one record type into one for IKvRec. The query adds a reference and the
    // typed one is released, so the caller owns one; a getter that gives no record yields null.
    auto of = [](auto getter) -> Make {
        return [getter](int idx) {
            kvtlb::IKvRec* out = nullptr;
            auto* rec = getter(idx);
            if (rec) {
                rec->QueryInterface(kvtlb::IID_IKvRec, reinterpret_cast<void**>(&out));
                rec->Release();
            }
            return out;
        };
    };
    // One row per record class: how to make a record, how many rows it should walk, and the
    // kvField numbers it should offer.
    struct TClass {
        const char* Name;
        Make Rec;
        int Count;
        std::vector<int> Fields;
    };
    kvtlb::IKvOrderRequest* q = Request;
    // The declaration count is taken from the engine rather than fixed here. Ready sets no symbol,
    // and the price steps are expected to be an empty list.
    const std::vector<TClass> classes{
        {"schedule",
         of([q](int i) {
             kvtlb::IKvBrokerageScheduleRec* x = nullptr;
             q->get_BrokerageScheduleRecs(i, &x);
             return x;
         }),
         3,
         {258, 259, 260}},
        {"codes",
         of([q](int i) {
             kvtlb::IKvBrokerageCodeRec* x = nullptr;
             q->get_BrokerageCodeRecs(i, &x);
             return x;
         }),
         3,
         {258, 259, 274}},
        {"givers",
         of([q](int i) {
             kvtlb::IKvOrderGiverRec* x = nullptr;
             q->get_OrderGiverRecs(i, &x);
             return x;
         }),
         2,
         {261, 262}},
        {"declarations",
         of([q](int i) {
             kvtlb::IKvRoaDeclarationDefinitionRec* x = nullptr;
             q->get_RoaDeclarationDefinitionRecs(i, &x);
             return x;
         }),
         Engine(q).GetRoaDeclarationDefinitionCount(),
         {263, 264, 214}},
        {"price steps",
         of([q](int i) {
             kvtlb::IKvPriceStepSegmentRec* x = nullptr;
             q->get_SymbolPriceStepSegmentRecs(i, &x);
             return x;
         }),
         0,
         {265, 266}},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.Name);
        kvtest::RunRecCursorCases(c.Rec, c.Count, c.Fields);
    }

    // Typed values and their VARIANT forms.
    kvtlb::IKvBrokerageScheduleRec* schedule = nullptr;
    // Index 2 is the third entry delivered: XYZ with mask 4 and the description Ex.
    Request->get_BrokerageScheduleRecs(2, &schedule);
    com::VARIANT v{};
    ASSERT_EQ(schedule->get_Values(kvtlb::kvField_BrokerageSecurityMask, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, 4);
    com::BSTR t = nullptr;
    schedule->get_Description(&t);
    EXPECT_EQ(Text(t), "Ex");
    schedule->Release();
    kvtlb::IKvOrderGiverRec* giver = nullptr;
    Request->get_OrderGiverRecs(1, &giver);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    giver->HasValue(kvtlb::kvField_OrderGiverName, &has);
    EXPECT_TRUE(kvtest::RecBool(has)); // even with an empty name
    giver->HasField(kvtlb::kvField_BrokerageCode, &has);
    EXPECT_FALSE(kvtest::RecBool(has));
    // Asking a record for a field it does not have is no error: the call succeeds and gives
    // VT_NULL.
    ASSERT_EQ(giver->get_Values(kvtlb::kvField_BrokerageCode, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    com::LONG priority = 0;
    giver->get_Priority(&priority);
    EXPECT_EQ(priority, 5);

    // Reading outside the list fails cleanly, whatever the position.
    Strict();
    // Moving to 2 in a list of two is accepted; it is the read afterwards that fails, and its text
    // names the index.
    giver->put_Index(2);
    EXPECT_TRUE(com::FAILED(giver->get_Name(&t)));
    EXPECT_EQ(errorText(), u"List index out of bounds (2)");
    EXPECT_TRUE(com::FAILED(giver->get_Values(kvtlb::kvField_OrderGiverPriority, &v)));
    kvtlb::IKvPriceStepSegmentRec* steps = nullptr;
    Request->get_SymbolPriceStepSegmentRecs(0, &steps);
    com::CY start{};
    EXPECT_TRUE(com::FAILED(steps->get_StartPrice(&start)));
    steps->Release();

    // A record kept while the request gives its list up reads the request's list as it is now.
    com::BSTR other = bstr(u"ACC2");
    // Changing the account can make the request drop its list of order givers or take up another,
    // while the test keeps its old record.
    ASSERT_EQ(Request->put_AccountId(other), com::S_OK) << com::wideToAnsi(errorText());
    com::SysFreeString(other);
    giver->put_Index(0);
    com::VARIANT_BOOL eof = com::VARIANT_FALSE;
    // Either outcome is accepted. Without a list the record is at its end and reads fail; with
    // one, a name delivered now must be seen through the old record.
    if (!Engine(Request).OrderGiversItem()) {
        giver->get_EOF(&eof);
        EXPECT_TRUE(kvtest::RecBool(eof));
        EXPECT_TRUE(com::FAILED(giver->get_Name(&t)));
    } else {
        kvtest::DeliverOrderGivers(Engine(Request).OrderGiversItem(), {{"Carol", 1}});
        ASSERT_EQ(giver->get_Name(&t), com::S_OK);
        EXPECT_EQ(Text(t), "Carol");
    }
    giver->Release();
}

// Checks the order of the code list, which differs from the schedule it is built from, and then
// the searches, which work on the schedule's own positions.
TEST_F(KvOrderEntryRecs, TheCodeListPutsTheManualCodeFirstAndMarksTheAccountDefault)
{
    Ready("XYZ");
    com::VARIANT_BOOL ready = com::VARIANT_FALSE;
    Request->get_BrokerageCodeListReady(&ready);
    ASSERT_TRUE(kvtest::RecBool(ready)) << Reports;
    // The schedule was delivered as ABC, man, XYZ. The manual code moves to the front and the
    // others keep their order; XYZ is marked but not moved, as it is in the schedule.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"man", "ABC", "XYZ*"}));
    com::BSTR t = nullptr;
    Request->get_ManualBrokerageCode(&t);
    EXPECT_EQ(Text(t), "man");

    // Searches: codes ignore case, descriptions do not; a miss leaves Idx alone.
    com::LONG idx = 9;
    com::VARIANT_BOOL found = com::VARIANT_FALSE;
    com::BSTR code = bstr(u"MAN");
    ASSERT_EQ(Request->FindBrokerageScheduleRecByCode(code, &idx, &found), com::S_OK);
    com::SysFreeString(code);
    EXPECT_TRUE(kvtest::RecBool(found));
    // MAN finds man at 1, its place in the schedule, although the code list shows it at 0. The two
    // indexes must not be mixed.
    EXPECT_EQ(idx, 1);
    // Set again, since the successful search above has changed it.
    idx = 9;
    com::BSTR description = bstr(u"manual");
    ASSERT_EQ(Request->FindBrokerageScheduleRecByDescription(description, &idx, &found), com::S_OK);
    com::SysFreeString(description);
    EXPECT_FALSE(kvtest::RecBool(found));
    EXPECT_EQ(idx, 9);

    // A record made past the end is at EOF.
    kvtlb::IKvBrokerageScheduleRec* past = nullptr;
    // Index 8 in a list of three is no error; the record is simply past the end.
    Request->get_BrokerageScheduleRecs(3 + 5, &past);
    com::VARIANT_BOOL eof = com::VARIANT_FALSE;
    past->get_EOF(&eof);
    EXPECT_TRUE(kvtest::RecBool(eof));
    past->Release();

    // A default code missing from the schedule comes second, behind the manual one.
    kvtest::DeliverAccounts(Engine(Request).AccountsItem(), {{"ACC1", "QQQ"}, {"ACC2", ""}});
    // Codes reads the member Request, so the new request is put there while the old one is kept
    // aside. The account lists are shared: the new default was delivered through the old request's
    // item and shows up in the new one.
    kvtlb::IKvOrderRequest* first = std::exchange(Request, Create());
    com::BSTR account = bstr(u"ACC1");
    ASSERT_EQ(Request->LoadBuy(account), com::S_OK);
    com::SysFreeString(account);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"man", "QQQ*", "ABC", "XYZ"}));
    // After the swap first holds the new request, which is released here, and Request is again the
    // one that TearDown will release.
    std::swap(first, Request);
    first->Release();

    // After the schedule is cleared the code list is not ready: its records read an empty list.
    kvtest::ClearItem(Engine(Request).BrokerageScheduleItem());
    kvtlb::IKvBrokerageScheduleRec* rec = nullptr;
    Request->get_BrokerageScheduleRecs(0, &rec);
    rec->get_EOF(&eof);
    EXPECT_TRUE(kvtest::RecBool(eof));
    rec->Release();
}

TEST_F(KvOrderRequestObject, TheRecordClassesNothingCreatesAnswerSuccessAlone)
{
    kvtlb::IKvOrderResponseRec* rec = nullptr;
    // Made through the class's own creator, as no member of the request or response hands one out
    // with content; get_Rec answers null.
    ASSERT_EQ(TKvOrderResponseRec::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvOrderResponseRec,
                                                          reinterpret_cast<void**>(&rec)),
              com::S_OK);
    // A marker: the getter succeeds without writing, so the caller's number is still there
    // afterwards. Texts and VARIANTs behave differently and come back empty.
    com::LONG code = 1234;
    EXPECT_EQ(rec->get_RequestErrorCode(&code), com::S_OK);
    EXPECT_EQ(code, 1234);
    com::BSTR t = nullptr;
    EXPECT_EQ(rec->get_RequestId(&t), com::S_OK);
    EXPECT_EQ(Text(t), "");
    com::VARIANT v{};
    // Set to a type other than VT_EMPTY, so the VT_EMPTY read below must come from the call.
    v.vt = com::VT_I4;
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_RequestId, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_EMPTY);
    com::LONG index = -3;
    // A null output is accepted here, as the method has nothing to write.
    EXPECT_EQ(rec->Next(nullptr), com::S_OK);
    EXPECT_EQ(rec->get_Index(&index), com::S_OK);
    EXPECT_EQ(index, -3);
    rec->Release();
    kvtlb::IKvOrderRequestRec* other = nullptr;
    ASSERT_EQ(TKvOrderRequestRec::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvRec, reinterpret_cast<void**>(&other)),
              com::S_OK);
    // A made-up address that must come back unchanged. It is compared and not dereferenced, and
    // must not be passed to SafeArrayDestroy.
    com::SAFEARRAY* fields = reinterpret_cast<com::SAFEARRAY*>(8);
    EXPECT_EQ(other->get_Fields(&fields), com::S_OK);
    EXPECT_EQ(fields, reinterpret_cast<com::SAFEARRAY*>(8));
    other->Release();
}

} // namespace
