// The symbol caches end to end: WyvClient between a wyvsim service and wyvcli
// clients, every one a real process on loopback. The first run downloads the
// whole list and stores it; a restarted gateway asks only for what changed
// after the highest number it stored; a damaged file makes the next run
// download everything and store it again. The independent frame decoder
// reads every frame the clients received.
#include "E2eFixture.h"

using namespace wyv::test;

namespace {

struct CDecoded {
    std::vector<std::pair<std::string, uint32_t>> symbols; // in the order received
    std::vector<int> parts;                                // PartialResponse of each answer, -1 when absent
    std::vector<bool> increments;
    std::vector<bool> fullSnapshots;
    size_t frames = 0, checked = 0;
};

class SymbolCacheEndToEnd : public E2eFixture {
protected:
    static constexpr const char* FILE_NAME = "SymbolEQSM_ASX";

    // Decodes a client's frames with the independent decoder.
    CDecoded decodeFrames(const std::string& frames)
    {
        const std::string out = frames + ".txt";
        CDecoded d;
        if (!runDecoder(frames, out))
            return d;
        std::istringstream lines(readFile(out));
        bool inAnswer = false;
        std::string pendingCode;
        const std::string codeKey = "].SecurityCode = \"", seqKey = "].UpdSeqNo = ";
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("frame ", 0) == 0) {
                ++d.frames;
                d.checked += l.find("checksum=ok") != std::string::npos;
                inAnswer = l.find("type=262 ") != std::string::npos;
                if (inAnswer) {
                    d.parts.push_back(-1);
                    d.increments.push_back(false);
                    d.fullSnapshots.push_back(false);
                }
                continue;
            }
            if (!inAnswer)
                continue;
            if (l.rfind("PartialResponse = ", 0) == 0)
                d.parts.back() = std::stoi(l.substr(18));
            else if (l == "Increment = 1")
                d.increments.back() = true;
            else if (l == "FullSnapshot = 1")
                d.fullSnapshots.back() = true;
            else if (l.rfind("Symbols[", 0) != 0)
                continue;
            else if (const auto at = l.find(codeKey); at != std::string::npos)
                pendingCode = l.substr(at + codeKey.size(), l.size() - at - codeKey.size() - 1);
            else if (const auto at = l.find(seqKey); at != std::string::npos)
                d.symbols.emplace_back(pendingCode, std::stoul(l.substr(at + seqKey.size())));
        }
        return d;
    }
    // wyvsim's list, descending.
    std::vector<std::pair<std::string, uint32_t>> simList(CSim& sim)
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        std::istringstream in(sim.command("symbols dump EQSM.ASX"));
        for (std::string entry; std::getline(in, entry, ',');) {
            const auto colon = entry.find(':');
            out.emplace_back(entry.substr(0, colon), std::stoul(entry.substr(colon + 1)));
        }
        return out;
    }
    // A client's whole answer to the list subscription.
    CDecoded fetchList()
    {
        // Quiet: the lists are read from the recorded frames, not the dumps.
        auto cli = startCli({"--quiet", "--subscribe", "SymbolQryReq:ALLSYMB.EQSM.ASX"});
        CDecoded d;
        EXPECT_TRUE(waitUntil([&] { return count("total items in cache now, from server") > served; })) << log();
        ++served;
        // The parts leave together: once the recording stops growing the
        // answer is in (the decoder is too slow to poll).
        size_t size = 0, still = 0;
        EXPECT_TRUE(waitUntil([&] {
            const size_t now = readFile(cli->frames).size();
            still = now == size && now > 0 ? still + 1 : 0;
            size = now;
            return still >= 10;
        }));
        cli->process->stop();
        cli->finish(2000);
        d = decodeFrames(cli->frames);
        EXPECT_TRUE(!d.parts.empty() && (d.parts.back() == 2 || d.parts.back() == -1));
        return d;
    }
    void restartGateway()
    {
        m_gateway->stop();
        m_gateway.reset();
        std::filesystem::remove(m_root + "/logs/WyvClientWin.log");
        served = 0;
        startGateway();
    }
    size_t served = 0; // server loads completed in this gateway run
    std::string dataFile() const { return m_root + "/wdata/" + FILE_NAME; }
    bool fileWritten(size_t atLeast)
    {
        return waitUntil([&] {
            const std::string bytes = readFile(dataFile());
            return bytes.size() >= atLeast && uint8_t(bytes[0]) == 0x99 && count("ERROR: Disk Writer") == 0;
        });
    }
};

TEST_F(SymbolCacheEndToEnd, RestartsAskForTheChangesAndDamagedFilesForEverything)
{
    CSim& sim = startSim({"--symbols", "1000", "--rows", "300"});
    writeAddressList({sim.port});
    startGateway();

    CDecoded first = fetchList();
    EXPECT_EQ(sim.requests("SymbolQryReq\tALLSYMB.EQSM.ASX\t0"), 1u);
    EXPECT_EQ(first.symbols, simList(sim));
    ASSERT_GE(first.parts.size(), 3u);
    for (size_t i = 0; i < first.parts.size(); ++i) {
        EXPECT_EQ(first.parts[i], i == 0 ? 0 : i + 1 == first.parts.size() ? 2 : 1) << i;
        EXPECT_EQ(first.increments[i], i > 0) << i;
        EXPECT_EQ(first.fullSnapshots[i], i == 0) << i;
    }
    EXPECT_EQ(first.frames, first.checked);
    ASSERT_TRUE(fileWritten(10000)) << log();

    // Ten symbols change while the gateway is down.
    m_gateway->stop();
    EXPECT_EQ(sim.command("symbols change 10 EQSM.ASX"), "ok changed 10");
    restartGateway();
    CDecoded second = fetchList();
    EXPECT_EQ(sim.requests("SymbolQryReq\tALLSYMB.EQSM.ASX\t1000"), 1u);
    EXPECT_EQ(second.symbols, simList(sim));
    EXPECT_EQ(second.symbols.front().second, 1010u);
    EXPECT_TRUE(count("Reloading symbol cache EQSM (1000) total items in cache now, from disk") == 1) << log();
    ASSERT_TRUE(fileWritten(10000));
    const std::string good = readFile(dataFile());

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    const std::vector<Damage> damages = {{"flipped byte", flipped},
                                         {"truncated", good.substr(0, good.size() / 2)},
                                         {"empty", ""},
                                         {"garbage", std::string(4000, '\x41')}};
    size_t fromZero = 1;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        m_gateway->stop();
        std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << damage.bytes;
        restartGateway();
        CDecoded again = fetchList();
        EXPECT_EQ(sim.requests("SymbolQryReq\tALLSYMB.EQSM.ASX\t0"), ++fromZero);
        EXPECT_EQ(again.symbols, simList(sim));
        EXPECT_EQ(again.frames, again.checked);
        ASSERT_TRUE(fileWritten(10000)) << log();
        EXPECT_NE(readFile(dataFile()), damage.bytes);
    }
}

// The disk cache's requests are the gateway's own: a client's is refused.
TEST_F(SymbolCacheEndToEnd, AClientsDiskCacheRequestIsDenied)
{
    CSim& sim = startSim();
    writeAddressList({sim.port});
    startGateway();
    auto cli = startCli({"--query", "ReadDiskCacheQryReq:EQSM_ASX.DC.DSK"});
    ASSERT_TRUE(cli->readUntil("Message: QryFailResponse:0x42 Address: EQSM_ASX.DC.DSK; ResultCode: DENIED"))
        << cli->all() << log();
    cli->process->stop();
    cli->finish(2000);
}

} // namespace
