// Quotes the gateway cannot carry one by one, the real WyvClient against
// wyvsim: a client that reads slower than its quotes come, and a gateway
// whose broker is past its intake ceiling. Once the service stops sending,
// every client comes to hold the service's last value of every address,
// and nobody is cut off for it.
#include "E2eFixture.h"

#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/MainMessageSet.h"

#include <map>

using namespace wyv;
using namespace wyv::test;

namespace {

// A value that never comes fails here; how soon values come on a machine of
// shared cores is the soak's figure (on a loaded machine the last of a
// backlog took over the second the gateway aims at).
constexpr auto CAUGHT_UP = seconds(10);

using CLastValues = std::map<std::string, uint32_t>;

std::string tail(const std::string& text) { return text.substr(text.size() - std::min<size_t>(text.size(), 20000)); }

// The number of the last PriceUpd of each address among the frames a client
// recorded (its event number: the service's price is a function of it).
CLastValues lastOfType(const std::string& frames, uint16_t type)
{
    const std::string bytes = readFile(frames);
    CLastValues last;
    for (size_t at = 0; at + CWyvMessage::HEADER_SIZE <= bytes.size();) {
        const auto* m = reinterpret_cast<const CWyvMessage*>(bytes.data() + at);
        const size_t length = m->getLength();
        if (length < CWyvMessage::HEADER_SIZE || at + length > bytes.size())
            break; // one being written
        if (m->getTypeId() == type)
            last[m->getAddress()] = m->getSeqNumber();
        at += length;
    }
    return last;
}

CLastValues lastPrices(const std::string& frames) { return lastOfType(frames, CPriceUpd::TYPE_ID); }

class ConflationEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        mainMessageSetInstance();
        permitPrices(10000);
    }

    static std::string addressOf(int i) { return "C" + std::to_string(i) + ".EQ.ASX"; }

    // A client of the addresses numbered from `first`.
    std::unique_ptr<CCli> startSubscriber(int addresses, std::vector<std::string> args = {}, int first = 0)
    {
        args.push_back("--quiet");
        for (int i = first; i < first + addresses; ++i)
            args.insert(args.end(), {"--subscribe", addressOf(i)});
        auto cli = startCli(args);
        EXPECT_TRUE(cli->readUntil("login: ok")) << cli->all() << log();
        return cli;
    }

    struct CHolder {
        const CCli* cli;
        int first, count; // the addresses it holds
    };

    // Every client hears quotes (or has the snapshots) of every address it holds.
    static bool flowing(const std::vector<CHolder>& holders, uint16_t type = CPriceUpd::TYPE_ID)
    {
        return std::all_of(holders.begin(), holders.end(), [&](const CHolder& h) {
            return lastOfType(h.cli->frames, type).size() == static_cast<size_t>(h.count);
        });
    }

    // Stops the stream and checks that every client ends with the service's
    // last value of every address in time, and that none was cut off.
    void expectTheNewestEverywhere(CSim& sim, const std::vector<CHolder>& holders)
    {
        ASSERT_EQ(sim.command("rate 0"), "ok rate 0");
        const auto stopped = steady_clock::now();
        CLastValues sent;
        for (const CHolder& h : holders)
            for (int i = h.first; i < h.first + h.count; ++i)
                if (!sent.count(addressOf(i))) {
                    const std::string reply = sim.command("last quotes " + addressOf(i));
                    sent[addressOf(i)] = static_cast<uint32_t>(std::stoul(reply.substr(reply.rfind(' ') + 1)));
                }
        for (const CHolder& h : holders) {
            const CCli* cli = h.cli;
            CLastValues expected, got;
            for (int i = h.first; i < h.first + h.count; ++i)
                expected[addressOf(i)] = sent[addressOf(i)];
            const bool caughtUp = waitUntil(
                [&] {
                    got = lastPrices(cli->frames);
                    return got == expected;
                },
                duration_cast<milliseconds>(CAUGHT_UP - (steady_clock::now() - stopped)), milliseconds(20));
            if (caughtUp)
                continue;
            size_t stale = 0, missing = 0;
            std::string first;
            for (const auto& [address, n] : expected) {
                const auto it = got.find(address);
                missing += it == got.end();
                if (it != got.end() && it->second != n && ++stale == 1)
                    first = address + ": " + std::to_string(it->second) + " of " + std::to_string(n);
            }
            ADD_FAILURE() << cli->frames << ": " << stale << " stale (" << first << "), " << missing << " missing of "
                          << expected.size() << "\n"
                          << tail(log());
        }
        EXPECT_EQ(0u, count("exceeded to 127.0.0.1:")) << log();
        EXPECT_EQ(0u, count("cutting off 127.0.0.1:")) << log();
    }
};

TEST_F(ConflationEndToEnd, AClientThatReadsSlowlyEndsWithTheNewestOfEveryAddress)
{
    constexpr int ADDRESSES = 300;
    // 60,000 quotes a second to each client; before, a reader six times
    // slower fell further behind until it was cut off at this bound.
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_QUEUE_BYTES", "1048576"));
    CSim& sim = startSim({"--rate", "200"});
    writeAddressList({sim.port});
    startGateway();
    auto fast = startSubscriber(ADDRESSES);
    auto slow = startSubscriber(ADDRESSES, {"--pace", "10000"});
    const std::vector<CHolder> holders = {{fast.get(), 0, ADDRESSES}, {slow.get(), 0, ADDRESSES}};
    ASSERT_TRUE(waitUntil([&] { return flowing(holders); })) << log();
    // Long enough for its backlog to pass the link's bound several times over.
    std::this_thread::sleep_for(seconds(5));
    expectTheNewestEverywhere(sim, holders);
}

TEST_F(ConflationEndToEnd, PastTheBrokersCeilingEveryClientEndsWithTheNewestOfEveryAddress)
{
    // Each of the service's bursts (an event of each of 1,200 addresses) is
    // then more than a queue holds; the load guard would cut clients off.
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_BROKER_QUEUE", "300"));
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOAD_CUTS", "0"));
    CSim& sim = startSim({"--rate", "0"});
    writeAddressList({sim.port});
    startGateway();
    std::vector<std::unique_ptr<CCli>> owned;
    std::vector<CHolder> holders;
    for (int c = 0; c < 16; ++c) {
        // Bursts of subscriptions (and of their answers) under the queue's
        // discard level (80 %), one at a time.
        constexpr int EACH = 75;
        owned.push_back(startSubscriber(EACH, {}, c * EACH));
        holders.push_back({owned.back().get(), c * EACH, EACH});
        ASSERT_TRUE(waitUntil([&] { return flowing(holders, CPriceQryResp::TYPE_ID); })) << tail(log());
    }
    // A faster machine's broker keeps up with more: the service's rate rises
    // until the queue passes its limit.
    const std::string conflated = "exceeded, quotes folded into the newest of their address and type: ";
    bool conflating = false;
    for (const char* rate : {"100", "300", "1000"}) {
        ASSERT_EQ(sim.command(std::string("rate ") + rate), std::string("ok rate ") + rate);
        if ((conflating = waitUntil([&] { return count(conflated) > 0; }, milliseconds(8000), milliseconds(20))))
            break;
    }
    // Where the broker keeps up with what the service sends (the sanitizers
    // slow the reading thread as much as the broker's), its queue never
    // passes its limit, and there is nothing to see here.
    if (!conflating)
        GTEST_SKIP() << "the broker's queue never passed its limit";
    std::this_thread::sleep_for(seconds(3));
    expectTheNewestEverywhere(sim, holders);
    EXPECT_EQ(0u, count("exceeded, events dropped")) << tail(log()); // before, the newest were
}

// Trades matter one by one: past the ceiling one that must be dropped is
// told to its subscribers. Each gets RETRY_OPERATION under its own
// subscription's transaction id (that of its snapshot) and session, once for
// the address, and wyvcli says to subscribe again; every answer the log
// counts reaches its client.
TEST_F(ConflationEndToEnd, PastTheBrokersCeilingASubscriberOfADroppedTradeIsToldToSubscribeAgain)
{
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_BROKER_QUEUE", "300"));
    m_env.push_back(std::make_unique<ScopedEnv>("WYV_LOAD_CUTS", "0"));
    writeOwnerOnly(m_root + "/sim/users.txt",
                   "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
                   "permit alice TradeQryReq subs=10000 filter=None address=*.EQ.ASX\n");
    CSim& sim = startSim({"--rate", "0"});
    writeAddressList({sim.port});
    startGateway();
    std::vector<std::unique_ptr<CCli>> owned;
    std::vector<CHolder> holders;
    for (int c = 0; c < 16; ++c) {
        constexpr int EACH = 75;
        std::vector<std::string> args = {"--quiet"};
        for (int i = c * EACH; i < (c + 1) * EACH; ++i)
            args.insert(args.end(), {"--subscribe", "TradeQryReq:" + addressOf(i)});
        owned.push_back(startCli(args));
        ASSERT_TRUE(owned.back()->readUntil("login: ok")) << owned.back()->all() << log();
        holders.push_back({owned.back().get(), c * EACH, EACH});
        ASSERT_TRUE(waitUntil([&] { return flowing(holders, CTradeQryResp::TYPE_ID); })) << tail(log());
    }
    // The answers the log counts as sent, on its whole lines: a line still
    // being written read as "...again: 0" once looked like one that told.
    const std::string told = "exceeded, subscribers told to subscribe again: ";
    const auto toldInLog = [&] {
        const std::string text = log();
        size_t sum = 0;
        for (size_t at = text.find(told); at != std::string::npos; at = text.find(told, at + 1))
            if (text.find('\n', at) != std::string::npos)
                sum += std::stoul(text.substr(at + told.size()));
        return sum;
    };
    // Only a drop in the queue of the clients' subscriptions (the second)
    // tells them: the first's subscribers are caches, which go, and the
    // clients lose nothing there. Where that queue keeps up, the rate rises.
    bool telling = false;
    for (const char* rate : {"100", "300", "1000"}) {
        ASSERT_EQ(sim.command(std::string("rate ") + rate), std::string("ok rate ") + rate);
        if ((telling = waitUntil([&] { return toldInLog() > 0; }, milliseconds(10000))))
            break;
    }
#ifdef WYV_SANITIZE
    if (!telling)
        GTEST_SKIP() << "the broker's queue never passed its limit";
#endif
    ASSERT_TRUE(telling) << tail(log());
    ASSERT_EQ(sim.command("rate 0"), "ok rate 0");
    // The log counts an answer once it went: the clients come to hold every
    // one of them (they go out at the turn of a mark behind the backlog).
    const auto heldByClients = [&] {
        size_t sum = 0;
        for (const std::unique_ptr<CCli>& c : owned) {
            const std::string bytes = readFile(c->frames);
            for (size_t at = 0; at + CWyvMessage::HEADER_SIZE <= bytes.size();) {
                const auto* m = reinterpret_cast<const CWyvMessage*>(bytes.data() + at);
                if (m->getLength() < CWyvMessage::HEADER_SIZE || at + m->getLength() > bytes.size())
                    break;
                sum += m->getTypeId() == CQryFailResponse::TYPE_ID;
                at += m->getLength();
            }
        }
        return sum;
    };
    size_t sent = 0, held = 0;
    EXPECT_TRUE(waitUntil([&] {
        held = heldByClients();
        sent = toldInLog();
        return held == sent;
    })) << held
        << " answers held by the clients of " << sent << " sent\n"
        << tail(log());
    EXPECT_EQ(0u, count("subscribers whose answer could not be sent")) << tail(log());
    size_t answered = 0;
    for (size_t c = 0; c < owned.size(); ++c) {
        CCli& cli = *owned[c];
        // Each address's snapshot and failures, by transaction id, as the client read them.
        const std::string bytes = readFile(cli.frames);
        std::map<std::string, uint32_t> snapshot;
        std::map<std::string, std::vector<uint32_t>> failures;
        uint64_t session = 0;
        for (size_t at = 0; at + CWyvMessage::HEADER_SIZE <= bytes.size();) {
            const auto* m = reinterpret_cast<const CWyvMessage*>(bytes.data() + at);
            const size_t length = m->getLength();
            if (length < CWyvMessage::HEADER_SIZE || at + length > bytes.size())
                break;
            if (m->getTypeId() == CTradeQryResp::TYPE_ID)
                snapshot[m->getAddress()] = m->getTransactionId();
            else if (m->getTypeId() == CQryFailResponse::TYPE_ID)
                failures[m->getAddress()].push_back(m->getTransactionId());
            // Each answer names the session its subscription was made in.
            if (m->getTypeId() == CUserAccQryResp::TYPE_ID)
                field::tryGet(*m, CResponseMessage::FIELD_SESSION_ID, session);
            if (m->getTypeId() == CQryFailResponse::TYPE_ID) {
                uint64_t named = 0;
                EXPECT_TRUE(field::tryGet(*m, CResponseMessage::FIELD_SESSION_ID, named)) << m->getAddress();
                EXPECT_EQ(named, session) << m->getAddress();
            }
            at += length;
        }
        for (const auto& [address, ids] : failures) {
            ASSERT_EQ(ids.size(), 1u) << address;
            ASSERT_TRUE(snapshot.count(address)) << address;
            EXPECT_EQ(ids[0], snapshot[address]) << address;
            EXPECT_TRUE(cli.readUntilCount(
                "subscription ended: " + address + " RETRY_OPERATION (busy: send it again later): subscribe again", 1))
                << cli.all();
            ++answered;
        }
    }
    EXPECT_GT(answered, 0u) << tail(log());
    EXPECT_EQ(0u, count("Cannot find remote transaction Id")) << tail(log());
}

} // namespace
