// The order request and its response end to end: a user who trades, the
// connection object's engine against the real WyvClient and wyvsim with its
// order system, the request filled field by field through COM until it is
// valid, sent, and the response following each status wyvsim returns.
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

using namespace kvcom;
using namespace wyv::test;
using kvtest::TKvSink;

namespace {

class KvComOrderEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite(TraderSetup(true)); }
};

TEST_F(KvComOrderEndToEnd, ARequestFilledFieldByFieldIsSentAndItsResponseFollowsWyvsimsStatuses)
{
    kvtlb::IKvMainConnection* c = nullptr;
    ASSERT_EQ(
        TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection, reinterpret_cast<void**>(&c)),
        com::S_OK);
    TKvSink connection;
    ASSERT_NO_FATAL_FAILURE(LogIn(c, connection));

    com::IDispatch* made = nullptr;
    ASSERT_EQ(c->CreateOrderRequest(&made), com::S_OK);
    kvtlb::IKvOrderRequest* request = nullptr;
    made->QueryInterface(kvtlb::IID_IKvOrderRequest, reinterpret_cast<void**>(&request));
    made->Release();
    TKvSink requestEvents;
    requestEvents.Advise(request, kvtlb::DIID_IKvOrderRequestEvents);

    // Field by field; each put that changes the request fires one triple naming what changed.
    com::BSTR account = com::bstrFrom(u"ACC1");
    ASSERT_EQ(request->LoadBuy(account), com::S_OK);
    com::SysFreeString(account);
    ASSERT_EQ(request->put_MarketId(kvtlb::kvMarketId_Asx), com::S_OK);
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(request->SetSymbolAndSource(symbol, kvtlb::kvSymbolSourceId_AsxRealtimeEquities), com::S_OK);
    com::SysFreeString(symbol);
    ASSERT_EQ(request->put_OrderType(kvtlb::kvOrderType_Limit), com::S_OK);
    ASSERT_EQ(request->put_TriggerTypeId(kvtlb::kvOrderTriggerTypeId_Immediate), com::S_OK);
    ASSERT_EQ(request->put_TimeInForce(kvtlb::kvTimeInForce_Day), com::S_OK);
    requestEvents.Events.clear();
    ASSERT_EQ(request->put_Volume(300), com::S_OK);
    ASSERT_EQ(requestEvents.Count(0xC9), 1);
    const auto& quantity = requestEvents.Events[1];
    ASSERT_EQ(quantity.Id, 0xC9);
    EXPECT_NE(std::find(quantity.Arrays[0].begin(), quantity.Arrays[0].end(), kvtlb::kvField_TotalQuantity),
              quantity.Arrays[0].end());
    ASSERT_EQ(request->put_Price(com::CY{451000}), com::S_OK);
    ASSERT_EQ(request->put_RoaNoAdvice(com::VARIANT_TRUE), com::S_OK);
    com::VARIANT_BOOL valid = com::VARIANT_FALSE;
    ASSERT_TRUE(PumpUntil(
        [&] {
            request->get_Valid(&valid);
            return valid != com::VARIANT_FALSE;
        },
        std::chrono::seconds(30)))
        << Invalid(request);
    // The field states the COM object reports are the engine request's.
    com::CY consideration{};
    request->get_CalculatedConsideration(&consideration);
    EXPECT_EQ(consideration.int64, 300 * 451000);
    kvtlb::kvOrderRequestFieldStatus status{};
    request->get_FieldsStatus(kvtlb::kvField_Price, &status);
    EXPECT_EQ(status, kvtlb::kvOrderRequestFieldStatus_ValueOk);

    // Sent: each status wyvsim returns is an answer bracketed by the response's events.
    kvtlb::IKvOrderResponse* response = nullptr;
    ASSERT_EQ(request->Send(&response), com::S_OK);
    ASSERT_NE(response, nullptr);
    TKvSink responseEvents;
    responseEvents.Advise(response, kvtlb::DIID_IKvOrderResponseEvents);
    auto requestId = [&] {
        com::BSTR t = nullptr;
        response->get_RequestId(&t);
        std::string out = com::wideToAnsi(com::bstrView(t));
        com::SysFreeString(t);
        return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return responseEvents.Count(0xCD) >= 2; })) << responseEvents.Events.size();
    EXPECT_FALSE(requestId().empty());
    kvtlb::kvDataStatus data{};
    response->get_DataStatus(&data);
    EXPECT_EQ(data, kvtlb::kvDataStatus_Synchronised);
    kvtlb::kvOrderStatus orderStatus{};
    response->get_OrderStatus(&orderStatus);
    EXPECT_NE(orderStatus, kvtlb::kvOrderStatus_Unknown);
    // Every values event lies inside a begin/end bracket.
    int depth = 0;
    for (const auto& e : responseEvents.Events) {
        if (e.Id == 0xC9)
            ++depth;
        if (e.Id == 0xCA)
            --depth;
        if (e.Id == 0xCD) {
            EXPECT_EQ(depth, 1);
        }
    }

    response->Unsubscribe();
    response->Release();
    request->Release();
    kvtlb::kvConnectState state{};
    ASSERT_EQ(c->Close(com::VARIANT_TRUE, &state), com::S_OK);
    c->Release();
    KvRunPassEndCleanups();
}

} // namespace
