// The combination symbol cache and its manager: the whole list downloaded
// in parts (a first part clears what was held), the symbol map kept equal to
// the manager, updates of codes already held refused, and requests for every
// combination or for one code.
#include "tests/dom/symbol/MainBus.h"
#include "tests/dom/symbol/StatusPublisher.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "bus/cache/CacheManager.h"
#include "dom/symbol/CombinationSymbolCache.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "tests/bus/cache/CacheDoubles.h"
#include "tests/support/ListAnswers.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Fills the symbol group and legs of an open item and leaves closing the item to the caller, since
// the download loop and update() each add it to a different message. The code is the only thing
// that varies. The group's market is SFE while the addresses end in ASX, so a test can tell which
// of the two a cache stored.
void putCombination(const LSmartPointer<CCombinationSymbolItem>& item, const std::string& code)
{
    auto group = item->addSymbolGroup();
    group->setSecurityCode(code.c_str());
    group->setMarketID("SFE");
    group->setSecurityName((code + " combination").c_str());
    group->closeGroup();
    auto legs = item->addSymbolLegs();
    for (const char* leg : {"B.IECO.ASX", "A.IECO.ASX"}) {
        auto e = legs->addEntry();
        e->setSecurityAddress(leg);
        e->setLegsRatio(1);
        e->setBuyOrSell(true);
        e->closeGroup();
    }
    legs->closeGroup();
}

// Gives the cache manager a new cache on the test's broker for each create() and keeps a second
// reference to it, so that tests can read the counts and the symbol map directly.
class CComboCreator : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    explicit CComboCreator(CMessageBroker& broker) : m_broker(broker) {}
    LSmartPointer<ICacheable> create() const override
    {
        made.push_back(LSmartPointer<CCombinationSymbolCache>(new CCombinationSymbolCache(&m_broker)));
        return LSmartPointer<ICacheable>(made.back().raw());
    }
    // Mutable because create() is const in the interface yet has to append here. Entries stand in
    // order of creation, so made[0] is the first cache.
    mutable std::vector<LSmartPointer<CCombinationSymbolCache>> made;

private:
    CMessageBroker& m_broker;
};

class CombinationTest : public CMainBus {
protected:
    CombinationTest() : CMainBus(LOG_INFO)
    {
        setMarketStatusPrefix("WYVCLI");
        // Plays the server behind the links. It reads the codes when a request arrives, so a test
        // fills them before it asks. Requests of other types return before the counter and leave
        // the number of downloads untouched.
        links->answer = [this](const LMessagePtr<CWyvMessage>& request) {
            if (request->getTypeId() != CCombinationSymbolQryReq::TYPE_ID)
                return;
            ++downloads;
            // Parts of 150 combinations; the first part carries PartialResponse 0.
            const size_t parts = (codes.size() + 149) / 150;
            // The division rounds up: 401 codes give 550 / 150 = 3 parts of 150, 150 and 101. With
            // no codes at all the count is 0, and the maximum with 1 still sends one empty
            // response.
            for (size_t p = 0; p < std::max<size_t>(parts, 1); ++p) {
                LMessagePtr<CCombinationSymbolQryResp> r(CCombinationSymbolQryResp::createResponseTo(request, 1, 0));
                auto list = r->addCombinationSymbols();
                for (size_t i = p * 150; i < std::min(codes.size(), (p + 1) * 150); ++i) {
                    auto item = list->addEntry();
                    putCombination(item, codes[i]);
                    item->closeGroup();
                }
                list->closeGroup();
                // A list that fits one response carries no part mark. Otherwise the last part has
                // 2 and those between have 1, so three parts go out as 0, 1, 2.
                if (parts > 1)
                    r->setPartialResponse(static_cast<uint8_t>(p == 0 ? 0 : p + 1 == parts ? 2 : 1), false);
                r->seal();
                broker.sendQueryResponse(LMessagePtr<CWyvMessage>(r));
            }
        };
        broker.setLinkManager(links.raw());
        cache->setCacheStrategy(strategy);
        cache->registerCreator("CBSM", creator);
        broker.setCacheManager(cache);
    }
    // Subscribes as a client and pumps until the answer has ended. A timeout is recorded as a
    // failure but does not stop the test, and the recorder comes back with whatever had arrived.
    LSmartPointer<CRecorder> ask(const char* at)
    {
        auto who = recorder("client");
        broker.subscribe(LMessagePtr<CWyvMessage>(CCombinationSymbolQryReq::createFromAddressText(at, 0)),
                         LSmartPointer<IFilter>(), who, CRecorder::eventHandler(), CRecorder::responseHandler(), 0,
                         EBrokerMode::SecondTask);
        EXPECT_TRUE(pumpUntil([&] { return answerEnded(who->responses()); }));
        return who;
    }
    // Adds up the list entries over all parts of an answer; a response without a list adds
    // nothing.
    static size_t entries(const std::vector<LMessagePtr<CWyvMessage>>& answers)
    {
        size_t n = 0;
        for (const auto& a : answers) {
            LSmartPointer<CCombinationSymbolList> list;
            if (message_downcast<CCombinationSymbolQryResp>(a)->tryGetCombinationSymbols(list))
                while (list->nextEntry())
                    ++n;
        }
        return n;
    }
    // Publishes to the address of the whole list, so the code travels only inside the item.
    // Pumping before the return lets the caller check the trace and the counts at once.
    void update(const std::string& code)
    {
        LMessagePtr<CCombinationSymbolUpd> u(CCombinationSymbolUpd::createFromAddressText("ALLSYMB.CBSM.ASX", 0));
        auto item = u->addCombinationSymbolGroup();
        putCombination(item, code);
        item->closeGroup();
        u->seal();
        broker.publish(LMessagePtr<CWyvMessage>(u));
        pump();
    }

    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CStrategyDouble> strategy{new CStrategyDouble};
    // The creator and the status publisher take the broker of the base class, which is built
    // before these members and goes after them.
    LSmartPointer<CComboCreator> creator{new CComboCreator(broker)};
    CStatusPublisher status{broker, "WYVCLI.MKTST.ASX"};
    std::vector<std::string> codes;
    int downloads = 0;
};

TEST_F(CombinationTest, TheWholeListInPartsThenOneCodeOrEveryCombination)
{
    for (int i = 0; i < 400; ++i)
        codes.push_back("TMC" + std::to_string(i));
    // As the 401st code it lands in the third part, long after the first TMC7 was stored. It is
    // refused and logged, which is why both counts below stay at 400.
    codes.push_back("TMC7"); // a duplicate inside the list
    auto all = ask("ALLSYMB.CBSM.ASX");
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(capture.contains("Failed to store TMC update: "));
    ASSERT_EQ(creator->made.size(), 1u);
    EXPECT_EQ(creator->made[0]->combinationCount(), 400u);
    EXPECT_EQ(creator->made[0]->symbolCount(), 400u);
    const auto answers = all->responses();
    EXPECT_EQ(entries(answers), 400u);
    ASSERT_GE(answers.size(), 2u);
    // At least two answers are certain here, so the first and the last are different responses and
    // each mark is checked on its own.
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& r = static_cast<const CQueryResponse&>(*answers[i]);
        EXPECT_EQ(r.getPartialResponse(), i == 0 ? 0 : i + 1 == answers.size() ? 2 : 1);
        EXPECT_EQ(r.hasIncrement(), i > 0);
    }

    auto one = ask("TMC12.CBSM.ASX");
    ASSERT_EQ(one->responses().size(), 1u);
    EXPECT_EQ(entries(one->responses()), 1u);
    EXPECT_FALSE(static_cast<const CQueryResponse&>(*one->responses()[0]).hasPartialResponse());
    auto none = ask("allsymb.CBSM.ASX"); // not the keyword: a code that is not held
    EXPECT_EQ(resultOf(none->responses()[0]), 14);
}

TEST_F(CombinationTest, UpdatesAddNewCodesWithTheirMarketAndRefuseHeldOnes)
{
    codes = {"A", "B"};
    ask("ALLSYMB.CBSM.ASX");
    // A is held from the download, so this update is refused, while C below is new and brings the
    // count from 2 to 3.
    update("A");
    EXPECT_TRUE(capture.contains("Got a symbol update for TMC when it was already in the map: "));
    update("C");
    const auto& made = creator->made[0];
    EXPECT_EQ(made->combinationCount(), 3u);
    const auto symbols = made->symbols();
    ASSERT_EQ(symbols.count("C"), 1u);
    EXPECT_EQ(symbols.at("C").MarketID, "ASX"); // the update's namespace, not the item's
    // A keeps the market from the download. Had the refused update replaced it, ASX would stand
    // here as it does for C.
    EXPECT_EQ(symbols.at("A").MarketID, "SFE");
    EXPECT_EQ(symbols.at("C").Type.value, SECURITY_COMBINATION);
}

} // namespace
