// The security caches end to end: the real WyvClient between a wyvsim service
// and wyvcli clients on loopback. One upstream subscription serves every
// client, queries are answered from the cache, a late joiner gets the books
// the service had at that sequence number, and unused caches expire.
#include "E2eFixture.h"

#include <map>

using namespace wyv::test;

namespace {

const char USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX,CLI\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice TradeQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderBookFullQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderBookShortQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice OrderBookTopSummaryQryReq subs=50 filter=None address=*.*.*\n";

// "NAME: VALUE" of a one-line dump piece, or "".
std::string fieldOf(const std::string& piece, const std::string& name)
{
    const size_t at = piece.find(name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size() + 2;
    return piece.substr(from, piece.find(';', from) - from);
}

// The order entries of a dump line as "B|S position price volume".
std::vector<std::string> entriesOf(const std::string& line)
{
    std::vector<std::string> out;
    const std::string marker = "Group: OrderItem;";
    for (size_t at = line.find(marker); at != std::string::npos;) {
        const size_t next = line.find(marker, at + 1);
        const std::string piece = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
        out.push_back(std::string(fieldOf(piece, "BuyOrSell") == "1" ? "B " : "S ") + fieldOf(piece, "OrderPosition") +
                      " " + fieldOf(piece, "OrderPrice") + " " + fieldOf(piece, "OrderVolume"));
        at = next;
    }
    return out;
}

// wyvsim's book lines ("ok B 1 price volume id;...") without the order ids.
std::vector<std::string> simEntries(std::string reply, bool withIds)
{
    std::vector<std::string> out;
    reply = reply.substr(3);
    for (size_t at = 0; at < reply.size();) {
        const size_t end = std::min(reply.find(';', at), reply.size());
        std::string entry = reply.substr(at, end - at);
        if (withIds)
            entry = entry.substr(0, entry.rfind(' '));
        if (!entry.empty())
            out.push_back(entry);
        at = end + 1;
    }
    return out;
}

// The header sequence numbers of the frames of a type, in arrival order.
std::vector<uint32_t> sequencesOf(const std::string& frames, uint16_t type)
{
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 11 <= frames.size();) {
        const auto* b = reinterpret_cast<const uint8_t*>(frames.data() + at);
        const size_t length = b[2] | (b[3] << 8);
        if (b[0] != 0x99 || length < 11)
            break;
        if ((b[5] | (b[6] << 8)) == type)
            out.push_back(b[7] | (b[8] << 8) | (b[9] << 16) | (uint32_t(b[10]) << 24));
        at += length;
    }
    return out;
}

class SecurityCacheEndToEnd : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        std::ofstream(m_root + "/sim/users.txt") << USERS;
    }
    const std::string* lineStarting(const CCli& cli, const std::string& prefix, size_t nth = 0)
    {
        for (const auto& l : cli.lines)
            if (l.rfind(prefix, 0) == 0 && nth-- == 0)
                return &l;
        return nullptr;
    }
};

// Two clients on one equity: one upstream subscription, the snapshot and
// every update once each; a third client's one-off query is answered by the
// gateway with the prices of the last update.
TEST_F(SecurityCacheEndToEnd, TwoClientsShareOneSubscriptionAndAThirdIsAnsweredFromTheCache)
{
    CSim& sim = startSim({"--rate", "0"});
    writeAddressList({sim.port});
    startGateway();
    const auto snapshotOf = [](const std::string& at) {
        return "Message: PriceQryResp:0x136 Address: " + at + "; ResultCode: SUCCESS";
    };
    // The first login asks for the markets' status; a market that comes
    // online drops what was cached for it. Settled first, it spares the race
    // below (a cache dropped between the two would be asked for again).
    auto settler = startCli({"--subscribe", "ANZ.EQ.ASX"});
    ASSERT_TRUE(settler->readUntil(snapshotOf("ANZ.EQ.ASX"))) << settler->all() << log();
    ASSERT_TRUE(waitUntil([&] {
        return count("Online State changed: ONLINE, Market state: NORMAL (FEED.MKTST.ASX)") > 0;
    })) << log();
    // Both subscribe at once, and the service reads slowly, so the second
    // meets the gateway while the cache's own snapshot is still on its way:
    // it waits for that snapshot instead of going upstream again.
    // (They stay until the end: the gateway stops after its last client.)
    EXPECT_EQ("ok slow 150", sim.command("slow 150"));
    std::vector<std::unique_ptr<CCli>> racers;
    for (const char* at : {"RIO.EQ.ASX", "WBC.EQ.ASX", "NAB.EQ.ASX"}) {
        racers.push_back(startCli({"--subscribe", at}));
        racers.push_back(startCli({"--subscribe", at}));
        for (size_t i = racers.size() - 2; i < racers.size(); ++i)
            ASSERT_TRUE(racers[i]->readUntil(snapshotOf(at))) << at << "\n" << racers[i]->all() << log();
        EXPECT_EQ(1u, sim.requests(std::string("PriceQryReq\t") + at)) << readFile(sim.requestLog);
    }
    EXPECT_EQ("ok slow 0", sim.command("slow 0"));
    const std::string snapshot = snapshotOf("BHP.EQ.ASX");
    auto first = startCli({"--subscribe", "BHP.EQ.ASX"});
    auto second = startCli({"--subscribe", "BHP.EQ.ASX"});
    for (CCli* cli : {first.get(), second.get()})
        ASSERT_TRUE(cli->readUntil(snapshot)) << cli->all() << log();
    EXPECT_EQ("ok rate 40", sim.command("rate 40").substr(0, 10));
    const std::string update = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
    for (CCli* cli : {first.get(), second.get()})
        ASSERT_TRUE(cli->readUntilCount(update, 5)) << cli->all() << log();
    EXPECT_EQ("ok rate 0", sim.command("rate 0").substr(0, 9));
    // Whatever was on its way arrives; then both have seen the same updates.
    // Wait until both hold the same and it stays so for 300 ms: a loaded
    // machine may take longer than any fixed pause to drain.
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto quietSince = std::chrono::steady_clock::now();
        auto seen = sequencesOf(readFile(first->frames), 308);
        while (std::chrono::steady_clock::now() < deadline) {
            for (CCli* cli : {first.get(), second.get()})
                cli->readUntil("no such line", 50);
            auto now = sequencesOf(readFile(first->frames), 308);
            if (now != seen || now != sequencesOf(readFile(second->frames), 308)) {
                seen = std::move(now);
                quietSince = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - quietSince >= milliseconds(300)) {
                break;
            }
        }
    }
    ASSERT_EQ(sequencesOf(readFile(first->frames), 308), sequencesOf(readFile(second->frames), 308));
    auto third = startCli({"--query", "PriceQryReq:BHP.EQ.ASX,once"});
    ASSERT_TRUE(third->readUntil("Message: PriceQryResp:0x136 Address: BHP.EQ.ASX; ResultCode: SUCCESS"))
        << third->all() << log();
    for (CCli* cli : {first.get(), second.get(), third.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }
    for (auto& cli : racers) {
        cli->process->stop();
        cli->finish(2000);
    }
    for (CCli* cli : {first.get(), second.get()}) {
        EXPECT_EQ(1u, cli->countStarting("Message: PriceQryResp:0x136 Address: BHP.EQ.ASX; ResultCode: SUCCESS"))
            << cli->all();
        // Every update once: their sequence numbers rise one by one.
        const auto sequences = sequencesOf(readFile(cli->frames), 308);
        ASSERT_FALSE(sequences.empty());
        for (size_t i = 1; i < sequences.size(); ++i)
            EXPECT_EQ(sequences[i], sequences[i - 1] + 1);
    }
    EXPECT_EQ(1u, sim.requests("PriceQryReq\tBHP.EQ.ASX"));
    // The answer carries the last price the subscribers saw.
    size_t updates = first->countStarting(update);
    const std::string* last = lineStarting(*first, update, updates - 1);
    const std::string* answer = lineStarting(*third, "Message: PriceQryResp:0x136");
    ASSERT_TRUE(last && answer);
    EXPECT_EQ(fieldOf(*last, "LastPrice"), fieldOf(*answer, "LastPrice"));
    EXPECT_FALSE(fieldOf(*answer, "LastPrice").empty());
    expectDecoded({first.get(), second.get(), third.get()});
}

// A security followed whole by one client and its prices by another: the
// service's two streams of the security's prices count as one, and the
// gateway finds no price update out of sequence.
TEST_F(SecurityCacheEndToEnd, TheSecurityAndItsPricesFollowedAtOnceKeepOneSequence)
{
    CSim& sim = startSim({"--rate", "20"});
    writeAddressList({sim.port});
    startGateway();
    auto whole = startCli({"--subscribe", "SecurityQryReq:BHP.EQ.ASX"});
    const std::string update = "Message: PriceUpd:0x134 Address: BHP.EQ.ASX";
    ASSERT_TRUE(whole->readUntilCount(update, 5)) << whole->all() << log();
    auto prices = startCli({"--subscribe", "PriceQryReq:BHP.EQ.ASX"});
    ASSERT_TRUE(prices->readUntilCount(update, 10)) << prices->all() << log();
    ASSERT_TRUE(whole->readUntilCount(update, 15)) << whole->all() << log();
    EXPECT_EQ(0u, count("incorrect security prices sequence number")) << log();
    for (CCli* cli : {whole.get(), prices.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }
}

// With 600 trades held, a query for 600 is answered by the cache in parts of
// 256, 256 and 88; a query for depth 0 goes on to the service.
TEST_F(SecurityCacheEndToEnd, SixHundredTradesComeFromTheCacheInThreeParts)
{
    CSim& sim = startSim({"--rate", "0"});
    EXPECT_EQ("ok trades 600", sim.command("trades 600"));
    writeAddressList({sim.port});
    startGateway();
    auto holder = startCli({"--subscribe", "TradeQryReq:BHP.EQ.ASX"});
    ASSERT_TRUE(holder->readUntil("Message: TradeQryResp:0x139 Address: BHP.EQ.ASX; ResultCode: SUCCESS"))
        << holder->all() << log();
    auto asker = startCli({"--query", "TradeQryReq:BHP.EQ.ASX,COSDepth=600,once"});
    ASSERT_TRUE(asker->readUntilCount("Message: TradeQryResp:0x139", 3)) << asker->all() << log();
    EXPECT_EQ(1u, sim.requests("TradeQryReq\tBHP.EQ.ASX"));
    const std::vector<size_t> sizes = {256, 256, 88};
    for (size_t i = 0; i < 3; ++i) {
        const std::string* line = lineStarting(*asker, "Message: TradeQryResp:0x139", i);
        ASSERT_TRUE(line);
        size_t trades = 0;
        for (size_t at = line->find("Group: TradeItem"); at != std::string::npos;
             at = line->find("Group: TradeItem", at + 1))
            ++trades;
        EXPECT_EQ(sizes[i], trades);
    }
    auto deeper = startCli({"--query", "TradeQryReq:BHP.EQ.ASX,COSDepth=0,once"});
    ASSERT_TRUE(deeper->readUntil("Message: TradeQryResp:0x139")) << deeper->all() << log();
    EXPECT_EQ(2u, sim.requests("TradeQryReq\tBHP.EQ.ASX"));
    for (CCli* cli : {holder.get(), asker.get(), deeper.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }
    expectDecoded({holder.get(), asker.get(), deeper.get()});
}

// A derivative's books: the subscriber gets its data, and a client that
// joins late gets the full book the service had at the answer's sequence
// number and the five levels a side of the short book.
TEST_F(SecurityCacheEndToEnd, ALateJoinerGetsTheServicesBooksAtThatSequenceNumber)
{
    CSim& sim = startSim({"--rate", "40"});
    writeAddressList({sim.port});
    startGateway();
    const std::string at = "BHP9.IECO.ASX";
    auto holder = startCli({"--subscribe", "OrderBookFullQryReq:" + at, "--subscribe", "OrderBookShortQryReq:" + at});
    ASSERT_TRUE(holder->readUntilCount("Message: OrderBookFullUpd:0x146 Address: " + at, 10)) << holder->all() << log();
    ASSERT_TRUE(holder->readUntilCount("Message: OrderBookShortUpd:0x143 Address: " + at, 10)) << holder->all();
    EXPECT_EQ("ok rate 0", sim.command("rate 0").substr(0, 9));
    std::this_thread::sleep_for(milliseconds(300));
    auto late =
        startCli({"--query", "OrderBookFullQryReq:" + at + ",once", "--query", "OrderBookShortQryReq:" + at + ",once"});
    ASSERT_TRUE(late->readUntilCount("Message: OrderBookFullQryResp:0x148", 2)) << late->all() << log();
    if (late->countStarting("Message: OrderBookShortQryResp:0x145") == 0) {
        ASSERT_TRUE(late->readUntil("Message: OrderBookShortQryResp:0x145")) << late->all();
    }
    for (CCli* cli : {holder.get(), late.get()}) {
        cli->process->stop();
        cli->finish(2000);
    }
    EXPECT_EQ(1u, sim.requests("OrderBookFullQryReq\t" + at));
    EXPECT_EQ(1u, sim.requests("OrderBookShortQryReq\t" + at));

    const std::string frames = readFile(late->frames);
    const auto fullSequences = sequencesOf(frames, 328), shortSequences = sequencesOf(frames, 325);
    ASSERT_GE(fullSequences.size(), 2u);
    ASSERT_EQ(shortSequences.size(), 1u);
    EXPECT_GE(fullSequences[0], 10u);
    std::vector<std::string> full;
    for (size_t i = 0; const std::string* line = lineStarting(*late, "Message: OrderBookFullQryResp:0x148", i); ++i) {
        const auto part = entriesOf(*line);
        full.insert(full.end(), part.begin(), part.end());
    }
    // Both sides by position, buy first: the service's book lists them so too.
    std::sort(full.begin(), full.end(), [](const std::string& a, const std::string& b) {
        std::istringstream x(a), y(b);
        std::string sa, sb;
        int pa = 0, pb = 0;
        x >> sa >> pa;
        y >> sb >> pb;
        return sa != sb ? sa == "B" : pa < pb;
    });
    EXPECT_EQ(simEntries(sim.command("book " + at + " " + std::to_string(fullSequences[0])), true), full);
    const std::string* shortLine = lineStarting(*late, "Message: OrderBookShortQryResp:0x145");
    ASSERT_TRUE(shortLine);
    EXPECT_EQ(simEntries(sim.command("levels " + at + " " + std::to_string(shortSequences[0])), false),
              entriesOf(*shortLine));
    expectDecoded({holder.get(), late.get()});
}

// The last client leaving a full-book subscription of an option of the CLI
// namespace: the service sees the unsubscription about 10 s later; an
// equity's cache stays meanwhile.
TEST_F(SecurityCacheEndToEnd, AnUnusedOptionBookExpiresAfterTenSecondsAndAnEquityStays)
{
    CSim& sim = startSim({"--rate", "10"});
    writeAddressList({sim.port});
    startGateway();
    // A bare connection keeps the gateway running once the client has gone.
    const int keeper = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(keeper, reinterpret_cast<sockaddr*>(&a), sizeof a));
    auto cli = startCli({"--subscribe", "OrderBookFullQryReq:ABC.IECO.CLI", "--subscribe", "BHP.EQ.ASX"});
    ASSERT_TRUE(cli->readUntil("Message: OrderBookFullUpd:0x146 Address: ABC.IECO.CLI")) << cli->all() << log();
    ASSERT_TRUE(cli->readUntil("Message: PriceUpd:0x134 Address: BHP.EQ.ASX")) << cli->all();
    cli->process->stop();
    cli->finish(2000);
    const auto left = steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return sim.requests("UnSubscription\tABC.IECO.CLI") == 1; }, seconds(20)))
        << readFile(sim.requestLog);
    const double after = duration<double>(steady_clock::now() - left).count();
    EXPECT_GE(after, 9.0);
    EXPECT_LE(after, 12.0);
    EXPECT_EQ(0u, sim.requests("UnSubscription\tBHP.EQ.ASX"));
    ::close(keeper);
}

} // namespace
