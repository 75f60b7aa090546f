// The quote-server session end to end against the simulated quote server:
// logins, fail-over, keep-alives, notices, commands, compressed data and files.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "ticker/QuoteMessages.h"
#include "tools/ticker/FeedMessages.h"
#include "tools/ticker/SimQuoteServer.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using namespace wyv::ticker::test;
namespace fs = std::filesystem;

namespace {

using Host = CSimQuoteServer::CHost;

Host refusing(const std::string& text)
{
    Host h;
    h.refuse = true;
    h.refuseText = text;
    return h;
}
Host absent()
{
    Host h;
    h.absent = true;
    return h;
}
Host silent()
{
    Host h;
    h.silent = true;
    return h;
}

Bytes quoteOf(const std::string& symbol)
{
    return CDataMessage(k12BitId, 2, 1, 20).symbol(symbol).price12(4, fraction(false, 2, 10050)).bytes();
}

class QuoteServer : public ::testing::Test {
protected:
    QuoteServer() : m_folder(freshFolder("transfer"))
    {
        CKivoSettings settings;
        settings.transferFolder = m_folder;
        m_api.useSettings(settings);
        m_api.setClock(&m_clock);
        m_api.setPrintf(CTraceCapture::callback());
        CTraceCapture::clear();
    }

    CSimQuoteServer& serve(const CSimQuoteServer::COptions& options = {})
    {
        m_server = std::make_unique<CSimQuoteServer>(options);
        return *m_server;
    }
    int login(const char* user = "trader", const char* password = "s3cret")
    {
        return m_api.sapiInitialize(user, password, m_server->hostList().c_str(), m_server->port(), 0);
    }
    // Reads (which is when the session works) until the condition holds.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return waitUntil(
            [&] {
                m_api.readRecord(m_record.data());
                return done();
            },
            3000);
    }
    int nextRecord()
    {
        int size = 0;
        waitUntil([&] { return (size = m_api.readRecord(m_record.data())) > 0; }, 3000);
        return size;
    }
    std::string printed()
    {
        char out[1024];
        return m_api.dataToString(reinterpret_cast<const char*>(m_record.data()), out, sizeof out) ? out : "<failed>";
    }
    bool commandSent(const std::string& command)
    {
        return pumpUntil([&] {
            auto c = m_server->commands();
            return std::find(c.begin(), c.end(), command) != c.end();
        });
    }

    std::string m_folder;
    std::unique_ptr<CSimQuoteServer> m_server;
    CShiftedClock m_clock;
    CMvApi m_api;
    std::vector<unsigned char> m_record = std::vector<unsigned char>(4096);
};

} // namespace

TEST(QuoteMessages, BuildTheFramesTheServerExpects)
{
    const quote::Identity id = quote::identityBlock("osuser");
    EXPECT_EQ(Bytes(id.begin() + 12, id.begin() + 20), (Bytes{0x44, 0x43, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.data()) + 20), "osuser");

    Bytes hello = quote::helloFrame("abcdefghijklmnopqrstuvwxyz", id);
    ASSERT_EQ(hello.size(), 202u);
    EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 10), (Bytes{200, 0, 77, 0, 0, 0, 200, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello.data()) + 10), "abcdefghijklmnopqrs");
    EXPECT_EQ(Bytes(hello.begin() + 30, hello.begin() + 106), Bytes(id.begin(), id.end()));

    // A user name of 5 characters gives a login of 97 bytes.
    Bytes login = quote::plainLoginFrame("alice", id);
    ASSERT_EQ(login.size(), 2u + 97);
    EXPECT_EQ(Bytes(login.begin(), login.begin() + 14), (Bytes{97, 0, 1, 0, 0, 0, 97, 0, 0, 0, 0x99, 0, 1, 5}));
    EXPECT_EQ(Bytes(login.end() - 9, login.end()), (Bytes{0xFF, 0xFF, 'a', 'l', 'i', 'c', 'e', 0, 0}));

    Bytes challenge = quote::challengeLoginFrame("bob", {0x11223344, 0x55667788}, id);
    ASSERT_EQ(challenge.size(), 2u + 103);
    EXPECT_EQ(Bytes(challenge.begin() + 14, challenge.begin() + 22),
              (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));

    EXPECT_EQ(quote::keepAliveFrame(quote::kKeepAlive, 42, id).size(), 2u + 84);
    const uint8_t data[] = {0xFF, 0xFA, 0x08, 'x', 0};
    EXPECT_EQ(quote::dataFrame(42, data, sizeof data),
              (Bytes{14, 0, 128, 0, 42, 0, 14, 0, 5, 0, 0xFF, 0xFA, 0x08, 'x', 0, 0}));

    EXPECT_EQ(scrambleLoginText(""), (CLoginWords{0, 0}));
    EXPECT_NE(scrambleLoginText("a"), scrambleLoginText("b"));
    EXPECT_EQ(mixLoginChallenge({3, 5}, 7), (CLoginWords{35, 21}));
}

TEST_F(QuoteServer, RefusesMissingParameters)
{
    serve();
    for (auto [servers, port] :
         {std::pair<const char*, int>{"127.0.0.1", 0}, {"", 1000}, {nullptr, 1000}, {"quotes.example", 1000}}) {
        EXPECT_EQ(m_api.sapiInitialize("u", "p", servers, port, 0), 0);
        EXPECT_STREQ(m_api.sapiGetLastError(), "Invalid Parameter");
        EXPECT_EQ(m_api.mode(), kModeNone);
    }
}

TEST_F(QuoteServer, LogsInAndAsksForTheHandshake)
{
    // A server that asks for the plain login: the user name only.
    CSimQuoteServer::COptions options;
    options.challenge = false;
    serve(options);
    ASSERT_EQ(login(), 1);
    EXPECT_EQ(m_api.mode(), kModeQuote);
    EXPECT_STREQ(m_api.sapiGetLastError(), "");
    EXPECT_EQ(m_server->hellos(), 1u);
    Bytes frame = m_server->lastLoginFrame();
    ASSERT_GE(frame.size(), 10u);
    EXPECT_EQ(frame[2], 1) << "plain login";
    EXPECT_TRUE(commandSent("hvinternal/handshake"));
    EXPECT_NE(CTraceCapture::text().find("Login finished"), std::string::npos);
    EXPECT_EQ(CTraceCapture::text().find("s3cret"), std::string::npos);

    m_server->sendData(quoteOf("KIVO"));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<02.01.020.000.2>{0.11}KIVO{4.12}100.5");
    EXPECT_EQ(m_api.initialize(0), 0) << "not while a quote server is the source";
}

// The simulated server asks for the proof unless told otherwise: a wrong
// password, none, or another user is refused.
TEST_F(QuoteServer, AnswersALoginChallengeWithThePasswordProof)
{
    serve();
    for (auto [user, password] : {std::pair<const char*, const char*>{"trader", "wrong"},
                                  {"trader", ""},
                                  {"trader", nullptr},
                                  {"other", "s3cret"}}) {
        EXPECT_EQ(login(user, password), 0) << user << " " << (password ? password : "(none)");
        EXPECT_STREQ(m_api.sapiGetLastError(), "Login Error: 20");
    }
    ASSERT_EQ(login(), 1);
    EXPECT_EQ(m_server->lastLoginFrame()[2], 79);
}

TEST_F(QuoteServer, AcceptsLoginResults21And22Only)
{
    for (auto [result, accepted] : {std::pair<uint8_t, bool>{21, true}, {22, true}, {20, false}, {23, false}}) {
        CSimQuoteServer::COptions options;
        options.acceptResult = result;
        serve(options);
        EXPECT_EQ(login(), accepted ? 1 : 0) << int(result);
        if (!accepted) {
            EXPECT_EQ(m_api.sapiGetLastError(), "Login Error: " + std::to_string(result));
        }
        m_api.sapiShutDown();
    }
}

TEST_F(QuoteServer, MovesOnToTheNextHost)
{
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        bool loggedIn;
        const char* error;
    } cases[] = {
        {"refused first", {refusing("Bad user"), Host{}}, true, ""},
        {"absent first", {absent(), Host{}}, true, ""},
        {"silent first", {silent(), Host{}}, true, ""},
        {"all refuse", {refusing("Nope"), refusing("Nope")}, false, "Login Error: Nope"},
        {"none logs in", {absent(), silent()}, false, "No quote server accepted the login"},
    };
    CLinkTimings quick;
    quick.quoteLoginWaitMs = 300;
    m_api.setTimings(quick);
    for (const Case& c : cases) {
        CSimQuoteServer::COptions options;
        options.hosts = c.hosts;
        serve(options);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(login(), c.loggedIn ? 1 : 0) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << c.name;
        EXPECT_STREQ(m_api.sapiGetLastError(), c.error) << c.name;
        if (c.loggedIn) {
            EXPECT_EQ(m_server->logins(1), 1u) << c.name;
        }
        m_api.sapiShutDown();
    }
}

TEST_F(QuoteServer, ReadsCompressedDataAndSurvivesBadFrames)
{
    serve();
    ASSERT_EQ(login(), 1);
    m_server->sendData(quoteOf("PACKED"), true);
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<02.01.020.000.2>{0.11}PACKED{4.12}100.5");

    // A body that does not inflate, then a data message claiming more than it holds.
    m_server->sendWire({11, 0x80, 128, 0, 42, 0, 11, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    m_server->sendMessage({128, 0, 42, 0, 0, 0, 200, 0, 1, 2}, false);
    // A data message longer than any raw feed message is not cut down to one.
    CDataMessage big(k7BitId, 2, 1, 20);
    big.symbol("BIG");
    while (big.bytes().size() < 5000)
        big.long7(3, 1);
    m_server->sendData(big.bytes());
    m_server->sendData(quoteOf("AFTER"));
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<02.01.020.000.2>{0.11}AFTER{4.12}100.5");
    EXPECT_NE(CTraceCapture::text().find("CX Decompression error 65535"), std::string::npos);
    EXPECT_NE(CTraceCapture::text().find("Bad data message"), std::string::npos);
}

TEST_F(QuoteServer, AnswersTheServersRequests)
{
    serve();
    ASSERT_EQ(login(), 1);
    m_server->sendKeepAlive();
    EXPECT_TRUE(pumpUntil([&] { return m_server->keepAliveReplies() == 1; }));
    m_server->sendHandshakeRequest(65024);
    EXPECT_TRUE(commandSent("hvinternal/handshake/num=65024"));
    m_server->sendHandshakeRequest(65025);
    m_server->sendReactivationRequest();
    EXPECT_TRUE(commandSent("hvinternal/reactivateall"));
    auto c = m_server->commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "hvinternal/handshake"), 2) << "the start and the request above 65,024";
    EXPECT_EQ(m_api.sendCommand("mine"), 1);
    EXPECT_TRUE(commandSent("mine"));
}

TEST_F(QuoteServer, KeepsAQuietLinkAliveAndReopensASilentOne)
{
    serve();
    ASSERT_EQ(login(), 1);
    m_clock.advance(15001);
    EXPECT_TRUE(pumpUntil([&] { return m_server->keepAlivesReceived() == 1; }));
    m_clock.advance(5000);
    for (int i = 0; i < 10; ++i)
        m_api.readRecord(m_record.data());
    EXPECT_EQ(m_server->keepAlivesReceived(), 1u) << "10,001 ms between keep-alives";
    m_clock.advance(5001);
    EXPECT_TRUE(pumpUntil([&] { return m_server->keepAlivesReceived() == 2; }));

    m_clock.advance(5000); // 30,002 ms without a message
    ASSERT_GT(m_api.readRecord(m_record.data()), 0);
    EXPECT_EQ(printed(), "<04.07.007.000.2>{0.11}{29.11}Connection to Halvquist server timed out");
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<04.04.007.000.2>{0.11}{29.11}Connection to Halvquist server reastablished");
    EXPECT_EQ(m_server->logins(0), 2u);
    EXPECT_TRUE(commandSent("hvinternal/reactivateall"));
    EXPECT_NE(CTraceCapture::text().find("Reconnected to server\n"), std::string::npos);
}

TEST_F(QuoteServer, ReportsALostLinkAndItsRecovery)
{
    CSimQuoteServer::COptions options;
    options.hosts = {Host{}, Host{}};
    serve(options);
    ASSERT_EQ(login(), 1);
    m_server->dropClients();
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<04.07.007.000.2>{0.11}{29.11}Connection to Halvquist server lost");
    ASSERT_GT(nextRecord(), 0);
    EXPECT_EQ(printed(), "<04.04.007.000.2>{0.11}{29.11}Connection to Halvquist server reastablished");
    EXPECT_EQ(m_server->logins(1), 1u) << "the next host took over";
    m_server->sendData(quoteOf("AGAIN"));
    ASSERT_GT(nextRecord(), 0);
}

TEST_F(QuoteServer, ReceivesFilesInsideTheTransferFolder)
{
    serve();
    ASSERT_EQ(login(), 1);
    Bytes content;
    for (int i = 0; i < 5 * 100; ++i)
        content.push_back(uint8_t(i * 7));
    m_server->sendFile(7, "sub\\dir\\report.txt", content, 100);
    const std::string placed =
        "hvinternal/ftxconfirm/number=7/file=\"" + fs::canonical(m_folder).string() + "\\sub\\dir\\report.txt\"";
    ASSERT_TRUE(commandSent(placed));
    auto c = m_server->commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "hvinternal/ftxconfirm/number=7"), 2) << "after the start and chunk 4";
    EXPECT_EQ(readFile(m_folder + "/sub/dir/report.txt"), content);
    EXPECT_EQ(m_api.transfer().received(), content.size());

    // The received bytes wait in a private temporary file until the session ends.
    size_t temporaries = 0;
    for (const auto& e : fs::directory_iterator(m_folder)) {
        if (e.path().filename().string().rfind("FileTx.tmp", 0) == 0) {
            ++temporaries;
            EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::others_all, fs::perms::none);
        }
    }
    EXPECT_EQ(temporaries, 1u);
    m_api.sapiShutDown();
    EXPECT_FALSE(fs::exists(m_folder + "/FileTx.tmp"));
    for (const auto& e : fs::directory_iterator(m_folder))
        EXPECT_NE(e.path().filename().string().rfind("FileTx.tmp", 0), 0u) << e.path();
}

TEST_F(QuoteServer, RefusesFilesAimedOutsideTheTransferFolder)
{
    serve();
    ASSERT_EQ(login(), 1);
    const std::string outside = freshFolder("outside");
    fs::create_directory_symlink(outside, m_folder + "/link");
    const char* targets[] = {"../escape.txt",  "/tmp/escape.txt",       "\\escape.txt",
                             "C:\\escape.txt", "a\\..\\..\\escape.txt", "link\\escape.txt"};
    uint32_t number = 1;
    for (const char* target : targets)
        m_server->sendFile(number++, target, {1, 2, 3}, 100);
    m_server->sendFile(99, "fine.txt", {4, 5}, 100);
    ASSERT_TRUE(
        commandSent("hvinternal/ftxconfirm/number=99/file=\"" + fs::canonical(m_folder).string() + "\\fine.txt\""));
    auto c = m_server->commands();
    EXPECT_EQ(
        std::count_if(c.begin(), c.end(), [](const std::string& s) { return s.find("/file=") != std::string::npos; }),
        1);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(fs::path(m_folder).parent_path() / "escape.txt"));
    EXPECT_NE(CTraceCapture::text().find("Refused file transfer target ../escape.txt"), std::string::npos);
}

TEST_F(QuoteServer, EndsTheSessionOnShutDown)
{
    serve();
    ASSERT_EQ(login(), 1);
    m_api.sapiShutDown();
    EXPECT_EQ(m_api.mode(), kModeNone);
    EXPECT_EQ(m_api.readRecord(m_record.data()), 0);
    EXPECT_TRUE(waitUntil([&] { return m_server->loggedIn() == 0; }, 3000));
}
