// Who gets which event, through the broker front with both queues pumped on
// the test thread: each case a script of subscriptions, unsubscriptions
// (some made by a subscriber's own handler while an event fans out) and
// events, and what each subscriber received, in order.
#include "BusTestSupport.h"

#include <map>

using namespace wyv;
using namespace wyv::test;

namespace {

struct CStep {
    enum EKind { Subscribe, Unsubscribe, Publish, LeaveOn } kind;
    std::string who;                 // LeaveOn: whose handler makes a subscriber leave
    std::string at;                  // the address or pattern; Publish: the event's
    uint32_t sequence = 0;           // Publish: the event's; LeaveOn: the event that does it
    std::string leaving{};           // LeaveOn: who leaves, when not who itself
    std::vector<std::string> more{}; // Publish: its MoreAddresses
};

CStep sub(std::string who, std::string at) { return {CStep::Subscribe, std::move(who), std::move(at)}; }
CStep unsub(std::string who, std::string at) { return {CStep::Unsubscribe, std::move(who), std::move(at)}; }
CStep pub(std::string at, uint32_t sequence, std::vector<std::string> more = {})
{
    return {CStep::Publish, "", std::move(at), sequence, "", std::move(more)};
}
// When who has the event of the sequence, it lets go of the address, or
// makes the other subscriber let go: both are queued through the broker
// while the event is still fanning out.
CStep leaveOn(std::string who, std::string at, uint32_t sequence, std::string leaving = "")
{
    return {CStep::LeaveOn, std::move(who), std::move(at), sequence, std::move(leaving)};
}

struct CRouteCase {
    std::string name;
    EBrokerMode mode;
    std::vector<CStep> steps;
    // What each subscriber received, by sequence number.
    std::map<std::string, std::vector<uint32_t>> received;
    // When given: the order in which subscribers had the event of this
    // sequence (each once).
    uint32_t orderOf = 0;
    std::vector<std::string> order{};
};

std::vector<std::string> names(const char* prefix, int n)
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// n subscribers of the address, in the order of their names.
std::vector<CStep> crowd(const std::vector<std::string>& who, const std::string& at)
{
    std::vector<CStep> out;
    out.reserve(who.size());
    for (const std::string& w : who)
        out.push_back(sub(w, at));
    return out;
}

template <class... Parts>
std::vector<CStep> steps(Parts&&... parts)
{
    std::vector<CStep> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

std::map<std::string, std::vector<uint32_t>> each(const std::vector<std::string>& who, std::vector<uint32_t> got,
                                                  std::map<std::string, std::vector<uint32_t>> others = {})
{
    for (const std::string& w : who)
        others.emplace(w, got);
    return others;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> without(std::vector<std::string> all, const std::string& gone)
{
    std::erase(all, gone);
    return all;
}

const std::vector<std::string> MANY = names("s", 40);

class Routing : public CBusTest, public ::testing::WithParamInterface<CRouteCase> {
protected:
    const CMessageTypeDef& update() const { return typeDefinition(types::SECURITY_UPD); }
    LSmartPointer<CRecorder>& who(const std::string& name)
    {
        auto& slot = m_who[name];
        if (!slot) {
            slot = recorder(name.c_str());
            slot->journal = &m_journal;
        }
        return slot;
    }
    void unsubscribeFrom(const std::string& name, const std::string& at, EBrokerMode mode)
    {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(at.c_str()));
        off->setSubsType(update());
        broker.unsubscribe(off, who(name), 0, mode);
    }
    // A publisher and provider of each exact address, so that subscriptions
    // are answered and the second thread holds its own entries.
    void serve(const std::string& at)
    {
        if (at.find('*') != std::string::npos || m_served.count(at))
            return;
        m_served[at] = snapshotServer(at.c_str());
        broker.registerPublisher(address(at.c_str()), update(), m_served[at]);
    }

    std::map<std::string, LSmartPointer<CRecorder>> m_who;
    std::map<std::string, LSmartPointer<CRecorder>> m_served;
    std::vector<std::string> m_journal;
};

TEST_P(Routing, EachSubscriberGetsWhatItHoldsWhenTheEventComes)
{
    const CRouteCase& c = GetParam();
    std::map<uint32_t, std::vector<std::string>> journalOf;
    for (const CStep& step : c.steps) {
        switch (step.kind) {
            case CStep::Subscribe:
                serve(step.at);
                subscribe(who(step.who), types::SECURITY_QRY, step.at.c_str(), c.mode);
                break;
            case CStep::Unsubscribe: unsubscribeFrom(step.who, step.at, c.mode); break;
            case CStep::LeaveOn: {
                const std::string leaving = step.leaving.empty() ? step.who : step.leaving;
                const std::string at = step.at;
                const uint32_t sequence = step.sequence;
                const EBrokerMode mode = c.mode;
                who(leaving); // made now: a handler must not make recorders
                who(step.who)->onEventHook = [this, leaving, at, sequence,
                                              mode](const LMessagePtr<CWyvMessage>& event) {
                    if (event->getSeqNumber() == sequence)
                        unsubscribeFrom(leaving, at, mode);
                };
                break;
            }
            case CStep::Publish:
                m_journal.clear();
                broker.publish(makeEvent(types::SECURITY_UPD, step.at.c_str(), step.sequence, step.more));
                pump();
                journalOf[step.sequence] = m_journal;
                break;
        }
        pump();
    }
    for (const auto& [name, want] : c.received) {
        std::vector<uint32_t> got;
        for (const auto& event : who(name)->events())
            got.push_back(event->getSeqNumber());
        EXPECT_EQ(got, want) << name;
    }
    if (!c.order.empty()) {
        std::vector<std::string> told;
        for (const std::string& line : journalOf[c.orderOf])
            told.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(told, c.order);
    }
    for (auto& [name, recorder] : m_who) {
        recorder->journal = nullptr;
        recorder->onEventHook = nullptr;
    }
}

const CRouteCase CASES[] = {
    {"ExactSubscribersOfTheirAddressOnly",
     EBrokerMode::Ordinary,
     {sub("a", "BHP.EQ.ASX"), sub("b", "BHP.EQ.ASX"), sub("c", "RIO.EQ.ASX"), pub("BHP.EQ.ASX", 1),
      pub("RIO.EQ.ASX", 2), pub("NAB.EQ.ASX", 3), pub("BHP.EQ.ASX", 4)},
     {{"a", {1, 4}}, {"b", {1, 4}}, {"c", {2}}}},
    {"WildcardsBesideExactOnceEach",
     EBrokerMode::Ordinary,
     {sub("exact", "BHP.EQ.ASX"), sub("pattern", "*.EQ.ASX"), sub("both", "BHP.EQ.ASX"), sub("both", "*.EQ.ASX"),
      sub("all", "*.*.*"), pub("BHP.EQ.ASX", 1), pub("NAB.EQ.ASX", 2), pub("BHP.EQ.NSX", 3)},
     {{"exact", {1}}, {"pattern", {1, 2}}, {"both", {1, 2}}, {"all", {1, 2, 3}}}},
    {"ManySubscribersOfOneAddressAreToldInTheOrderTheyCame", EBrokerMode::Ordinary,
     steps(crowd(MANY, "BHP.EQ.ASX"), std::vector{pub("BHP.EQ.ASX", 1), pub("BHP.EQ.ASX", 2)}), each(MANY, {1, 2}), 1,
     MANY},
    {"OneWhoSubscribesAgainIsToldLast", EBrokerMode::Ordinary,
     steps(crowd(MANY, "BHP.EQ.ASX"), std::vector{sub("s0", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 1)}), each(MANY, {1}), 1,
     concat(without(MANY, "s0"), {"s0"})},
    {"OneLeavingDuringAFanOutHasThatEventAndNoLater", EBrokerMode::Ordinary,
     steps(crowd(MANY, "BHP.EQ.ASX"),
           std::vector{leaveOn("s7", "BHP.EQ.ASX", 1), pub("BHP.EQ.ASX", 1), pub("BHP.EQ.ASX", 2)}),
     each(without(MANY, "s7"), {1, 2}, {{"s7", {1}}}), 2, without(MANY, "s7")},
    {"OneMadeToLeaveByAnEarlierOneDuringAFanOutStillHasThatEvent", EBrokerMode::Ordinary,
     steps(crowd(MANY, "BHP.EQ.ASX"),
           std::vector{leaveOn("s0", "BHP.EQ.ASX", 1, "s39"), pub("BHP.EQ.ASX", 1), pub("BHP.EQ.ASX", 2)}),
     each(without(MANY, "s39"), {1, 2}, {{"s39", {1}}})},
    {"TheLastOfAnAddressLeavingDuringAFanOutAndComingBack",
     EBrokerMode::Ordinary,
     {sub("a", "BHP.EQ.ASX"), sub("b", "RIO.EQ.ASX"), leaveOn("a", "BHP.EQ.ASX", 1), pub("BHP.EQ.ASX", 1),
      pub("BHP.EQ.ASX", 2), sub("a", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 3), pub("RIO.EQ.ASX", 4)},
     {{"a", {1, 3}}, {"b", {4}}}},
    {"UnsubscribedInTheMiddleOfTheCrowd", EBrokerMode::Ordinary,
     steps(crowd(MANY, "BHP.EQ.ASX"),
           std::vector{unsub("s20", "BHP.EQ.ASX"), unsub("s0", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 1)}),
     each(without(without(MANY, "s20"), "s0"), {1}, {{"s20", {}}, {"s0", {}}}), 1, without(without(MANY, "s20"), "s0")},
    // The second thread holds its clients' entries, the first counts them
    // at the publisher: the same routing on either.
    {"HeldOnTheSecondThreadManyAndOneLeavingDuringAFanOut", EBrokerMode::SecondTask,
     steps(crowd(MANY, "BHP.EQ.ASX"), std::vector{sub("other", "RIO.EQ.ASX"), leaveOn("s3", "BHP.EQ.ASX", 1),
                                                  pub("BHP.EQ.ASX", 1), pub("RIO.EQ.ASX", 2), pub("BHP.EQ.ASX", 3)}),
     each(without(MANY, "s3"), {1, 3}, {{"s3", {1}}, {"other", {2}}}), 3, without(MANY, "s3")},
    // An address let go gives up its number, which the next new address
    // takes: each still reaches only its own subscribers, and the first
    // address, taken again, its new one.
    {"LetGoTakenByAnotherAndTakenAgain",
     EBrokerMode::Ordinary,
     {sub("a", "BHP.EQ.ASX"), sub("b", "RIO.EQ.ASX"), unsub("a", "BHP.EQ.ASX"), sub("c", "NAB.EQ.ASX"),
      pub("BHP.EQ.ASX", 1), pub("NAB.EQ.ASX", 2), sub("d", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 3), pub("RIO.EQ.ASX", 4),
      pub("NAB.EQ.ASX", 5), unsub("c", "NAB.EQ.ASX"), unsub("d", "BHP.EQ.ASX"), sub("a", "NAB.EQ.ASX"),
      pub("BHP.EQ.ASX", 6), pub("NAB.EQ.ASX", 7)},
     {{"a", {7}}, {"b", {4}}, {"c", {2, 5}}, {"d", {3}}}},
    {"HeldOnTheSecondThreadLetGoTakenByAnotherAndTakenAgain",
     EBrokerMode::SecondTask,
     {sub("a", "BHP.EQ.ASX"), sub("b", "RIO.EQ.ASX"), unsub("a", "BHP.EQ.ASX"), sub("c", "NAB.EQ.ASX"),
      pub("BHP.EQ.ASX", 1), pub("NAB.EQ.ASX", 2), sub("d", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 3), pub("RIO.EQ.ASX", 4),
      pub("NAB.EQ.ASX", 5)},
     {{"a", {}}, {"b", {4}}, {"c", {2, 5}}, {"d", {3}}}},
    // MoreAddresses reach the subscribers of each, exact or by pattern,
    // once each, whether their addresses have a number or none.
    {"MoreAddressesEachToItsOwn",
     EBrokerMode::Ordinary,
     {sub("a", "BHP.EQ.ASX"), sub("b", "RIO.EQ.ASX"), sub("p", "*.EQ.NSX"), sub("both", "RIO.EQ.ASX"),
      sub("both", "*.EQ.NSX"), pub("BHP.EQ.ASX", 1, {"RIO.EQ.ASX", "NAB.EQ.NSX", "ANZ.EQ.ASX"}),
      pub("ANZ.EQ.ASX", 2, {"RIO.EQ.ASX"}), pub("ANZ.EQ.ASX", 3, {"WBC.EQ.NSX"}), pub("ANZ.EQ.ASX", 4, {"WBC.EQ.ASX"})},
     {{"a", {1}}, {"b", {1, 2}}, {"p", {1, 3}}, {"both", {1, 2, 3}}}},
    {"HeldOnTheSecondThreadWildcardAndExact",
     EBrokerMode::SecondTask,
     {sub("exact", "BHP.EQ.ASX"), sub("pattern", "*.EQ.ASX"), sub("both", "BHP.EQ.ASX"), sub("both", "*.EQ.ASX"),
      pub("BHP.EQ.ASX", 1), pub("NAB.EQ.ASX", 2), unsub("both", "BHP.EQ.ASX"), pub("BHP.EQ.ASX", 3)},
     {{"exact", {1, 3}}, {"pattern", {1, 2, 3}}, {"both", {1, 2, 3}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Routing, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CRouteCase>& info) { return info.param.name; });

// A quote waits in the second thread's queue with the number its address
// had when it was published, while the first lets go of the address (held
// there alone, for another type, so the quote is the second's only) and the
// second's queued subscription, ahead of the quote, takes an address: that
// one takes the number let go, or the same address takes a new one. Only
// the subscribers of the quote's own address get it.
struct CInFlightCase {
    std::string name;
    bool heldBefore;   // the first thread holds the quote's address, and lets it go
    std::string taken; // the address the second thread's subscriber takes
    bool reuses;       // it takes the number let go
    bool told;         // the quote reaches that subscriber
};

class InFlight : public CBusTest, public ::testing::WithParamInterface<CInFlightCase> {
protected:
    void serve(const std::string& at)
    {
        m_servers.push_back(snapshotServer(at.c_str()));
        for (uint16_t type : {types::SECURITY_UPD, types::SECURITY_BASE1_UPD})
            broker.registerPublisher(address(at.c_str()), typeDefinition(type), m_servers.back());
    }
    std::vector<LSmartPointer<CRecorder>> m_servers;
};

TEST_P(InFlight, AQuoteWithANumberLetGoReachesOnlyItsOwnAddress)
{
    const CInFlightCase& c = GetParam();
    const std::string quoted = "BHP.EQ.ASX";
    for (const std::string& at : {std::string("GATE.EQ.ASX"), quoted, c.taken})
        serve(at);
    LSmartPointer<CRecorder> gate = recorder("gate"), holder = recorder("holder"), taker = recorder("taker");
    // The second thread has a subscriber of the quotes' type: they are queued there.
    subscribe(gate, types::SECURITY_BASE1_QRY, "GATE.EQ.ASX", EBrokerMode::SecondTask);
    pump();
    if (c.heldBefore)
        subscribe(holder, types::SECURITY_QRY, quoted.c_str());
    pump();
    const CRouteNumber before = broker.addressNumbers().find(quoted);
    ASSERT_EQ(static_cast<bool>(before), c.heldBefore);

    subscribe(taker, types::SECURITY_BASE1_QRY, c.taken.c_str(), EBrokerMode::SecondTask);
    broker.publish(makeEvent(types::SECURITY_BASE1_UPD, quoted.c_str(), 7));
    if (c.heldBefore) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(quoted.c_str()));
        off->setSubsType(typeDefinition(types::SECURITY_UPD));
        broker.unsubscribe(off, holder, 0, EBrokerMode::Ordinary);
    }
    EXPECT_FALSE(first().mayWantEvent(typeDefinition(types::SECURITY_BASE1_UPD)));
    broker.firstTask().drainQueue();
    EXPECT_FALSE(broker.addressNumbers().find(quoted));
    broker.secondTask().drainQueue();
    pump();

    const CRouteNumber taken = broker.addressNumbers().find(c.taken);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.index == before.index, c.reuses);
    EXPECT_NE(taken, before);
    EXPECT_TRUE(holder->events().empty());
    EXPECT_TRUE(gate->events().empty());
    const auto got = taker->events();
    ASSERT_EQ(got.size(), c.told ? 1u : 0u);
    if (c.told) {
        EXPECT_EQ(got[0]->getSeqNumber(), 7u);
    }
    // A quote published now goes by the numbers as they are.
    broker.publish(makeEvent(types::SECURITY_BASE1_UPD, quoted.c_str(), 8));
    broker.publish(makeEvent(types::SECURITY_BASE1_UPD, c.taken.c_str(), 9));
    pump();
    std::vector<uint32_t> sequences;
    for (const auto& event : taker->events())
        sequences.push_back(event->getSeqNumber());
    EXPECT_EQ(sequences, c.told ? std::vector<uint32_t>({7, 8, 9}) : std::vector<uint32_t>({9}));
}

const CInFlightCase IN_FLIGHT[] = {
    {"AnotherAddressTakesTheNumber", true, "RIO.EQ.ASX", true, false},
    {"TheSameAddressTakesItAgain", true, "BHP.EQ.ASX", true, true},
    {"NoNumberWhenPublishedOneMadeSince", false, "BHP.EQ.ASX", false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, InFlight, ::testing::ValuesIn(IN_FLIGHT),
                         [](const ::testing::TestParamInfo<CInFlightCase>& info) { return info.param.name; });

// An event whose Address runs past its end is refused by the engines, as
// before its number was looked up where it enters: the publisher is not
// failed for it, and the next event goes as ever.
class BrokenAddress : public CBusTest {};

TEST_F(BrokenAddress, IsRefusedByTheEnginesNotThePublisher)
{
    LSmartPointer<CRecorder> server = snapshotServer("BHP.EQ.ASX");
    LSmartPointer<CRecorder> who = recorder("who");
    subscribe(who, types::SECURITY_QRY, "BHP.EQ.ASX");
    pump();
    LMessagePtr<CWyvMessage> broken = makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 1);
    // The Address's length prefix (after its 2-byte id) past the end.
    uint8_t* prefix = broken->bytes() + CWyvMessage::HEADER_SIZE + 2;
    ASSERT_EQ(*prefix, 0x80 | 11);
    *prefix = 0xFF;
    EXPECT_NO_THROW(broker.publish(broken));
    pump();
    broker.publish(makeEvent(types::SECURITY_UPD, "BHP.EQ.ASX", 2));
    pump();
    std::vector<uint32_t> got;
    for (const auto& event : who->events())
        got.push_back(event->getSeqNumber());
    EXPECT_EQ(got, std::vector<uint32_t>({2}));
}

// Enough addresses that the table grows several times, with every third
// let go between: each address still reaches its own subscriber alone, and
// one let go reaches nobody.
class ManyAddresses : public CBusTest {};

TEST_F(ManyAddresses, EachReachesItsOwnSubscriberThroughTheTablesGrowthAndErasures)
{
    const CMessageTypeDef& update = typeDefinition(types::SECURITY_UPD);
    constexpr int N = 3000;
    std::vector<LSmartPointer<CRecorder>> who, servers;
    const auto at = [](int i) { return "K" + std::to_string(i) + ".EQ.ASX"; };
    for (int i = 0; i < N; ++i) {
        servers.push_back(snapshotServer(at(i).c_str()));
        who.push_back(recorder(at(i).c_str()));
        subscribe(who.back(), types::SECURITY_QRY, at(i).c_str());
        if (i % 500 == 0)
            pump();
    }
    pump();
    for (int i = 0; i < N; i += 3) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(at(i).c_str()));
        off->setSubsType(update);
        broker.unsubscribe(off, who[static_cast<size_t>(i)], 0, EBrokerMode::Ordinary);
    }
    pump();
    for (int i = 0; i < N; ++i)
        broker.publish(makeEvent(types::SECURITY_UPD, at(i).c_str(), static_cast<uint32_t>(i)));
    pump();
    for (int i = 0; i < N; ++i) {
        const auto events = who[static_cast<size_t>(i)]->events();
        if (i % 3 == 0) {
            EXPECT_TRUE(events.empty()) << at(i);
        } else {
            ASSERT_EQ(events.size(), 1u) << at(i);
            EXPECT_EQ(events[0]->getSeqNumber(), static_cast<uint32_t>(i)) << at(i);
        }
    }
    EXPECT_EQ(who[1]->responses().size(), 1u);
    EXPECT_EQ(first().subscriptionCount(address(at(1).c_str()), update), 1u);
    EXPECT_EQ(first().subscriptionCount(address(at(0).c_str()), update), 0u);
}

} // namespace
