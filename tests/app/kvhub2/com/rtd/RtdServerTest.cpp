// The spreadsheet server over the shared connection, without a gateway: its
// topics and their error values, change batching inside and outside engine
// passes, the test counter, value conversion, bad topic strings, and its
// attachment to the one engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/kvhub2/com/market/KvSecurityItem.h"
#include "app/kvhub2/com/rtd/RtdUnit.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/app/kvhub2/com/rtd/RtdDriver.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using kvtest::Connect;
using kvtest::Refresh;
using kvtest::TCell;
using kvtest::TRtdCallback;

namespace kvtest {
void DeliverLastPrice(ulmar::TSecurity* item, double price);
void DeliverQuantities(ulmar::TSecurity* item, std::int64_t buyQuantity, std::int64_t volume);
void SetSecurityStatus(ulmar::TSecurity* item, int status);
} // namespace kvtest

namespace {

// The shared connection's log lines.
class TLogLines : public IKvConnectionHandler {
public:
    std::vector<std::string> Lines;
    bool Has(const std::string& line) const
    {
        for (const auto& l : Lines)
            if (l == line)
                return true;
        return false;
    }
    bool HandleLog(std::int32_t, double, const std::u16string& text, std::int32_t) override
    {
        Lines.push_back(com::wideToAnsi(text));
        return true;
    }
    bool HandleConnectStateChange() override { return false; }
    bool HandleConnectError() override { return false; }
    bool HandleRequireWendrixUsernamePassword(std::u16string&, std::u16string&, bool&) override { return false; }
    bool HandleRequireProxyUsernamePassword(std::u16string&, std::u16string&, bool&) override { return false; }
    bool HandleProxyAuthorizationError(const std::u16string&, std::int32_t, const std::u16string&, bool&) override
    {
        return false;
    }
    bool HandleMessage(std::int32_t, const std::u16string&, bool) override { return false; }
    bool HandleUpgradeAvailable(const std::u16string&, const std::u16string&, bool, bool&) override { return false; }
    bool HandleTerminated(const std::u16string&) override { return false; }
};

class KvRtdServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataHome = std::make_unique<wyv::test::ScopedEnv>("XDG_DATA_HOME", (Dir + "/data").c_str());
        InitInternalServices();
        InitMainConnection();
        InternalServices().SetReportLog([this](const std::string& t) { Reports += t; });
        MainConnection().SetInternalExerciseEnabled(false);
        MainConnection().SetRtdAutoConnect(false);
        MainConnection().AddHandler(hkLog, &Log);
        ASSERT_EQ(TRtd::_CreatorCreateInstance(nullptr, kvtlb::IID_IRtdServer, reinterpret_cast<void**>(&Server)),
                  com::S_OK);
        Rtd = static_cast<TRtd*>(Server);
    }
    void TearDown() override
    {
        if (Server)
            Server->Release();
        EXPECT_EQ(Callback.Refs, 1u);
        EXPECT_FALSE(MainConnection().EngineExists());
        MainConnection().RemoveHandler(hkLog, &Log);
        FreeMainConnection();
        FreeInternalServices();
    }
    void Start()
    {
        com::LONG started = 0;
        ASSERT_EQ(Server->ServerStart(&Callback, &started), com::S_OK);
        ASSERT_EQ(started, 1);
    }
    // The engine's item for a symbol, shared with the topics that name it.
    ulmar::TSecurity* Item(const std::string& symbol)
    {
        ulmar::TSecurity* item = secitem::Subscribe(*MainConnection().Engine(), symbol, 1, false);
        Held.push_back(item);
        return item;
    }
    void LetItemsGo()
    {
        for (auto* item : Held)
            MainConnection().Engine()->UnsubscribeDataItem(*secitem::AsItem(item));
        Held.clear();
    }

    std::string Dir = wyv::test::freshFolder("kvrtd");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    std::string Reports;
    TLogLines Log;
    TRtdCallback Callback;
    kvtlb::IRtdServer* Server = nullptr;
    TRtd* Rtd = nullptr;
    std::vector<ulmar::TSecurity*> Held;
};

TEST_F(KvRtdServer, TopicsGiveTheirFirstValueOrTheirErrorCode)
{
    Start();
    struct Case {
        std::vector<std::string> strings;
        com::VARTYPE vt;
        long long value;
        const char* log; // null: none
    };
    const Case cases[] = {
        {{}, com::VT_ERROR, 1, "RTD: Service not specified"},
        {{"Quote", "BHP"}, com::VT_ERROR, 1, "RTD: Unrecognised Service specified"},
        {{"Security"}, com::VT_ERROR, 3, "RTD: Security Symbol not specified"},
        {{"Security", ""}, com::VT_ERROR, 3, "RTD: Blank Security Symbol specified"},
        {{"Security", "bhp"}, com::VT_ERROR, 4, "RTD: Security Field not specified"},
        {{"Security", "bhp", "Bogus"}, com::VT_ERROR, 5, "RTD: Invalid Security Field: Bogus"},
        {{"connectdataerror", "x"}, com::VT_ERROR, 0, nullptr},
        {{"TEST", "anything"}, com::VT_I4, 8, nullptr}, // the first value of topic n is n
        {{"Security", "bhp", "last", "ignored"}, com::VT_NULL, 0, nullptr},
        {{"Security", "BHP", "LastQuoted"}, com::VT_NULL, 0, nullptr},
    };
    com::LONG id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.strings));
        Log.Lines.clear();
        com::HRESULT hr = com::E_FAIL;
        const TCell cell = Connect(Server, ++id, c.strings, &hr);
        EXPECT_EQ(hr, com::S_OK);
        EXPECT_EQ(cell.Vt, c.vt);
        EXPECT_EQ(cell.Int, c.value);
        if (c.log)
            EXPECT_TRUE(Log.Has(c.log)) << ::testing::PrintToString(Log.Lines);
        else
            EXPECT_TRUE(Log.Lines.empty()) << ::testing::PrintToString(Log.Lines);
    }
    EXPECT_EQ(Rtd->TopicCount(), std::size(cases));
    EXPECT_TRUE(Reports.empty()) << Reports;

    // Error topics stay until their DisconnectData, which succeeds silently.
    Log.Lines.clear();
    for (com::LONG t = 1; t <= id; ++t)
        EXPECT_EQ(Server->DisconnectData(t), com::S_OK);
    EXPECT_TRUE(Log.Lines.empty()) << ::testing::PrintToString(Log.Lines);
    EXPECT_EQ(Rtd->TopicCount(), 0u);
    EXPECT_EQ(Server->DisconnectData(99), com::S_OK);
    EXPECT_TRUE(Log.Has("RTD: DisconnectData could not find TopicId: 99"));
    EXPECT_EQ(Server->ServerTerminate(), com::S_OK);
}

TEST_F(KvRtdServer, SecurityTopicsFollowTheirItemAndChangesInAPassMakeOneNotification)
{
    // The engine's data pass, played by a handler that runs before the server's.
    ulmar::TSecurity* bhp = nullptr;
    bool feeding = false;
    int notifiesInPass = -1;
    std::function<void(TAdaptConnection&)> feed = [&](TAdaptConnection&) {
        if (!feeding)
            return;
        kvtest::DeliverLastPrice(bhp, 45.2);
        kvtest::DeliverQuantities(bhp, 5000000000LL, 10);
        kvtest::DeliverLastPrice(bhp, 45.3);
        notifiesInPass = Callback.Notifies;
    };
    MainConnection().AddExercisedHandler(&feed);
    Start();
    // A lower-case symbol subscribes the upper-cased one; "symbol" is the Code field, "TradedValue" ValueTraded.
    EXPECT_EQ(Connect(Server, 1, {"Security", "bhp", "Last"}).Vt, com::VT_NULL);
    EXPECT_EQ(Connect(Server, 2, {"Security", "Bhp", "buyquantity"}).Vt, com::VT_NULL);
    EXPECT_EQ(Connect(Server, 3, {"Security", "bHp", "symbol"}).Vt, com::VT_NULL);
    EXPECT_EQ(Connect(Server, 4, {"Security", "bhP", "TradedValue"}).Vt, com::VT_NULL);
    const int items = MainConnection().Engine()->DataMgr().ItemCount();
    bhp = Item("BHP");
    // The four topics hold the upper-cased symbol's item: the test's own lookup finds it.
    EXPECT_EQ(MainConnection().Engine()->DataMgr().ItemCount(), items);
    EXPECT_EQ(Callback.Notifies, 0);
    com::LONG count = -1;
    bool nullArray = false;
    EXPECT_TRUE(Refresh(Server, &count, &nullArray).empty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(nullArray);

    // Outside a pass a change notifies at once, and again while one is pending.
    kvtest::SetSecurityStatus(bhp, 4);
    EXPECT_EQ(Callback.Notifies, 4);
    kvtest::DeliverLastPrice(bhp, 45.1);
    EXPECT_EQ(Callback.Notifies, 4); // the topics were in the changed list already
    auto cells = Refresh(Server, &count);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].Id, 1);
    EXPECT_EQ(cells[0].Vt, com::VT_R8);
    EXPECT_DOUBLE_EQ(cells[0].Real, 45.1);
    EXPECT_EQ(cells[1].Id, 2);
    EXPECT_EQ(cells[2].Id, 3);
    EXPECT_EQ(cells[2].Vt, com::VT_BSTR);
    EXPECT_EQ(cells[2].Text, "BHP");
    EXPECT_EQ(cells[3].Id, 4);
    EXPECT_EQ(Rtd->ChangedCount(), 0u);

    // Changes made inside the engine's pass make one notification after it, carrying each changed topic once.
    feeding = true;
    MainConnection().Exercise();
    feeding = false;
    EXPECT_EQ(notifiesInPass, 4);
    EXPECT_EQ(Callback.Notifies, 5);
    cells = Refresh(Server, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(cells[0].Id, 1);
    EXPECT_DOUBLE_EQ(cells[0].Real, 45.3);
    // A 64-bit quantity reaches the cell as a currency of its amount.
    EXPECT_EQ(cells[1].Id, 2);
    EXPECT_EQ(cells[1].Vt, com::VT_CY);
    EXPECT_EQ(cells[1].Int, 5000000000LL * 10000);
    // A pass without changes tells nothing.
    MainConnection().Exercise();
    EXPECT_EQ(Callback.Notifies, 5);

    // An item in error shows code 6; offline shows null.
    kvtest::SetSecurityStatus(bhp, 1);
    cells = Refresh(Server, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(cells[0].Vt, com::VT_ERROR);
    EXPECT_EQ(cells[0].Int, 6);
    kvtest::SetSecurityStatus(bhp, 2);
    cells = Refresh(Server, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(cells[0].Vt, com::VT_NULL);

    // A disconnected topic leaves the changed list and lets its item usage go.
    kvtest::DeliverLastPrice(bhp, 46);
    EXPECT_EQ(Server->DisconnectData(1), com::S_OK);
    kvtest::SetSecurityStatus(bhp, 4);
    cells = Refresh(Server, &count);
    EXPECT_EQ(count, 3);
    for (const auto& c : cells)
        EXPECT_NE(c.Id, 1);
    LetItemsGo();
    EXPECT_EQ(Server->ServerTerminate(), com::S_OK);
    MainConnection().RemoveExercisedHandler(&feed);
}

// Before a login the engine makes no pass: the items of the topics that went
// are freed all the same, round after round.
TEST_F(KvRtdServer, TopicsConnectedAndDisconnectedBeforeALoginFreeTheirItems)
{
    Start();
    const ulmar::TDataMgr& mgr = MainConnection().Engine()->DataMgr();
    int kept = -1; // the lists and service items the first round made stay for later subscribers
    for (int round = 0; round < 3; ++round) {
        for (com::LONG t = 1; t <= 20; ++t)
            EXPECT_EQ(Connect(Server, t, {"Security", "S" + std::to_string(t), "Last"}).Vt, com::VT_NULL);
        EXPECT_GE(mgr.ItemCount(), 20);
        for (com::LONG t = 1; t <= 20; ++t)
            EXPECT_EQ(Server->DisconnectData(t), com::S_OK);
        if (kept < 0)
            kept = mgr.ItemCount();
        EXPECT_EQ(mgr.ItemCount(), kept) << round;
        EXPECT_LT(mgr.ItemCount(), 20) << round;
        EXPECT_EQ(mgr.DeactivatedCount(), 0) << round;
    }
    EXPECT_TRUE(MainConnection().Engine()->IsDisconnected());
    EXPECT_TRUE(Reports.empty()) << Reports;
    EXPECT_EQ(Server->ServerTerminate(), com::S_OK);
}

TEST_F(KvRtdServer, ADuplicateTopicIdKeepsTheFirstSubscription)
{
    Start();
    EXPECT_EQ(Connect(Server, 7, {"Test"}).Int, 7);
    Log.Lines.clear();
    // The first's value is read again: its counter moved on.
    const TCell again = Connect(Server, 7, {"Security", "BHP", "Last"});
    EXPECT_EQ(again.Vt, com::VT_I4);
    EXPECT_EQ(again.Int, 8);
    EXPECT_TRUE(Log.Has("RTD: Duplicate TopicID in sorted Subscriptions: 7"));
    EXPECT_EQ(Rtd->TopicCount(), 1u);
    Server->ServerTerminate();
}

TEST_F(KvRtdServer, TestTopicsCountOnEveryTickOfTheirTimer)
{
    Start();
    auto& tests = RtdTestSubscriptions();
    EXPECT_FALSE(tests.TimerEnabled());
    EXPECT_EQ(Connect(Server, 5, {"Test"}).Int, 5);
    EXPECT_EQ(Connect(Server, 1073741823, {"Test"}).Int, 1073741823);
    EXPECT_TRUE(tests.TimerEnabled());
    tests.Tick();
    EXPECT_EQ(Callback.Notifies, 2);
    auto cells = Refresh(Server);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].Int, 6);
    EXPECT_EQ(cells[1].Int, 1073741823);
    // The real timer: one tick within its 5 seconds (generous deadline).
    const int before = Callback.Notifies;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Callback.Notifies == before && std::chrono::steady_clock::now() < end)
        winmsg::PumpMessages(std::chrono::milliseconds(50));
    ASSERT_GT(Callback.Notifies, before);
    cells = Refresh(Server);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].Int, 7);
    EXPECT_EQ(cells[1].Int, 1073741823);
    Server->DisconnectData(5);
    EXPECT_TRUE(tests.TimerEnabled());
    Server->DisconnectData(1073741823);
    EXPECT_FALSE(tests.TimerEnabled());
    Server->ServerTerminate();
}

TEST(KvRtdValues, A64BitValueIsACurrencyWhileItFitsElseItsText)
{
    struct Case {
        std::int64_t v;
        com::VARTYPE vt;
        long long scaled;
        const char* text;
    };
    const Case cases[] = {
        {5000000000LL, com::VT_CY, 50000000000000LL, ""},
        {922337203685477LL, com::VT_CY, 9223372036854770000LL, ""},
        {-922337203685477LL, com::VT_CY, -9223372036854770000LL, ""},
        {922337203685478LL, com::VT_BSTR, 0, "922337203685478"},
        {1000000000000000LL, com::VT_BSTR, 0, "1000000000000000"},
        {INT64_MIN, com::VT_BSTR, 0, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        com::VARIANT in{}, out{};
        com::VariantInit(&in);
        in.vt = com::VT_I8;
        in.llVal = c.v;
        TRtd::ConvertValue(in, out);
        const TCell cell = kvtest::Cell(out);
        EXPECT_EQ(cell.Vt, c.vt) << c.v;
        if (c.vt == com::VT_CY)
            EXPECT_EQ(cell.Int, c.scaled) << c.v;
        else
            EXPECT_EQ(cell.Text, c.text) << c.v;
        com::VariantClear(&out);
    }
    // Every other value is copied.
    com::VARIANT text{}, out{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = com::bstrFrom(u"Open");
    TRtd::ConvertValue(text, out);
    EXPECT_EQ(out.vt, com::VT_BSTR);
    EXPECT_NE(out.bstrVal, text.bstrVal);
    EXPECT_EQ(com::bstrView(out.bstrVal), u"Open");
    com::VariantClear(&out);
    com::VariantClear(&text);
}

TEST_F(KvRtdServer, BadTopicStringsAreReportedAndTheCallStillSucceeds)
{
    Start();
    auto connectArray = [&](com::SAFEARRAY* array) {
        com::VARIANT value{};
        com::VariantInit(&value);
        value.vt = com::VT_I4; // whatever the caller left there
        com::VARIANT_BOOL getNew = com::VARIANT_TRUE;
        EXPECT_EQ(Server->ConnectData(3, array ? &array : nullptr, &getNew, &value), com::S_OK);
        EXPECT_EQ(getNew, com::VARIANT_TRUE);
        com::SafeArrayDestroy(array);
        return value.vt;
    };
    com::SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    for (bool internal : {true, false}) {
        SCOPED_TRACE(internal);
        InternalServices().InternalExceptionHandling = internal;
        Reports.clear();
        EXPECT_EQ(connectArray(com::SafeArrayCreate(com::VT_VARIANT, 2, square)), com::VT_EMPTY);
        EXPECT_NE(Reports.find("Invalid ConnectData Strings Dim: 2"), std::string::npos) << Reports;
        EXPECT_EQ(Rtd->TopicCount(), 0u);
    }
    InternalServices().InternalExceptionHandling = true;
    Reports.clear();
    EXPECT_EQ(connectArray(nullptr), com::VT_EMPTY);
    EXPECT_NE(Reports.find("Invalid ConnectData Strings Dim: 0"), std::string::npos) << Reports;
    Reports.clear();
    EXPECT_EQ(connectArray(com::SafeArrayCreateVector(com::VT_BSTR, 0, 1)), com::VT_EMPTY);
    EXPECT_NE(Reports.find("Invalid ConnectData Strings Element Type: 8"), std::string::npos) << Reports;
    // An element that has no text.
    Reports.clear();
    com::SAFEARRAY* withObject = com::SafeArrayCreateVector(com::VT_VARIANT, 0, 1);
    com::VARIANT object{};
    com::VariantInit(&object);
    object.vt = com::VT_UNKNOWN;
    object.punkVal = &Callback;
    const com::LONG zero = 0;
    com::SafeArrayPutElement(withObject, &zero, &object);
    EXPECT_EQ(connectArray(withObject), com::VT_EMPTY);
    EXPECT_NE(Reports.find("into type (String)"), std::string::npos) << Reports;
    EXPECT_EQ(Rtd->TopicCount(), 0u);
    // An array that starts at 1 is read within its bounds.
    EXPECT_EQ(connectArray(kvtest::TopicStrings({"Test", "x"}, 1)), com::VT_I4);
    EXPECT_EQ(Rtd->TopicCount(), 1u);
    // Numbers are texts too: a service named 7 is not known.
    com::SAFEARRAY* number = com::SafeArrayCreateVector(com::VT_VARIANT, 0, 1);
    com::VARIANT seven{};
    com::VariantInit(&seven);
    seven.vt = com::VT_I4;
    seven.lVal = 7;
    com::SafeArrayPutElement(number, &zero, &seven);
    Log.Lines.clear();
    com::VARIANT value{};
    com::VARIANT_BOOL getNew = com::VARIANT_FALSE;
    EXPECT_EQ(Server->ConnectData(4, &number, &getNew, &value), com::S_OK);
    EXPECT_EQ(value.vt, com::VT_ERROR);
    EXPECT_TRUE(Log.Has("RTD: Unrecognised Service specified"));
    com::SafeArrayDestroy(number);
    Server->ServerTerminate();
}

TEST_F(KvRtdServer, TheServerHoldsTheSharedConnectionFromStartToTerminate)
{
    EXPECT_FALSE(MainConnection().EngineExists());
    // Before its start a server has no engine for a security topic: reported, nothing stored.
    EXPECT_EQ(Connect(Server, 1, {"Security", "BHP", "Last"}).Vt, com::VT_EMPTY);
    EXPECT_NE(Reports.find("Not attached to the engine"), std::string::npos) << Reports;
    EXPECT_EQ(Rtd->TopicCount(), 0u);

    MainConnection().SetRtdAutoConnect(true);
    Start();
    EXPECT_TRUE(Log.Has("RTD: Server Started"));
    EXPECT_EQ(MainConnection().RefCount(), 1);
    EXPECT_EQ(Callback.Refs, 2u);
    // RtdAutoConnect: the start connects the shared connection.
    EXPECT_EQ(MainConnection().GetConnectState(), ulmar::TConnectState::Initialise);
    // A second start keeps the one attachment.
    Start();
    EXPECT_EQ(MainConnection().RefCount(), 1);
    EXPECT_EQ(Callback.Refs, 2u);
    com::LONG beat = 0;
    EXPECT_EQ(Server->Heartbeat(&beat), com::S_OK);
    EXPECT_EQ(beat, 1);

    // The service's termination of the login reaches the spreadsheet as Disconnect.
    static_cast<IKvLoginEvents&>(MainConnection()).Terminated("Logged in elsewhere");
    EXPECT_EQ(Callback.Disconnects, 1);

    const int items = MainConnection().Engine()->DataMgr().ItemCount();
    Connect(Server, 2, {"Security", "BHP", "Last"});
    EXPECT_GT(MainConnection().Engine()->DataMgr().ItemCount(), items);
    // Closed here so that the last release has no login to wait for.
    MainConnection().SetRtdAutoConnect(false);
    MainConnection().Close(true);
    EXPECT_EQ(Server->ServerTerminate(), com::S_OK);
    EXPECT_FALSE(Rtd->Started());
    EXPECT_EQ(Rtd->TopicCount(), 0u);
    EXPECT_EQ(Callback.Refs, 1u);
    EXPECT_FALSE(MainConnection().EngineExists());
    static_cast<IKvLoginEvents&>(MainConnection()).Terminated("again");
    EXPECT_EQ(Callback.Disconnects, 1);

    // A server let go without ServerTerminate stops as it goes.
    Start();
    Connect(Server, 3, {"Security", "BHP", "Last"});
    EXPECT_TRUE(MainConnection().EngineExists());
    Server->Release();
    Server = nullptr;
    EXPECT_EQ(Callback.Refs, 1u);
    EXPECT_FALSE(MainConnection().EngineExists());
}

} // namespace
