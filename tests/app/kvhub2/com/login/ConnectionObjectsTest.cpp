// The connection, login and security objects over the shared connection,
// without a gateway: attachment and teardown of the one engine, the settings
// they share, the data folder, the failure path with internal exception
// handling on and off, the dialogs' answers, and records that outlive their
// security's subscription.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/login/KvMainLoginUnit.h"
#include "app/kvhub2/com/market/KvSecurityUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/ErrorInfo.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using kvtest::create;
using kvtest::errorText;
using kvtest::TKvSink;

namespace kvtest {
void DeliverLastPrice(ulmar::TSecurity* item, double price);
void DeliverQuantities(ulmar::TSecurity* item, std::int64_t buyQuantity, std::int64_t volume);
// The GICS classification as the equity-property parser gives it: sector and industry group ordinals.
void DeliverGics(ulmar::TSecurity* item, std::uint8_t sector, std::uint8_t industryGroup);
} // namespace kvtest

namespace {

class KvConnectionObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        DataHome = std::make_unique<wyv::test::ScopedEnv>("XDG_DATA_HOME", (Dir + "/data").c_str());
        InitInternalServices();
        InitMainConnection();
        InternalServices().SetReportLog([this](const std::string& t) { Reports += t; });
        MainConnection().SetInternalExerciseEnabled(false);
    }
    void TearDown() override
    {
        EXPECT_FALSE(MainConnection().EngineExists());
        FreeMainConnection();
        FreeInternalServices();
    }
    std::string Dir = wyv::test::freshFolder("kvconn");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    std::string Reports;
};

TEST_F(KvConnectionObjects, ConnectionObjectsShareOneEngineAndTheLastReleaseFreesIt)
{
    auto* first = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    auto* login = create<TKvMainLogin, kvtlb::IKvMainLogin>();
    EXPECT_EQ(MainConnection().RefCount(), 2);
    auto* engine = MainConnection().Engine();
    ASSERT_NE(engine, nullptr);

    // A setting put through one is seen by the other.
    EXPECT_EQ(login->put_DialogEnableds(5), com::S_OK);
    com::LONG dialogs = 0;
    first->get_DialogEnableds(&dialogs);
    EXPECT_EQ(dialogs, 5);
    EXPECT_EQ(first->put_ConnectTimeout(1234), com::S_OK);
    com::LONG timeout = 0;
    login->get_ConnectTimeout(&timeout);
    EXPECT_EQ(timeout, 1234);

    // Connect through the login object; the connection object sees the state and both fire.
    TKvSink a, b;
    a.Advise(first, kvtlb::DIID_IKvConnectionEvents);
    b.Advise(login, kvtlb::DIID_IKvMainLoginEvents);
    kvtlb::kvConnectState state{};
    ASSERT_EQ(login->Connect(&state), com::S_OK) << com::wideToAnsi(errorText());
    EXPECT_EQ(state, kvtlb::kvConnectState_Initialise);
    first->get_ConnectState(&state);
    EXPECT_EQ(state, kvtlb::kvConnectState_Initialise);
    ASSERT_EQ(a.Count(0xC9), 1);
    EXPECT_EQ(a.Events.back().Ints, (std::vector<long long>{1, kvtlb::kvConnectState_Initialise}));
    ASSERT_EQ(b.Count(0xC9), 1);
    EXPECT_EQ(b.Events.back().Ints, (std::vector<long long>{kvtlb::kvConnectState_Initialise}));
    // Without the engine's timer and Exercise calls it stays there.
    EXPECT_EQ(first->Connect(&state), com::S_OK);
    EXPECT_EQ(state, kvtlb::kvConnectState_Initialise);
    EXPECT_EQ(a.Count(0xC9), 1);
    // The data folder was set up on Connect.
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "/data/Tessaron/Kvhub/Symbols"));

    // A forced close fires Finalise, then Disconnected.
    ASSERT_EQ(first->Close(com::VARIANT_TRUE, &state), com::S_OK);
    EXPECT_EQ(state, kvtlb::kvConnectState_Disconnected);
    ASSERT_EQ(a.Count(0xC9), 3);
    EXPECT_EQ(a.Events[a.Events.size() - 2].Ints[1], kvtlb::kvConnectState_Finalise);
    EXPECT_EQ(a.Events.back().Ints[1], kvtlb::kvConnectState_Disconnected);

    first->Release();
    EXPECT_EQ(MainConnection().Engine(), engine);
    login->Release();
    EXPECT_FALSE(MainConnection().EngineExists());
    // The final disconnect shows no dialog, and later objects neither until a host sets it again.
    EXPECT_EQ(MainConnection().GetDialogEnableds(), 0);
    EXPECT_EQ(a.Refs, 1u);
    EXPECT_EQ(b.Refs, 1u);
}

// A session library that cannot be made (none is registered here) fails the
// connect once, with its reason, as the end of the login: no assertion and
// no crash report at every pass after it, and nothing left to retry.
TEST_F(KvConnectionObjects, ASessionLibraryThatCannotBeMadeFailsTheConnectOnceWithItsReason)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    c->put_DialogEnableds(0);
    TKvSink sink;
    sink.Advise(c, kvtlb::DIID_IKvConnectionEvents);
    kvtlb::kvConnectState state{};
    ASSERT_EQ(c->Connect(&state), com::S_OK) << com::wideToAnsi(errorText());
    for (int pass = 0; pass < 30; ++pass)
        c->Exercise();
    c->get_ConnectState(&state);
    EXPECT_EQ(state, kvtlb::kvConnectState_Disconnected);
    EXPECT_EQ(Reports, "") << Reports;
    const std::u16string reason = u"Login failed: Could not create WyvCom: WyvComApi.WyvCom is not registered";
    int terminated = 0, errors = 0;
    for (const auto& e : sink.Events) {
        if (e.Id == 0xD1) {
            ++terminated;
            ASSERT_EQ(e.Texts.size(), 1u);
            EXPECT_EQ(e.Texts[0].rfind(reason, 0), 0u) << com::wideToAnsi(e.Texts[0]);
        }
        if (e.Id == 0xCA) {
            ++errors;
            ASSERT_EQ(e.Texts.size(), 1u);
            EXPECT_EQ(e.Texts[0].rfind(reason, 0), 0u) << com::wideToAnsi(e.Texts[0]);
        }
    }
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(errors, 1);
    com::BSTR text = nullptr;
    ASSERT_EQ(c->get_ConnectErrorText(&text), com::S_OK);
    EXPECT_EQ(std::u16string(com::bstrView(text)).rfind(reason, 0), 0u) << com::wideToAnsi(com::bstrView(text));
    com::SysFreeString(text);
    c->Release();
}

TEST_F(KvConnectionObjects, TheDataFolderIsSetUpWhenItIsSet)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    const std::string folder = Dir + "/elsewhere/kv";
    const std::string shippedTarget = folder + "/Symbols";
    com::BSTR text = com::bstrFrom(com::ansiToWide(folder));
    EXPECT_EQ(c->put_ConnectionDataFolder(text), com::S_OK);
    com::SysFreeString(text);
    EXPECT_TRUE(std::filesystem::is_directory(shippedTarget));
    ASSERT_NE(MainConnection().Engine(), nullptr);
    EXPECT_EQ(MainConnection().Engine()->Services().DataFolder(), folder);
    // An empty text means the default folder, set up at once.
    text = com::bstrFrom(u"");
    EXPECT_EQ(c->put_ConnectionDataFolder(text), com::S_OK);
    com::SysFreeString(text);
    com::BSTR got = nullptr;
    c->get_ConnectionDataFolder(&got);
    EXPECT_EQ(com::bstrView(got), com::ansiToWide(Dir + "/data/Tessaron/Kvhub"));
    com::SysFreeString(got);
    c->Release();
}

// Every folder level the data folder's set-up makes is the user's alone,
// whatever the creation mask lets others see: they hold the user's symbol
// and watch-list files.
TEST_F(KvConnectionObjects, TheDataFoldersItMakesAreTheUsersAlone)
{
    const mode_t mask = ::umask(022);
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    com::BSTR text = com::bstrFrom(com::ansiToWide(Dir + "/elsewhere/kv"));
    EXPECT_EQ(c->put_ConnectionDataFolder(text), com::S_OK);
    com::SysFreeString(text);
    text = com::bstrFrom(u"");
    EXPECT_EQ(c->put_ConnectionDataFolder(text), com::S_OK);
    com::SysFreeString(text);
    c->Release();
    ::umask(mask);
    for (const char* folder : {"/data/Tessaron", "/data/Tessaron/Kvhub", "/data/Tessaron/Kvhub/Symbols", "/elsewhere",
                               "/elsewhere/kv", "/elsewhere/kv/Symbols"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(std::filesystem::is_directory(Dir + folder));
        EXPECT_EQ(0700,
                  static_cast<int>(std::filesystem::status(Dir + folder).permissions() & std::filesystem::perms::mask));
    }
}

TEST_F(KvConnectionObjects, FailingMembersFollowTheInternalExceptionHandlingSwitch)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    auto* login = create<TKvMainLogin, kvtlb::IKvMainLogin>();
    std::ofstream(Dir + "/file") << "x";
    com::BSTR bad = com::bstrFrom(com::ansiToWide(Dir + "/file/under"));
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR bhp = com::bstrFrom(u"BHP");

    // On: reported and swallowed; a Subscribe member hands out the unsubscribed object.
    InternalServices().InternalExceptionHandling = true;
    EXPECT_EQ(c->SubscribeSecurity(bhp, kvtlb::kvSymbolSourceId(999), com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    ASSERT_NE(security, nullptr);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    security->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_NE(Reports.find("Invalid SymbolSource: 999"), std::string::npos) << Reports;
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    // A member that needs the item succeeds with its default.
    std::int64_t id = 7;
    EXPECT_EQ(security->get_Id(&id), com::S_OK);
    EXPECT_EQ(id, 0);
    security->Release();
    EXPECT_EQ(login->put_ConnectionDataFolder(bad), com::S_OK);
    EXPECT_NE(Reports.find("Unable to create directory"), std::string::npos) << Reports;

    // Off: the member fails with the message as error information.
    InternalServices().InternalExceptionHandling = false;
    security = nullptr;
    EXPECT_TRUE(com::FAILED(
        c->SubscribeSecurity(bhp, kvtlb::kvSymbolSourceId(999), com::VARIANT{}, com::VARIANT_FALSE, &security)));
    EXPECT_EQ(security, nullptr);
    EXPECT_EQ(errorText(), u"Invalid SymbolSource: 999");
    EXPECT_TRUE(com::FAILED(login->put_ConnectionDataFolder(bad)));
    EXPECT_EQ(errorText(), u"Unable to create directory");
    // An aggregation type without an engine counterpart: no object.
    com::IDispatch* orders = nullptr;
    EXPECT_TRUE(com::FAILED(c->SubscribeOrders(nullptr, kvtlb::kvAccountAggregationType(5), 0, &orders)));
    EXPECT_EQ(orders, nullptr);
    EXPECT_EQ(errorText(), u"Invalid AggregationType: 5");
    InternalServices().InternalExceptionHandling = true;
    com::SysFreeString(bad);
    com::SysFreeString(bhp);
    c->Release();
    login->Release();
}

TEST_F(KvConnectionObjects, ASecurityKeepsItsConnectionObjectAndItsRecordsNeverReadAReleasedItem)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    EXPECT_EQ(MainConnection().DataItemCount(), 1u);
    kvtlb::IKvSecurityRec* rec = nullptr;
    ASSERT_EQ(security->get_Rec(&rec), com::S_OK);
    com::VARIANT v{};
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_SecurityDescription, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    // Cursor moves of the one-record table.
    com::VARIANT_BOOL moved = com::VARIANT_TRUE, eof = com::VARIANT_FALSE;
    rec->Next(&moved);
    rec->get_EOF(&eof);
    EXPECT_EQ(moved, com::VARIANT_FALSE);
    EXPECT_EQ(eof, com::VARIANT_TRUE);
    rec->Prev(&moved);
    EXPECT_EQ(moved, com::VARIANT_TRUE);

    // The host lets the connection go: the security keeps it, and the engine, alive.
    c->Release();
    EXPECT_TRUE(MainConnection().EngineExists());
    EXPECT_EQ(security->Unsubscribe(), com::S_OK);
    EXPECT_EQ(security->Unsubscribe(), com::S_OK);
    EXPECT_FALSE(MainConnection().EngineExists());
    kvtlb::IKvConnection* owner = reinterpret_cast<kvtlb::IKvConnection*>(1);
    security->get_Connection(&owner);
    EXPECT_EQ(owner, nullptr);

    // The record outlived the subscription: it fails naming its class instead of reading the item.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_TRUE(com::FAILED(rec->get_Values(kvtlb::kvField_Last, &v)));
    EXPECT_NE(errorText().find(u"KvSecurityRec"), std::u16string::npos);
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    security->Release();
}

TEST_F(KvConnectionObjects, ASecurityAnswersItsFieldSetAndWhatStaysAfterUnsubscribe)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    // The time-zone setting is copied at creation; later puts on the connection do not reach the object.
    c->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Utc);
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    c->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Local);
    kvtlb::kvTimezoneConversion zone{};
    security->get_TimezoneConversion(&zone);
    EXPECT_EQ(zone, kvtlb::kvTimezoneConversion_Utc);
    EXPECT_EQ(security->put_TimezoneConversion(kvtlb::kvTimezoneConversion(7)), com::S_OK);

    // The 78 fields in the engine's order: the description's kvField_Name (316) second.
    com::SAFEARRAY* fields = nullptr;
    ASSERT_EQ(security->get_Fields(&fields), com::S_OK);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->rgsabound[0].cElements, 78u);
    EXPECT_EQ(fields->rgsabound[0].lLbound, 0);
    EXPECT_EQ(static_cast<const com::LONG*>(fields->pvData)[1], kvtlb::kvField_Name);
    com::SafeArrayDestroy(fields);
    com::VARIANT_BOOL has = com::VARIANT_TRUE;
    security->HasValue(kvtlb::kvField_SecurityDescription, &has);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    com::VARIANT v{};
    security->get_Values(kvtlb::kvField_SecurityDescription, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    // With Int64Supported the volume answers even without a value: a currency of its amount.
    security->get_Values(kvtlb::kvField_Volume, &v);
    EXPECT_EQ(v.vt, com::VT_CY);
    std::int64_t id = 0;
    security->get_Id(&id);
    com::CY idAsCur{};
    security->get_IdAsCur(&idAsCur);
    EXPECT_GT(id, 0);
    EXPECT_EQ(idAsCur.int64, id * 10000);
    // TableRecs is the record whatever its index.
    kvtlb::IKvRec* rec = nullptr;
    ASSERT_EQ(security->get_TableRecs(5, &rec), com::S_OK);
    com::LONG index = -9;
    rec->get_Index(&index);
    EXPECT_EQ(index, 0);
    rec->put_BOF(com::VARIANT_FALSE);
    com::VARIANT_BOOL bof = com::VARIANT_FALSE;
    rec->get_BOF(&bof);
    EXPECT_EQ(bof, com::VARIANT_TRUE);
    rec->Release();

    // Unsubscribed: Values is Empty, the constants still answer, a member that needs the item fails.
    EXPECT_EQ(security->Unsubscribe(), com::S_OK);
    security->get_Values(kvtlb::kvField_Last, &v);
    EXPECT_EQ(v.vt, com::VT_EMPTY);
    com::LONG count = 0;
    kvtlb::kvDataItemType type = kvtlb::kvDataItemType(-1);
    EXPECT_EQ(security->get_Count(&count), com::S_OK);
    EXPECT_EQ(security->get_DataItemType(&type), com::S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Security);
    InternalServices().InternalExceptionHandling = false;
    com::CY last{};
    EXPECT_TRUE(com::FAILED(security->get_Last(&last)));
    EXPECT_EQ(errorText(), u"Security is not subscribed");
    InternalServices().InternalExceptionHandling = true;
    security->Release();
    c->Release();
}

// Two objects on one shared item: a sink of the first releases the second
// while the item is calling its values delegates; the item's copy of its list
// still names the second, which must not be reached any more.
class TReleasingSink : public TKvSink {
public:
    kvtlb::IKvSecurity* Victim = nullptr;
    com::HRESULT Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid, com::WORD flags, com::DISPPARAMS* p,
                        com::VARIANT* r, com::EXCEPINFO* e, com::UINT* a) override
    {
        if (id == 201 && Victim)
            std::exchange(Victim, nullptr)->Release();
        return TKvSink::Invoke(id, iid, lcid, flags, p, r, e, a);
    }
};

TEST_F(KvConnectionObjects, AnObjectReleasedDuringItsItemsValuesChangeIsNotCalledAgain)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    kvtlb::IKvSecurity* first = nullptr;
    kvtlb::IKvSecurity* second = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &first),
              com::S_OK);
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &second),
              com::S_OK);
    com::SysFreeString(symbol);
    auto* item = static_cast<TKvSecurity*>(first)->Item();
    ASSERT_EQ(item, static_cast<TKvSecurity*>(second)->Item()); // shared
    TReleasingSink a;
    TKvSink b;
    a.Advise(first, kvtlb::DIID_IKvSecurityEvents);
    b.Advise(second, kvtlb::DIID_IKvSecurityEvents);
    a.Victim = second; // the host's only reference
    kvtest::DeliverLastPrice(item, 1.2345);
    EXPECT_EQ(a.Count(201), 1);
    EXPECT_EQ(a.Count(202), 1);
    EXPECT_EQ(a.Count(203), 1);
    for (const auto& e : a.Events) {
        if (e.Id == 201) {
            EXPECT_EQ(e.Arrays, (std::vector<std::vector<int>>{{kvtlb::kvField_Last}}));
        }
    }
    com::CY last{};
    first->get_Last(&last);
    EXPECT_EQ(last.int64, 12345);
    EXPECT_EQ(b.Refs, 1u); // the released object let its sink go
    KvRunPassEndCleanups();
    first->Release();
    c->Release();
}

TEST_F(KvConnectionObjects, TypedMembersCheckTheirRangesWhereValuesGivesTheWholeNumber)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    auto* item = static_cast<TKvSecurity*>(security)->Item();
    kvtest::DeliverQuantities(item, 3000000000LL, 1000000000000000000LL);
    InternalServices().InternalExceptionHandling = false;
    com::LONG quantity = 0;
    EXPECT_TRUE(com::FAILED(security->get_BuyQuantity(&quantity)));
    EXPECT_EQ(errorText(), u"Range check error");
    com::VARIANT v{};
    ASSERT_EQ(security->get_Values(kvtlb::kvField_BuyQuantity, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(v.llVal, 3000000000LL);
    // 10^18: the member answers it, Values gives its text with Int64Supported, a double without.
    std::int64_t volume = 0;
    EXPECT_EQ(security->get_Volume(&volume), com::S_OK);
    EXPECT_EQ(volume, 1000000000000000000LL);
    com::CY cy{};
    EXPECT_TRUE(com::FAILED(security->get_VolumeAsCur(&cy)));
    ASSERT_EQ(security->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"1000000000000000000");
    com::VariantClear(&v);
    InternalServices().Int64Supported = false;
    ASSERT_EQ(security->get_Values(kvtlb::kvField_Volume, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_R8);
    InternalServices().Int64Supported = true;
    // A price goes to currency rounded to the nearest count, ties to even.
    kvtest::DeliverLastPrice(item, 1.23455);
    security->get_Last(&cy);
    EXPECT_EQ(cy.int64, 12346);
    kvtest::DeliverLastPrice(item, 0.00005);
    security->get_Last(&cy);
    EXPECT_EQ(cy.int64, 0);
    InternalServices().InternalExceptionHandling = true;
    security->Release();
    c->Release();
}

TEST_F(KvConnectionObjects, TheGicsFieldsAnswerTheirDisplayTexts)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    auto* item = static_cast<TKvSecurity*>(security)->Item();
    auto typed = [&](com::HRESULT (kvtlb::IKvSecurity::*member)(com::BSTR*)) {
        com::BSTR b = nullptr;
        EXPECT_EQ((security->*member)(&b), com::S_OK);
        std::u16string out(com::bstrView(b));
        com::SysFreeString(b);
        return out;
    };
    auto values = [&](kvtlb::kvField field) {
        com::VARIANT v{};
        EXPECT_EQ(security->get_Values(field, &v), com::S_OK);
        std::u16string out = v.vt == com::VT_BSTR ? std::u16string(com::bstrView(v.bstrVal)) : u"(not a text)";
        com::VariantClear(&v);
        return out;
    };
    // No classification yet: empty texts, and Values has no value.
    EXPECT_EQ(typed(&kvtlb::IKvSecurity::get_GicsSector), u"");
    com::VARIANT none{};
    security->get_Values(kvtlb::kvField_GicsIndustryGroup, &none);
    EXPECT_EQ(none.vt, com::VT_EMPTY);

    struct Case {
        std::uint8_t Sector, Group;
        const char16_t *SectorText, *GroupText;
    };
    // Sector code 15 with group 10 maps to (2, 2); codes 0 and 0 to (11, 26).
    const Case cases[] = {{2, 2, u"Materials", u"Materials"},
                          {11, 26, u"Asx Internal", u"Not Applicable"},
                          {11, 25, u"Asx Internal", u"Classification Pending"},
                          {8, 22, u"Information Technology", u"Semiconductors & Semiconductor Equipment"},
                          {0, 0, u"Unknown", u"Unknown"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.Sector) * 100 + k.Group);
        kvtest::DeliverGics(item, k.Sector, k.Group);
        EXPECT_EQ(typed(&kvtlb::IKvSecurity::get_GicsSector), k.SectorText);
        EXPECT_EQ(typed(&kvtlb::IKvSecurity::get_GicsIndustryGroup), k.GroupText);
        EXPECT_EQ(values(kvtlb::kvField_GicsSector), k.SectorText);
        EXPECT_EQ(values(kvtlb::kvField_GicsIndustryGroup), k.GroupText);
    }
    security->Release();
    c->Release();
}

TEST_F(KvConnectionObjects, ALastDetachInsideTheEnginesCloseWaitsForItToReturn)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    kvtlb::IKvSecurity* security = nullptr;
    com::BSTR symbol = com::bstrFrom(u"BHP");
    ASSERT_EQ(c->SubscribeSecurity(symbol, kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE, &security),
              com::S_OK);
    com::SysFreeString(symbol);
    kvtlb::kvConnectState state{};
    ASSERT_EQ(c->Connect(&state), com::S_OK);
    // Only the security holds the connection object now; closing unsubscribes it,
    // which releases the last connection object while the engine's close runs.
    kvtlb::IKvMainConnection* keep = c;
    security->get_Connection(reinterpret_cast<kvtlb::IKvConnection**>(&keep));
    keep->Release();
    c->Release();
    ASSERT_EQ(keep->Close(com::VARIANT_TRUE, &state), com::S_OK);
    EXPECT_FALSE(MainConnection().EngineExists());
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    security->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    security->Release();
}

TEST_F(KvConnectionObjects, CredentialRequestsGoToTheSinksThenToTheDialogs)
{
    auto* c = create<TKvMainConnection, kvtlb::IKvMainConnection>();
    IKvLoginEvents& login = MainConnection();
    auto& dialogs = MainConnection().Dialogs();
    std::string user = "u", password = "p";
    // No sinks, the dialog answering cancel (its default): refused, shown once, nothing changed.
    EXPECT_FALSE(login.RequireWendrixUsernamePassword(user, password));
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].Caption, "Enter Ulmar Username & Password");
    EXPECT_EQ(user, "u");

    // A sink that supplies credentials still gets the dialog, filled with them; its OK is the answer.
    TKvSink sink;
    sink.AnswerCredentials(u"alice", u"secret");
    sink.Advise(c, kvtlb::DIID_IKvConnectionEvents);
    dialogs.Answers.CredentialsOk = true;
    dialogs.Answers.Username = "bob";
    dialogs.Answers.Password = "pw";
    EXPECT_TRUE(login.RequireWendrixUsernamePassword(user, password));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(dialogs.Shown().back().Text, "Username alice"); // filled with the sink's answer, never a password
    ASSERT_EQ(sink.Count(0xCC), 1);
    for (const auto& e : sink.Events) {
        if (e.Id == 0xCC) {
            EXPECT_EQ(e.Ints[1], -1); // Attempt
        }
    }
    // Each dialog is logged (as the host's OnLog sees it).
    EXPECT_GE(sink.Count(0xCB), 1);

    // With the dialog bit cleared the sinks alone decide; a sink that cancels refuses.
    c->put_DialogEnableds(0);
    EXPECT_TRUE(login.RequireWendrixUsernamePassword(user, password));
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "secret");
    sink.Cancel = true;
    EXPECT_FALSE(login.RequireWendrixUsernamePassword(user, password));
    EXPECT_EQ(dialogs.Shown().size(), 2u);

    // Upgrade: forced keeps what the handlers left; retry comes from the dialog's setting.
    c->put_DialogEnableds(127);
    sink.Cancel = false;
    EXPECT_TRUE(login.UpgradeAvailable("a", "b", true));
    EXPECT_EQ(dialogs.Shown().back().Caption, "Ulmar Upgrade Required");
    EXPECT_FALSE(login.UpgradeAvailable("a", "b", false));
    EXPECT_FALSE(login.ProxyAuthorizationError("proxy", 8080, "denied"));
    dialogs.Answers.Retry = true;
    EXPECT_TRUE(login.ProxyAuthorizationError("proxy", 8080, "denied"));
    // A sink whose Invoke fails stops the event and raises.
    sink.Fail = com::E_FAIL;
    EXPECT_THROW(login.Terminated("gone"), EOleSysError);
    c->Release();
}

} // namespace
