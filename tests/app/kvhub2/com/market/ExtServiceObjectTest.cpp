// The external-service object over its own engine status item: what it says
// before and after state and message info, the invalid flag, the event order
// of one status message, two objects of one service, the id conversions and
// the failure path with internal exception handling on and off.
#include <cmath>

#include "app/kvhub2/com/market/KvExtServiceUnit.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/MarketItemMessages.h"
#include "tests/app/kvhub2/com/support/MarketObjectFixture.h"

using namespace kvcom;
using namespace kvtest;

namespace {

// The fixture keeps the result of the latest subscription in Last, so a test can tell a refused
// subscription from one that was reported and still handed out an object.
class KvExtServiceObject : public TMarketObjectTest {
protected:
    // Takes a plain integer and casts it, so that a test can pass an id outside the enumeration,
    // such as 42. The IDispatch reference is dropped here once As has asked for the typed
    // interface. The caller owns the returned reference and must release it; the result is null
    // when no object came back.
    kvtlb::IKvExtService* Subscribe(std::int32_t id)
    {
        com::IDispatch* object = nullptr;
        Last = Connection->SubscribeExtService(kvtlb::kvExtServiceId(id), &object);
        auto* out = As<kvtlb::IKvExtService>(object);
        if (object)
            object->Release();
        return out;
    }
    // The downcast holds only for objects made in this process by the connection under test. It
    // reaches the engine item behind the object, which the tests feed directly.
    static ulmar::TWendrixServiceStatusDataItem* ItemOf(kvtlb::IKvExtService* s)
    {
        return static_cast<TKvExtService*>(s)->Item();
    }
    // Reads one boolean property through a pointer to its getter. The HRESULT is dropped and the
    // value starts as false, so a getter that fails without writing counts as false here.
    static bool Get(com::HRESULT (kvtlb::IKvExtService::*get)(com::VARIANT_BOOL*), kvtlb::IKvExtService* s)
    {
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        (s->*get)(&b);
        return b != com::VARIANT_FALSE;
    }
    com::HRESULT Last = com::S_OK;
};

TEST_F(KvExtServiceObject, StateAndMessageMembersFailUntilTheirInfoArrives)
{
    kvtlb::IKvExtService* s = Subscribe(kvtlb::kvExtServiceId_AsxEquities);
    ASSERT_NE(s, nullptr);
    // With the switch off a failing member returns a failed HRESULT and leaves its text for
    // errorText(). The checks below need both.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_FALSE(Get(&kvtlb::IKvExtService::get_HasStateInfo, s));
    com::VARIANT_BOOL online = com::VARIANT_TRUE;
    EXPECT_TRUE(com::FAILED(s->get_Online(&online)));
    EXPECT_EQ(errorText(), u"State Info not available");
    // This member is the exception among those read before the state arrives: it succeeds and
    // answers NaN. The test needs isnan because NaN compares unequal to everything, itself
    // included.
    double delta = 0;
    EXPECT_EQ(s->get_LocalToMarketTimeDelta(&delta), com::S_OK);
    EXPECT_TRUE(std::isnan(delta));
    EXPECT_FALSE(Get(&kvtlb::IKvExtService::get_HasMessageInfo, s));
    com::LONG updates = 0;
    EXPECT_TRUE(com::FAILED(s->get_UpdateMessageCount(&updates)));
    EXPECT_EQ(errorText(), u"Message Info not available");

    // State info with the invalid flag: still not available.
    TTestServiceState state;
    state.Invalid = true;
    // The message is delivered, but its invalid flag keeps HasStateInfo false, and Online goes on
    // failing as if nothing had come.
    DeliverServiceStatus(ItemOf(s), &state);
    EXPECT_FALSE(Get(&kvtlb::IKvExtService::get_HasStateInfo, s));
    EXPECT_TRUE(com::FAILED(s->get_Online(&online)));

    // Valid state and statistics: every member answers; the status and its display name one value.
    state.Invalid = false;
    state.Status = kvtlb::kvExtServiceStatus_Normal; // the engine's own value 8 has the same number
    state.TimezoneName = "AUS-East";
    state.TimezoneId = 3;
    state.Offset = 600;
    state.TimeDelta = 0.5;
    state.LocalDelta = 0.25;
    // The two counts differ (4 and 9), so a getter that picked the wrong one would show:
    // UpdateMessageCount has to answer 9. The last argument comes back as LastMessageArriveTime.
    DeliverServiceStatus(ItemOf(s), &state, 4, 9, 46000.5);
    EXPECT_TRUE(Get(&kvtlb::IKvExtService::get_HasStateInfo, s));
    EXPECT_TRUE(Get(&kvtlb::IKvExtService::get_Online, s));
    kvtlb::kvExtServiceStatus status{};
    EXPECT_EQ(s->get_Status(&status), com::S_OK);
    EXPECT_EQ(status, kvtlb::kvExtServiceStatus_Normal);
    com::BSTR text = nullptr;
    s->get_StatusAsDisplay(&text);
    EXPECT_EQ(Text(text), "Normal");
    s->get_TimezoneName(&text);
    EXPECT_EQ(Text(text), "AUS-East");
    s->get_TimeDelta(&delta);
    EXPECT_EQ(delta, 0.5);
    s->get_LocalToMarketTimeDelta(&delta);
    // The two deltas were fed as 0.5 and 0.25, so neither getter can pass by reading the other's
    // field. The same member answered NaN before the state came.
    EXPECT_EQ(delta, 0.25);
    EXPECT_EQ(s->get_UpdateMessageCount(&updates), com::S_OK);
    EXPECT_EQ(updates, 9);
    com::DATE last = 0;
    s->get_LastMessageArriveTime(&last);
    EXPECT_EQ(last, 46000.5);
    s->Release();
}

TEST_F(KvExtServiceObject, OneStatusMessageFiresTimezoneThenStateThenMessagesToEachObjectOfTheService)
{
    kvtlb::IKvExtService* a = Subscribe(kvtlb::kvExtServiceId_AsxEquities);
    kvtlb::IKvExtService* b = Subscribe(kvtlb::kvExtServiceId_AsxEquities);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two subscriptions to one service do not share an item. A message given to one item therefore
    // says nothing to the other object, which is why the loop below delivers to both.
    EXPECT_NE(ItemOf(a), ItemOf(b)) << "each object has an item of its own";
    TKvSink sa, sb;
    sa.Advise(a, kvtlb::DIID_IKvExtServiceEvents);
    sb.Advise(b, kvtlb::DIID_IKvExtServiceEvents);
    TTestServiceState state;
    state.TimezoneId = 4;
    for (auto* s : {a, b})
        DeliverServiceStatus(ItemOf(s), &state, 1, 1);
    for (auto* sink : {&sa, &sb}) {
        // Keeps just the three events whose order matters here. Other events of the same message,
        // such as the opening and closing ones checked below, are left out.
        std::vector<com::DISPID> order;
        for (const auto& e : sink->Events)
            if (e.Id == 0xCC || e.Id == 0xCD || e.Id == 0xCE)
                order.push_back(e.Id);
        // The firing order is not the numeric order: 0xCE comes before 0xCD. Sorting the events or
        // comparing them as a set would hide a swap.
        EXPECT_EQ(order, (std::vector<com::DISPID>{0xCC, 0xCE, 0xCD}));
        // 0xC9 opens and 0xCA closes the whole group, so a listener can treat what lies between
        // them as one update.
        EXPECT_EQ(sink->Events.front().Id, 0xC9);
        EXPECT_EQ(sink->Events.back().Id, 0xCA);
    }
    a->Release();
    b->Release();
}

TEST_F(KvExtServiceObject, IdsConvertBothWaysAndAnUnknownIdFailsByTheSwitch)
{
    struct Case {
        std::int32_t Id;
        std::int32_t Reported;
    };
    // The second case subscribes without an error but reads back as another id: Internal goes in
    // and Unknown comes out. A caller cannot rely on getting back the id it passed.
    for (const Case& k : {Case{kvtlb::kvExtServiceId_AsxEquities, kvtlb::kvExtServiceId_AsxEquities},
                          Case{kvtlb::kvExtServiceId_Internal, kvtlb::kvExtServiceId_Unknown}}) {
        kvtlb::IKvExtService* s = Subscribe(k.Id);
        ASSERT_NE(s, nullptr);
        kvtlb::kvExtServiceId id{};
        EXPECT_EQ(s->get_ExtServiceId(&id), com::S_OK);
        EXPECT_EQ(id, k.Reported) << k.Id;
        kvtlb::kvDataItemType type{};
        s->get_DataItemType(&type);
        EXPECT_EQ(type, kvtlb::kvDataItemType_ExtService);
        EXPECT_EQ(s->Unsubscribe(), com::S_OK);
        // The object still answers after Unsubscribe; it is merely no longer subscribed. Its
        // memory goes with the Release that follows.
        EXPECT_FALSE(Get(&kvtlb::IKvExtService::get_Subscribed, s));
        s->Release();
    }
    kvtlb::IKvExtService* bad = Subscribe(42);
    // While the switch is on, the failure is written to Reports and swallowed: the call returns
    // S_OK and hands out an object, which must be released like any other.
    EXPECT_EQ(Last, com::S_OK);
    ASSERT_NE(bad, nullptr);
    EXPECT_NE(Reports.find("Invalid WendrixServiceId: 42"), std::string::npos) << Reports;
    bad->Release();
    InternalServices().InternalExceptionHandling = false;
    // The same id with the switch off gives no object, a failed HRESULT and the text as error
    // information.
    EXPECT_EQ(Subscribe(42), nullptr);
    EXPECT_TRUE(com::FAILED(Last));
    EXPECT_EQ(errorText(), u"Invalid WendrixServiceId: 42");
    // Every path above has given its item back by now: the released objects, the reported failure
    // and the refused subscription.
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
}

} // namespace
