// An address's events keep their order on the wire, through the real broker
// and a real link on loopback, while quotes conflate: in the broker's queue past
// its soft limit, with one producer or two, and on a link whose reader is
// slower than its quotes, with senders on two threads.
#include "bus/broker/MessageBroker.h"
#include "bus/broker/QuoteConflation.h"
#include "bus/remote/BusContext.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "da/message/SystemMessageSet.h"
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

LMessagePtr<CWyvMessage> price(const std::string& at, uint32_t number)
{
    LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(at.c_str(), number));
    auto p = m->addPriceGroup();
    p->setLastPrice(static_cast<int32_t>(1000 + number));
    p->setTotalTradedVolume(number);
    p->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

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
        if (handler)
            handler->disconnect(0);
        peer.close();
    }

    CMessageBroker& broker() { return parts.context().broker; }

    // The client's link: a link proxy over a real handler with the quote
    // conflation, as a local client's is.
    void connect(const CLinkOptions& options = {})
    {
        auto [mine, theirs] = loopbackPair(options);
        peer = CTestPeer(theirs);
        handler = new CConnectionHandler();
        handler->setDirection(DIRECTION_ACCEPTED);
        handler->setConflation(&CQuoteConflation::instance());
        proxy = new CRemoteBrokerProxy(LSmartPointer<CBaseConnectionHandler>(handler.raw()));
        openHandler(*handler, mine);
    }

    void subscribe(const LMessagePtr<CWyvMessage>& request)
    {
        broker().addSubscriber(request, proxy.raw(), CRemoteBrokerProxy::forwardUnchangedHandler(),
                               CRemoteBrokerProxy::forwardResponseHandler(), 0, EBrokerMode::SecondTask);
        pump();
    }
    void subscribePrices(const std::string& at)
    {
        subscribe(LMessagePtr<CWyvMessage>(CPriceQryReq::createFromAddressText(at.c_str(), 0)));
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
    std::vector<CSeen> readUntil(const std::function<bool(const std::vector<CSeen>&)>& done, int pauseEvery = 0)
    {
        std::vector<CSeen> seen;
        while (!done(seen)) {
            const Bytes frame = peer.readFrame();
            if (frame.size() < CWyvMessage::HEADER_SIZE)
                break;
            if (pauseEvery != 0 && seen.size() % pauseEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a slow reader
            const LMessagePtr<CWyvMessage> m = messageOf(frame);
            if ((m->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0)
                continue; // a keep-alive
            const std::string kind = m->getTypeId() == CTradeUpd::TYPE_ID ? "T " : "P ";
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
};

// A trade queued while another address's prices conflate: a later price of the
// trade's address goes out behind it.
TEST_F(QuoteOrder, ATradeIsNotOvertakenByALaterPriceOfItsAddress)
{
    connect();
    subscribePrices("X.EQ.ASX");
    subscribePrices("Y.EQ.ASX");
    subscribeTrades("X.EQ.ASX");
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(10);
    for (uint32_t i = 1; i <= 11; ++i)
        broker().publish(trade("F.EQ.ASX", i)); // nobody holds it: the queue fills
    broker().publish(price("Y.EQ.ASX", 1));     // conflates
    for (CBrokerTask* task : {&broker().firstTask(), &broker().secondTask()})
        task->setQueueLimit(1000);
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
        while (tasks[1]->getStatistics().eventsQueued - before[1].events < quotes &&
               std::chrono::steady_clock::now() < until)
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

} // namespace
} // namespace wyv::test
