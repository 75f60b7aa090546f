// Framing, delivery and link checks of a connection handler over a real
// loopback socket.
#include "tests/sys/connection/LinkTransport.h"

#include "sys/connection/FrameCheck.h"
#include "sys/connection/ReadPass.h"
#include "sys/error/WyvException.h"
#include "sys/memory/SliceArena.h"
#include "tests/support/TraceCapture.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <regex>
#include <sstream>

namespace wyv::test {
namespace {

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::registerCatalogue(); }
};

struct StreamCase {
    const char* name;
    Bytes before;               // sent first
    std::vector<size_t> pieces; // how the next good frame is cut
    bool loggedIn = true;
    size_t delivered = 1; // frames the owner gets in all
    StreamCase(const char* n, Bytes b, std::vector<size_t> p = {}, bool l = true, size_t d = 1)
        : name(n), before(std::move(b)), pieces(std::move(p)), loggedIn(l), delivered(d)
    {
    }
};

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes withLastByte(Bytes f, uint8_t flagsOr, uint8_t last)
{
    f[4] |= flagsOr;
    f.back() = last;
    return f;
}

TEST_F(HandlerTest, ByteStreamTableAlwaysDeliversTheNextGoodFrame)
{
    Bytes shortApp = appFrame("A.B");
    const Bytes good = appFrame("GOOD.FRAME");
    Bytes badChecksum = appFrame("BAD");
    badChecksum.back() ^= 0x55;
    Bytes tooShort = {0x99, 0, 8, 0, 0x02, 7, 0, 0};
    tooShort.back() = checksumOf(tooShort);
    const std::vector<StreamCase> cases = {
        {"header split 2+3", {}, {2, 3}},
        {"header split 1+1+1+1+1", {}, {1, 1, 1, 1, 1}},
        {"garbage before the signature", Bytes{'a', 'b', 'c', 0x01}},
        {"no signature at all", Bytes(40, 0x42)},
        {"length 0", Bytes{0x99, 0, 0, 0, 0x02}},
        {"length 3", Bytes{0x99, 0, 3, 0, 0x02}},
        {"length 4 then 1", Bytes{0x99, 0, 4, 0, 0x02, 0x99, 0, 1, 0, 0}},
        {"bad checksum", badChecksum},
        {"shorter than its header", tooShort},
        {"application frame before login", appFrame("EARLY"), {}, false, 1},
        {"hop count 8", appFrame("HOPS", 8)},
        {"hop count 7", appFrame("HOPS", 7), {}, true, 2},
        {"last byte 0, bit 7 clear", withLastByte(appFrame("Z"), 0, 0)},
        {"last byte 0, bit 7 set", withLastByte(appFrame("Z"), 0x80, 0)},
        {"secure frame without filter, checksum kept", appFrame("S", 0, 0, 0x80), {}, true, 2},
        {"frame with its length under the bytes of a body", concat(Bytes{0x99, 0, 6, 0, 0x02, 0x01}, Bytes{})},
    };
    // Each case also arrives behind a good frame in one write, so that what
    // follows the first frame is taken from the bytes already buffered.
    for (const bool oneWrite : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneWrite ? ", behind a good frame in one write" : ""));
            CLink link;
            if (c.loggedIn)
                link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
            const Bytes last = c.loggedIn ? good : keepAliveFrame();
            if (oneWrite) {
                link.peer.send(concat(concat(last, c.before), last));
            } else {
                if (!c.before.empty())
                    link.peer.send(c.before);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                link.peer.sendPieces(last, c.pieces);
            }
            const size_t delivered = c.delivered + (oneWrite ? 1 : 0);
            ASSERT_TRUE(link.owner->waitMessages(delivered)) << "delivered " << link.owner->received().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto got = link.owner->received();
            ASSERT_EQ(delivered, got.size());
            Bytes expectLast = last;
            if (c.loggedIn)
                expectLast[4] += 1 << 3; // one more hop
            EXPECT_EQ(expectLast, got.back());
            for (const auto& frame : got) {
                auto m = messageOf(frame);
                EXPECT_EQ(nullptr, receivedFrameProblem(*m));
                if (frame[4] & 0x06) {
                    EXPECT_NO_THROW(m->dump(0));
                }
            }
            EXPECT_FALSE(link.handler->isBroken());
        }
}

TEST_F(HandlerTest, DeliveredFramesKeptByTheOwnerOutliveLaterReads)
{
    // The owner keeps every message and writes into each as it comes: later
    // reads reuse the stream's buffer, and no frame may share bytes with
    // another. A frame cut across two writes, behind whole ones, comes whole.
    CLink link;
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    std::mutex lock;
    std::vector<LMessagePtr<CWyvMessage>> kept;
    link.owner->hook = [&](CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& m) {
        m->bytes()[m->getLength() - 1] ^= 0xFF;
        std::lock_guard<std::mutex> guard(lock);
        kept.push_back(m);
    };
    std::vector<Bytes> sent;
    Bytes first, second;
    for (size_t i = 0; i < 20; ++i) {
        sent.push_back(appFrame("EARLY." + std::to_string(i), 0, i * 37));
        first = concat(first, sent.back());
    }
    const Bytes cut = appFrame("CUT", 0, 300);
    sent.push_back(cut);
    first.insert(first.end(), cut.begin(), cut.begin() + 10);
    for (size_t i = 0; i < 20; ++i) {
        sent.push_back(appFrame("LATER." + std::to_string(i), 0, 400 - i * 19));
        second = concat(second, sent.back());
    }
    link.peer.send(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    link.peer.send(Bytes(cut.begin() + 10, cut.end()));
    link.peer.send(second);
    ASSERT_TRUE(link.owner->waitMessages(sent.size()));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(sent.size(), kept.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes expect = sent[i];
        expect[4] += 1 << 3; // one more hop
        expect.back() ^= 0xFF;
        EXPECT_EQ(expect, link.owner->received()[i]); // as delivered
        EXPECT_EQ(expect, bytesOf(*kept[i]));         // as kept to the end
    }
}

// The frames of one read are slices of the I/O thread's arena, a few pooled
// allocations for the lot instead of one each; a long frame gets its own.
TEST_F(HandlerTest, FramesOfOneReadShareTheReadersArena)
{
    CLink link;
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    std::mutex lock;
    std::vector<LMessagePtr<CWyvMessage>> kept;
    link.owner->hook = [&](CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& m) {
        std::lock_guard<std::mutex> guard(lock);
        kept.push_back(m);
    };
    Bytes all;
    constexpr size_t SMALL = 20;
    for (size_t i = 0; i < SMALL; ++i)
        all = concat(all, appFrame("Q." + std::to_string(i), 0, 80));
    all = concat(all, appFrame("LONG", 0, CSliceArena::MAX_SLICE));
    const uint64_t made = CSliceArena::arenasMade();
    link.peer.send(all);
    ASSERT_TRUE(link.owner->waitMessages(SMALL + 1));
    // 20 slots of about 210 bytes: at most two arenas of 3000, whatever the
    // one open before held.
    EXPECT_LE(CSliceArena::arenasMade() - made, 2u);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(kept.size(), SMALL + 1);
    // The link's first frame may come through the header and body reads,
    // whose block it keeps; the rest lie whole in what the stream buffered.
    for (size_t i = 1; i < SMALL; ++i)
        EXPECT_TRUE(CSliceArena::isSlice(kept[i].block())) << i;
    EXPECT_FALSE(CSliceArena::isSlice(kept.back().block()));
}

// Each frame is handled knowing whether more of its read follow it: only the
// last of a read (or one alone) is marked so, whichever way it was read.
TEST_F(HandlerTest, OnlyTheLastFrameOfAReadIsMarkedLast)
{
    CLink link;
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    std::mutex lock;
    std::vector<bool> marks;
    link.owner->hook = [&](CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) {
        std::lock_guard<std::mutex> guard(lock);
        marks.push_back(CReadPass::lastFrame());
    };
    link.peer.send(concat(concat(appFrame("F1"), appFrame("F2")), appFrame("F3")));
    ASSERT_TRUE(link.owner->waitMessages(3));
    link.peer.send(appFrame("ALONE"));
    ASSERT_TRUE(link.owner->waitMessages(4));
    // A frame cut across two writes: the part behind it is not a frame.
    const Bytes cut = appFrame("CUT");
    link.peer.send(concat(appFrame("BEFORE"), Bytes(cut.begin(), cut.begin() + 3)));
    ASSERT_TRUE(link.owner->waitMessages(5));
    link.peer.send(Bytes(cut.begin() + 3, cut.end()));
    ASSERT_TRUE(link.owner->waitMessages(6));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(marks, (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_FALSE(CReadPass::lastFrame()); // on this thread, outside any frame
}

TEST_F(HandlerTest, HopCountSevenArrivesAsEight)
{
    CLink link;
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    link.peer.send(appFrame("HOPS", 7));
    ASSERT_TRUE(link.owner->waitMessages(1));
    EXPECT_EQ(8, (link.owner->received()[0][4] >> 3) & 0x0F);
}

TEST_F(HandlerTest, ThrowingObserversDoNotStopReading)
{
    for (bool control : {true, false}) {
        SCOPED_TRACE(control ? "control" : "application");
        CLink link;
        link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
        int calls = 0;
        link.owner->hook = [&](CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) {
            if (calls++ == 0)
                throw CWyvRuntimeError("observer failed");
        };
        const Bytes f = control ? keepAliveFrame() : appFrame("X.Y");
        link.peer.send(f);
        link.peer.send(f);
        ASSERT_TRUE(link.owner->waitMessages(1));
        EXPECT_FALSE(link.handler->isBroken());
    }
}

TEST_F(HandlerTest, HardLimitRaisedWhileDeliveringDropsTheReceivingLink)
{
    CLink link;
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    link.owner->hook = [](CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) {
        throw CWyvMessageHardLimitError("CConnectionHandler::send");
    };
    link.peer.send(appFrame("X.Y"));
    ASSERT_TRUE(link.owner->waitState(CONN_FAILED));
    EXPECT_EQ(static_cast<int>(DISC_LIMIT), link.owner->valueOf(CONN_FAILED));
}

TEST_F(HandlerTest, AWriteGoesOutWhileAReadIsPending)
{
    CLink link;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the header read is posted
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    ASSERT_TRUE(link.handler->send(keepAlive));
    EXPECT_EQ(keepAliveFrame(), link.peer.readFrame());
}

TEST_F(HandlerTest, PeerClosingDisconnectsWithTheReadFailureCode)
{
    CLink link;
    link.peer.close();
    ASSERT_TRUE(link.owner->waitState(CONN_DISCONNECTED));
    EXPECT_EQ(static_cast<int>(DISC_IO_FAILURE), link.owner->valueOf(CONN_DISCONNECTED));
}

TEST_F(HandlerTest, DisconnectStatesAndCodes)
{
    {
        CLink link;
        link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
        link.handler->disconnect(42);
        EXPECT_EQ(CONN_FAILED, link.handler->getGuardedValue());
        link.handler->disconnect(43);
        EXPECT_EQ(42, link.owner->valueOf(CONN_FAILED));
        EXPECT_EQ(0u, link.peer.read(1, 2000).size()); // the socket closed
    }
    {
        CLink link;
        link.handler->disconnect(5, true);
        EXPECT_EQ(CONN_CONNECT_REQUESTED, link.handler->getGuardedValue());
    }
    {
        CLink link;
        link.handler->forceDisconnect();
        EXPECT_EQ(static_cast<int>(DISC_FORCED), link.owner->valueOf(CONN_FAILED));
    }
}

TEST_F(HandlerTest, IdleAndKeepAliveRules)
{
    // Shared with the clock: a closed link's handler may still read it on the
    // I/O thread after this test ends.
    const auto clockTime = std::make_shared<std::atomic<time_t>>(1000000);
    std::atomic<time_t>& now = *clockTime;
    const CLinkClock clock{[clockTime] { return clockTime->load(); }, {}};
    struct Case {
        const char* name;
        int direction;
        bool loggedIn;
        time_t silent;
        bool dropped;
    };
    const Case cases[] = {
        {"outgoing, 1.2 x 90 + 1 s silent", DIRECTION_OUTGOING, true, 109, true},
        {"outgoing, exactly 1.2 x 90 s", DIRECTION_OUTGOING, true, 108, false},
        {"local client not logged in", DIRECTION_ACCEPTED, false, 109, true},
        {"logged-in local client is spared", DIRECTION_ACCEPTED, true, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLink link(CLinkOptions{c.direction, 0, 0, clock});
        if (c.loggedIn)
            link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
        now += c.silent;
        link.handler->checkIdle(90);
        EXPECT_EQ(c.dropped, link.handler->isClosed());
        if (c.dropped) {
            EXPECT_EQ(static_cast<int>(DISC_LIMIT), link.owner->valueOf(c.loggedIn ? CONN_FAILED : CONN_DISCONNECTED));
        }
    }
    {
        SCOPED_TRACE("keep-alive after more than half the period");
        CLink link(CLinkOptions{DIRECTION_ACCEPTED, 0, 0, clock});
        link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
        now += 10;
        link.handler->checkKeepAlive(20); // 10 is not more than 20 / 2
        now += 1;
        link.handler->checkKeepAlive(20);
        EXPECT_EQ(keepAliveFrame(), link.peer.readFrame());
        EXPECT_EQ(0u, link.peer.read(1, 200).size()); // only one
    }
}

TEST_F(HandlerTest, PostingFailuresDisconnectWithTheIoCode)
{
    CLink link;
    link.handler->injectFaults(CIoFaults{0, EPIPE});
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    EXPECT_FALSE(link.handler->send(keepAlive));
    EXPECT_EQ(static_cast<int>(DISC_IO_FAILURE), link.owner->valueOf(CONN_DISCONNECTED));
}

TEST_F(HandlerTest, NoSystemResourcesRetriesThroughTheSleeper)
{
    std::vector<int> slept;
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 0, 0, CLinkClock{{}, [&](int ms) { slept.push_back(ms); }}});
    link.handler->injectFaults(CIoFaults{0, ENOBUFS});
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    EXPECT_TRUE(link.handler->send(keepAlive));
    EXPECT_EQ(keepAliveFrame(), link.peer.readFrame());
    EXPECT_EQ(std::vector<int>{1100}, slept);
}

// A login frame's secrets, each unlike anything else in the frames.
const std::string PASSWORD = "s3cret";
const std::string PROXY_PASS = "pp-word";
const Bytes DIGEST = {0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8};

Bytes sealed(Bytes f)
{
    f.push_back(0);
    wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
    f.back() = checksumOf(f);
    return f;
}

// Tag, length, value; texts with their NUL.
void attribute(Bytes& f, uint8_t tag, const Bytes& value)
{
    f.push_back(tag);
    f.push_back(static_cast<uint8_t>(value.size()));
    f.insert(f.end(), value.begin(), value.end());
}
Bytes text(const std::string& t) { return Bytes(t.c_str(), t.c_str() + t.size() + 1); }

// The same through the message's own writers, sealed, with the secure flag.
Bytes builtLogin()
{
    LMessagePtr<CWyvMessage> login(createControlMessage(CControlMessage::LOGIN_REQUEST, 512));
    auto* c = static_cast<CControlMessage*>(login.buffer());
    c->setFlags(CWyvMessage::FLAG_SECURE);
    c->putString("alice", 1);
    c->putString(PASSWORD.c_str(), 2);
    c->putString(PROXY_PASS.c_str(), 6);
    c->putAttribute(DIGEST.data(), DIGEST.size(), 34);
    c->seal();
    return bytesOf(*login);
}

Bytes controlLogin()
{
    Bytes f = {0x99, 0, 0, 0, 0, CControlMessage::LOGIN_REQUEST};
    attribute(f, 1, text("alice"));
    attribute(f, 2, text(PASSWORD));
    attribute(f, 6, text(PROXY_PASS));
    attribute(f, 34, DIGEST);
    return sealed(f);
}

// Id, then a text's 0x80|n prefix or a fixed value.
void field(Bytes& f, uint16_t id, const Bytes& value, bool prefixed)
{
    f.push_back(static_cast<uint8_t>(id));
    f.push_back(static_cast<uint8_t>(id >> 8));
    if (prefixed)
        f.push_back(static_cast<uint8_t>(0x80 | value.size()));
    f.insert(f.end(), value.begin(), value.end());
}

Bytes applicationLogin(bool unknownFieldFirst = false)
{
    Bytes f = {0x99, 0, 0, 0, 0x02, 7, 0, 0, 0, 0, 0};
    field(f, fixture::ADDRESS, text("LOGIN.QRY"), true);
    field(f, fixture::TEXT, text("alice"), true);
    if (unknownFieldFirst)
        field(f, fixture::UNKNOWN, Bytes(4, 0x41), false);
    field(f, fixture::PASSWORD, text(PASSWORD), true);
    field(f, fixture::PROXY_PASS, text(PROXY_PASS), true);
    field(f, fixture::USER_MD5_HASH, DIGEST, false);
    return sealed(f);
}

// The bytes the rows of the hex dumps in a trace show, one dump after another.
Bytes dumpedBytes(const std::string& trace)
{
    static const std::regex row(R"(^ *\d+ \| ((?: +[0-9a-f]{2})+) +\| )");
    Bytes out;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        std::istringstream hex(m[1].str());
        for (unsigned byte; hex >> std::hex >> byte;)
            out.push_back(static_cast<uint8_t>(byte));
    }
    return out;
}

bool holds(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

void expectNoSecret(const std::string& trace)
{
    const Bytes shown = dumpedBytes(trace);
    ASSERT_FALSE(shown.empty()) << trace;
    EXPECT_FALSE(holds(shown, Bytes(PASSWORD.begin(), PASSWORD.end()))) << trace;
    EXPECT_FALSE(holds(shown, Bytes(PROXY_PASS.begin(), PROXY_PASS.end()))) << trace;
    EXPECT_FALSE(holds(shown, DIGEST)) << trace;
    EXPECT_EQ(std::string::npos, trace.find(PASSWORD));
    EXPECT_EQ(std::string::npos, trace.find(PROXY_PASS));
}

// Whole or broken, valid or not, a dump shows no secret, and the user name
// before the secrets stays for the reader.
TEST_F(HandlerTest, SecretsAreMaskedInDumpsOfEveryFrame)
{
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes badChecksum = controlLogin();
    badChecksum.back() ^= 0x55;
    Bytes brokenKind = badChecksum;
    brokenKind[5] = 9;
    Bytes secureBrokenKind = brokenKind; // valid without its checksum
    secureBrokenKind[4] = CWyvMessage::FLAG_SECURE;
    Bytes overrun = controlLogin();
    overrun[6 + 2 + 6 + 1] = 200; // the password's length runs past the frame
    overrun.back() = checksumOf(overrun);
    Bytes appBadChecksum = applicationLogin();
    appBadChecksum.back() ^= 0x55;
    const std::vector<Case> cases = {
        {"login request", controlLogin()},
        {"login request built by its writers", builtLogin()},
        {"login request with a bad checksum", badChecksum},
        {"login request whose kind byte is broken", brokenKind},
        {"secure login request whose kind byte is broken", secureBrokenKind},
        {"login request with an attribute past its end", overrun},
        {"application login", applicationLogin()},
        {"application login with a bad checksum", appBadChecksum},
        {"application login with a field that does not decode", applicationLogin(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTraceCapture capture("masked-dump", LOG_DEBUG, 0xffffffffu);
        traceMaskedDump(*messageOf(c.frame), LOG_DEBUG);
        const std::string trace = capture.text();
        expectNoSecret(trace);
        EXPECT_NE(std::string::npos, trace.find("alice")) << trace;
    }
}

// A link drops a frame whose checksum does not match and dumps it at the
// default level, where every user of the machine may read the log.
TEST_F(HandlerTest, ADroppedLoginFrameIsDumpedWithoutItsSecrets)
{
    CTraceCapture capture("dropped-login");
    CLink link;
    Bytes login = controlLogin();
    login.back() ^= 0x55;
    link.peer.send(login);
    link.peer.send(keepAliveFrame());
    ASSERT_TRUE(link.owner->waitMessages(1));
    const std::string trace = capture.text();
    EXPECT_NE(std::string::npos, trace.find("checksum does not match")) << trace;
    expectNoSecret(trace);
}

} // namespace
} // namespace wyv::test
