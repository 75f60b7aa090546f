// The shared library as a host loads it: every export bound by name, the
// start and stop, the refusals of a library that is not connected, error
// texts and their release, and the quote-data library loaded by name.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <dlfcn.h>
#include <vector>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/widetext/Utf16.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/support/TestEnv.h"
#include "tools/kolhost/KolapiHost.h"

namespace {

std::int32_t HostLog(const char*) { return 0; }

// A length-prefixed text: byte length, units, NUL.
std::vector<std::uint8_t> BStr(const std::u16string& text)
{
    std::vector<std::uint8_t> b(4 + 2 * text.size() + 2, 0);
    const auto n = static_cast<std::uint32_t>(2 * text.size());
    std::memcpy(b.data(), &n, 4);
    std::memcpy(b.data() + 4, text.data(), n);
    return b;
}

std::string LibraryPath()
{
    const char* dir = std::getenv("WYV_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/lib/libKolapi.so";
}

TEST(KolapiHost, StartsRefusesWhileNotConnectedAndStops)
{
    TKolapiHost host(LibraryPath());
    std::int32_t id = -7;
    EXPECT_EQ(host.ListCurrencies(0x9000, host.Window(), 1, &id), -2);
    ASSERT_EQ(host.Initialize(0, u"/tmp", &HostLog, 0, 0x9001, host.Window(), 2, true, nullptr, nullptr), 0);
    EXPECT_EQ(host.ListCurrencies(0x9000, host.Window(), 1, &id), -6);
    EXPECT_EQ(host.StartQuotes(0x9000, host.Window(), 1, 100), -6);
    EXPECT_EQ(host.Disconnect(0x9000, host.Window(), 1), -6);
    EXPECT_EQ(id, -7);
    kolapi::TKolapiResultHeader* text = host.GetErrorDescription(3, -35);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->RecordType, 18);
    EXPECT_EQ(host.ReleaseData(text), 0);
    // The quote-data library, found by bare name beside the library.
    const std::vector<std::uint8_t> arg = BStr(u"x");
    EXPECT_EQ(host.LqdSetLogLevel(1), -13);
    ASSERT_EQ(host.LqdInitialize(reinterpret_cast<const char16_t*>(arg.data() + 4), 0x9000, host.Window(), 1, &HostLog),
              0);
    EXPECT_EQ(host.LqdSetLogLevel(1), 0);
    EXPECT_EQ(host.LqdConnect(0x9000, host.Window(), 6, &id), 0);
    ASSERT_TRUE(host.WaitForResults(1, std::chrono::seconds(10)));
    EXPECT_EQ(host.Results()[0].Header->Kind, 0);
    EXPECT_EQ(host.Results()[0].Header->CallerTag, 6u);
    EXPECT_EQ(host.ReleaseAll(), 1u);
    EXPECT_EQ(host.LqdUnInitialize(), 0);
    EXPECT_EQ(host.Finalize(), 0);
    EXPECT_EQ(host.Finalize(), -2);
    host.ReleaseAll();
}

// The library cannot be unloaded: threads it started for the whole process
// (the socket watcher) and the fault handler it installed keep running code
// of it after the host has closed it.
TEST(KolapiHost, StaysLoadedAfterTheHostClosesIt)
{
    {
        TKolapiHost host(LibraryPath());
        ASSERT_EQ(host.Initialize(0, u"/tmp", &HostLog, 0, 0x9001, host.Window(), 2, false, nullptr, nullptr), 0);
        EXPECT_EQ(host.Finalize(), 0);
        host.ReleaseAll();
    }
    void* still = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still)
        ::dlclose(still);
}

// Pumps the calling thread (the quote timer's) until the host holds a
// result of the record type; that result, or none.
const kolapi::TKolapiResultHeader* WaitForRecord(TKolapiHost& host, std::int32_t recordType)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        for (const TKolapiHostResult& r : host.Results())
            if (r.Header && r.Header->RecordType == recordType)
                return r.Header;
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// A whole session through nginx: initial data, parameters check, login, the
// quote and notification streams, one dealing call of each kind, logout and
// stop; every block handed to the host given back.
TEST(KolapiHost, ASessionAgainstTheSimulatedFrontEnd)
{
    kolapi::test::TKolSim sim(wyv::test::testRoot() / "kolsim-session");
    sim.Script("login 21 31\nsettings VersionControlServiceUrl=" + sim.HttpsUrl("/vcs") +
               "\nsettings frontend_url=" + sim.HttpsUrl() + "\nvcs CurrentVersion=1.0");
    wyv::test::ScopedEnv ca("KOLAPI_CA_FILE", sim.CaFile().c_str());
    TKolapiHost host(LibraryPath());
    const winmsg::UINT msg = 0x9000;
    const winmsg::HWND w = host.Window();
    ASSERT_EQ(host.Initialize(0, u"/tmp", &HostLog, 0, msg + 1, w, 2, true, nullptr, nullptr), 0);

    const std::u16string settings = widetext::fromUtf8(sim.HttpsUrl("/settings"));
    ASSERT_EQ(
        host.GetInitialData(msg, w, 1, u"App", u"Vendor", u"1.0", settings.c_str(), nullptr, nullptr, nullptr, nullptr),
        0);
    const kolapi::TKolapiResultHeader* h = WaitForRecord(host, 26);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Kind, 0);
    std::vector<std::uint8_t> version(3075, 0);
    ASSERT_EQ(host.CheckParams(msg, w, 1, version.data()), 0);
    ASSERT_NE(WaitForRecord(host, 142), nullptr);

    const std::u16string url = widetext::fromUtf8(sim.HttpsUrl());
    ASSERT_EQ(
        host.InternalConnect(msg, w, 3, url.c_str(), u"App", u"Vendor", u"1.0", u"Linux", u"user", u"pw", false, false),
        0);
    h = WaitForRecord(host, 27);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->Kind, 0);
    EXPECT_GE(host.ReleaseAll(), 3u);

    // Streams: a quote through the quote channel, a notification at once.
    ASSERT_EQ(host.StartNotifications(msg, w, 4), 0);
    ASSERT_EQ(host.StartQuotes(msg, w, 5, 20), 0);
    ASSERT_TRUE(sim.WaitNotifyClients(1));
    sim.Notify("quote 6 1.5 1.75 1700000000000\nrecord -1 41 0 0 0 0 0 0");
    h = WaitForRecord(host, -198);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->CallerTag, 5u);
    h = WaitForRecord(host, 119);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(*static_cast<const std::int32_t*>(h->Data), 41);
    EXPECT_GT(host.KolapiGetReceivedCntr(), 0);
    host.ReleaseAll();

    // One dealing call of each kind, each answered by its posted result.
    std::vector<std::uint8_t> order(sizeof(kolapi::TFlatOrder7), 0), rfq(sizeof(kolapi::TFlatRfq3), 0);
    std::int32_t id = -1;
    std::vector<std::int32_t> ids;
    ASSERT_EQ(host.IssueOrder_Order7(msg, w, 10, order.data(), order.data(), order.data(), false, &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.ModifyOrder3(msg, w, 11, 7, 1.1, 1.2, 1, 1.3, 0, 0, &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.CancelOrder2(msg, w, 12, 7, true, &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.ClosePositionAtMarket(msg, w, 13, 3, 4, &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.IssueRfq3(msg, w, 14, rfq.data(), &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.AcceptRfq(msg, w, 15, 5, 1.5, 1.6, 99, &id), 0);
    ids.push_back(id);
    ASSERT_EQ(host.ObtainServerTime(msg, w, 16, &id), 0);
    ids.push_back(id);
    // Answers only (library events share the window under their own message).
    auto answers = [&] {
        std::vector<TKolapiHostResult> a;
        for (const TKolapiHostResult& r : host.Results())
            if (r.Message == msg)
                a.push_back(r);
        return a;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (answers().size() < ids.size() && std::chrono::steady_clock::now() < end)
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    winmsg::PumpMessages(std::chrono::milliseconds(50));
    const std::vector<TKolapiHostResult> results = answers();
    ASSERT_EQ(results.size(), ids.size());
    for (const TKolapiHostResult& r : results) {
        SCOPED_TRACE(r.Header->CallerTag);
        EXPECT_EQ(r.Header->Kind, 0) << r.Header->Detail;
        EXPECT_EQ(r.Header->RecordType, r.Header->CallerTag == 16 ? 12 : 8);
        EXPECT_EQ(r.Header->CallId, ids[r.Header->CallerTag - 10]);
    }
    host.ReleaseAll();

    ASSERT_EQ(host.Disconnect(msg, w, 20), 0);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (answers().empty() && std::chrono::steady_clock::now() < stop)
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].Header->CallerTag, 20u);
    host.ReleaseAll();
    EXPECT_EQ(host.StopQuotes(), 0);

    // The block registry lists, when it stops, every block never given back.
    std::string pathText = wyv::test::freshFolder("kolapi-registry") + "/stderr.txt";
    const char* path = pathText.c_str();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    const std::int32_t finalized = host.Finalize();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    EXPECT_EQ(finalized, 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    EXPECT_EQ(text.str().find("Address="), std::string::npos) << text.str();
    host.ReleaseAll();
}

} // namespace
