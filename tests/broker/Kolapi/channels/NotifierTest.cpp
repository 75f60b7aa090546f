// The notification stream against the simulated notification server: login
// forms, records in order, records split at every byte boundary, the
// server's close, silence, and a restart with a clean client.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

#include "broker/Kolapi/channels/Notifier.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/broker/Kolapi/support/KolSimSuite.h"
#include "tests/support/TestEnv.h"
#include "tools/kolsim/SimNet.h"
#include "tools/kolsim/SimNotify.h"

using namespace kolapi;
using namespace kolapi::test;

namespace {

// Format 0 is binary, two big-endian words of four bytes. Formats 3 and 11 are a text line ended
// by CR LF, and 12 and -1 lie outside the accepted range and give an empty string.
TEST(NotifyLogin, Forms)
{
    // The length is passed because the literal begins with a NUL, where a conversion from a plain
    // C string would stop.
    EXPECT_EQ(BuildNotifyLogin(0, 1, 2), std::string("\0\0\0\1\0\0\0\2", 8));
    const std::string v3 = BuildNotifyLogin(3, 1, 2);
    EXPECT_EQ(v3, "connect user_id:1 online_id:2 format:ver_3\r\n");
    EXPECT_EQ(v3.size(), 44u);
    EXPECT_EQ(BuildNotifyLogin(11, -5, 70000), "connect user_id:-5 online_id:70000 format:ver_11\r\n");
    EXPECT_EQ(BuildNotifyLogin(12, 1, 2), "");
    EXPECT_EQ(BuildNotifyLogin(-1, 1, 2), "");
}

// Every split of a stream of records into two reads yields the same records.
TEST(NotifyRecordReader, SplitAtEveryByteBoundary)
{
    std::string stream;
    for (std::int32_t k = 0; k < 3; ++k) {
        const std::int32_t w[8] = {k, -38, 0x01020304, -1, 5, 6, 7, k * 1000};
        stream += kolsim::TSimNotify::Record(w);
    }
    // Cuts at 0 and at the full size leave one of the two reads empty, so the unsplit stream is
    // covered as well.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TNotifyRecordReader reader;
        std::vector<TNotifyRecord> got;
        TNotifyRecord rec{};
        // Reads of at most 32 bytes, as the client makes them.
        for (const auto& [from, to] : {std::pair{std::size_t(0), cut}, std::pair{cut, stream.size()}})
            for (std::size_t at = from; at < to; at += 32) {
                const std::size_t n = std::min<std::size_t>(32, to - at);
                // Feed hands out at most one record through rec, so Next is called until it has no
                // more. Otherwise a complete record could stay behind in the reader.
                if (reader.Feed(stream.data() + at, n, rec))
                    got.push_back(rec);
                while (reader.Next(rec))
                    got.push_back(rec);
                ASSERT_LE(reader.Pending(), 63u);
            }
        ASSERT_EQ(got.size(), 3u) << cut;
        for (std::int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(got[k].Words[0], k);
            EXPECT_EQ(got[k].Words[1], -38);
            EXPECT_EQ(got[k].Words[2], 0x01020304);
            EXPECT_EQ(got[k].Words[7], k * 1000);
        }
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(NotifyFragments, TrainLayout)
{
    std::string payload(25, '\0');
    // Distinct nonzero bytes, so a byte that moved or went missing is noticed.
    for (int i = 0; i < 25; ++i)
        payload[i] = static_cast<char>(i + 1);
    const std::string train = kolsim::TSimNotify::FragmentTrain(payload);
    // 25 bytes need two records of 32. The first carries the words -38 and 25 and then 24 payload
    // bytes. The last byte, 25, sits at offset 36, four bytes into the second record, so the head
    // there is shorter than the eight bytes of the first.
    ASSERT_EQ(train.size(), 64u);
    std::int32_t w0, w1;
    std::memcpy(&w0, train.data(), 4);
    std::memcpy(&w1, train.data() + 4, 4);
    EXPECT_EQ(static_cast<std::int32_t>(ntohl(w0)), -38);
    EXPECT_EQ(static_cast<std::int32_t>(ntohl(w1)), 25);
    EXPECT_EQ(train.substr(8, 24), payload.substr(0, 24));
    EXPECT_EQ(train[36], 25);
}

class NotifierTest : public kolapi::test::TKolSimSuite<NotifierTest> {
public:
    static constexpr const char* kSimFolder = "kolsim-notify";
    static TKolSimOptions SimOptions()
    {
        TKolSimOptions o;
        o.Nginx = false;
        return o;
    }

protected:
    void SetUp() override
    {
        N = std::make_unique<TNotifier>([this](TNotifier&, int e) { Events.push_back(e); },
                                        [this](TNotifier&, const TNotifyRecord& r) { Records.push_back(r); });
    }
    void TearDown() override
    {
        // The client goes first, so the close that follows cannot add to Events. Waiting for zero
        // clients lets the next test count its own connection from a clean start.
        N.reset();
        // The server drops its side of every client of this test.
        Sim->Notify("close");
        Sim->WaitNotifyClients(0);
    }
    TNotifierParams Params(std::int32_t format = 0)
    {
        TNotifierParams p;
        p.Host = "127.0.0.1";
        p.Port = Sim->NotifyPort();
        p.UserId = 1;
        p.OnlineId = 2;
        p.FormatVersion = format;
        return p;
    }
    // Starts and waits until the login has been sent.
    void StartAndLogIn(std::int32_t format = 0)
    {
        // Sent bytes show that the client has written its login, and the server's count shows that
        // it holds the connection. Tests send records right after this, so both must be true by
        // then.
        N->Start(Params(format));
        ASSERT_TRUE(PumpUntil([&] { return N->GetSentBytes() > 0; }));
        ASSERT_TRUE(Sim->WaitNotifyClients(1));
    }

    std::unique_ptr<TNotifier> N;
    std::vector<int> Events;
    std::vector<TNotifyRecord> Records;
};

TEST_F(NotifierTest, LogsInAndDeliversRecordsInOrder)
{
    StartAndLogIn(3);
    EXPECT_EQ(N->GetSentBytes(), 44);
    // Sent does not mean read, so this waits until the server has listed the login. The result is
    // not checked here because the next line looks for the whole text and reports a failure.
    PumpUntil([&] {
        return Sim->Get("/control/notify-logins").find(kolsim::ToHex("format:ver_3\r\n")) != std::string::npos;
    });
    EXPECT_NE(Sim->Get("/control/notify-logins").find(kolsim::ToHex("connect user_id:1 online_id:2 format:ver_3\r\n")),
              std::string::npos);
    Sim->Notify("record 5 1 2 3 4 5 6 7\nrecord -38 24 0 0 0 0 0 0\nquote 12 1.25 1.5 1700000000000");
    ASSERT_TRUE(PumpUntil([&] { return Records.size() == 3; }));
    EXPECT_EQ(Records[0].Words[0], 5);
    EXPECT_EQ(Records[0].Words[7], 7);
    EXPECT_EQ(Records[1].Words[0], -38);
    EXPECT_EQ(Records[2].Words[0], 12);
    float bid;
    // The bid travels as the bits of a float in an integer word, so it is copied and not
    // converted. 1.25 has an exact binary form.
    std::memcpy(&bid, &Records[2].Words[1], 4);
    EXPECT_FLOAT_EQ(bid, 1.25f);
    // Three records of 32 bytes.
    EXPECT_EQ(N->GetReceivedBytes(), 96);
    EXPECT_TRUE(Events.empty());
}

TEST_F(NotifierTest, AFragmentTrainSentOneByteAtATimeArrivesWhole)
{
    StartAndLogIn(0);
    EXPECT_EQ(N->GetSentBytes(), 8);
    std::string payload;
    // The values run past 127 and wrap beyond 255 (60 * 7 = 420 becomes 164), so a mistake with
    // signed bytes would show.
    for (int i = 0; i < 61; ++i)
        payload += static_cast<char>(i * 7);
    Sim->Notify("fragments " + kolsim::ToHex(payload) + " 1 1");
    ASSERT_TRUE(PumpUntil([&] { return Records.size() == 3; }));
    // Turn the words back into the bytes the server sent.
    std::string back;
    for (const auto& r : Records)
        for (std::int32_t w : r.Words) {
            // The reader delivers words in host order, so htonl restores the order they had on the
            // wire.
            const std::uint32_t be = htonl(static_cast<std::uint32_t>(w));
            back.append(reinterpret_cast<const char*>(&be), 4);
        }
    EXPECT_EQ(back, kolsim::TSimNotify::FragmentTrain(payload));
}

TEST_F(NotifierTest, TheServerClosingGivesEventSevenOnce)
{
    StartAndLogIn();
    Sim->Notify("close");
    ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); }));
    // The predicate never holds, so this pumps for the full 100 ms and gives a second event time
    // to appear.
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(Events, std::vector<int>{7});
}

TEST_F(NotifierTest, SilenceIsReportedEveryTick)
{
    N->SetWatchdog(50, 200);
    StartAndLogIn();
    // Two events are needed to show that the report repeats and is not made once.
    ASSERT_TRUE(PumpUntil([&] { return std::count(Events.begin(), Events.end(), 9) >= 2; }));
    // Data resets the count.
    Events.clear();
    Sim->Notify("record 1 0 0 0 0 0 0 0");
    ASSERT_TRUE(PumpUntil([&] { return Records.size() == 1; }));
    // 120 is below the 200 given to the watchdog, so a count restarted by the record has no reason
    // to report yet.
    PumpUntil([] { return false; }, std::chrono::milliseconds(120));
    EXPECT_TRUE(Events.empty());
}

TEST_F(NotifierTest, ConnectFailureAndRestartWithACleanClient)
{
    TNotifierParams bad = Params();
    bad.Host = "not-an-address";
    N->Start(bad);
    ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); }));
    // A host that is not an address is reported as event 2, through the callback and not by Start.
    EXPECT_EQ(Events, std::vector<int>{2});
    Events.clear();

    StartAndLogIn();
    // Half a record, then a restart: the new client starts with nothing pending.
    Sim->Notify("raw 0000000100000002");
    // Eight bytes are too few for a record, so nothing is delivered. If they survived the restart,
    // the first word received below would be 1 and not 9.
    PumpUntil([&] { return N->GetReceivedBytes() == 8; });
    N->Start(Params());
    EXPECT_EQ(N->GetReceivedBytes(), 0);
    ASSERT_TRUE(PumpUntil([&] { return N->GetSentBytes() == 8; }));
    ASSERT_TRUE(Sim->WaitNotifyClients(1));
    // The server may still count the old connection beside the new one. With exactly one left, the
    // record goes to the new client.
    PumpUntil([&] { return Sim->Get("/control/notify-clients") == "1\n"; });
    Sim->Notify("record 9 9 9 9 9 9 9 9");
    ASSERT_TRUE(PumpUntil([&] { return Records.size() == 1; }));
    EXPECT_EQ(Records[0].Words[0], 9);
    EXPECT_EQ(Records[0].Words[7], 9);
    N->Stop(true);
    EXPECT_FALSE(N->HasClient());
    EXPECT_EQ(N->GetSentBytes(), 0);
}

} // namespace
