// An address's events keep their order on the wire, through the real broker
// and a real link on loopback: past the broker queue's soft limit, with one
// producer or two, where nothing conflates, and on a link whose reader is
// slower than its quotes, with senders on two threads, where its outbox
// conflates them.
#include "bus/broker/MessageBroker.h"
#include "bus/broker/QuoteConflation.h"
#include "bus/remote/BusContext.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "da/message/SystemMessageSet.h"
#include "tests/bus/remote/Quotes.h"
#include "tests/sys/connection/LinkTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace wyv::test {
namespace {

// Takes every subscription upstream and answers none: the subscriptions stand.
class CUpstream : public IBrokerLinkManager, public IBrokerLink {
public:
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        return LSmartPointer<IBrokerLink>(this);
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>&) override {}
};

LMessagePtr<CWyvMessage> trade(const std::string& at, uint32_t number)
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(at.c_str(), number));
    auto t = m->addTradeGroup();
    t->setTradeID(number);
    t->setTradeState(0);
    t->setTradePrice(100);
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

// A frame as the client saw it: type, address and event number.
struct CSeen {
    std::string text;
    std::string address;
    uint32_t number;
};

class QuoteOrder : public ::testing::Test {
protected:
    QuoteOrder()
    {
        systemMessageSetInstance();
        mainMessageSetInstance();
        broker().setLinkManager(upstream.raw());
        broker().addServerKind("EQ");
        broker().setDefaultRequestTimeout(60);
    }
    ~QuoteOrder() override
    {
        for (auto* h : {&handler, &slowHandler})
            if (*h)
                (*h)->disconnect(0);
        peer.close();
        slowPeer.close();
    }

    CMessageBroker& broker() { return parts.context().broker; }

    // The client's link: a link proxy over a real handler with the quote
    // conflation, as a local client's is.
    void connect(const CLinkOptions& options = {}) { connect(options, handler, proxy, peer); }
    // `byteLimit`: the link's, when not 0.
    void connect(const CLinkOptions& options, LSmartPointer<CConnectionHandler>& h,
                 LSmartPointer<CRemoteBrokerProxy>& p, CTestPeer& client, size_t byteLimit = 0)
    {
        auto [mine, theirs] = loopbackPair(options);
        client = CTestPeer(theirs);
        h = new CConnectionHandler();
        h->setDirection(DIRECTION_ACCEPTED);
        h->setConflation(&CQuoteConflation::instance());
        if (byteLimit != 0)
            h->setByteLimit(byteLimit);
        p = new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(h.raw()));
        openHandler(*h, mine);
    }

    void subscribe(const LMessagePtr<CWyvMessage>& request, CRemoteBrokerProxy* to = nullptr)
    {
        broker().addSubscriber(request, to ? to : proxy.raw(), CRemoteBrokerProxy::forwardUnchangedHandler(),
                               CRemoteBrokerProxy::forwardResponseHandler(), 0, EBrokerMode::SecondTask);
        pump();
    }
    void subscribePrices(const std::string& at, CRemoteBrokerProxy* to = nullptr)
    {
        subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText(at.c_str(), 0)), to);
    }
    void subscribeTrades(const std::string& at)
    {
        subscribe(LMessagePtr<CWyvMessage>(CTradeQryReq::createFromAddressText(at.c_str(), 0)));
    }

    void pump()
    {
        while (broker().firstTask().queuedCount() + broker().secondTask().queuedCount() > 0) {
            broker().firstTask().drainQueue();
            broker().secondTask().drainQueue();
        }
    }

    // Frames until `done` holds of what came, or nothing came for 30 s.
    std::vector<CSeen> readUntil(const std::function<bool(const std::vector<CSeen>&)>& done, int pauseEvery = 0,
                                 CTestPeer* from = nullptr)
    {
        std::vector<CSeen> seen;
        while (!done(seen)) {
            const Bytes frame = (from ? *from : peer).readFrame();
            if (frame.size() < CWyvMessage::HEADER_SIZE)
                break;
            if (pauseEvery != 0 && seen.size() % pauseEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a slow reader
            const LMessagePtr<CWyvMessage> m = messageOf(frame);
            if ((m->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0)
                continue; // a keep-alive
            const std::string kind = m->getTypeId() == CTradeUpd::TYPE_ID   ? "T "
                                     : m->getTypeId() == CPriceUpd::TYPE_ID ? "P "
                                                                            : "A ";
            seen.push_back(
                {kind + m->getAddress() + " " + std::to_string(m->getSeqNumber()), m->getAddress(), m->getSeqNumber()});
        }
        return seen;
    }

    // The first frame whose number is below one seen before of its address.
    static std::string firstOvertaken(const std::vector<CSeen>& seen)
    {
        std::map<std::string, uint32_t> last;
        for (const CSeen& s : seen) {
            auto [it, first] = last.emplace(s.address, s.number);
            if (!first && s.number < it->second)
                return s.text + " after " + std::to_string(it->second);
            it->second = s.number;
        }
        return {};
    }

    static bool hasLast(const std::vector<CSeen>& seen, const std::string& address, uint32_t number)
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->address == address)
                return it->number == number;
        return false;
    }

    LSmartPointer<CUpstream> upstream{new CUpstream};
    CBusParts parts;
    CInstalledContext installed{parts.context()};
    LSmartPointer<CConnectionHandler> handler;
    LSmartPointer<CRemoteBrokerProxy> proxy;
    CTestPeer peer;
    // A second client, one that stops reading.
    LSmartPointer<CConnectionHandler> slowHandler;
    LSmartPointer<CRemoteBrokerProxy> slowProxy;
    CTestPeer slowPeer;
};

// A trade queued past the soft limit behind another address's price: a
// later price of the trade's address goes out behind it.
TEST_F(QuoteOrder, ATradeIsNotOvertakenByALaterPriceOfItsAddress)
{
    connect();
    subscribePrices("X.EQ.ASX");
    subscribePrices("Y.EQ.ASX");
    subscribeTrades("X.EQ.ASX");
    for (uint32_t i = 1; i <= 10001; ++i)
        broker().publish(price("F" + std::to_string(i) + ".EQ.ASX", 1)); // nobody holds them: past the soft limit
    broker().publish(price("Y.EQ.ASX", 1));
    broker().publish(trade("X.EQ.ASX", 200));
    broker().publish(price("X.EQ.ASX", 201));
    pump();
    const auto seen = readUntil([](const std::vector<CSeen>& s) { return s.size() >= 3; });
    std::vector<std::string> texts;
    texts.reserve(seen.size());
    for (const CSeen& s : seen)
        texts.push_back(s.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(firstOvertaken(seen), "") << ::testing::PrintToString(texts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "P Y.EQ.ASX 1"), 1);
}

// Past the broker queue's soft limit the queue conflates an address's quotes:
// a client that reads gets them in their order up to the newest, and so does
// a client that stopped reading, whose outbox conflates them further behind
// its socket, once it reads again.
TEST_F(QuoteOrder, PastTheSoftLimitEveryReaderGetsItsAddresssQuotesInOrderUpToTheNewest)
{
    // The reader's sockets take every quote at once; the other's little,
    // and its link conflates past 4 KB (a quarter of its byte limit).
    connect(CLinkOptions{DIRECTION_ACCEPTED, 1 << 20, 1 << 20});
    connect(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096}, slowHandler, slowProxy, slowPeer, size_t{16} << 10);
    subscribePrices("X.EQ.ASX");
    subscribePrices("X.EQ.ASX", slowProxy.raw());
    for (uint32_t i = 1; i <= 10001; ++i)
        broker().publish(price("F" + std::to_string(i) + ".EQ.ASX", 1)); // past the soft limit
    constexpr uint32_t QUOTES = 5000;
    for (uint32_t n = 1; n <= QUOTES; ++n)
        broker().publish(price("X.EQ.ASX", n));
    EXPECT_EQ(broker().secondTask().getDroppedEvents(), 0u);
    std::thread pumping([&] { pump(); });
    const auto seen = readUntil([&](const std::vector<CSeen>& s) { return hasLast(s, "X.EQ.ASX", QUOTES); });
    pumping.join();
    EXPECT_TRUE(hasLast(seen, "X.EQ.ASX", QUOTES));
    EXPECT_EQ(firstOvertaken(seen), "");
    EXPECT_LT(seen.size(), QUOTES); // conflated in the queue
    const auto slow =
        readUntil([&](const std::vector<CSeen>& s) { return hasLast(s, "X.EQ.ASX", QUOTES); }, 0, &slowPeer);
    EXPECT_TRUE(hasLast(slow, "X.EQ.ASX", QUOTES));
    EXPECT_EQ(firstOvertaken(slow), "");
    EXPECT_LT(slow.size(), QUOTES); // conflated in its outbox
}

// A snapshot (a query's answer) sent on a link while its address's prices
// wait in the outbox goes behind them, and the prices after it behind it:
// none passes it, on a link that keeps up or one whose reader stopped,
// where the prices on either side of it may conflate, but never across it.
TEST_F(QuoteOrder, NoPricePassesASnapshotOfItsAddressNorIsPassedByOne)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "a stopped reader" : "a reader");
        LSmartPointer<CConnectionHandler> h;
        LSmartPointer<CRemoteBrokerProxy> p;
        CTestPeer client;
        connect(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096}, h, p, client, size_t{16} << 10);
        // Behind: past its conflate level (a quarter of its byte limit), with
        // quotes of another address that the peer does not read yet.
        for (uint32_t i = 1; stopped && h->getHeldBytes() <= 4096 + 64 && i < 100000; ++i)
            p->sendToConnection(price("Z.EQ.ASX", i));
        LMessagePtr<CPriceQryResp> answer(CPriceQryResp::createResponseTo(
            LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText("X.EQ.ASX", 0)), 1, 0));
        answer->seal();
        {
            CDeliveryRun run;
            p->forwardUnchanged2(price("X.EQ.ASX", 1));
            p->forwardUnchanged2(price("X.EQ.ASX", 2));
            EXPECT_TRUE(p->sendToConnection(answer.copyOut<CWyvMessage>()));
            p->forwardUnchanged2(price("X.EQ.ASX", 3));
            p->forwardUnchanged2(price("X.EQ.ASX", 4));
        }
        std::vector<std::string> x;
        const auto seen = readUntil(
            [&](const std::vector<CSeen>& s) { return !s.empty() && s.back().text == "P X.EQ.ASX 4"; }, 0, &client);
        for (const CSeen& s : seen)
            if (s.address == "X.EQ.ASX")
                x.push_back(s.text.substr(0, 2) == "A " ? "A" : s.text);
        const auto at = std::find(x.begin(), x.end(), "A");
        ASSERT_NE(at, x.end()) << ::testing::PrintToString(x);
        // Before it what it follows, the last of them its newest; after it the rest.
        EXPECT_EQ(*(at - 1), "P X.EQ.ASX 2") << ::testing::PrintToString(x);
        for (auto it = x.begin(); it != at; ++it)
            EXPECT_TRUE(*it == "P X.EQ.ASX 1" || *it == "P X.EQ.ASX 2") << ::testing::PrintToString(x);
        for (auto it = at + 1; it != x.end(); ++it)
            EXPECT_TRUE(*it == "P X.EQ.ASX 3" || *it == "P X.EQ.ASX 4") << ::testing::PrintToString(x);
        h->disconnect(0);
        client.close();
    }
}

// The quotes of one read of a link reach each broker task in one insertion:
// one hand-off and one wake-up for the read, each quote counted as its own
// put counted it, and on the wire in their order.
TEST_F(QuoteOrder, TheQuotesOfOneReadReachEachTaskInOneInsertion)
{
    connect();
    subscribePrices("X.EQ.ASX");
    // The link whose peer, as a service, writes the quotes.
    auto [mine, theirs] = loopbackPair();
    CTestPeer service(theirs);
    LSmartPointer<CConnectionHandler> serviceHandler(new CConnectionHandler());
    serviceHandler->setDirection(DIRECTION_ACCEPTED);
    LSmartPointer<CRemoteBrokerProxy> serviceProxy(
        new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(serviceHandler.raw())));
    openHandler(*serviceHandler, mine);
    serviceHandler->setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
    serviceHandler->setState(CONN_LOGGED_IN, 0, nullptr); // takes application frames
    CBrokerTask* const tasks[] = {&broker().firstTask(), &broker().secondTask()};
    uint32_t next = 1;
    for (const uint32_t quotes : {1u, 7u, 40u}) {
        SCOPED_TRACE(quotes);
        Bytes read;
        for (uint32_t i = 0; i < quotes; ++i) {
            const Bytes frame = bytesOf(*price("X.EQ.ASX", next + i));
            read.insert(read.end(), frame.begin(), frame.end());
        }
        struct CCounts {
            uint64_t handOffs, wakeUps;
            uint32_t attempts, events;
        };
        const auto countsOf = [](const CBrokerTask& t) {
            return CCounts{t.getHandOffs(), t.getWakeUps(), t.getQueueAttempts(), t.getStatistics().eventsQueued};
        };
        const CCounts before[] = {countsOf(*tasks[0]), countsOf(*tasks[1])};
        service.send(read); // one write, one read
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Until the insertion's wake-up, the last thing it counts: the quotes
        // are counted as they come to the task, before it inserts them.
        const auto inserted = [&] {
            for (size_t t = 0; t < 2; ++t) {
                const CCounts now = countsOf(*tasks[t]);
                if (t == 0 && now.events == before[t].events)
                    continue; // none for it, or not yet
                if (now.events - before[t].events < quotes || now.wakeUps == before[t].wakeUps)
                    return false;
            }
            return true;
        };
        while (!inserted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (size_t t = 0; t < 2; ++t) {
            SCOPED_TRACE(t == 0 ? "first task" : "second task");
            const CCounts now = countsOf(*tasks[t]);
            if (t == 0 && now.events == before[t].events)
                continue; // its engine wants no prices
            EXPECT_EQ(now.events - before[t].events, quotes);
            EXPECT_EQ(now.attempts - before[t].attempts, quotes);
            EXPECT_EQ(now.handOffs - before[t].handOffs, 1u);
            EXPECT_EQ(now.wakeUps - before[t].wakeUps, 1u);
        }
        pump();
        const auto seen = readUntil([&](const std::vector<CSeen>& s) { return s.size() >= quotes; });
        ASSERT_EQ(seen.size(), quotes);
        for (uint32_t i = 0; i < quotes; ++i)
            EXPECT_EQ(seen[i].text, "P X.EQ.ASX " + std::to_string(next + i));
        next += quotes;
    }
    serviceHandler->disconnect(0);
    service.close();
}

// Two producers past the soft limit: one publishes prices of Y, the other
// trades and prices of X in turn. Every trade comes, and no event of an
// address comes behind a later one of it.
TEST_F(QuoteOrder, TwoProducersPastTheSoftLimitKeepEachAddresssOrder)
{
    connect();
    subscribePrices("X.EQ.ASX");
    subscribePrices("Y.EQ.ASX");
    subscribeTrades("X.EQ.ASX");
    for (uint32_t i = 1; i <= 10001; ++i)
        broker().publish(price("F" + std::to_string(i) + ".EQ.ASX", 1)); // past the soft limit
    constexpr uint32_t ROUNDS = 3000;
    std::atomic<bool> go{false};
    std::thread prices([&] {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t i = 1; i <= ROUNDS; ++i)
            broker().publish(price("Y.EQ.ASX", i));
    });
    std::thread trades([&] {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t i = 1; i <= ROUNDS; ++i) {
            broker().publish(trade("X.EQ.ASX", 2 * i));
            broker().publish(price("X.EQ.ASX", 2 * i + 1));
        }
    });
    go.store(true);
    prices.join();
    trades.join();
    std::thread pumping([&] { pump(); });
    const auto seen = readUntil([&](const std::vector<CSeen>& s) {
        return hasLast(s, "X.EQ.ASX", 2 * ROUNDS + 1) && hasLast(s, "Y.EQ.ASX", ROUNDS);
    });
    pumping.join();
    EXPECT_EQ(firstOvertaken(seen), "");
    EXPECT_TRUE(hasLast(seen, "X.EQ.ASX", 2 * ROUNDS + 1));
    EXPECT_TRUE(hasLast(seen, "Y.EQ.ASX", ROUNDS));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const CSeen& s) { return s.text[0] == 'T'; }), ROUNDS);
    EXPECT_EQ(broker().secondTask().getDroppedEvents(), 0u);
}

// A client that reads slower than its quotes come, fed by the broker's
// threads from two producers: the numbers of each address never go down on
// the wire, and the newest of each comes.
TEST_F(QuoteOrder, ASlowReaderNeverSeesAnAddresssNumbersGoDown)
{
    connect(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    constexpr int ADDRESSES = 64;
    constexpr uint32_t QUOTES = 100000;
    const auto address = [](char who, int i) { return std::string(1, who) + std::to_string(i) + ".EQ.ASX"; };
    for (int i = 0; i < ADDRESSES; ++i)
        for (char who : {'A', 'B'})
            subscribePrices(address(who, i));
    // The producers' bursts outrun the broker threads, and its queue conflates
    // nothing: the queue's limit takes a round whole, so no quote is dropped
    // there and the link's outbox is where they conflate.
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(4 * QUOTES);
    broker().start();
    // Rounds: each ends once the last of every address came.
    for (uint32_t round = 0; round < 5 && !HasFailure(); ++round) {
        const uint32_t first = round * (QUOTES + 1) + 1, last = first + QUOTES;
        const auto produce = [&](char who) {
            for (uint32_t n = first; n < last; ++n)
                broker().publish(price(address(who, static_cast<int>(n % ADDRESSES)), n));
            for (int i = 0; i < ADDRESSES; ++i)
                broker().publish(price(address(who, i), last));
        };
        std::thread a(produce, 'A'), b(produce, 'B');
        const auto seen = readUntil(
            [&](const std::vector<CSeen>& s) {
                for (int i = 0; i < ADDRESSES; ++i)
                    for (char who : {'A', 'B'})
                        if (!hasLast(s, address(who, i), last))
                            return false;
                return true;
            },
            10);
        a.join();
        b.join();
        EXPECT_EQ(firstOvertaken(seen), "") << "round " << round;
        for (int i = 0; i < ADDRESSES; ++i)
            for (char who : {'A', 'B'})
                EXPECT_TRUE(hasLast(seen, address(who, i), last)) << address(who, i);
    }
}

// Two threads on one link whose reader is slower than they are: one appends
// its addresses' quotes in delivery runs, as a broker thread does, the other
// sends its own to the link, as answers go. The outbox is the one queue in
// front of the socket: the numbers of no address go down on the wire, and the
// last of each comes.
TEST_F(QuoteOrder, AppendsAndSendsOfTwoThreadsKeepEachAddresssOrderForASlowReader)
{
    connect(CLinkOptions{DIRECTION_ACCEPTED, 4096, 4096});
    constexpr int ADDRESSES = 32;
    constexpr uint32_t QUOTES = 20000, RUN = 50;
    const auto address = [](char who, int i) { return std::string(1, who) + std::to_string(i) + ".EQ.ASX"; };
    std::atomic<bool> go{false};
    std::thread appending([&] {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t n = 1; n <= QUOTES; n += RUN) {
            CDeliveryRun run;
            for (uint32_t k = n; k < n + RUN && k <= QUOTES; ++k)
                proxy->forwardUnchanged2(price(address('A', static_cast<int>(k % ADDRESSES)), k));
        }
        CDeliveryRun run;
        for (int i = 0; i < ADDRESSES; ++i)
            proxy->forwardUnchanged2(price(address('A', i), QUOTES + 1));
    });
    std::thread sending([&] {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t n = 1; n <= QUOTES; ++n)
            proxy->sendToConnection(price(address('B', static_cast<int>(n % ADDRESSES)), n));
        for (int i = 0; i < ADDRESSES; ++i)
            proxy->sendToConnection(price(address('B', i), QUOTES + 1));
    });
    go.store(true);
    const auto seen = readUntil(
        [&](const std::vector<CSeen>& s) {
            for (int i = 0; i < ADDRESSES; ++i)
                for (char who : {'A', 'B'})
                    if (!hasLast(s, address(who, i), QUOTES + 1))
                        return false;
            return true;
        },
        10);
    appending.join();
    sending.join();
    EXPECT_EQ(firstOvertaken(seen), "");
    for (int i = 0; i < ADDRESSES; ++i)
        for (char who : {'A', 'B'})
            EXPECT_TRUE(hasLast(seen, address(who, i), QUOTES + 1)) << address(who, i);
    EXPECT_FALSE(handler->isBroken());
}

} // namespace
} // namespace wyv::test
