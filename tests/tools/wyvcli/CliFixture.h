#pragma once
// wyvcli runs to their end, through the real gateway (WyvClient) and wyvsim
// of the end-to-end fixture, or straight against a port: every line a person
// sees, and the exit status.

#include "tests/app/WyvClient/e2e/E2eFixture.h"

#include <unistd.h>

namespace wyv::test {

struct CCliResult {
    int status = -1;
    std::vector<std::string> lines;
    std::string all() const
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        return text;
    }
};

class CliFixture : public E2eFixture {
protected:
    // One user who may ask for everything; the file is the user's alone, as
    // the service wants its users file.
    void SetUp() override
    {
        E2eFixture::SetUp();
        const std::string users = m_root + "/sim/users.txt";
        std::ofstream(users, std::ios::trunc) << "user alice password=secret id=1001 group=7 broker=9 markets=ASX\n";
        std::filesystem::permissions(users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    CCliResult runCli(const std::string& destination, std::vector<std::string> extra,
                      const std::string& password = "secret", std::vector<std::string> env = {})
    {
        std::vector<std::string> args = {std::getenv("WYV_CLI"), "--connect", destination};
        args.insert(args.end(), extra.begin(), extra.end());
        env.insert(env.end(), {"WYV_USER=alice", "WYV_PASSWORD=" + password});
        CChildProcess cli(args, env);
        cli.closeInput();
        CCliResult result;
        std::string line;
        while (cli.readLine(line, 60000))
            result.lines.push_back(line);
        result.status = cli.wait(10000);
        return result;
    }
    // The gateway with a bare connection that keeps it running between the
    // clients (it stops a second after its last client leaves); a previous
    // gateway's log is cleared first, so that the new one's port is read.
    void startKeptGateway(bool captureErrors = false)
    {
        std::ofstream(logPath(), std::ios::trunc).close();
        startGateway(captureErrors);
        m_keeper = connectedLoopbackSocket(m_port);
        ASSERT_GE(m_keeper, 0);
    }
    void stopGateway()
    {
        if (m_keeper >= 0)
            ::close(m_keeper);
        m_keeper = -1;
        if (m_gateway)
            m_gateway->stop();
        m_gateway.reset();
    }
    void TearDown() override
    {
        stopGateway();
        E2eFixture::TearDown();
    }
    std::string gateway() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string logPath() const { return m_root + "/logs/WyvClientWin.log"; }

    int m_keeper = -1;
};

} // namespace wyv::test
