// The output queue: chaining behind an outstanding write, the soft and hard
// limits against a peer that does not read, order and blocked messages.
#include "tests/sys/connection/LinkTransport.h"

#include "sys/connection/LinkFilters.h"
#include "sys/error/WyvException.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace wyv::test {
namespace {

class WritePathTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::registerCatalogue(); }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool waitFor(const std::function<bool()>& done)
{
    return waitUntil(done, std::chrono::seconds(30), std::chrono::milliseconds(2));
}

// Holds the I/O thread busy from construction to release() (or the end).
class CIoThreadHold {
public:
    CIoThreadHold() : m_gate(std::make_shared<Gate>())
    {
        runOnIoThread(
            [gate = m_gate] {
                gate->set(&Gate::busy);
                gate->await(&Gate::open);
            },
            false);
        m_gate->await(&Gate::busy);
    }
    ~CIoThreadHold() { release(); }
    void release() { m_gate->set(&Gate::open); }

private:
    // Shared: the I/O thread's task may outlive the hold.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool busy = false, open = false;
        void set(bool Gate::*flag)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                this->*flag = true;
            }
            changed.notify_all();
        }
        void await(bool Gate::*flag)
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return this->*flag; });
        }
    };
    std::shared_ptr<Gate> m_gate;
};

TEST_F(WritePathTest, ChainsSixtyFourBehindAStalledWriteAndEnforcesTheLimits)
{
    CTraceCapture capture("limits", LOG_WARN, 0xffffffffu);
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    auto& h = *link.handler;
    h.setQueueLimits(10, 65);
    const Bytes big = appFrame("BIG.FRAME", 0, 60000);
    auto sendBig = [&] {
        auto m = messageOf(big);
        return h.send(m);
    };
    for (int episode = 0; episode < 2; ++episode) {
        SCOPED_TRACE(episode);
        ASSERT_TRUE(sendBig());
        ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 1; }));
        for (int i = 0; i < 63; ++i)
            ASSERT_TRUE(sendBig());
        EXPECT_EQ(63u, h.getQueuedCount());
        EXPECT_EQ(1, h.getOutstandingWrites());
        EXPECT_EQ(1u, h.getPendingCount());
        ASSERT_TRUE(sendBig()); // the 64th starts the second write
        EXPECT_EQ(0u, h.getQueuedCount());
        EXPECT_EQ(2, h.getOutstandingWrites());
        EXPECT_EQ(65u, h.getPendingCount());
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(big, link.peer.readFrame()) << i;
        ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 0; }));
        // A single write at or below the soft limit re-arms the warning.
        ASSERT_TRUE(sendBig());
        ASSERT_EQ(big, link.peer.readFrame());
        ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 0; }));
    }
    EXPECT_EQ(2u, count(capture.text(), "Socket output message queue soft limit exceeded to: "));

    ASSERT_TRUE(sendBig());
    ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 1; }));
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(sendBig());
    EXPECT_EQ(65u, h.getPendingCount());
    EXPECT_TRUE(sendBig()); // pending equal to the hard limit is accepted
    h.setQueueLimits(10, 64);
    EXPECT_THROW(sendBig(), CWyvMessageHardLimitError);
    EXPECT_EQ(static_cast<int>(DISC_LIMIT), link.owner->valueOf(CONN_DISCONNECTED));
    EXPECT_NE(std::string::npos, capture.text().find("Socket hard limit exceeded to "));
    EXPECT_FALSE(sendBig()); // broken now
}

// Behind two writes a peer never takes, only the queue grows: it counts
// against the hard limit, and its bytes against the byte limit, and either
// cuts the link off with a line that names it.
// A conflation that conflates nothing: what waits in a link's outbox is all kept.
class CConflatesNothing : public IConflationPolicy {
public:
    bool conflates(const CWyvMessage&) const override { return false; }
    LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>&, const LMessagePtr<CWyvMessage>&) const override
    {
        return {};
    }
};

TEST_F(WritePathTest, AQueueBehindWritesThePeerNeverTakesIsBoundedInMessagesAndBytes)
{
    struct Case {
        const char* what = nullptr;
        unsigned hard = 0;
        size_t bytes = 0;
        const char* line = nullptr;
        bool outbox = false; // appended, as the broker's events are: behind, they wait in the outbox
    };
    const Case cases[] = {
        {"messages", 200, 0, "Socket hard limit exceeded to "},
        {"bytes", 1000000, 3000000, "Socket output queue byte limit exceeded to "},
        {"an outbox's messages", 200, 0, "Socket outbox full to ", true},
        {"an outbox's bytes", 1000000, 3000000, "Socket outbox full to ", true},
    };
    const CConflatesNothing policy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTraceCapture capture("bounded", LOG_ERROR, 0xffffffffu);
        CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
        auto& h = *link.handler;
        if (c.outbox)
            h.setConflation(&policy);
        h.setQueueLimits(100000, c.hard);
        h.setByteLimit(c.bytes);
        const Bytes big = appFrame("BIG.FRAME", 0, 60000);
        size_t sent = 0, held = 0;
        bool cut = false;
        while (!cut && sent < 1000) {
            auto m = messageOf(big);
            try {
                if (c.outbox) {
                    ASSERT_TRUE(h.append(m));
                    CJoinedFrames joined;
                    h.writeOut(joined);
                } else {
                    ASSERT_TRUE(h.send(m));
                }
                ++sent;
                held = h.getHeldBytes();
            } catch (const CWyvMessageHardLimitError&) {
                cut = true;
            }
        }
        ASSERT_TRUE(cut) << sent << " sent, " << h.getHeldBytes() << " bytes held";
        // All of it held for the peer, what waits in the outbox too: the
        // bounds on what links hold together read this.
        EXPECT_EQ(held, sent * big.size());
        if (c.bytes != 0)
            EXPECT_LE(sent * big.size(), c.bytes + 2 * big.size());
        else
            EXPECT_LE(sent, c.hard + 1u);
        EXPECT_EQ(static_cast<int>(DISC_LIMIT), link.owner->valueOf(CONN_DISCONNECTED));
        EXPECT_NE(std::string::npos, capture.text().find(c.line + link.handler->getPeerText())) << capture.text();
    }
}

// A chain posted behind a write is not always 64 long: when the first write
// completes with more than 64 queued, the next send posts them all. Each
// completion must take off its own write's count.
TEST_F(WritePathTest, EachCompletionTakesOffItsOwnWritesCount)
{
    CTraceCapture capture("counts", LOG_ERROR, 0xffffffffu);
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    auto& h = *link.handler;
    const Bytes big = appFrame("BIG.FRAME", 0, 60000);
    auto sendBig = [&] {
        auto m = messageOf(big);
        return h.send(m);
    };
    ASSERT_TRUE(sendBig());
    ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 1; }));
    for (int i = 0; i < 164; ++i)
        ASSERT_TRUE(sendBig());
    EXPECT_EQ(2, h.getOutstandingWrites());
    EXPECT_EQ(100u, h.getQueuedCount());
    ASSERT_EQ(big, link.peer.readFrame());
    ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 1; }));
    EXPECT_EQ(64u, h.getPendingCount());
    ASSERT_TRUE(sendBig()); // 101 queued: posted behind the 64
    EXPECT_EQ(2, h.getOutstandingWrites());
    EXPECT_EQ(165u, h.getPendingCount());
    for (int i = 0; i < 165; ++i)
        ASSERT_EQ(big, link.peer.readFrame()) << i;
    ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 0; }));
    EXPECT_EQ(0u, h.getPendingCount());
    EXPECT_EQ(std::string::npos, capture.text().find("Message Count Error")) << capture.text();
}

class CBlocker : public CConnectionObserver {
public:
    int getRank() const override { return 0; }
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    bool onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& m) override
    {
        return std::string(m->getAddress()).find("BLOCK") != std::string::npos;
    }
};

TEST_F(WritePathTest, ASlowReaderGetsEverythingInOrderExceptBlockedMessages)
{
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096}, {new CBlocker});
    std::vector<Bytes> expected;
    std::thread sender([&] {
        for (int i = 0; i < 300; ++i) {
            const bool blocked = i % 7 == 3;
            const Bytes f = appFrame((blocked ? "BLOCK." : "SEQ.") + std::to_string(i), 0, 1500);
            auto m = messageOf(f);
            EXPECT_EQ(!blocked, link.handler->send(m));
            if (!blocked)
                expected.push_back(f);
        }
    });
    std::vector<Bytes> got;
    for (int i = 0; i < 300 - 43; ++i) {
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // slow reader
        got.push_back(link.peer.readFrame());
    }
    sender.join();
    EXPECT_EQ(expected, got);
    EXPECT_EQ(0u, link.peer.read(1, 200).size());
}

// Two threads sending at once: each one's writes go out when it leaves
// send() or the I/O thread's, and none may be lost or overtake another.
TEST_F(WritePathTest, TwoSendersLoseNothingAndKeepEachOnesOrder)
{
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    constexpr int PER_SENDER = 400;
    auto run = [&](const char* prefix) {
        for (int i = 0; i < PER_SENDER; ++i) {
            auto m = messageOf(appFrame(prefix + std::to_string(i), 0, 300 + i % 5 * 700));
            EXPECT_TRUE(link.handler->send(m));
        }
    };
    std::thread a(run, "A."), b(run, "B.");
    std::map<char, int> next;
    for (int i = 0; i < 2 * PER_SENDER; ++i) {
        if (i % 100 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the socket fills meanwhile
        auto m = messageOf(link.peer.readFrame());
        const std::string address = m->getAddress();
        ASSERT_EQ(address.substr(2), std::to_string(next[address[0]]++)) << address;
    }
    a.join();
    b.join();
    EXPECT_EQ(PER_SENDER, next['A']);
    EXPECT_EQ(PER_SENDER, next['B']);
    ASSERT_TRUE(waitFor([&] { return link.handler->getOutstandingWrites() == 0; }));
    EXPECT_EQ(0u, link.handler->getPendingCount());
    EXPECT_EQ(0u, link.peer.read(1, 200).size());
}

// The socket took a write whole but the busy I/O thread has not completed
// it, so the next frame waits in the queue: an orderly disconnect right
// after (a refused account: answer, then cut off) still sends it.
TEST_F(WritePathTest, AnOrderlyDisconnectSendsWhatWaitsBehindAnUncompletedWrite)
{
    CLink link;
    CIoThreadHold hold;
    CIoFaults defer;
    defer.deferCompletions = true; // else the sender completes what the socket took
    link.handler->injectFaults(defer);
    const Bytes first = appFrame("FIRST.FRAME"), answer = appFrame("THE.ANSWER");
    auto m = messageOf(first);
    ASSERT_TRUE(link.handler->send(m));
    EXPECT_EQ(1, link.handler->getOutstandingWrites()); // its completion waits for the I/O thread
    m = messageOf(answer);
    ASSERT_TRUE(link.handler->send(m));
    link.handler->disconnect(0);
    hold.release();
    EXPECT_EQ(first, link.peer.readFrame());
    EXPECT_EQ(answer, link.peer.readFrame());
}

// A write the socket takes whole completes on the thread that sent it: the
// frames after it go out at once, not behind a completion that waits for
// the I/O thread.
TEST_F(WritePathTest, ASendTheSocketTakesCompletesWithoutTheIoThread)
{
    CLink link;
    CIoThreadHold hold;
    for (int i = 0; i < 3; ++i) {
        const Bytes frame = appFrame("QUOTE." + std::to_string(i));
        auto m = messageOf(frame);
        ASSERT_TRUE(link.handler->send(m));
        EXPECT_EQ(0, link.handler->getOutstandingWrites()) << i;
        EXPECT_EQ(0u, link.handler->getPendingCount()) << i;
        EXPECT_EQ(frame, link.peer.readFrame()) << i;
    }
}

// A send the I/O thread makes to an idle link goes to the socket at once,
// with nothing left to complete; of one the socket cannot take whole, the
// rest is posted, and completes once the task is done with nothing else to
// wake the thread. Every frame arrives whole and in order.
TEST_F(WritePathTest, TheIoThreadWritesAtOnceAndPostsWhatTheSocketDoesNotTake)
{
    CLink link(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    auto& h = *link.handler;
    const Bytes big = appFrame("BIG.FRAME", 0, 60000);
    const std::vector<Bytes> frames{appFrame("QUOTE.0"),
                                    appFrame("QUOTE.1"),
                                    appFrame("QUOTE.2"),
                                    appFrame("QUOTE.3"),
                                    appFrame("QUOTE.4"),
                                    big,
                                    big,
                                    appFrame("QUOTE.LAST")};
    std::vector<int> outstanding;
    runOnIoThread(
        [&] {
            for (size_t i = 0; i < frames.size(); ++i) {
                auto m = messageOf(frames[i]);
                EXPECT_TRUE(h.send(m)) << i;
                outstanding.push_back(h.getOutstandingWrites());
            }
        },
        true);
    // The small ones went whole; the first big one not.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1}), outstanding);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], link.peer.readFrame()) << i;
    ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 0 && h.getPendingCount() == 0; }));
    // Idle again: written at once.
    runOnIoThread(
        [&] {
            auto m = messageOf(frames[0]);
            EXPECT_TRUE(h.send(m));
            EXPECT_EQ(0, h.getOutstandingWrites());
            EXPECT_EQ(0u, h.getPendingCount());
        },
        true);
    EXPECT_EQ(frames[0], link.peer.readFrame());
}

// Sends under a hold queue their frames; the hold's end writes them in
// order, and past 64 the chaining goes on as behind a write.
TEST_F(WritePathTest, HeldSendsGoOutInOrderAsTheHoldEnds)
{
    CTraceCapture capture("held", LOG_ERROR, 0xffffffffu);
    for (const int n : {1, 5, 64, 150}) {
        SCOPED_TRACE(n);
        CLink link;
        auto& h = *link.handler;
        std::vector<Bytes> sent;
        h.holdWrites();
        h.holdWrites(); // nested: the outer end writes
        for (int i = 0; i < n; ++i) {
            sent.push_back(appFrame("HELD." + std::to_string(i), 0, 200));
            auto m = messageOf(sent.back());
            ASSERT_TRUE(h.send(m));
        }
        h.releaseWrites();
        if (n < 64) {
            EXPECT_EQ(static_cast<unsigned>(n), h.getQueuedCount());
            EXPECT_EQ(0u, link.peer.read(1, 100).size()); // nothing before the end
        }
        h.releaseWrites();
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sent[i], link.peer.readFrame()) << i;
        ASSERT_TRUE(waitFor([&] { return h.getOutstandingWrites() == 0; }));
        EXPECT_EQ(0u, h.getQueuedCount());
        EXPECT_EQ(0u, h.getPendingCount());
        // Unheld again: a send writes at once.
        const Bytes after = appFrame("AFTER");
        auto m = messageOf(after);
        ASSERT_TRUE(h.send(m));
        EXPECT_EQ(after, link.peer.readFrame());
    }
    EXPECT_EQ(std::string::npos, capture.text().find("Message Count Error")) << capture.text();
}

// Links that send the same run of messages write its frames joined, built
// once for all of them: each peer gets the very frames in order. A link whose
// send hook changes or blocks one of them queues them one by one, with the
// change, and the links after it still write the joined run.
TEST_F(WritePathTest, LinksSendingTheSameRunWriteItsFramesJoined)
{
    struct CBlockSecond : CConnectionObserver {
        int getRank() const override { return 0; }
        bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
        bool onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message) override
        {
            return std::string(message->getAddress()) == "RUN.1";
        }
    };
    CTraceCapture capture("joined", LOG_INFO, 0xffffffffu);
    for (const int n : {2, 5, 64}) {
        SCOPED_TRACE(n);
        std::vector<Bytes> frames;
        std::vector<LMessagePtr<CWyvMessage>> run;
        for (int i = 0; i < n; ++i) {
            // The second is long enough for the packing link to pack it.
            frames.push_back(appFrame("RUN." + std::to_string(i), 0, i == 1 ? 3000 : 100));
            run.push_back(messageOf(frames.back()));
        }
        CLink first, second, packing({}, {new CConnectionZipFilter(1000)}), blocking({}, {new CBlockSecond}), last;
        CJoinedFrames joined;
        // Counted as many messages as one by one, while the hold lasts.
        const unsigned queued = n < static_cast<int>(CConnectionHandler::CHAIN_LENGTH) ? n : 0;
        auto sendRun = [&](CLink& link) {
            auto& h = *link.handler;
            std::vector<LMessagePtr<CWyvMessage>> messages = run;
            h.holdWrites();
            const bool wasJoined = h.sendJoined(messages, joined);
            if (!wasJoined)
                for (LMessagePtr<CWyvMessage>& message : messages)
                    h.send(message);
            if (&link != &blocking) {
                EXPECT_EQ(queued, h.getQueuedCount());
            }
            h.releaseWrites();
            return wasJoined;
        };
        EXPECT_FALSE(sendRun(first)); // leaves the run for the next
        EXPECT_TRUE(sendRun(second));
        EXPECT_TRUE(sendRun(packing));
        EXPECT_TRUE(sendRun(blocking));
        EXPECT_TRUE(sendRun(last));
        for (CLink* link : {&first, &second, &last})
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(frames[i], link->peer.readFrame()) << i;
        for (int i = 0; i < n; ++i) {
            const Bytes got = packing.peer.readFrame();
            if (i == 1) {
                EXPECT_NE(frames[i], got);
            } else {
                ASSERT_EQ(frames[i], got) << i;
            }
        }
        for (int i = 0; i < n; ++i) {
            if (i != 1) {
                ASSERT_EQ(frames[i], blocking.peer.readFrame()) << i;
            }
        }
        for (CLink* link : {&first, &second, &packing, &blocking, &last}) {
            ASSERT_TRUE(waitFor([&] { return link->handler->getOutstandingWrites() == 0; }));
            EXPECT_EQ(0u, link->handler->getQueuedCount());
            EXPECT_EQ(0u, link->handler->getPendingCount());
        }
    }
    EXPECT_EQ(std::string::npos, capture.text().find("Message Count Error")) << capture.text();
    EXPECT_EQ(3u, count(capture.text(), "Discarding a message blocked by a filter."));
}

// Runs released on the I/O thread wait for the end of the task (the event)
// that made them and go out together, in order; past a chain they go as
// behind a write, and nothing is left queued.
TEST_F(WritePathTest, RunsReleasedOnTheIoThreadGoOutTogetherAsItsTaskEnds)
{
    struct Case {
        int runs;
        int frames; // a run's
    };
    for (const Case c : {Case{1, 1}, Case{3, 1}, Case{4, 10}, Case{3, 30}, Case{5, 40}}) {
        SCOPED_TRACE(std::to_string(c.runs) + " runs of " + std::to_string(c.frames));
        CLink link;
        auto& h = *link.handler;
        std::vector<Bytes> sent;
        sent.reserve(static_cast<size_t>(c.runs) * static_cast<size_t>(c.frames));
        for (int i = 0; i < c.runs * c.frames; ++i)
            sent.push_back(appFrame("RUN." + std::to_string(i)));
        unsigned queuedInside = 0;
        int outstandingInside = -1;
        runOnIoThread(
            [&] {
                for (int r = 0; r < c.runs; ++r) {
                    h.holdWrites();
                    for (int i = 0; i < c.frames; ++i) {
                        const int at = r * c.frames + i;
                        auto m = messageOf(sent[static_cast<size_t>(at)]);
                        EXPECT_TRUE(h.send(m));
                    }
                    h.releaseWrites();
                }
                queuedInside = h.getQueuedCount();
                outstandingInside = h.getOutstandingWrites();
            },
            true);
        for (const Bytes& frame : sent)
            ASSERT_EQ(frame, link.peer.readFrame());
        if (c.runs * c.frames < 64) {
            EXPECT_EQ(static_cast<unsigned>(c.runs * c.frames), queuedInside);
            EXPECT_EQ(0, outstandingInside); // one queue, for one write
        }
        ASSERT_TRUE(waitFor(
            [&] { return h.getOutstandingWrites() == 0 && h.getPendingCount() == 0 && h.getQueuedCount() == 0; }));
        // A send after them goes out as well.
        const Bytes after = appFrame("AFTER");
        auto m = messageOf(after);
        ASSERT_TRUE(h.send(m));
        EXPECT_EQ(after, link.peer.readFrame());
    }
}

// Send hooks added and removed while another thread sends: every frame
// goes out once and in order, and each removed hook is let go once no send
// may still be reading the list it was in.
TEST_F(WritePathTest, HooksAddedAndRemovedWhileSendingGoOnceNoSendReadsThem)
{
    static std::atomic<int> alive{0};
    class CCountingHook : public CConnectionObserver {
    public:
        CCountingHook() { alive.fetch_add(1); }
        ~CCountingHook() override { alive.fetch_sub(1); }
        int getRank() const override { return 0; }
        bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
        bool onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) override
        {
            calls.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        std::atomic<int> calls{0};
    };
    CLink link;
    auto& h = *link.handler;
    constexpr int FRAMES = 3000;
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; i < FRAMES; ++i) {
            auto m = messageOf(appFrame("SEQ." + std::to_string(i), 0, 100));
            EXPECT_TRUE(h.send(m));
        }
        sending.store(false);
    });
    std::thread changer([&] {
        while (sending.load()) {
            LSmartPointer<CCountingHook> hook(new CCountingHook);
            h.addObserver(hook.raw(), false);
            std::this_thread::yield();
            h.removeObserver(hook.raw());
        }
    });
    for (int i = 0; i < FRAMES; ++i) {
        auto m = messageOf(link.peer.readFrame());
        ASSERT_EQ("SEQ." + std::to_string(i), m->getAddress()) << i;
    }
    sender.join();
    changer.join();
    // A change with nobody sending lets the earlier lists go.
    LSmartPointer<CCountingHook> last(new CCountingHook);
    h.addObserver(last.raw(), false);
    auto m = messageOf(appFrame("LAST"));
    ASSERT_TRUE(h.send(m));
    EXPECT_EQ(1, last->calls.load());
    h.removeObserver(last.raw());
    last = nullptr;
    EXPECT_EQ(0, alive.load());
    EXPECT_EQ(appFrame("LAST"), link.peer.readFrame());
}

// What the I/O thread watches is looked at again and again with no event to
// wake the thread, until it reports done.
TEST_F(WritePathTest, TheIoThreadKeepsLookingAtWhatItWatchesUntilItIsDone)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    runOnIoThread([calls] { watchOnIoThread([calls] { return calls->fetch_add(1) + 1 >= 500; }); }, true);
    ASSERT_TRUE(waitFor([&] { return calls->load() >= 500; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(500, calls->load()); // dropped once done
}

// A burst sent back to back, with no send after it: its tail, short of a
// whole chain, still goes out, in order, and nothing is left queued. Large
// frames go a part of 64 to a write.
TEST_F(WritePathTest, TheTailOfABurstGoesOutWithoutANextSend)
{
    struct Case {
        int frames;
        size_t pad;
    };
    for (const Case c : {Case{1, 10}, Case{2, 10}, Case{100, 10}, Case{1000, 40}, Case{150, 8000}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.pad));
        CLink link;
        std::vector<Bytes> frames;
        frames.reserve(static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(appFrame("SEQ." + std::to_string(i), 0, c.pad));
        std::thread reader([&] {
            for (const Bytes& frame : frames)
                ASSERT_EQ(frame, link.peer.readFrame());
        });
        for (const Bytes& frame : frames) {
            auto m = messageOf(frame);
            ASSERT_TRUE(link.handler->send(m));
        }
        reader.join();
        ASSERT_TRUE(waitFor([&] {
            return link.handler->getOutstandingWrites() == 0 && link.handler->getPendingCount() == 0 &&
                   link.handler->getQueuedCount() == 0;
        }));
        // The next send after the burst goes out as well.
        const Bytes after = appFrame("AFTER");
        auto m = messageOf(after);
        ASSERT_TRUE(link.handler->send(m));
        EXPECT_EQ(after, link.peer.readFrame());
    }
}

TEST_F(WritePathTest, BrokenLinksDiscardSends)
{
    CLink link;
    link.handler->disconnect(0);
    LMessagePtr<CWyvMessage> keepAlive(createKeepAlive());
    EXPECT_FALSE(link.handler->send(keepAlive));
}

} // namespace
} // namespace wyv::test
