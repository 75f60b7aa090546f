// What wyvcli prints of its requests through the gateway: a run of queries
// alone ends by itself once they are answered, a session without its
// account query is told why its requests are held or refused, every line is
// text that grep and a terminal take as text, and prices and times read as
// a person reads them (in the user's zone) unless asked for as they travel.
#include "tests/tools/wyvcli/CliFixture.h"

#include <algorithm>
#include <regex>

namespace wyv::test {
namespace {

class CliOutput : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        m_sim = &startSim({"--rate", "20"});
        writeAddressList({m_sim->port});
        startKeptGateway();
    }
    CSim* m_sim = nullptr;
};

TEST_F(CliOutput, QueriesAloneEndOnceAnsweredInFull)
{
    const CCliResult once = runCli(gateway(), {"--query", "TradeQryReq:BHP.EQ.ASX,COSDepth=600,once", "--query",
                                               "HistoricalTradeQryReq:BHP.EQ.ASX"});
    EXPECT_EQ(0, once.status) << once.all();
    const auto starting = [&](const std::string& prefix) {
        return std::count_if(once.lines.begin(), once.lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_GE(starting("Message: TradeQryResp:0x139 Address: BHP.EQ.ASX; ResultCode: SUCCESS"), 1) << once.all();
    EXPECT_EQ(3, starting("Message: HistoricalTradeQryResp:0x15b Address: BHP.EQ.ASX")) << once.all();
    ASSERT_FALSE(once.lines.empty());
    EXPECT_EQ(0u, once.lines.back().rfind("total: ", 0)) << once.all();
}

TEST_F(CliOutput, WithoutTheAccountQueryTheHeldAndRefusedRequestsAreExplained)
{
    const CCliResult run = runCli(gateway(), {"--no-account", "--subscribe", "BHP.EQ.ASX", "--query",
                                              "HistoricalTradeQryReq:BHP.EQ.ASX", "--seconds", "3"});
    EXPECT_EQ(0, run.status) << run.all();
    const std::vector<std::string> expected = {
        "note: --no-account: a gateway holds this session's subscriptions unanswered and refuses its queries "
        "(DENIED) until it knows the session's account",
        "Message: QryFailResponse:0x42 Address: BHP.EQ.ASX; ResultCode: DENIED (not allowed for this user)",
        "note: DENIED: without the account query (--no-account) a gateway refuses the session's queries"};
    ASSERT_GE(run.lines.size(), 4u) << run.all();
    EXPECT_EQ(expected, std::vector<std::string>(run.lines.begin() + 1, run.lines.begin() + 4)) << run.all();
}

// Past the bound of requests in flight the gateway says why in the answer's
// WyvErrorMsg, which the dump of a QryFailResponse does not hold: wyvcli
// printed the code alone.
TEST_F(CliOutput, ARefusalPastTheRequestsInFlightSaysWhy)
{
    // The service takes 20 ms a message: the subscriptions wait for answers.
    EXPECT_EQ("ok slow 20", m_sim->command("slow 20"));
    std::vector<std::string> args = {"--seconds", "5"};
    for (int i = 0; i < 1005; ++i)
        args.insert(args.end(), {"--subscribe", "S" + std::to_string(i) + ".EQ.ASX"});
    const CCliResult run = runCli(gateway(), args);
    const auto refused = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.find("ResultCode: RETRY_OPERATION") != std::string::npos;
    });
    ASSERT_NE(refused, run.lines.end()) << run.all().substr(0, 4000);
    EXPECT_NE(std::string::npos, refused->find("; WyvErrorMsg: Too many requests in flight: 1000 of this link wait "
                                               "for their answers; send it again once answers have come"))
        << *refused;
}

TEST_F(CliOutput, ControlBytesPrintAsEscapes)
{
    // As they travel: a trade's state is a control byte.
    const CCliResult run = runCli(gateway(), {"--subscribe", "TradeQryReq:BHP.EQ.ASX", "--count", "12", "--raw"});
    EXPECT_EQ(0, run.status) << run.all();
    size_t trades = 0;
    for (const std::string& line : run.lines) {
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) << line;
        if (line.rfind("Message: TradeUpd:0x137", 0) == 0) {
            ++trades;
            EXPECT_NE(std::string::npos, line.find("TradeState: \\x")) << line;
        }
    }
    EXPECT_GT(trades, 0u) << run.all();
}

TEST_F(CliOutput, PricesPrintAsDecimalsAndTimesAsLocalTimeUnlessRaw)
{
    struct Case {
        std::vector<std::string> options;
        const char* zone; // TZ, else none
        const char* price;
        std::string time;
    };
    // The local time is the user's TZ, a rule or a zone of the system's
    // database: the program's runtime keeps its own zone UTC, and the times
    // printed in UTC whatever TZ said.
    const std::string moment = "; LastTradedTime: 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] ";
    const Case cases[] = {
        {{}, nullptr, "; LastPrice: [0-9]+\\.[0-9]{3};", moment},
        {{}, "UTC0", "; LastPrice: [0-9]+\\.[0-9]{3};", moment + "UTC;"},
        {{}, "AEST-10", "; LastPrice: [0-9]+\\.[0-9]{3};", moment + "AEST;"},
        {{}, "Australia/Sydney", "; LastPrice: [0-9]+\\.[0-9]{3};", moment + "AE[SD]T;"},
        {{"--raw"}, nullptr, "; LastPrice: [0-9]+;", "; LastTradedTime: [0-9]+;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone ? c.zone : "no TZ");
        std::vector<std::string> args = {"--subscribe", "BHP.EQ.ASX", "--count", "3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> env;
        if (c.zone)
            env.push_back(std::string("TZ=") + c.zone);
        const CCliResult run = runCli(gateway(), args, "secret", env);
        EXPECT_EQ(0, run.status) << run.all();
        const auto answer = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
            return l.rfind("Message: Price", 0) == 0 && l.find("; LastTradedTime: ") != std::string::npos;
        });
        ASSERT_NE(answer, run.lines.end()) << run.all();
        EXPECT_TRUE(std::regex_search(*answer, std::regex(c.price))) << *answer;
        EXPECT_TRUE(std::regex_search(*answer, std::regex(c.time))) << *answer;
    }
}

// Every value a person reads in words or decimals, not as it travels:
// prices and turnovers as decimals, times as local time, a server's address
// dotted, codes by their names; --raw prints them as they travel.
TEST_F(CliOutput, ValuesPrintForAPersonUnlessRaw)
{
    struct Case {
        const char* field;
        const char* readable;
        const char* raw;
    };
    const Case cases[] = {
        {"LastPrice", "[0-9]+\\.[0-9]{3}", "[0-9]+"},
        {"Turnover", "[0-9]+\\.[0-9]{3}", "[0-9]+"},
        {"LastTradedTime", "20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [A-Z]+", "[0-9]+"},
        {"RemoteAddr", "127\\.0\\.0\\.1", "2130706433"},
        {"TradeState", "NEW", "\\\\x00"},
        {"MarketOnline", "ONLINE", "\\\\x02"},
        {"MarketStatus", "NORMAL", "\\\\x10"},
    };
    for (const bool raw : {false, true}) {
        std::vector<std::string> args = {"--subscribe", "BHP.EQ.ASX",
                                         "--subscribe", "TradeQryReq:BHP.EQ.ASX",
                                         "--subscribe", "MarketOnlineStatusQryReq:WYVCLI.MKTST.ASX",
                                         "--count",     "8"};
        if (raw)
            args.push_back("--raw");
        const CCliResult run = runCli(gateway(), args);
        EXPECT_EQ(0, run.status) << run.all();
        for (const Case& c : cases) {
            const std::string value = std::string("; ") + c.field + ": (" + (raw ? c.raw : c.readable) + ")[;\n]";
            EXPECT_TRUE(std::regex_search(run.all(), std::regex(value))) << value << "\n" << run.all();
        }
    }
}

// A stop once the data flows ends the run in order and says so, by the
// signal it was, before the totals: the totals alone read as a run that
// ended by itself.
TEST_F(CliOutput, AStopIsNamedBeforeTheTotals)
{
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}}) {
        SCOPED_TRACE(name);
        CChildProcess cli({std::getenv("WYV_CLI"), "--connect", gateway(), "--subscribe", "BHP.EQ.ASX"},
                          {"WYV_USER=alice", "WYV_PASSWORD=secret"});
        cli.closeInput();
        std::string line, all = "\n";
        ASSERT_TRUE(cli.readUntil("Message: PriceUpd", line, 60000)) << line;
        ASSERT_TRUE(cli.signalOnceTaken(signal));
        while (cli.readLine(line, 20000))
            all += line + "\n";
        EXPECT_EQ(0, cli.wait(10000)) << all;
        const auto stopped = all.find(std::string("\nstopped by ") + name + "\ntotal: ");
        EXPECT_NE(stopped, std::string::npos) << all;
    }
}

} // namespace
} // namespace wyv::test
