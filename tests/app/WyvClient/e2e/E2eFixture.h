#pragma once
// One machine for an end-to-end run: private runtime, settings, data and log
// folders, the gateway WyvClient on an ephemeral local port, wyvsim services
// on ephemeral loopback ports, and wyvcli clients that log in through the
// gateway and record the frames they receive.

#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"
#include "tests/tools/wyvsim/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace wyv::test {

// The requests of one link that may wait for their answers (the README's
// bound): past it the gateway refuses the rest of a burst.
constexpr size_t LINK_REQUESTS_IN_FLIGHT = 1000;

using namespace std::chrono;

// A process's resident memory in kB, -1 when it is gone.
inline long residentKb(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

inline const char E2E_USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
    "permit alice PriceQryReq subs=5 filter=None address=*.EQ.ASX\n"
    "permit alice HistoricalTradeQryReq subs=5 filter=None address=*.EQ.ASX\n"
    "permit alice TradeQryReq allowed=0 address=*.EQ.ASX\n"
    "permit alice PriceQryReq filter=NoSuchFilter address=*.EQ.CXA\n";

// A wyvsim process: its port and its control commands.
struct CSim {
    std::unique_ptr<CChildProcess> process;
    int port = 0;
    std::string requestLog;

    std::string command(const std::string& line)
    {
        process->writeLine(line);
        std::string answer;
        EXPECT_TRUE(process->readLine(answer)) << line;
        return answer;
    }
    size_t requests(const std::string& line) const
    {
        std::istringstream in(readFile(requestLog));
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l == line;
        return n;
    }
    size_t linesStarting(const std::string& prefix) const
    {
        std::istringstream in(readFile(requestLog));
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// A wyvcli run in the background; its output lines read on demand.
struct CCli {
    std::unique_ptr<CChildProcess> process;
    std::vector<std::string> lines;
    std::string frames;

    // Reads output until a line starts with prefix; false at the deadline.
    bool readUntil(const std::string& prefix, int ms = 30000)
    {
        std::string line;
        const auto end = steady_clock::now() + milliseconds(ms);
        while (steady_clock::now() < end) {
            const int left = int(duration_cast<milliseconds>(end - steady_clock::now()).count());
            if (!process->readLine(line, std::max(left, 1)))
                return false;
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    // Reads output until n lines in all start with prefix.
    bool readUntilCount(const std::string& prefix, size_t n)
    {
        while (countStarting(prefix) < n)
            if (!readUntil(prefix))
                return false;
        return true;
    }
    // Every line up to the end of its output.
    int finish(int ms = 10000)
    {
        std::string line;
        while (process->readLine(line, ms))
            lines.push_back(line);
        return process->wait(ms);
    }
    size_t countStarting(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::string all() const
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

class E2eFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = freshFolder("e2e");
        for (const char* d : {"rt", "config", "state", "data", "logs", "wdata", "sim"})
            std::filesystem::create_directories(m_root + "/" + d);
        std::filesystem::permissions(m_root + "/rt", std::filesystem::perms::owner_all);
        // The children inherit these: a machine of this test's own.
        for (const auto& [name, folder] :
             std::vector<std::pair<const char*, std::string>>{{"XDG_RUNTIME_DIR", "rt"},
                                                              {"XDG_CONFIG_HOME", "config"},
                                                              {"XDG_STATE_HOME", "state"},
                                                              {"XDG_DATA_HOME", "data"},
                                                              {"WYV_COMMON_DATA", "data"},
                                                              {"WYV_DATA_DIR", "wdata"},
                                                              {"WYV_LOG_DIR", "logs"}})
            m_env.push_back(std::make_unique<ScopedEnv>(name, (m_root + "/" + folder).c_str()));
        m_env.push_back(std::make_unique<ScopedEnv>("WYV_PORT", "0"));
        writeOwnerOnly(m_root + "/sim/users.txt", E2E_USERS);
    }
    void TearDown() override
    {
        // Checks are done: no need to wait the second it takes to end by itself.
        if (m_gateway)
            m_gateway->stop();
        for (auto& sim : m_sims)
            sim->process->stop();
    }

    CSim& startSim(std::vector<std::string> extra = {})
    {
        auto sim = std::make_unique<CSim>();
        sim->requestLog = m_root + "/sim/requests-" + std::to_string(m_sims.size()) + ".log";
        std::vector<std::string> args = {std::getenv("WYV_SIM"), "--users", m_root + "/sim/users.txt", "--log",
                                         sim->requestLog};
        // A free port unless the test names one.
        if (std::find(extra.begin(), extra.end(), "--port") == extra.end())
            args.insert(args.end(), {"--port", "0"});
        args.insert(args.end(), extra.begin(), extra.end());
        sim->process = std::make_unique<CChildProcess>(args);
        std::string line;
        EXPECT_TRUE(sim->process->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
        sim->port = std::stoi(line.substr(line.rfind(':') + 1));
        m_sims.push_back(std::move(sim));
        return *m_sims.back();
    }

    // The users file with alice alone, who may hold this many price
    // subscriptions of the ASX's equities.
    void permitPrices(int subscriptions)
    {
        writeOwnerOnly(m_root + "/sim/users.txt",
                       "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
                       "permit alice PriceQryReq subs=" +
                           std::to_string(subscriptions) + " filter=None address=*.EQ.ASX\n");
    }

    void writeAddressList(const std::vector<int>& ports)
    {
        std::ofstream out(addressListPath());
        out << "<?xml version=\"1.0\"?>\n<route>\n";
        for (int port : ports)
            out << "<entry ipaddr=\"127.0.0.1\" port=\"" << port << "\"/>\n";
        out << "</route>\n";
    }
    std::string addressListPath() const { return m_root + "/wdata/IPList.xml"; }

    // Starts the gateway and reads its local port from its log; its standard
    // error is kept for m_gateway->errors() with captureErrors.
    void startGateway(bool captureErrors = false)
    {
        m_gateway = std::make_unique<CChildProcess>(std::vector<std::string>{std::getenv("WYV_CLIENT_PROGRAM")},
                                                    std::vector<std::string>{}, captureErrors);
        std::smatch m;
        static const std::regex line("Local clients are served on port: ([0-9]+)");
        std::string text;
        ASSERT_TRUE(waitUntil([&] {
            text = log();
            return std::regex_search(text, m, line);
        })) << text;
        m_port = std::stoi(m[1]);
    }
    std::string log() const { return readFile(m_root + "/logs/WyvClientWin.log"); }
    size_t count(const std::string& text) const { return occurrences(log(), text); }

    // A wyvcli logged in as the user (password "secret") through the gateway; frames recorded,
    // values printed as they travel.
    std::unique_ptr<CCli> startAs(const std::string& user, std::vector<std::string> extra)
    {
        auto cli = std::make_unique<CCli>();
        cli->frames = m_root + "/frames-" + std::to_string(m_clis++) + ".bin";
        std::vector<std::string> args = {std::getenv("WYV_CLI"),
                                         "--connect",
                                         "127.0.0.1:" + std::to_string(m_port),
                                         "--raw",
                                         "--frames",
                                         cli->frames};
        args.insert(args.end(), extra.begin(), extra.end());
        cli->process =
            std::make_unique<CChildProcess>(args, std::vector<std::string>{"WYV_USER=" + user, "WYV_PASSWORD=secret"});
        cli->process->closeInput();
        return cli;
    }
    std::unique_ptr<CCli> startCli(std::vector<std::string> extra) { return startAs("alice", std::move(extra)); }

    // A first client subscribes to the request at the address, then a second
    // queries it; both wait for the answer. The second's answer line, or empty
    // (a failure) when an answer does not come.
    std::string queryAfterSubscription(const std::string& request, const std::string& address, const char* answer)
    {
        const std::string target = request + ":" + address;
        auto first = startCli({"--subscribe", target});
        if (!first->readUntil(answer)) {
            ADD_FAILURE() << first->all() << log();
            return {};
        }
        auto second = startCli({"--query", target});
        if (!second->readUntil(answer)) {
            ADD_FAILURE() << second->all() << log();
            return {};
        }
        return second->lines.back();
    }

    // Runs the independent decoder over a frames file, its text to `out`; false when it fails.
    static bool runDecoder(const std::string& frames, const std::string& out)
    {
        const std::string source = std::getenv("WYV_SOURCE_DIR");
        const std::string data = source + "/src/da/message/data/";
        const std::string cmd = std::string(std::getenv("WYV_PYTHON")) + " " + source + "/tests/tools/wyvdecode.py " +
                                frames + " " + data + "system_fields.csv " + data + "main_fields.csv > " + out +
                                " 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // The independent decoder over what these clients recorded, one run for
    // all (it is slow to start): frames read and how many had a valid
    // checksum.
    std::pair<size_t, size_t> decode(const std::vector<const CCli*>& clis)
    {
        const std::string all = m_root + "/frames-all.bin";
        {
            std::ofstream out(all, std::ios::binary);
            for (const CCli* cli : clis)
                out << readFile(cli->frames);
        }
        const std::string out = all + ".txt";
        EXPECT_TRUE(runDecoder(all, out)) << readFile(out);
        size_t frames = 0, ok = 0;
        std::istringstream lines(readFile(out));
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("frame ", 0) == 0) {
                ++frames;
                ok += l.find("checksum=ok") != std::string::npos;
            }
        return {frames, ok};
    }

    // Every frame the clients printed was recorded, and decodes with a valid
    // checksum. A client stopped mid-stream may have recorded one frame more
    // than it had time to print (`stoppedMidStream`).
    void expectDecoded(const std::vector<const CCli*>& clis, bool stoppedMidStream = false)
    {
        size_t received = 0;
        for (const CCli* cli : clis)
            received += cli->countStarting("Message: ");
        const auto [frames, ok] = decode(clis);
        if (stoppedMidStream) {
            EXPECT_GE(frames, received);
            EXPECT_LE(frames, received + clis.size());
        } else {
            EXPECT_EQ(received, frames);
        }
        EXPECT_EQ(frames, ok);
    }

    std::string m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::vector<std::unique_ptr<CSim>> m_sims;
    std::unique_ptr<CChildProcess> m_gateway;
    int m_port = 0;
    int m_clis = 0;
};

} // namespace wyv::test
