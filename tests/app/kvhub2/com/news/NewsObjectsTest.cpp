// The news objects over fed engine items: the recent news table with its
// events and records (cursor, Values against the typed members, the
// announcers' comma text, the release time by zone setting, range errors),
// sharing of one source, the Unknown source for undefined values, and the
// news body by record and by URI with its bytes and progress.
#include "app/kvhub2/com/news/KvNewsUnit.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/MarketItemMessages.h"
#include "tests/app/kvhub2/com/support/MarketObjectFixture.h"

using namespace kvcom;
using namespace kvtest;

namespace {

TTestNews News(const char* ref, const char* headline, std::vector<std::string> announcers, int pages = -1)
{
    TTestNews n;
    n.Release = 46000.25;
    n.Announcer = announcers.empty() ? "" : announcers[0];
    n.Announcers = std::move(announcers);
    n.Ref = ref;
    n.Headline = headline;
    n.Pages = pages;
    n.Uri = std::string("news://") + (ref ? ref : "none");
    return n;
}

class KvNewsObjects : public TMarketObjectTest {
protected:
    // News is permitted before the subscription is made. The source is a plain integer so that a
    // test can pass an undefined value such as 77, and the HRESULT is kept in Last. The reference
    // from the subscription is released once As has given the typed one, which the caller must
    // release. The service's zone is set only for Asx, and only when there is an item.
    kvtlb::IKvRecentNewsItems* Recent(std::int32_t source = kvtlb::kvNewsSourceId_Asx)
    {
        PermitNews(*MainConnection().Engine());
        com::IDispatch* object = nullptr;
        Last = Connection->SubscribeRecentNewsItems(kvtlb::kvNewsSourceId(source), &object);
        auto* out = As<kvtlb::IKvRecentNewsItems>(object);
        if (object)
            object->Release();
        if (out && ItemOf(out) && source == kvtlb::kvNewsSourceId_Asx)
            PutNewsServiceInDefaultZone(*MainConnection().Engine(), kvtlb::kvNewsSourceId_Asx);
        return out;
    }
    static ulmar::TRecentNewsItemsDataItem* ItemOf(kvtlb::IKvRecentNewsItems* n)
    {
        return static_cast<TKvRecentNewsItems*>(n)->Item();
    }
    static kvtlb::IKvNewsItemRec* Rec(kvtlb::IKvRecentNewsItems* n, int i)
    {
        kvtlb::IKvNewsItemRec* rec = nullptr;
        EXPECT_EQ(n->get_Recs(i, &rec), com::S_OK);
        return rec;
    }
    // Turns the Variant into text so that one comparison checks type and content: a VT_I4 of 3
    // gives 3, VT_NULL gives null, and an unexpected type shows as vt with its number. The text is
    // copied before VariantClear frees the string.
    static std::string Value(kvtlb::IKvNewsItemRec* rec, kvtlb::kvField field)
    {
        com::VARIANT v{};
        EXPECT_EQ(rec->get_Values(field, &v), com::S_OK);
        std::string out = v.vt == com::VT_BSTR   ? com::wideToAnsi(com::bstrView(v.bstrVal))
                          : v.vt == com::VT_I4   ? std::to_string(v.lVal)
                          : v.vt == com::VT_NULL ? "null"
                                                 : "vt" + std::to_string(v.vt);
        com::VariantClear(&v);
        return out;
    }
    com::HRESULT Last = com::S_OK;
};

TEST_F(KvNewsObjects, TheTableFollowsItsStoreAndSharesItWithinOneSource)
{
    kvtlb::IKvRecentNewsItems* a = Recent();
    kvtlb::IKvRecentNewsItems* b = Recent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both tables stand on one engine item, so deliveries made through a must raise the same
    // events in both sinks.
    EXPECT_EQ(ItemOf(a), ItemOf(b));
    TKvSink sa, sb;
    sa.Advise(a, kvtlb::DIID_IKvRecentNewsItemsEvents);
    sb.Advise(b, kvtlb::DIID_IKvRecentNewsItemsEvents);

    // An empty table: a fresh record at 0 is at EOF, not BOF.
    auto* empty = Rec(a, 0);
    com::VARIANT_BOOL flag = com::VARIANT_TRUE, moved = com::VARIANT_TRUE;
    empty->get_BOF(&flag);
    EXPECT_EQ(flag, com::VARIANT_FALSE);
    empty->get_EOF(&flag);
    EXPECT_EQ(flag, com::VARIANT_TRUE);
    empty->Next(&moved);
    EXPECT_EQ(moved, com::VARIANT_FALSE);
    empty->Release();

    DeliverNews(ItemOf(a), {News("R1", "First", {"ASX"}), News("R2", "Second", {"ASX"})}, true);
    // R1 comes again without the clear, so entry 0 is updated in place: one update event, no
    // further add, and a count that stays 2.
    DeliverNews(ItemOf(a), {News("R1", "First again", {"ASX"})}, false);
    for (TKvSink* sink : {&sa, &sb}) {
        std::vector<std::vector<long long>> lists, updates;
        for (const auto& e : sink->Events) {
            if (e.Id == 0xC9)
                lists.push_back(e.Ints);
            if (e.Id == 0xCA)
                updates.push_back(e.Ints);
        }
        // Comparing whole lists also fixes the order: the clear first, then one add for each
        // entry.
        EXPECT_EQ(lists, (std::vector<std::vector<long long>>{{1, kvtlb::kvListChangeType_AfterClear, -1, -1},
                                                              {1, kvtlb::kvListChangeType_AfterAdd, 0, 1},
                                                              {1, kvtlb::kvListChangeType_AfterAdd, 1, 1}}));
        EXPECT_EQ(updates, (std::vector<std::vector<long long>>{{1, 0}}));
    }
    com::LONG count = 0;
    a->get_Count(&count);
    EXPECT_EQ(count, 2);

    // The cursor: pulled in before it moves; EOF := False still goes after the last.
    auto* rec = Rec(a, 0);
    rec->put_Index(-5);
    // The index of -5 is pulled in to -1 first, so a single Next reaches 0 and not -4.
    rec->Next(&moved);
    EXPECT_EQ(moved, com::VARIANT_TRUE);
    com::LONG index = -9;
    rec->get_Index(&index);
    EXPECT_EQ(index, 0);
    rec->put_EOF(com::VARIANT_FALSE);
    rec->get_Index(&index);
    EXPECT_EQ(index, 2);
    // In the same way 99 is pulled in to 2, past the last entry, and Prev lands on 1, the entry
    // headed Second.
    rec->put_Index(99);
    rec->Prev(&moved);
    EXPECT_EQ(moved, com::VARIANT_TRUE);
    rec->get_Index(&index);
    EXPECT_EQ(index, 1);
    com::BSTR text = nullptr;
    rec->get_Headline(&text);
    EXPECT_EQ(Text(text), "Second");

    // Outside the store every entry getter fails with a range error.
    InternalServices().InternalExceptionHandling = false;
    // With two entries, 2 is a valid cursor position but has no entry behind it.
    rec->put_Index(2);
    EXPECT_TRUE(com::FAILED(rec->get_Uri(&text)));
    EXPECT_EQ(errorText(), u"Range check error");
    com::VARIANT v{};
    EXPECT_TRUE(com::FAILED(rec->get_Values(kvtlb::kvField_Uri, &v)));
    // With the switch on the failure is reported and the member answers its default.
    InternalServices().InternalExceptionHandling = true;
    // The pointer value 1 is a marker that must not be freed or read. It proves that the getter
    // writes null even when it cannot read an entry.
    text = reinterpret_cast<com::BSTR>(1);
    EXPECT_EQ(rec->get_Uri(&text), com::S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(Reports.find("Range check error"), std::string::npos) << Reports;
    rec->Release();

    // A cleared store.
    sa.Events.clear();
    DeliverNews(ItemOf(a), {}, true);
    ASSERT_EQ(sa.Count(0xC9), 1);
    a->Release();
    b->Release();
}

TEST_F(KvNewsObjects, ValuesGiveTheEntriesFieldsAndTheAnnouncersAsOneCommaText)
{
    kvtlb::IKvRecentNewsItems* n = Recent();
    ASSERT_NE(n, nullptr);
    // The entries cover the quoting cases: a name with a comma and a blank, no announcers, a name
    // with quotes, and one empty name.
    DeliverNews(ItemOf(n),
                {News("R1", "Results", {"ASX", "Big, Co"}, 3), News(nullptr, nullptr, {}),
                 News("R3", "Quote", {"Say \"hi\""}), News("R4", "Empty", {""})},
                true);
    auto* full = Rec(n, 0);
    auto* bare = Rec(n, 1);
    // Only the name that needs quotes gets them, so its own comma is not taken for a separator.
    EXPECT_EQ(Value(full, kvtlb::kvField_NewsItemAllAnnouncers), "ASX,\"Big, Co\"");
    EXPECT_EQ(Value(full, kvtlb::kvField_NewsItemHeadline), "Results");
    EXPECT_EQ(Value(full, kvtlb::kvField_NewsItemRef), "R1");
    EXPECT_EQ(Value(full, kvtlb::kvField_PageCount), "3");
    EXPECT_EQ(Value(full, kvtlb::kvField_Uri), "news://R1");
    // A field that is not part of an entry succeeds with a null Variant.
    EXPECT_EQ(Value(full, kvtlb::kvField_Name), "null");
    EXPECT_EQ(Value(bare, kvtlb::kvField_NewsItemAllAnnouncers), "");
    // The null headline reads as empty text here; HasHeadline below is what reports that there is
    // none.
    EXPECT_EQ(Value(bare, kvtlb::kvField_NewsItemHeadline), "");
    EXPECT_EQ(Value(bare, kvtlb::kvField_PageCount), "-1");
    auto* quoted = Rec(n, 2);
    auto* lone = Rec(n, 3);
    // Quotes inside a name are doubled and the whole name is put in quotes.
    EXPECT_EQ(Value(quoted, kvtlb::kvField_NewsItemAllAnnouncers), "\"Say \"\"hi\"\"\"");
    // A single empty announcer gives a pair of quotes, while no announcers give an empty text, so
    // the two cases stay distinct.
    EXPECT_EQ(Value(lone, kvtlb::kvField_NewsItemAllAnnouncers), "\"\"");

    // The typed members: an array of announcers, no headline, no pages.
    com::VARIANT all{};
    ASSERT_EQ(full->get_AllAnnouncers(&all), com::S_OK);
    // The array keeps the announcers apart, so no quoting is involved. VariantClear frees it along
    // with its strings.
    ASSERT_EQ(all.vt, com::VT_ARRAY | com::VT_BSTR);
    EXPECT_EQ(all.parray->rgsabound[0].cElements, 2u);
    com::VariantClear(&all);
    com::VARIANT_BOOL has = com::VARIANT_TRUE;
    bare->get_HasHeadline(&has);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    std::int16_t pages = 0;
    bare->get_PageCount(&pages);
    EXPECT_EQ(pages, -1);
    com::LONG fields = 0;
    full->get_FieldCount(&fields);
    EXPECT_EQ(fields, 9);
    kvtlb::kvNewsSourceId source{};
    full->get_SourceId(&source);
    EXPECT_EQ(source, kvtlb::kvNewsSourceId_Asx);

    // The release time by the record's setting: Utc is the stored value; 0 fails, Headline still works.
    n->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Utc);
    // A record takes the conversion setting at the time it is made: this one stays on Utc although
    // the table's setting changes on the next line.
    auto* utc = Rec(n, 0);
    n->put_TimezoneConversion(kvtlb::kvTimezoneConversion(0));
    auto* none = Rec(n, 0);
    com::DATE when = 0;
    EXPECT_EQ(utc->get_ReleaseDateTime(&when), com::S_OK);
    EXPECT_EQ(when, 46000.25);
    InternalServices().InternalExceptionHandling = false;
    EXPECT_TRUE(com::FAILED(none->get_ReleaseDateTime(&when)));
    com::BSTR text = nullptr;
    // Only the release time depends on the setting, so the other members of the same record still
    // work.
    EXPECT_EQ(none->get_Headline(&text), com::S_OK);
    EXPECT_EQ(Text(text), "Results");
    InternalServices().InternalExceptionHandling = true;
    for (auto* r : {full, bare, quoted, lone, utc, none})
        r->Release();
    n->Release();
}

TEST_F(KvNewsObjects, AnUndefinedSourceIsTheUnknownSourceAndRecordsOutlivingTheObjectFail)
{
    kvtlb::IKvRecentNewsItems* n = Recent(77);
    ASSERT_NE(n, nullptr);
    // The undefined value is no error for the host: the subscription succeeds, and the table then
    // reports the Unknown source instead of 77.
    EXPECT_EQ(Last, com::S_OK);
    kvtlb::kvNewsSourceId source{};
    EXPECT_EQ(n->get_NewsSourceId(&source), com::S_OK);
    EXPECT_EQ(source, kvtlb::kvNewsSourceId_Unknown);
    n->Release();
    n = Recent();
    DeliverNews(ItemOf(n), {News("R1", "One", {"ASX"})}, true);
    // The record is taken before Unsubscribe and held past it. The object itself remains, but its
    // reads fail with a text that names its class.
    auto* rec = Rec(n, 0);
    EXPECT_EQ(n->Unsubscribe(), com::S_OK);
    InternalServices().InternalExceptionHandling = false;
    com::BSTR text = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_Headline(&text)));
    EXPECT_NE(errorText().find(u"KvNewsItemRec"), std::u16string::npos);
    com::LONG count = 0;
    EXPECT_TRUE(com::FAILED(n->get_Count(&count)));
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    n->Release();
}

TEST_F(KvNewsObjects, ANewsBodyByRecordOrByUriHoldsItsSourceAndItsBytes)
{
    kvtlb::IKvRecentNewsItems* n = Recent();
    ASSERT_NE(n, nullptr);
    DeliverNews(ItemOf(n), {News("R1", "One", {"ASX"})}, true);
    auto* rec = Rec(n, 0);

    com::IDispatch* object = nullptr;
    ASSERT_EQ(Connection->SubscribeNewsBody(rec, &object), com::S_OK);
    auto* byRec = As<kvtlb::IKvNewsBody>(object);
    object->Release();
    com::BSTR uri = com::bstrFrom(u"news://R1");
    ASSERT_EQ(Connection->SubscribeNewsBodyByUri(uri, &object), com::S_OK);
    com::SysFreeString(uri);
    auto* byUri = As<kvtlb::IKvNewsBody>(object);
    object->Release();
    ASSERT_NE(byRec, nullptr);
    ASSERT_NE(byUri, nullptr);
    EXPECT_EQ(static_cast<TKvNewsBody*>(byRec)->Item(), static_cast<TKvNewsBody*>(byUri)->Item())
        << "one download per URI";

    kvtlb::IKvNewsItemRec* source = nullptr;
    byRec->get_NewsItemRec(&source);
    // The body hands back the very record it was made from, with a reference to release. Each body
    // knows only its own origin: by record the Uri is empty, by Uri the record is null.
    EXPECT_EQ(source, rec);
    source->Release();
    com::BSTR text = nullptr;
    byRec->get_Uri(&text);
    EXPECT_EQ(Text(text), "");
    byUri->get_NewsItemRec(&source);
    EXPECT_EQ(source, nullptr);
    byUri->get_Uri(&text);
    EXPECT_EQ(Text(text), "news://R1");

    // Nothing yet: empty arrays; then progress and the bytes.
    com::SAFEARRAY* data = nullptr;
    ASSERT_EQ(byUri->get_Data(&data), com::S_OK);
    // Before any bytes arrive the array exists with 0 elements, so a host can read its bounds
    // without a null check.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->rgsabound[0].cElements, 0u);
    com::SafeArrayDestroy(data);
    TKvSink sink;
    sink.Advise(byUri, kvtlb::DIID_IKvNewsBodyEvents);
    auto* item = static_cast<TKvNewsBody*>(byUri)->Item();
    // The length is given because the literal holds a zero byte: without it the string would end
    // after ab. Four elements with c at index 3 show that the zero byte is kept.
    DeliverNewsBody(item, std::string("ab\0c", 4));
    DeliverProgress(item, 5, 10);
    // The sink saw both deliveries but holds one such event, the one with the progress numbers 5
    // and 10. The lambda runs only if the check fails and adds the body's error text to the
    // message.
    ASSERT_EQ(sink.Count(0xC9), 1) << [&] {
        com::BSTR t = nullptr;
        byUri->get_ErrorText(&t);
        return Text(t);
    }();
    for (const auto& e : sink.Events) {
        if (e.Id == 0xC9) {
            EXPECT_EQ(e.Ints, (std::vector<long long>{1, 5, 10}));
        }
    }
    ASSERT_EQ(byUri->get_Data(&data), com::S_OK);
    ASSERT_EQ(data->rgsabound[0].cElements, 4u);
    EXPECT_EQ(static_cast<const char*>(data->pvData)[3], 'c');
    com::SafeArrayDestroy(data);
    com::VARIANT bytes{};
    // The bytes were delivered through the item taken from byUri and are read here through byRec.
    ASSERT_EQ(byRec->get_DataAsVar(&bytes), com::S_OK);
    EXPECT_EQ(bytes.vt, com::VT_ARRAY | com::VT_UI1);
    com::VariantClear(&bytes);
    kvtlb::kvDataItemType type{};
    byRec->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_NewsBody);

    // A nil record: the body stays unsubscribed, and with the switch off the host gets nothing.
    InternalServices().InternalExceptionHandling = false;
    // The variable still holds the pointer from the last subscription, so the null check below
    // proves that a failing call clears it.
    EXPECT_TRUE(com::FAILED(Connection->SubscribeNewsBody(nullptr, &object)));
    EXPECT_EQ(object, nullptr);
    InternalServices().InternalExceptionHandling = true;
    for (auto* b : {byRec, byUri})
        b->Release();
    rec->Release();
    n->Release();
}

} // namespace
