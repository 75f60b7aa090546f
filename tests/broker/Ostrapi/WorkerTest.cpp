// The worker on its own, with stand-ins for the internal API's release and
// error-text calls and for one data layer entry: the common shape of a
// result handler, error reports, server time, messages it does not handle,
// and a handler that fails without stopping the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/PortfolioManager.h"
#include "broker/Ostrapi/Worker.h"
#include "broker/Ostrapi/ZdApiProxy.h"

using namespace ostrapi;
using kolapi::TKolapiResultHeader;

namespace {

constexpr winmsg::UINT kHostMessage = winmsg::WM_USER + 9;
// Written by the worker, read by the test.
std::atomic<int> gReleased{0};

std::int32_t Release(TKolapiResultHeader* h) noexcept
{
    ++gReleased;
    std::free(h->Data);
    std::free(h);
    return 0;
}

TKolapiResultHeader* Describe(std::int32_t kind, std::int32_t code) noexcept
{
    const std::u16string text = u"described " + std::u16string(1, static_cast<char16_t>(u'0' + kind)) + u"/" +
                                std::u16string(1, static_cast<char16_t>(u'0' - code));
    auto* h = static_cast<TKolapiResultHeader*>(std::calloc(1, sizeof(TKolapiResultHeader)));
    auto* block = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
    std::copy(text.begin(), text.end(), block);
    h->RecordType = 18;
    h->Data = block;
    return h;
}

std::int32_t RefusePortfolio(winmsg::UINT, winmsg::HWND, std::int32_t, const void*, std::int32_t, const void*,
                             std::int32_t, std::int32_t*) noexcept
{
    return -3; // not connected
}

bool Known(std::int32_t) { return true; }

// A data layer that knows one instrument: 6, "EUR/USD", 4 decimals, price
// multiplier 10; the prices it is given are kept.
zd::ZdEInstrumentRecord gEur{};
std::vector<std::tuple<std::int32_t, double, double>> gPrices;

zd::ZdEInstrumentRecord* EurOnly(std::int32_t id) { return id == 6 ? &gEur : nullptr; }
zd::ZdEInstrumentRecord* KeepPrice(std::int32_t id, double bid, double ask, double)
{
    gPrices.emplace_back(id, bid, ask);
    return nullptr;
}
void Recalculate() {}

void FailingFill(const zd::ZdICurrency*, std::int32_t) { throw std::runtime_error("store refused"); }

TKolapiResultHeader* Header(std::int32_t kind, std::int32_t detail, std::int32_t type, const void* data,
                            std::size_t size)
{
    auto* h = static_cast<TKolapiResultHeader*>(std::calloc(1, sizeof(TKolapiResultHeader)));
    h->Kind = kind;
    h->Detail = detail;
    h->RecordType = type;
    if (data != nullptr) {
        h->Data = std::calloc(1, size);
        std::memcpy(h->Data, data, size);
    }
    return h;
}

class WorkerTest : public ::testing::Test {
protected:
    WorkerTest()
    {
        FCaller.ReleaseData = &Release;
        FCaller.GetErrorDescription = &Describe;
        FZd.ZdAPI_PD_FillCurrencies = &FailingFill;
        FContext.Kolapi = &FCaller;
        FContext.Zd = &FZd;
        FHost = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
            if (m == kHostMessage)
                FNotices.push_back(reinterpret_cast<OstrapiNotification*>(l));
            return winmsg::LRESULT{0};
        });
        FWorker = std::make_unique<TOstrapiBaseWorkingThread>(FContext, kHostMessage, FHost, u"N/A", u"pw", u"me");
        gReleased = 0;
        EXPECT_TRUE(FWorker->Start(std::chrono::seconds(10)));
    }
    ~WorkerTest() override
    {
        FWorker->PostQuit();
        EXPECT_TRUE(FWorker->WaitEnd(std::chrono::seconds(10)));
        for (OstrapiNotification* n : FNotices) {
            std::free(n->Data);
            std::free(n);
        }
        winmsg::DestroyWindow(FHost);
    }

    void Post(winmsg::UINT msg, TKolapiResultHeader* h)
    {
        winmsg::PostMessage(FWorker->Window(), msg, 0, reinterpret_cast<winmsg::LPARAM>(h));
    }
    // Pumps until n notices arrived (and a little longer, to see no more come).
    bool WaitFor(std::size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (FNotices.size() < n && std::chrono::steady_clock::now() < end)
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        winmsg::PumpMessages(std::chrono::milliseconds(30));
        return FNotices.size() == n;
    }

    bool WaitReleased(int n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gReleased.load() < n && std::chrono::steady_clock::now() < end)
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        return gReleased.load() >= n;
    }

    TKolapiCaller FCaller;
    TZdAPIProxy FZd;
    TOstrapiContext FContext;
    winmsg::HWND FHost = 0;
    std::vector<OstrapiNotification*> FNotices;
    std::unique_ptr<TOstrapiBaseWorkingThread> FWorker;
};

} // namespace

TEST_F(WorkerTest, AFailedAnswerIsReportedWithTheInternalApisText)
{
    Post(wmCurrencies, Header(3, -5, -107, nullptr, 0));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(+FNotices[0]->Kind, 18);
    const auto* e = static_cast<const OstrapiError*>(FNotices[0]->Data);
    EXPECT_EQ(+e->ErrorType, 3);
    EXPECT_EQ(+e->ErrorCode, -5);
    EXPECT_STREQ(e->Text, "described 3/5");
    EXPECT_EQ(gReleased.load(), 2); // the answer and the description
}

TEST_F(WorkerTest, ResultsByRecordType)
{
    const std::int64_t zero = 0;
    const std::int32_t id = 4711;
    struct Case {
        winmsg::UINT Message;
        TKolapiResultHeader* Answer;
        std::int32_t Kind; // 0: no notice
    };
    const Case cases[] = {
        {wmServerTime, Header(0, 0, 12, &zero, sizeof zero), 17},
        {wmIssueOrder, Header(0, 0, 8, &id, sizeof id), 8},
        {wmConfirmRfq, Header(0, 0, 8, &id, sizeof id), 16},
        {wmIssueOrder, Header(0, 0, 9, &id, sizeof id), 0}, // wrong record type: logged only
        {wmCancelOrder, Header(0, 0, 8, nullptr, 0), 0},    // no data: logged only
        {36787, Header(0, 0, 8, &id, sizeof id), 0},        // not handled at all
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        Post(c.Message, c.Answer);
        if (c.Kind != 0)
            ++expected;
    }
    ASSERT_TRUE(WaitFor(expected));
    EXPECT_EQ(+FNotices[0]->Kind, 17);
    EXPECT_DOUBLE_EQ(*static_cast<const double*>(FNotices[0]->Data), 25569.0);
    EXPECT_EQ(+FNotices[1]->Kind, 8);
    EXPECT_EQ(*static_cast<const std::int32_t*>(FNotices[1]->Data), id);
    EXPECT_EQ(+FNotices[2]->Kind, 16);
    EXPECT_EQ(gReleased.load(), 5); // the unhandled message's header is not the worker's to release
    std::free(cases[5].Answer->Data);
    std::free(cases[5].Answer);
}

TEST_F(WorkerTest, AFailingHandlerIsReportedAndTheWorkerGoesOn)
{
    kolapi::TFlatCurrency currency{};
    std::memset(&currency, 0, sizeof currency);
    currency.F1 = 2;
    auto* list = static_cast<kolapi::TFlatList*>(std::calloc(1, sizeof(kolapi::TFlatList)));
    list->Count = 1;
    list->Items = &currency;
    auto* h = Header(0, 0, -107, nullptr, 0);
    h->Data = list;
    Post(wmCurrencies, h);
    const std::int64_t zero = 0;
    Post(wmServerTime, Header(0, 0, 12, &zero, sizeof zero));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(+FNotices[0]->Kind, 18);
    EXPECT_NE(std::string(static_cast<const OstrapiError*>(FNotices[0]->Data)->Text).find("store refused"),
              std::string::npos);
    EXPECT_EQ(+FNotices[1]->Kind, 17);
    EXPECT_EQ(FWorker->ExecutionState(), 1);
}

TEST_F(WorkerTest, ANotificationForAHostThatIsGoneIsFreed)
{
    winmsg::DestroyWindow(FHost);
    const std::int32_t id = 1;
    Post(wmIssueOrder, Header(0, 0, 8, &id, sizeof id));
    // Nothing arrives and nothing leaks (the sanitizer build checks).
    EXPECT_TRUE(WaitFor(0));
}

// A portfolio change the internal API refuses gets no answer: the
// instruments go back to their state before the pass, so that a later pass
// asks again.
TEST_F(WorkerTest, ARefusedPortfolioChangeIsAskedAgain)
{
    FCaller.ModifyForwardInstrumentPortfolio = &RefusePortfolio;
    FZd.ZdAPI_PD_InstrumentExists = &Known;
    double now = 45000.0;
    TPortfolioManager m(1500, 5000, 1000, 500, [&] { return now; });
    auto change = [this](bool subscribe) {
        return [this, subscribe](TPortfolioManager& pm, const std::vector<std::int32_t>& ids) {
            FWorker->PortfolioChange(pm, ids, subscribe);
        };
    };
    m.SetHandlers(change(true), change(false));
    const std::int32_t c = m.NewMultiClient();
    m.SubscribeOne(c, 7);
    m.SetActive(true);
    m.SubscribePass();
    EXPECT_EQ(m.StateOf(7), pmsNotSubscribed);
    EXPECT_EQ(m.CountOf(7), 1);

    m.SetSubscribed({7});
    m.UnsubscribeOne(c, 7);
    now += 1.0;
    m.ReleasePass();
    EXPECT_EQ(m.StateOf(7), pmsSubscribed);
}

// The internal API's own events: a log line, an error, an error with its
// text (reported with the text), and a type it does not know.
TEST_F(WorkerTest, LibraryEventsByType)
{
    const std::u16string text = u"link lost";
    struct TEvent {
        std::int32_t Type;
        std::uint8_t Pad[12];
        const char16_t* Text;
    };
    for (const std::int32_t type : {0, 1, 2, 7}) {
        TEvent e{type, {}, text.c_str()};
        Post(wmKolapiNotify, Header(2, -3, 1, &e, sizeof e));
    }
    Post(wmKolapiNotify, Header(0, 0, 5, nullptr, 0)); // not an event record
    ASSERT_TRUE(WaitFor(2));
    for (OstrapiNotification* n : FNotices)
        EXPECT_EQ(+n->Kind, 18);
    EXPECT_STREQ(static_cast<const OstrapiError*>(FNotices[0]->Data)->Text, "described 2/3");
    EXPECT_STREQ(static_cast<const OstrapiError*>(FNotices[1]->Data)->Text, "described 2/3: link lost");
    EXPECT_TRUE(WaitReleased(5 + 2)); // the events and the two descriptions
}

// A quote batch reaches the host whole, also the quote of an instrument the
// data layer lacks (no name, prices times 1); only the known instrument's
// prices, at its decimals, go to the data layer.
TEST_F(WorkerTest, AQuoteBatchWithAnInstrumentTheDataLayerLacks)
{
    gEur = {};
    gEur.InstrumentId = 6;
    gEur.DisplaySymbol.Assign(u"EUR/USD");
    gEur.Decimals = 4;
    gEur.InstrumentValue5 = 10;
    gPrices.clear();
    FZd.ZdAPI_PD_InstrumentById = &EurOnly;
    FZd.ZdAPI_PD_UpdateInstrumentPrice = &KeepPrice;
    FZd.ZdAPI_PD_RecalculateAll = &Recalculate;
    std::vector<kolapi::TFlatQuote> quotes{{6, 1.234567, 1.23444, 0}, {999, 2.5, 2.75, 86400000}};
    auto* list = static_cast<kolapi::TFlatQuoteList*>(std::calloc(1, sizeof(kolapi::TFlatQuoteList)));
    list->Items = quotes.data(); // the release frees the list only
    list->Count = 2;
    auto* h = Header(0, 0, -198, nullptr, 0);
    h->Data = list;
    Post(wmQuotes, h);
    ASSERT_TRUE(WaitFor(1));
    // The answer goes back once the data layer has had the prices.
    ASSERT_TRUE(WaitReleased(1));
    ASSERT_EQ(+FNotices[0]->Kind, 3);
    ASSERT_EQ(+FNotices[0]->Value, 2);
    const auto* q = static_cast<const OstrapiQuote*>(FNotices[0]->Data);
    EXPECT_STREQ(std::string(q[0].SymbolName, 16).c_str(), "EUR/USD");
    EXPECT_DOUBLE_EQ(+q[0].FirstPrice, 12.34567);
    EXPECT_EQ(std::string(q[1].SymbolName, 16), std::string(16, '\0'));
    EXPECT_DOUBLE_EQ(+q[1].FirstPrice, 2.5);
    EXPECT_DOUBLE_EQ(+q[1].QuoteTime, 25570.0);
    ASSERT_EQ(gPrices.size(), 1u);
    EXPECT_EQ(std::get<0>(gPrices[0]), 6);
    EXPECT_NEAR(std::get<1>(gPrices[0]), 1.2346, 1e-12);
    EXPECT_NEAR(std::get<2>(gPrices[0]), 1.2344, 1e-12);
}

// A result-set notice for a set that is not the worker's: the host still
// hears of the change; the set does not count as ready.
TEST_F(WorkerTest, AForeignResultSetNoticeStillTellsTheHost)
{
    winmsg::PostMessage(FWorker->Window(), wmUserFR, 12345, 0);
    winmsg::PostMessage(FWorker->Window(), wmPositionFR, 12345, 0);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(+FNotices[0]->Kind, 5);
    EXPECT_EQ(+FNotices[1]->Kind, 7);
}

// The bindings name every entry point of the two libraries, the internal
// API's in the order they are bound.
TEST(OstrapiBindings, EveryEntryPointByName)
{
    std::vector<std::string> kolapi;
#define OSTRAPI_TEST_NAME(name) kolapi.push_back(#name);
    OSTRAPI_KOLAPI_CALLS(OSTRAPI_TEST_NAME)
#undef OSTRAPI_TEST_NAME
    ASSERT_EQ(kolapi.size(), 27u);
    EXPECT_EQ(kolapi.front(), "Initialize");
    EXPECT_EQ(kolapi[12], "ObtainProfile");
    EXPECT_EQ(kolapi.back(), "GetErrorDescription");
    std::size_t zd = 0;
#define OSTRAPI_TEST_COUNT(result, name, params) ++zd;
    ZD_EXPORT_LIST(OSTRAPI_TEST_COUNT)
#undef OSTRAPI_TEST_COUNT
    EXPECT_EQ(zd, 208u);
}
