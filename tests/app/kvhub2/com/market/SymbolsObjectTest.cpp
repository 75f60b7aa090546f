// The symbols object over fed engine lists: the SourceIds forms (a number,
// arrays of any lower bound, and the bad shapes with their texts), the
// market-movers form with its argument checks and its one-field records, and
// symbol-list records with Values against the typed members, the cursor,
// range errors and records that outlive their object's subscription.
#include "app/kvhub2/com/market/KvSymbolsUnit.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/MarketItemMessages.h"
#include "tests/app/kvhub2/com/support/MarketObjectFixture.h"

using namespace kvcom;
using namespace kvtest;

namespace {

com::VARIANT Int(std::int32_t v)
{
    com::VARIANT out{};
    com::VariantInit(&out);
    out.vt = com::VT_I4;
    out.lVal = v;
    return out;
}

// A one-dimensional array of 32-bit integers (or of VARIANTs holding them) from lower bound low.
com::VARIANT Array(const std::vector<std::int32_t>& values, com::LONG low = 0, bool variants = false)
{
    com::VARIANT out{};
    com::VariantInit(&out);
    // The tag has to name the same element type as the array created below, since the reader of a
    // VARIANT goes by its tag.
    out.vt = com::VT_ARRAY | (variants ? com::VT_VARIANT : com::VT_I4);
    out.parray = com::SafeArrayCreateVector(variants ? com::VT_VARIANT : com::VT_I4, low,
                                            static_cast<com::ULONG>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Elements are addressed by their real index, counted from the lower bound: with low at 5,
        // two values go to 5 and 6.
        const com::LONG at = low + static_cast<com::LONG>(i);
        if (variants) {
            com::VARIANT v = Int(values[i]);
            com::SafeArrayPutElement(out.parray, &at, &v);
        } else {
            std::int32_t v = values[i];
            com::SafeArrayPutElement(out.parray, &at, &v);
        }
    }
    return out;
}

class KvSymbolsObject : public TMarketObjectTest {
protected:
    // Takes over the VARIANT: an array or string in it is freed here after the call, so the caller
    // must not use or clear its own copy afterwards. The caller owns the returned object. The
    // segment and sort are plain integers, so tests can pass values outside the enumerations.
    kvtlb::IKvSymbols* Subscribe(com::VARIANT sourceIds, std::int32_t segment = 0, std::int32_t sort = 0)
    {
        com::IDispatch* object = nullptr;
        Last = Connection->SubscribeSymbols(sourceIds, kvtlb::kvMarketSegment(segment), kvtlb::kvSymbolsSortType(sort),
                                            com::VARIANT_FALSE, &object);
        com::VariantClear(&sourceIds);
        auto* out = As<kvtlb::IKvSymbols>(object);
        if (object)
            object->Release();
        return out;
    }
    // Runs one subscription with the switch off and gives its error text, then turns the switch on
    // again. A subscription that succeeds gives an empty text, which matches none of the expected
    // messages.
    std::u16string Failure(com::VARIANT sourceIds, std::int32_t segment = 0, std::int32_t sort = 0)
    {
        InternalServices().InternalExceptionHandling = false;
        kvtlb::IKvSymbols* s = Subscribe(sourceIds, segment, sort);
        InternalServices().InternalExceptionHandling = true;
        EXPECT_EQ(s, nullptr);
        // An object that should not be there is still released, so one failed check does not leave
        // a subscription behind for later ones.
        if (s)
            s->Release();
        return com::FAILED(Last) ? errorText() : u"";
    }
    static TKvSymbols* Of(kvtlb::IKvSymbols* s) { return static_cast<TKvSymbols*>(s); }
    static kvtlb::IKvSymbolRec* Rec(kvtlb::IKvSymbols* s, int i)
    {
        kvtlb::IKvSymbolRec* rec = nullptr;
        // An index with no record would fail here, so tests that expect a failure move an existing
        // record's cursor instead.
        EXPECT_EQ(s->get_Recs(i, &rec), com::S_OK);
        return rec;
    }
    com::HRESULT Last = com::S_OK;
};

TEST_F(KvSymbolsObject, SourceIdsAreOneNumberOrAnIntegerArrayReadWithinItsBounds)
{
    kvtlb::IKvSymbols* one = Subscribe(Int(kvtlb::kvSymbolSourceId_AsxRealtime));
    kvtlb::IKvSymbols* two = Subscribe(Array({kvtlb::kvSymbolSourceId_AsxRealtime, kvtlb::kvSymbolSourceId_AsxReference,
                                              kvtlb::kvSymbolSourceId_AsxRealtime}));
    // Another lower bound: the same two sources, so the same list.
    kvtlb::IKvSymbols* shifted =
        Subscribe(Array({kvtlb::kvSymbolSourceId_AsxReference, kvtlb::kvSymbolSourceId_AsxRealtime}, 5));
    // An array whose last index is the highest 32-bit index: the same one source.
    kvtlb::IKvSymbols* last = Subscribe(Array({kvtlb::kvSymbolSourceId_AsxRealtime}, INT32_MAX));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(shifted, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(Of(one)->SymbolList(), nullptr);
    // Equal pointers mean that both objects share one engine list. The lower bound of the array
    // plays no part in finding it.
    EXPECT_EQ(Of(one)->SymbolList(), Of(last)->SymbolList());
    EXPECT_NE(Of(one)->SymbolList(), Of(two)->SymbolList());
    // The first array names Realtime twice and the second has the two sources in reverse order.
    // Both end at one list, so order and duplicates do not matter.
    EXPECT_EQ(Of(two)->SymbolList(), Of(shifted)->SymbolList());
    // SourceIds reads back as given.
    com::VARIANT back{};
    ASSERT_EQ(shifted->get_SourceIds(&back), com::S_OK);
    ASSERT_EQ(back.vt, com::VT_ARRAY | com::VT_I4);
    // The array comes back with its lower bound of 5 and is not rebased to zero. The caller owns
    // the returned VARIANT and clears it.
    EXPECT_EQ(back.parray->rgsabound[0].lLbound, 5);
    com::VariantClear(&back);
    for (auto* s : {one, two, shifted, last})
        s->Release();

    com::VARIANT square{};
    com::VariantInit(&square);
    square.vt = com::VT_ARRAY | com::VT_I4;
    // Each bound is a count and then a lower index, so this is a two by two array. The element
    // type is right and only the number of dimensions is wrong.
    const com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    square.parray = com::SafeArrayCreate(com::VT_I4, 2, bounds);
    // Two elements from the highest index: the second would lie past the 32-bit range.
    com::VARIANT pastTheRange{};
    com::VariantInit(&pastTheRange);
    pastTheRange.vt = com::VT_ARRAY | com::VT_I4;
    // The upper bound is 2147483647 + 2 - 1 = 2147483648. A 32-bit integer cannot hold that, so
    // the check and its message need wider arithmetic.
    pastTheRange.parray = com::SafeArrayCreateVector(com::VT_I4, INT32_MAX, 2);
    com::VARIANT text{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    // The text spells a number that is accepted as an integer, yet it is refused: strings are not
    // converted.
    text.bstrVal = com::bstrFrom(u"1001");
    struct Case {
        com::VARIANT Value;
        std::u16string Text;
    };
    // Each shape breaks one rule. An array of VARIANTs fails on its element type, 12, even though
    // the VARIANT inside holds a good integer. One unknown source fails the whole array, and the
    // text names that element: 7, not 1001. The text for a single number differs from the one for
    // an array element.
    const Case cases[] = {
        {Array({}), u"Invalid SourceIds Array Length: 0.  Expecting Length > 0"},
        // Empty from the lowest bound, whose upper bound wraps round to the highest.
        {Array({}, INT32_MIN), u"Invalid SourceIds Array Length: 0.  Expecting Length > 0"},
        {pastTheRange, u"Invalid SourceIds Array Upper Bound: 2147483648.  Expecting Upper Bound <= 2147483647"},
        {Array({1001}, 0, true), u"Invalid SourceIds VarType: 12.  Expecting VarType: 3"},
        {square, u"Invalid SourceIds Dim Count: 2.  Expecting DimCount: 1"},
        {Array({1001, 7}), u"Invalid kvSymbolSourceId in SourceIds array: 7"},
        {Int(7), u"Invalid SourceIds kvSymbolSourceId: 7"},
        {text, u"Invalid SourceIds VarType: 8.  Expecting VarType: 3"},
    };
    // Each case can run only once: the copy passed on shares its array or string with the table's
    // entry, and Subscribe frees it.
    for (const Case& k : cases)
        EXPECT_EQ(Failure(k.Value), k.Text);
    // With the switch on: reported, and the unsubscribed object handed out.
    kvtlb::IKvSymbols* bad = Subscribe(Int(7));
    EXPECT_EQ(Last, com::S_OK);
    ASSERT_NE(bad, nullptr);
    // Starts as true so that the answer must come from the getter.
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    bad->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_NE(Reports.find("Invalid SourceIds kvSymbolSourceId: 7"), std::string::npos) << Reports;
    bad->Release();
    // Neither the shared lists nor the refused and reported subscriptions leave an item in the
    // connection.
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
}

TEST_F(KvSymbolsObject, AMarketSegmentOrSortTypeMakesAMoversListWithOneFieldRecords)
{
    // A sort type of 0 is refused as well, as the next check shows, but the text names the
    // segment: the segment is checked first.
    EXPECT_EQ(Failure(Int(0), 99, 0), u"Invalid MarketSegment: 99");
    EXPECT_EQ(Failure(Int(0), kvtlb::kvMarketSegment_Energy, kvtlb::kvSymbolsSortType_Default), u"Invalid SortType: 0");
    // Recommendation belongs to the enumeration but is not accepted for a movers list, so being a
    // known value is not enough.
    EXPECT_EQ(Failure(Int(0), kvtlb::kvMarketSegment_Energy, kvtlb::kvSymbolsSortType_Recommendation),
              u"Invalid SortType: 5");
    // SourceIds is not looked at in this form.
    kvtlb::IKvSymbols* s = Subscribe(Array({}), kvtlb::kvMarketSegment_All, kvtlb::kvSymbolsSortType_HighestVolume);
    ASSERT_NE(s, nullptr);
    // Says which form was made: this object works over a movers item, where the source form has a
    // symbol list.
    ASSERT_NE(Of(s)->MarketMovers(), nullptr);
    TKvSink sink;
    sink.Advise(s, kvtlb::DIID_IKvSymbolsEvents);
    DeliverMovers(Of(s)->MarketMovers(), {"BHP", "CBA"});
    // Only a lower bound, since the test does not fix how many events one delivery may raise.
    EXPECT_GE(sink.Count(0xCC), 1);
    com::LONG count = 0;
    s->get_Count(&count);
    EXPECT_EQ(count, 2);
    kvtlb::kvSymbolsSortType sort{};
    s->get_SortType(&sort);
    EXPECT_EQ(sort, kvtlb::kvSymbolsSortType_HighestVolume);

    // Index 1 is the second symbol delivered, CBA.
    auto* rec = Rec(s, 1);
    com::LONG fields = 0;
    rec->get_FieldCount(&fields);
    EXPECT_EQ(fields, 1);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasField(kvtlb::kvField_Symbol, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    rec->HasSymbol(&has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    // The same variable held true from the call before, so false here is a written answer.
    rec->HasGicsCode(&has);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    com::BSTR symbol = nullptr;
    rec->get_Symbol(&symbol);
    EXPECT_EQ(Text(symbol), "CBA");
    com::VARIANT v{};
    // Values and the typed members treat a field these records lack differently. Values succeeds
    // and gives null, while the typed getters below fail with a "not supported" text.
    rec->get_Values(kvtlb::kvField_Name, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    InternalServices().InternalExceptionHandling = false;
    com::LONG gics = 0;
    EXPECT_TRUE(com::FAILED(rec->get_GicsCode(&gics)));
    EXPECT_EQ(errorText(), u"GicsCode not supported");
    com::IDispatch* legs = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_TmcLegRecs(&legs)));
    EXPECT_EQ(errorText(), u"TmcLegRecs not supported");
    // The failed call leaves no object behind, so there is nothing to release.
    EXPECT_EQ(legs, nullptr);
    InternalServices().InternalExceptionHandling = true;
    // The end position equals the count: with two symbols the cursor goes to index 2.
    rec->put_EOF(com::VARIANT_TRUE);
    com::LONG index = 0;
    rec->get_Index(&index);
    EXPECT_EQ(index, 2);
    rec->Release();
    s->Release();
}

TEST_F(KvSymbolsObject, ListRecordsReadTheirSymbolAndFailOutsideTheListOrAfterUnsubscribe)
{
    // A leaf source: its list is filled by one feed.
    kvtlb::IKvSymbols* s = Subscribe(Int(kvtlb::kvSymbolSourceId_AsxRealtimeEquities));
    ASSERT_NE(s, nullptr);
    TKvSink sink;
    sink.Advise(s, kvtlb::DIID_IKvSymbolsEvents);
    DeliverSymbols(Of(s)->SymbolList(), {{"BHP", "BHP Ltd", 1510}, {"CBA", "Commonwealth Bank", -1}});
    com::LONG count = 0;
    s->get_Count(&count);
    ASSERT_EQ(count, 2);
    EXPECT_GE(sink.Count(0xCC), 1);
    com::DATE changed = 1;
    // Even after a delivery the changed time is 0; the variable started at 1, so that zero was
    // written.
    s->get_ChangedTime(&changed);
    EXPECT_EQ(changed, 0.0);

    auto* rec = Rec(s, 0);
    com::BSTR text = nullptr;
    rec->get_Name(&text);
    EXPECT_EQ(Text(text), "BHP Ltd");
    com::VARIANT v{};
    ASSERT_EQ(rec->get_Values(kvtlb::kvField_Symbol, &v), com::S_OK);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::wideToAnsi(com::bstrView(v.bstrVal)), "BHP");
    // The variant owned the text, so it has to be cleared before the next call writes over it.
    com::VariantClear(&v);
    // The enumerated fields: display texts in Values, numbers in the typed members.
    ASSERT_EQ(rec->get_Values(kvtlb::kvField_SecurityTypeId, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_BSTR);
    com::VariantClear(&v);
    ASSERT_EQ(rec->get_Values(kvtlb::kvField_GicsCode, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I4); // the list's default where the feed gives none
    // Starts at 7 to show that zero legs is a real answer. An ordinary symbol has no legs, and
    // asking for their count is no error.
    com::LONG legs = 7;
    EXPECT_EQ(rec->get_TmcLegCount(&legs), com::S_OK);
    EXPECT_EQ(legs, 0);
    com::LONG fields = 0;
    rec->get_FieldCount(&fields);
    // A list record has sixteen fields, against one for a movers record.
    EXPECT_EQ(fields, 16);

    // The cursor: beyond the end Prev lands on the last symbol.
    rec->put_Index(10);
    com::VARIANT_BOOL moved = com::VARIANT_FALSE;
    rec->Prev(&moved);
    EXPECT_EQ(moved, com::VARIANT_TRUE);
    rec->get_Symbol(&text);
    EXPECT_EQ(Text(text), "CBA");
    InternalServices().InternalExceptionHandling = false;
    // Index 2 is just past the end. Setting it succeeds, and the failure comes only when a field
    // is read there.
    rec->put_Index(2);
    EXPECT_TRUE(com::FAILED(rec->get_Name(&text)));
    EXPECT_EQ(errorText(), u"Range check error");
    // Moves back to a valid index first, so that the next failure can come only from Unsubscribe
    // and not from the range check.
    rec->put_Index(0);
    EXPECT_EQ(s->Unsubscribe(), com::S_OK);
    EXPECT_TRUE(com::FAILED(rec->get_Name(&text)));
    // The record itself is still alive through its own reference. The error names the record,
    // where the earlier one was about the range.
    EXPECT_NE(errorText().find(u"KvSymbolRec"), std::u16string::npos);
    EXPECT_TRUE(com::FAILED(s->get_Count(&count)));
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    s->Release();
}

// A symbol record hands out its legs as a new leg record, a copy that later lists do not change.
TEST_F(KvSymbolsObject, ACombinationsRecordHandsOutACopyOfItsLegs)
{
    kvtlb::IKvSymbols* s = Subscribe(Int(kvtlb::kvSymbolSourceId_AsxRealtimeTmcs));
    ASSERT_NE(s, nullptr);
    DeliverTmcSymbol(Of(s)->SymbolList(), "TMC1", {{"BHP.EQ.ASX", 2, 0}, {"BHPXYZ.OP.ASX", 1, 1}});
    auto* rec = Rec(s, 0);
    com::LONG count = 0;
    rec->get_TmcLegCount(&count);
    EXPECT_EQ(count, 2);
    com::IDispatch* d = nullptr;
    // The legs are taken before the symbol is delivered again, so the loop below can tell a copy
    // from a live view.
    ASSERT_EQ(rec->get_TmcLegRecs(&d), com::S_OK);
    ASSERT_NE(d, nullptr);
    kvtlb::IKvTmcLegRec* legs = nullptr;
    ASSERT_EQ(d->QueryInterface(kvtlb::IID_IKvTmcLegRec, reinterpret_cast<void**>(&legs)), com::S_OK);
    // QueryInterface added a reference for the typed pointer, so the first one can go.
    d->Release();
    // A new list of the symbol changes nothing in the copy.
    DeliverTmcSymbol(Of(s)->SymbolList(), "TMC1", {{"CBA.EQ.ASX", 5, 1}});
    com::LONG index = 0;
    legs->get_Index(&index);
    // A new leg record stands before its first leg, so the loop has to begin with Next. Records
    // taken through Rec already stand on their index.
    EXPECT_EQ(index, -1);
    std::vector<std::string> seen;
    // Stops when Next reports no further leg, and also when it fails, so an error cannot make the
    // loop run for ever.
    for (com::VARIANT_BOOL more = com::VARIANT_FALSE; legs->Next(&more) == com::S_OK && more;) {
        com::BSTR symbol = nullptr;
        com::LONG ratio = 0;
        kvtlb::kvBuyOrSell side{};
        legs->get_Symbol(&symbol);
        legs->get_Ratio(&ratio);
        legs->get_BuyOrSell(&side);
        seen.push_back(Text(symbol) + " " + std::to_string(ratio) + " " + std::to_string(side));
    }
    // Still the two legs of the first delivery; a live view would show the single CBA leg.
    ASSERT_EQ(seen.size(), 2u);
    // The space after BHP matters: the leg was delivered as BHP.EQ.ASX but its symbol reads back
    // as BHP alone, followed by the ratio and the side.
    EXPECT_EQ(seen[0].substr(0, 4), "BHP ");
    // Values names the same record kind.
    com::VARIANT v{};
    com::VariantInit(&v);
    ASSERT_EQ(rec->get_Values(kvtlb::kvField_TmcLegs, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_DISPATCH);
    // Clearing the variant releases the leg record it holds, so the test needs no Release call for
    // it.
    com::VariantClear(&v);
    legs->Release();
    rec->Release();
    s->Release();
}

} // namespace
