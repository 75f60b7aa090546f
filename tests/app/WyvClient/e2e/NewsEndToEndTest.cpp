// The news list and broker recommendation caches end to end: WyvClient
// between a wyvsim service and wyvcli clients.
#include "E2eFixture.h"

using namespace wyv::test;

namespace {

class NewsEndToEnd : public E2eFixture {
protected:
    CSim& start()
    {
        CSim& sim = startSim();
        writeAddressList({sim.port});
        startGateway();
        // The first login opens the server link; its client stays for the
        // test. The statuses settle before a client asks, so caching is on.
        m_opener = startCli({"--quiet"});
        EXPECT_TRUE(waitUntil([&] { return count("ideal state ONLINE, stop searching") >= 9; })) << log();
        return sim;
    }
    // Every value of the field in the line, in order.
    static std::vector<long> valuesOf(const std::string& line, const std::string& field)
    {
        std::vector<long> out;
        const std::string key = field + ": ";
        for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
            out.push_back(std::stol(line.substr(at + key.size())));
        return out;
    }
    // PartialResponse, and " 1" for Increment, of each news answer frame.
    static std::vector<std::string> partMarks(const std::string& frames)
    {
        const std::string out = frames + ".txt";
        std::vector<std::string> marks;
        if (!runDecoder(frames, out))
            return marks;
        std::istringstream lines(readFile(out));
        bool inAnswer = false;
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("frame ", 0) == 0) {
                inAnswer = l.find("type=315 ") != std::string::npos;
                if (inAnswer)
                    marks.emplace_back();
            } else if (inAnswer && l.rfind("PartialResponse = ", 0) == 0) {
                marks.back() = l.substr(18) + marks.back();
            } else if (inAnswer && l == "Increment = 1") {
                marks.back() += " 1";
            }
        }
        return marks;
    }
    std::unique_ptr<CCli> m_opener;
};

// A second client's query is answered from the cache the first client's
// subscription made: the service sees one request.
TEST_F(NewsEndToEnd, QueriesOfASecondClientComeFromTheCache)
{
    CSim& sim = start();
    struct Case {
        const char* request;
        const char* address;
        const char* answer;
        const char* field; // one the answer must carry
    };
    const Case cases[] = {
        {"NewsListQryReq", "LST.NWS.AUS", "Message: NewsListQryResp", "NewsKey: "},
        {"BrokerRecommendationQryReq", "BHP.REC.ASX", "Message: BrokerRecommendationQryResp", "TargetPrice: "},
    };
    for (const Case& c : cases) {
        const std::string line = queryAfterSubscription(c.request, c.address, c.answer);
        if (line.empty())
            return;
        EXPECT_NE(line.find("ResultCode: SUCCESS"), std::string::npos) << line;
        EXPECT_NE(line.find(c.field), std::string::npos) << line;
        EXPECT_EQ(sim.requests(std::string(c.request) + "\t" + c.address), 1u) << log();
    }
}

// About 50 KB of news: the cache answers a first part of about 6,000 bytes,
// a middle one of about 30,000 and the rest, newest first throughout.
TEST_F(NewsEndToEnd, ALargeNewsListComesInThreePartsNewestFirst)
{
    CSim& sim = start();
    EXPECT_EQ(sim.command("news 50 960"), "ok news 50 960");
    auto first = startCli({"--quiet", "--subscribe", "NewsListQryReq:BIG.NWS.AUS"});
    ASSERT_TRUE(waitUntil([&] { return count("Ready to provide service on BIG.NWS.AUS") == 1; })) << log();
    auto second = startCli({"--query", "NewsListQryReq:BIG.NWS.AUS"});
    ASSERT_TRUE(second->readUntilCount("Message: NewsListQryResp", 3)) << second->all() << log();
    std::vector<std::string> parts;
    for (const auto& l : second->lines)
        if (l.rfind("Message: NewsListQryResp", 0) == 0)
            parts.push_back(l);
    ASSERT_EQ(parts.size(), 3u);
    std::vector<long> times;
    for (const std::string& part : parts)
        for (long t : valuesOf(part, "NewsReleaseTime"))
            times.push_back(t);
    EXPECT_GE(times.size(), 50u);
    // The part marks, read from the frames by the independent decoder.
    second->process->stop();
    second->finish(2000);
    EXPECT_EQ(partMarks(second->frames), (std::vector<std::string>{"0", "1 1", "2 1"}));
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend())) << second->all();
    EXPECT_EQ(sim.requests("NewsListQryReq\tBIG.NWS.AUS"), 1u);
}

} // namespace
