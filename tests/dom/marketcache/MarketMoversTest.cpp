// The market movers cache: the server's list and updates, and the answers it
// gives from memory.
#include "da/message/CVolumeMarketMoversQryReq.h"
#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/marketcache/MarketMovers.h"
#include "tests/bus/broker/BusTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Exercises a CMarketMovers that keeps a list received from a server instead of ranking one. The
// tests build the server's messages with snapshot and update and hand them straight to the receive
// methods, so the effect can be read through entryAt on return. ask takes the other way, as a
// client's query through the broker, and works only after a successful answer has registered the
// object. Log texts are checked where entries are skipped.
class Movers : public CBusTest {
protected:
    Movers()
    {
        mainMessageSetInstance();
        movers = new CMarketMovers(false);
        movers->setBroker(broker);
        movers->markChanged();
        movers->setName("TOP.MKTMVR.ASX");
    }
    ~Movers() override
    {
        // Unregistering comes before the pump, so that the broker handles it while the object
        // still exists.
        movers->unregisterBroker();
        pump();
    }
    // The server's answer with n entries whose Position fields start at first.
    LMessagePtr<CWyvMessage> snapshot(int n, uint16_t first = 0, bool volumes = true)
    {
        LMessagePtr<CWyvMessage> request(CVolumeMarketMoversQryReq::createFromAddressText("TOP.MKTMVR.ASX", 0));
        // Result code 1 marks success; the last test sends 7 and nothing is registered.
        LMessagePtr<CVolumeMarketMoversQryResp> answer(CVolumeMarketMoversQryResp::createResponseTo(request, 1));
        auto list = answer->addVolumeMarketMoversSnapshotData();
        for (int i = 0; i < n; ++i) {
            auto entry = list->addEntry();
            // Positions count from first while addresses count from 0, so a test can tell whether
            // the cache goes by the field or by the order in the list.
            entry->setPosition(static_cast<uint16_t>(first + i));
            entry->setSecurityAddress(("S" + std::to_string(i) + ".EQ.ASX").c_str());
            // Without volumes the field is left out altogether rather than set to 0, and
            // publishesVolumes then turns out false.
            if (volumes)
                entry->setTradedVolume(uint64_t{1000} + static_cast<uint64_t>(i));
            entry->closeGroup();
        }
        list->closeGroup();
        return answer;
    }
    // One change of the list. A null address or an empty volume leaves the field out of the entry,
    // which is not the same as sending an empty text or 0.
    struct Change {
        uint8_t action;
        uint16_t position;
        const char* address; // null: none
        std::optional<uint64_t> volume;
    };
    // Puts all changes into one message, and they take effect in the order given: an addition can
    // be modified later in the same call.
    void update(const std::vector<Change>& changes)
    {
        LMessagePtr<CVolumeMarketMoversUpd> u(CVolumeMarketMoversUpd::createFromAddressText("TOP.MKTMVR.ASX", 1));
        auto list = u->addVolumeMarketMoversUpdData();
        for (const Change& c : changes) {
            auto entry = list->addEntry();
            entry->setListAction(c.action);
            entry->setPosition(c.position);
            if (c.address)
                entry->setSecurityAddress(c.address);
            if (c.volume)
                entry->setTradedVolume(*c.volume);
            entry->closeGroup();
        }
        list->closeGroup();
        movers->receiveVolumeMarketMoversUpd(u);
    }
    LMessagePtr<CVolumeMarketMoversQryResp> ask()
    {
        auto who = recorder("client");
        LMessagePtr<CWyvMessage> query(CVolumeMarketMoversQryReq::createFromAddressText("TOP.MKTMVR.ASX", 0));
        broker.sendQueryRequest(query, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                EBrokerMode::Ordinary);
        pump();
        // Returns null unless exactly one response came. The ASSERT macros need a function
        // returning void, so the caller has to check the pointer.
        if (who->responses().size() != 1)
            return LMessagePtr<CVolumeMarketMoversQryResp>();
        return message_downcast<CVolumeMarketMoversQryResp>(who->responses()[0]);
    }

    LSmartPointer<CMarketMovers> movers;
};

TEST_F(Movers, TheServersListFillsThePositionsInListOrderAndIsServedWithTwenty)
{
    EXPECT_EQ(movers->getName(), "TOP");
    // The entries carry positions 10 to 14 but land at 0 to 4: the order in the list counts, not
    // the field.
    movers->receiveVolumeMarketMoversQryResp(snapshot(5, 10));
    pump();
    // The object registers itself on the successful answer. The test never calls registerBroker.
    EXPECT_TRUE(movers->isRegistered());
    EXPECT_TRUE(movers->publishesVolumes());
    EXPECT_EQ(movers->entryAt(0).securityAddress, "S0.EQ.ASX");
    EXPECT_EQ(movers->entryAt(4).tradedVolume, 1004);
    EXPECT_EQ(movers->entryAt(5).securityAddress, "");
    auto answer = ask();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getResultCode(), 1);
    // The answer has all twenty positions, though only five are filled. An empty one, such as 7,
    // goes out with an empty address and volume 0, and the numbers are the cache's own 0 to 19.
    auto list = answer->getVolumeMarketMoversSnapshotData();
    std::vector<uint16_t> positions;
    while (auto entry = list->nextEntry()) {
        positions.push_back(entry->getPosition());
        if (entry->getPosition() == 7) {
            EXPECT_STREQ(entry->getSecurityAddress(), "");
            EXPECT_EQ(entry->getTradedVolume(), 0u);
        }
    }
    EXPECT_EQ(positions.size(), 20u);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 19);
}

TEST_F(Movers, ASnapshotOfMoreThanTwentyKeepsTheFirstTwentyAndSaysSo)
{
    // S0 to S19 fill the twenty positions. S20 to S24 find no room and are reported as the last 5.
    movers->receiveVolumeMarketMoversQryResp(snapshot(25));
    EXPECT_EQ(movers->entryAt(19).securityAddress, "S19.EQ.ASX");
    EXPECT_NE(capture.settle().find("the last 5 skipped"), std::string::npos);
}

TEST_F(Movers, UpdatesAddModifyAndRemovePositionsAndSkipThoseOutOfRange)
{
    movers->receiveVolumeMarketMoversQryResp(snapshot(5, 0, false));
    EXPECT_FALSE(movers->publishesVolumes());
    // Position 19 is the last valid one and 20 the first beyond it, tried with each of the three
    // actions. At position 3 BHP is added with 1000 and then modified to 1500. A skipped entry
    // does not stop the ones after it: the addition at 19 comes last and still has to arrive.
    update({{CMarketMovers::ADD, 3, "BHP.EQ.ASX", 1000},
            {CMarketMovers::ADD, 20, "OUT.EQ.ASX", 1},
            {CMarketMovers::MODIFY, 3, nullptr, 1500},
            {CMarketMovers::MODIFY, 20, nullptr, 1},
            {CMarketMovers::MODIFY, 0, nullptr, std::nullopt}, // no volume: nothing
            {CMarketMovers::REMOVE, 1, nullptr, std::nullopt},
            {CMarketMovers::REMOVE, 20, nullptr, std::nullopt},
            {9, 2, "ODD.EQ.ASX", 7}, // unknown action: skipped
            {CMarketMovers::ADD, 19, "LAST.EQ.ASX", std::nullopt}});
    EXPECT_EQ(movers->entryAt(3).securityAddress, "BHP.EQ.ASX");
    EXPECT_EQ(movers->entryAt(3).tradedVolume, 1500);
    EXPECT_EQ(movers->entryAt(0).securityAddress, "S0.EQ.ASX");
    // The snapshot came without volumes and the MODIFY carried none, so the volume reads 0.
    EXPECT_EQ(movers->entryAt(0).tradedVolume, 0);
    EXPECT_EQ(movers->entryAt(1).securityAddress, "");
    // Removing position 1 empties it without moving the later entries up.
    EXPECT_EQ(movers->entryAt(2).securityAddress, "S2.EQ.ASX");
    EXPECT_EQ(movers->entryAt(19).securityAddress, "LAST.EQ.ASX");
    const std::string log = capture.settle();
    // The three log texts differ in spacing and punctuation and are matched exactly as they are
    // written.
    EXPECT_NE(log.find(" MarketMovers (ADD) index out of bound:20"), std::string::npos);
    EXPECT_NE(log.find("MarketMovers(MODIFY) index out of bound20"), std::string::npos);
    EXPECT_NE(log.find(" MarketMovers: (REMOVE) index out of bound20"), std::string::npos);
}

TEST_F(Movers, AFailedOrForeignAnswerRegistersNothing)
{
    LMessagePtr<CWyvMessage> request(CVolumeMarketMoversQryReq::createFromAddressText("TOP.MKTMVR.ASX", 0));
    movers->receiveVolumeMarketMoversQryResp(
        LMessagePtr<CWyvMessage>(CVolumeMarketMoversQryResp::createResponseTo(request, 7)));
    // This is a success, but of another message type, so the result code alone must not be enough
    // to register.
    movers->receiveVolumeMarketMoversQryResp(querySuccess(request));
    EXPECT_FALSE(movers->isRegistered());
    // Updates have a handler even before registration, while the query's answer has none under
    // this address.
    EXPECT_EQ(movers->getMessageHandler(address("TOP.MKTMVR.ASX"), CVolumeMarketMoversQryResp::getType()), nullptr);
    EXPECT_NE(movers->getMessageHandler(address("TOP.MKTMVR.ASX"), CVolumeMarketMoversUpd::getType()), nullptr);
}

} // namespace
