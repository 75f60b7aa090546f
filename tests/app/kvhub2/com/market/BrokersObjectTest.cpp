// The brokers object over the engine's one broker list: the cursor and values
// of its records, the events of an arriving list, the list shared by several
// objects and kept by the engine, and records that outlive their object's
// subscription.
#include <tuple>
#include <vector>

#include "app/kvhub2/com/market/KvBrokersUnit.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"

using namespace kvcom;
using namespace kvtest;

namespace kvtest {
using TBrokerRow = std::tuple<int, std::string, std::string>;
void DeliverBrokers(ulmar::TBrokersDataItem* item, const std::vector<TBrokerRow>& brokers, bool preliminary);
} // namespace kvtest

namespace {

class KvBrokersObject : public KvObjectFixture {
protected:
    kvtlb::IKvBrokers* Subscribe()
    {
        com::IDispatch* d = nullptr;
        EXPECT_EQ(Connection->SubscribeBrokers(&d), com::S_OK);
        auto* b = as<kvtlb::IKvBrokers>(d);
        d->Release();
        return b;
    }
    static ulmar::TBrokersDataItem* Item(kvtlb::IKvBrokers* b) { return static_cast<TKvBrokers*>(b)->Item(); }
    static kvtlb::IKvBrokerRec* Rec(kvtlb::IKvBrokers* b, int idx)
    {
        kvtlb::IKvBrokerRec* r = nullptr;
        EXPECT_EQ(b->get_Recs(idx, &r), com::S_OK);
        return r;
    }
    static int Count(kvtlb::IKvBrokers* b)
    {
        com::LONG n = -1;
        EXPECT_EQ(b->get_Count(&n), com::S_OK);
        return n;
    }
    static std::u16string Name(kvtlb::IKvBrokerRec* r)
    {
        com::BSTR b = nullptr;
        r->get_Name(&b);
        std::u16string out(com::bstrView(b));
        com::SysFreeString(b);
        return out;
    }
    static bool Bool(com::HRESULT (kvtlb::IKvBrokerRec::*m)(com::VARIANT_BOOL*), kvtlb::IKvBrokerRec* r)
    {
        com::VARIANT_BOOL v = 7;
        EXPECT_EQ((r->*m)(&v), com::S_OK);
        return v != com::VARIANT_FALSE;
    }
};

TEST_F(KvBrokersObject, RecordsWalkTheListAndReadEachBrokersFields)
{
    InternalServices().InternalExceptionHandling = false;
    auto* brokers = Subscribe();
    kvtlb::kvDataItemType type{};
    brokers->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Brokers);

    // Before the first answer: an empty list; a record at 0 is past the end.
    EXPECT_EQ(Count(brokers), 0);
    auto* rec = Rec(brokers, 0);
    EXPECT_TRUE(Bool(&kvtlb::IKvBrokerRec::get_EOF, rec));
    EXPECT_FALSE(Bool(&kvtlb::IKvBrokerRec::get_BOF, rec));
    com::BSTR text = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_Name(&text)));
    EXPECT_EQ(errorText(), u"List index out of bounds (0)");

    // The list arrives in two answers, each bracketed; the list-change event never fires.
    TKvSink sink;
    const com::DWORD cookie = sink.Advise(brokers, kvtlb::DIID_IKvBrokersEvents);
    DeliverBrokers(Item(brokers), {{7, "Seven Securities", "Seven"}}, true);
    DeliverBrokers(Item(brokers), {{9, "Nine Partners", "Nine"}, {12, "Twelve Ltd", "Twelve"}}, false);
    std::vector<long long> ids;
    for (const auto& e : sink.Events)
        ids.push_back(e.Id);
    EXPECT_EQ(ids.front(), 0xCB);
    EXPECT_EQ(ids.back(), 0xCC);
    EXPECT_EQ(sink.Count(0xC9), 0);
    EXPECT_EQ(sink.Count(0xCB), 2);
    EXPECT_EQ(sink.Count(0xCC), 2);
    EXPECT_GE(sink.Count(0xCD), 1);
    kvtlb::kvDataStatus status{};
    brokers->get_DataStatus(&status);
    EXPECT_EQ(status, kvtlb::kvDataStatus_Synchronised);
    ASSERT_EQ(Count(brokers), 3);

    // The cursor: from before the first to past the last.
    EXPECT_EQ(rec->put_BOF(com::VARIANT_FALSE), com::S_OK);
    EXPECT_TRUE(Bool(&kvtlb::IKvBrokerRec::get_BOF, rec));
    std::vector<std::u16string> names;
    while (Bool(&kvtlb::IKvBrokerRec::Next, rec))
        names.push_back(Name(rec));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Seven Securities", u"Nine Partners", u"Twelve Ltd"}));
    com::LONG index = 0;
    rec->get_Index(&index);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(Bool(&kvtlb::IKvBrokerRec::get_EOF, rec));
    EXPECT_FALSE(Bool(&kvtlb::IKvBrokerRec::Next, rec));
    EXPECT_TRUE(Bool(&kvtlb::IKvBrokerRec::Prev, rec));
    rec->get_Index(&index);
    EXPECT_EQ(index, 2);
    rec->put_Index(-5);
    EXPECT_TRUE(Bool(&kvtlb::IKvBrokerRec::Next, rec)); // from before the start to the first
    rec->get_Index(&index);
    EXPECT_EQ(index, 0);

    // Fields and values of the record at 1.
    rec->put_Index(1);
    com::LONG id = 0;
    rec->get_Id(&id);
    EXPECT_EQ(id, 9);
    com::LONG fieldCount = 0;
    rec->get_FieldCount(&fieldCount);
    EXPECT_EQ(fieldCount, 3);
    struct Case {
        kvtlb::kvField Field;
        com::VARTYPE Type;
        bool Has;
    };
    for (const Case& c :
         {Case{kvtlb::kvField_BrokerId, com::VT_I4, true}, Case{kvtlb::kvField_BrokerName, com::VT_BSTR, true},
          Case{kvtlb::kvField_BrokerShortName, com::VT_BSTR, true}, Case{kvtlb::kvField_Symbol, com::VT_NULL, false}}) {
        SCOPED_TRACE(c.Field);
        com::VARIANT v{};
        com::VariantInit(&v);
        EXPECT_EQ(rec->get_Values(c.Field, &v), com::S_OK);
        EXPECT_EQ(v.vt, c.Type);
        if (c.Field == kvtlb::kvField_BrokerShortName) {
            EXPECT_EQ(com::bstrView(v.bstrVal), u"Nine");
        }
        com::VariantClear(&v);
        com::VARIANT_BOOL has = 7, hasValue = 7;
        rec->HasField(c.Field, &has);
        rec->HasValue(c.Field, &hasValue);
        EXPECT_EQ(has != com::VARIANT_FALSE, c.Has);
        EXPECT_EQ(hasValue, has);
    }
    // Another field is Null without looking at the index.
    rec->put_Index(99);
    com::VARIANT v{};
    com::VariantInit(&v);
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_Symbol, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    sink.Unadvise(brokers, kvtlb::DIID_IKvBrokersEvents, cookie);
    brokers->Release();
}

TEST_F(KvBrokersObject, ObjectsShareTheKeptListAndRecordsNeverOutliveTheirSubscription)
{
    auto* first = Subscribe();
    auto* second = Subscribe();
    ASSERT_EQ(Item(first), Item(second));
    DeliverBrokers(Item(first), {{3, "Three", "3"}, {4, "Four", "4"}}, false);
    EXPECT_EQ(Count(second), 2);
    auto* rec = Rec(first, 1);

    // One goes; the other goes on.
    EXPECT_EQ(first->Unsubscribe(), com::S_OK);
    EXPECT_EQ(first->Unsubscribe(), com::S_OK); // nothing left to do
    EXPECT_EQ(Count(second), 2);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    first->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);

    // The record of the unsubscribed object fails, naming its class; on with internal handling, off without.
    com::BSTR text = nullptr;
    InternalServices().InternalExceptionHandling = true;
    EXPECT_EQ(rec->get_Name(&text), com::S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_NE(Reports.find("KvBrokerRec"), std::string::npos) << Reports;
    InternalServices().InternalExceptionHandling = false;
    EXPECT_TRUE(com::FAILED(rec->get_Name(&text)));
    EXPECT_NE(errorText().find(u"KvBrokerRec"), std::u16string::npos);
    com::LONG n = 0;
    EXPECT_TRUE(com::FAILED(first->get_Count(&n)));
    EXPECT_EQ(errorText(), u"Brokers is not subscribed");
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    first->Release();

    // After the last object went the engine keeps the list: a new object sees it at once.
    second->Release();
    auto* third = Subscribe();
    EXPECT_EQ(Count(third), 2);
    third->Release();
}

} // namespace
