// What wyvcli prints of its requests through the gateway: a run of queries
// alone ends by itself once they are answered, a session without its
// account query is told why its requests are held or refused, every line is
// text that grep and a terminal take as text, and prices and times read as
// a person reads them unless asked for as they travel.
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
        CSim& sim = startSim({"--rate", "20"});
        writeAddressList({sim.port});
        startKeptGateway();
    }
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
        "Message: QryFailResponse:0x42 Address: BHP.EQ.ASX; ResultCode: DENIED",
        "note: DENIED: without the account query (--no-account) a gateway refuses the session's queries"};
    ASSERT_GE(run.lines.size(), 4u) << run.all();
    EXPECT_EQ(expected, std::vector<std::string>(run.lines.begin() + 1, run.lines.begin() + 4)) << run.all();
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

} // namespace
} // namespace wyv::test
