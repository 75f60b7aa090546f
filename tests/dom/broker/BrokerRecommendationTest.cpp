// The broker recommendation cache: what it keeps of the server's answers and
// updates, what it answers, and what its owning market manager hears.
#include "da/message/CBrokerRecommendationQryReq.h"
#include "da/message/CBrokerRecommendationQryResp.h"
#include "da/message/CBrokerRecommendationUpd.h"
#include "da/message/CBrokerResearchQryReq.h"
#include "da/message/CBrokerResearchQryResp.h"
#include "da/message/CBrokerResearchUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/broker/BrokerRecommendation.h"
#include "tests/bus/broker/BusTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Feeds one CBrokerRecommendation with messages passed straight to its receive methods, then reads
// the outcome from its getters and, through ask(), from a query over the broker. Two streams share
// this address: recommendations with a sequence number, and research with a list of estimates.
// Most tests never register the object; the manager test does, and follows the count of
// outstanding answers down to the ready call. Tests that query pump the broker between feeding and
// asking.
constexpr const char* AT = "BHP.REC.XYZ";

// Counts the ready calls. The other two overrides just satisfy the interface, returning 0 and an
// empty address.
struct CManager : IMarketManagerOwner {
    void componentReady(IMarketManagerComponent&) override { ++ready; }
    uint32_t nextOrderSequenceNumber() override { return 0; }
    LSmartPointer<CAddress> historyDatabaseAddress() const override { return {}; }
    int ready = 0;
};

class Recommendation : public CBusTest {
protected:
    Recommendation()
    {
        mainMessageSetInstance();
        broker.setLinkManager(links.raw());
        rec = new CBrokerRecommendation;
        rec->setBroker(broker);
        rec->setName(AT);
    }
    ~Recommendation() override
    {
        rec->unregisterBroker();
        pump();
        // The broker was given a raw pointer to links, which is released with the members right
        // after this body. Clearing it comes after the pump, so that unregistering still has a
        // link manager to work with.
        broker.setLinkManager(nullptr);
    }
    // An empty price or action leaves that field out of the message, which is not the same as
    // sending 0. The result code goes into an answer alone: with update set it is ignored, as the
    // update takes no such argument.
    LMessagePtr<CWyvMessage> recommendation(uint32_t sequence, std::optional<int32_t> price,
                                            std::optional<uint8_t> action, bool update = false, uint8_t result = 1)
    {
        // A generic lambda, because the answer and the update are different message classes that
        // offer the same setters.
        auto fill = [&](auto& m) {
            if (price)
                m.setTargetPrice(*price);
            if (action)
                m.setRecommendTradeAction(*action);
        };
        if (update) {
            LMessagePtr<CBrokerRecommendationUpd> u(CBrokerRecommendationUpd::createFromAddressText(AT, sequence));
            fill(*u);
            return u;
        }
        LMessagePtr<CBrokerRecommendationQryResp> r(
            CBrokerRecommendationQryResp::createFromAddressText(0, AT, result, sequence));
        fill(*r);
        return r;
    }
    // Research with estimates holding the given profits (nullopt: an
    // estimate with only the report date); without estimates when null.
    LMessagePtr<CWyvMessage> research(const char* analyst, const std::vector<std::optional<int64_t>>* profits,
                                      bool update = false)
    {
        auto fill = [&](auto& m) {
            if (analyst)
                m.setAnalyst(analyst);
            // Null and an empty vector are different cases. Null stops here and sends no list at
            // all, while an empty vector goes on to add a list without entries.
            if (!profits)
                return;
            auto list = m.addResearchEstimates();
            for (const auto& p : *profits) {
                auto item = list->addEntry();
                if (p)
                    item->setProfit(*p);
                else
                    item->setReportDate(TTime(1700000000));
                item->closeGroup();
            }
            list->closeGroup();
        };
        if (update) {
            LMessagePtr<CBrokerResearchUpd> u(CBrokerResearchUpd::createFromAddressText(AT, 1));
            fill(*u);
            return u;
        }
        LMessagePtr<CBrokerResearchQryResp> r(CBrokerResearchQryResp::createFromAddressText(0, AT, 1, 0));
        fill(*r);
        return r;
    }
    // Sends the query as a client and gives a null pointer unless exactly one response arrived.
    // Answer must be the class that replies to Request, since the response is downcast to it.
    template <typename Answer, typename Request>
    LMessagePtr<Answer> ask()
    {
        auto who = recorder("client");
        LMessagePtr<CWyvMessage> query(Request::createFromAddressText(AT, 0));
        broker.sendQueryRequest(query, LSmartPointer<IFilter>(), who, CRecorder::responseHandler(),
                                EBrokerMode::Ordinary);
        pump();
        if (who->responses().size() != 1)
            return LMessagePtr<Answer>();
        return message_downcast<Answer>(who->responses()[0]);
    }

    // Declared before rec and so destroyed after it: the link double outlives the object under
    // test.
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    LSmartPointer<CBrokerRecommendation> rec;
};

TEST_F(Recommendation, TheCacheServesTheLastValuesWithTheirSequenceNumber)
{
    rec->markChanged();
    // The name was set as the full address BHP.REC.XYZ, and its first part is what comes back.
    EXPECT_EQ(rec->getName(), "BHP");
    // At one and the same address, recommendation updates find a message handler, while research
    // updates find neither a message handler nor a response handler.
    EXPECT_TRUE(rec->getMessageHandler(address(AT), CBrokerRecommendationUpd::getType()));
    EXPECT_FALSE(rec->getMessageHandler(address(AT), CBrokerResearchUpd::getType()));
    EXPECT_FALSE(rec->getResponseHandler(address(AT), CBrokerResearchUpd::getType()));

    rec->receiveBrokerRecommendationQryResp(recommendation(7, 1250, 'B'));
    // Sequence 5 after 7 is logged as incorrect but still applied. The update carries no price, so
    // 1250 stays, while the action goes from B to S.
    rec->receiveBrokerRecommendationUpd(recommendation(5, std::nullopt, 'S', true));
    EXPECT_EQ(rec->targetPrice(), 1250);
    EXPECT_EQ(rec->recommendTradeAction(), 'S');
    EXPECT_EQ(rec->lastSequenceNumber(), 5u);
    EXPECT_NE(capture.settle().find("incorrect broker recommendation sequence number:5 old number:7"),
              std::string::npos);
    pump();
    auto answer = ask<CBrokerRecommendationQryResp, CBrokerRecommendationQryReq>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getResultCode(), 1);
    // The answer carries the number received last, not the highest one seen: 5 and not 7.
    EXPECT_EQ(answer->getSeqNumber(), 5u);
    EXPECT_EQ(answer->getTargetPrice(), 1250);
    EXPECT_EQ(answer->getRecommendTradeAction(), 'S');
    // A cache never counts answers and refuses start.
    EXPECT_EQ(rec->outstandingResponses(), 2);
    EXPECT_THROW(rec->start(), CWyvLogicError);
}

TEST_F(Recommendation, ZeroValuesAreKeptButNeverWritten)
{
    rec->markChanged();
    rec->receiveBrokerRecommendationQryResp(recommendation(1, 0, std::nullopt));
    pump();
    auto answer = ask<CBrokerRecommendationQryResp, CBrokerRecommendationQryReq>();
    ASSERT_TRUE(answer);
    // The price was sent as 0 and the action not at all, and both are missing from the answer. A
    // client therefore cannot tell a zero price from an absent one.
    EXPECT_FALSE(answer->hasTargetPrice());
    EXPECT_FALSE(answer->hasRecommendTradeAction());
}

TEST_F(Recommendation, ResearchIsReplacedWholeAndWrittenBackWithWhatWasSet)
{
    const std::vector<std::optional<int64_t>> five = {1, 2, 3, 4, 5};
    const std::vector<std::optional<int64_t>> two = {std::nullopt, 77};
    rec->receiveBrokerResearchQryResp(research("Ann", &five));
    // Two estimates replace the five, so the count is 2 and not 7. The update has no analyst
    // field, which leaves Ann in place.
    rec->receiveBrokerResearchUpd(research(nullptr, &two, true));
    ASSERT_EQ(rec->researchEstimates().size(), 2u);
    EXPECT_EQ(rec->analyst(), "Ann");
    // Without estimates: the analyst is taken, then the message is refused.
    EXPECT_THROW(rec->receiveBrokerResearchUpd(research("Bob", nullptr, true)), CMessageFieldException);
    // The refused message is not rolled back. Its analyst stays although the call threw, and the
    // two earlier estimates remain because no new list was there to replace them.
    EXPECT_EQ(rec->analyst(), "Bob");
    EXPECT_EQ(rec->researchEstimates().size(), 2u);
    pump();
    auto answer = ask<CBrokerResearchQryResp, CBrokerResearchQryReq>();
    ASSERT_TRUE(answer);
    EXPECT_STREQ(answer->getAnalyst(), "Bob");
    auto list = answer->getResearchEstimates();
    auto first = list->nextEntry();
    EXPECT_TRUE(first->hasReportDate());
    // The first estimate was given a report date and nothing else, and the unset fields stay
    // absent instead of coming back as zeros.
    EXPECT_FALSE(first->hasProfit());
    EXPECT_FALSE(first->hasCalcBase());
    auto second = list->nextEntry();
    EXPECT_EQ(second->getProfit(), 77);
    EXPECT_FALSE(second->hasReportDate());
    EXPECT_FALSE(list->nextEntry());
}

// The reply gets the room its content needs: far more than a 300-byte body.
TEST_F(Recommendation, ALongResearchAnswerKeepsEveryEstimate)
{
    // The input must itself hold a 500-character analyst and 60 estimates of twelve values each,
    // so it is built with an explicit size, and the initialiser passed in sets its type and
    // address.
    LMessagePtr<CBrokerResearchUpd> big(buildMessage<CBrokerResearchUpd>(
        20000, [](CBrokerResearchUpd* m) { m->initFromAddressText(CBrokerResearchUpd::getType(), AT, 1); }));
    big->setAnalyst(std::string(500, 'a').c_str());
    auto list = big->addResearchEstimates();
    for (int i = 0; i < 60; ++i) {
        auto item = list->addEntry();
        ResearchEstimate full;
        full.reportDate = 1;
        full.calcBase = 'A';
        // The loop index goes into each estimate, so the reading loop below checks the order of
        // the entries as well as their number.
        full.profit = full.adjProfit = full.ebitda = i;
        full.earningsPerShare = full.adjEarningsPerShare = full.currentDivAmount = full.generatedCashflow = 2;
        full.frankedPercent = full.netDebtEquityRatio = full.netInterestCover = 3;
        full.writeToItem(*item);
        item->closeGroup();
    }
    list->closeGroup();
    rec->receiveBrokerResearchUpd(big);
    pump();
    auto answer = ask<CBrokerResearchQryResp, CBrokerResearchQryReq>();
    ASSERT_TRUE(answer);
    size_t n = 0;
    auto read = answer->getResearchEstimates();
    while (auto item = read->nextEntry()) {
        EXPECT_EQ(item->getEBITDA(), static_cast<int64_t>(n));
        ++n;
    }
    // The loop ends at the first null entry, so a shortened list would pass each check inside it.
    // This count is what catches lost estimates.
    EXPECT_EQ(n, 60u);
}

TEST_F(Recommendation, AnEmptyResearchAnswerCarriesAnEmptyAnalystAndList)
{
    rec->markChanged();
    const std::vector<std::optional<int64_t>> none;
    // The list is present but empty, so the update is accepted, unlike one that has no list. The
    // analyst was never set and is answered as an empty string.
    rec->receiveBrokerResearchUpd(research(nullptr, &none, true));
    pump();
    auto answer = ask<CBrokerResearchQryResp, CBrokerResearchQryReq>();
    ASSERT_TRUE(answer);
    EXPECT_STREQ(answer->getAnalyst(), "");
    EXPECT_FALSE(answer->getResearchEstimates()->nextEntry());
}

TEST_F(Recommendation, TheManagerHearsOnceBothAnswersAreIn)
{
    CManager manager;
    // Set before registering, so that the manager is in place when the answers start to count.
    rec->setMarketManager(&manager);
    rec->registerBroker();
    pump();
    const std::vector<std::optional<int64_t>> one = {1};
    rec->receiveBrokerRecommendationQryResp(recommendation(1, 10, 'B', false, 2)); // failed: not counted
    EXPECT_EQ(manager.ready, 0);
    rec->receiveBrokerRecommendationQryResp(recommendation(1, 10, 'B'));
    // The count begins at 2. The good recommendation takes it to 1 and this research answer to 0,
    // which triggers the single ready call.
    rec->receiveBrokerResearchQryResp(research("Ann", &one));
    EXPECT_EQ(manager.ready, 1);
    rec->receiveBrokerResearchQryResp(research("Ann", &one));
    // With nothing outstanding, one more good answer does not call the manager again. It logs the
    // counting error checked below.
    EXPECT_EQ(manager.ready, 1);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("CBrokerRecommendationQryResp:request error:TIMEOUT "), std::string::npos);
    EXPECT_NE(log.find("Error in calculating valid number of responses"), std::string::npos);
    EXPECT_TRUE(rec->providesRecommendation());
    EXPECT_TRUE(rec->providesResearch());
    // Unregistering starts the count again.
    rec->unregisterBroker();
    EXPECT_EQ(rec->outstandingResponses(), 2);
    EXPECT_FALSE(rec->providesRecommendation());
    EXPECT_FALSE(rec->providesResearch());
}

TEST_F(Recommendation, UnregisteringACacheRevokesBothServicesAndSendsNoUnsubscription)
{
    rec->markChanged();
    const std::vector<std::optional<int64_t>> one = {1};
    rec->receiveBrokerRecommendationQryResp(recommendation(1, 10, 'B'));
    rec->receiveBrokerResearchUpd(research("Ann", &one, true));
    pump();
    // Drops what was sent while the data came in, so the check below sees just the traffic caused
    // by unregistering.
    links->sent.clear();
    rec->unregisterBroker();
    pump();
    EXPECT_TRUE(links->sent.empty());
    EXPECT_FALSE(rec->providesRecommendation());
    EXPECT_FALSE(rec->providesResearch());
    // The query now goes upstream, which does not answer here.
    EXPECT_FALSE((ask<CBrokerRecommendationQryResp, CBrokerRecommendationQryReq>()));
}

} // namespace
