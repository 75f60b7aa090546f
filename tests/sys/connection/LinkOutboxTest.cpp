// The link's outbox: a state update conflates only with the newest waiting
// message of its address, and only when that is of its type; everything else
// waits in its order; the bounds refuse, and an address's slot goes with its
// newest message.
#include "sys/connection/LinkOutbox.h"
#include "sys/connection/ReadPass.h"
#include "sys/memory/SliceArena.h"
#include "tests/sys/connection/LinkTransport.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace wyv::test {
namespace {

// Every message conflates but those named trades; two conflate with the newer,
// unless either is named to be kept apart.
class CTestPolicy : public IConflationPolicy {
public:
    bool conflates(const CWyvMessage& message) const override { return trades.count(&message) == 0; }
    LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>& pending,
                                   const LMessagePtr<CWyvMessage>& newer) const override
    {
        if (apart.count(pending.buffer()) != 0 || apart.count(newer.buffer()) != 0)
            return {};
        return newer;
    }
    std::set<const CWyvMessage*> trades, apart;
};

class LinkOutbox : public ::testing::Test {
protected:
    void SetUp() override { fixture::registerCatalogue(); }

    // A message named by its address and a number, which its length carries.
    LMessagePtr<CWyvMessage> message(const std::string& address, size_t number)
    {
        LMessagePtr<CWyvMessage> m = messageOf(appFrame(address, 0, number));
        names[m->getLength()] = address + " " + std::to_string(number);
        return m;
    }
    LMessagePtr<CWyvMessage> trade(const std::string& address, size_t number)
    {
        LMessagePtr<CWyvMessage> m = message(address, number);
        policy.trades.insert(m.buffer());
        kept.push_back(m); // its buffer is not another's while named
        return m;
    }
    std::vector<std::string> takeAll(CLinkOutbox& outbox)
    {
        std::vector<LMessagePtr<CWyvMessage>> out;
        outbox.take(out, SIZE_MAX);
        std::vector<std::string> texts;
        texts.reserve(out.size());
        for (const auto& m : out)
            texts.push_back(names[m->getLength()]);
        return texts;
    }

    CTestPolicy policy;
    std::map<size_t, std::string> names;
    std::vector<LMessagePtr<CWyvMessage>> kept;
};

using EOffer = CLinkOutbox::EOffer;

TEST_F(LinkOutbox, AnUpdateConflatesOnlyWithTheNewestOfItsAddressAndType)
{
    CLinkOutbox outbox(&policy, 100, 0);
    EXPECT_EQ(outbox.offer(message("A", 1)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("B", 2)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("A", 3)), EOffer::Conflated);
    EXPECT_EQ(outbox.offer(trade("A", 4)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("A", 5)), EOffer::Appended); // not past the trade
    EXPECT_EQ(outbox.offer(message("A", 6)), EOffer::Conflated);
    EXPECT_EQ(outbox.offer(message("B", 7)), EOffer::Conflated);
    EXPECT_EQ(outbox.conflated(), 3u);
    EXPECT_EQ(takeAll(outbox), (std::vector<std::string>{"A 3", "B 7", "A 4", "A 6"}));
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(outbox.bytes(), 0u);
}

TEST_F(LinkOutbox, TwoThePolicyKeepsApartGoOneAfterTheOther)
{
    CLinkOutbox outbox(&policy, 100, 0);
    EXPECT_EQ(outbox.offer(message("A", 1)), EOffer::Appended);
    LMessagePtr<CWyvMessage> apart = message("A", 2);
    policy.apart.insert(apart.buffer());
    EXPECT_EQ(outbox.offer(apart), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("A", 3)), EOffer::Appended); // the newest waiting is kept apart too
    EXPECT_EQ(outbox.offer(message("A", 4)), EOffer::Conflated);
    EXPECT_EQ(takeAll(outbox), (std::vector<std::string>{"A 1", "A 2", "A 4"}));
}

// What is offered not to conflate conflates with nothing: to an empty index
// it waits unindexed and nothing conflates with it, and an update indexed
// behind it conflates only with what came after it. Without a policy nothing
// conflates at all.
TEST_F(LinkOutbox, WhatIsOfferedNotToConflateTakesNoMergeAndNothingPassesIt)
{
    CLinkOutbox outbox(&policy, 100, 0);
    EXPECT_EQ(outbox.offer(message("A", 1), false), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("A", 2), false), EOffer::Appended);
    EXPECT_EQ(outbox.keys(), 0u);
    EXPECT_EQ(outbox.offer(message("A", 3)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("A", 4), false), EOffer::Appended); // indexed, as the newest
    EXPECT_EQ(outbox.offer(message("A", 5)), EOffer::Conflated);
    EXPECT_EQ(takeAll(outbox), (std::vector<std::string>{"A 1", "A 2", "A 3", "A 5"}));
    EXPECT_EQ(outbox.keys(), 0u);

    CLinkOutbox plain(nullptr, 100, 0);
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(plain.offer(message("A", 10 + i)), EOffer::Appended);
    EXPECT_EQ(plain.conflated(), 0u);
    EXPECT_EQ(takeAll(plain), (std::vector<std::string>{"A 11", "A 12", "A 13"}));
}

TEST_F(LinkOutbox, PastItsBoundsAMessageIsRefusedWhileAConflateIsTaken)
{
    CLinkOutbox outbox(&policy, 2, 0);
    EXPECT_EQ(outbox.offer(message("A", 1)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("B", 2)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("C", 3)), EOffer::Full);
    EXPECT_EQ(outbox.offer(trade("A", 4)), EOffer::Full);
    EXPECT_EQ(outbox.offer(message("A", 5)), EOffer::Conflated);
    EXPECT_EQ(outbox.size(), 2u);
    const size_t held = outbox.bytes();
    outbox.setBounds(100, held);
    EXPECT_EQ(outbox.offer(message("C", 6)), EOffer::Full);
    EXPECT_EQ(takeAll(outbox), (std::vector<std::string>{"A 5", "B 2"}));
}

// A slow peer's backlog: a quote made of a read waits as a slice of the
// read's arena through the pass it came in and the next, and past that, once
// the outbox holds more than one write-out takes, as a copy of its own, which
// keeps its bytes, its place and its address's conflation.
TEST_F(LinkOutbox, QuotesWaitingPastAPassAreCopiedOutOfTheirReadsArena)
{
    CLinkOutbox outbox(&policy, 100, 0);
    const auto slice = [&](const std::string& address, size_t number) {
        const Bytes frame = appFrame(address, 0, number);
        LMessagePtr<CWyvMessage> m(CSliceArena::slice(frame.data(), frame.size()));
        names[m->getLength()] = address + " " + std::to_string(number);
        return m;
    };
    const auto endPass = [] { CReadPass pass; };
    const auto heldBySelfAndOutbox = [](const LMessagePtr<CWyvMessage>& m) {
        return m.block()->reference_count() == 2;
    };
    const LMessagePtr<CWyvMessage> a = slice("A", 1), b = slice("B", 2);
    EXPECT_EQ(outbox.offer(a), EOffer::Appended);
    EXPECT_EQ(outbox.offer(b), EOffer::Appended);
    endPass();
    const LMessagePtr<CWyvMessage> c = slice("C", 3);
    EXPECT_EQ(outbox.offer(c), EOffer::Appended);
    EXPECT_TRUE(heldBySelfAndOutbox(a) && heldBySelfAndOutbox(b) && heldBySelfAndOutbox(c));
    endPass();
    endPass();
    EXPECT_EQ(outbox.offer(slice("D", 5)), EOffer::Appended);
    // Less than a write-out: the slices stay.
    EXPECT_TRUE(heldBySelfAndOutbox(a) && heldBySelfAndOutbox(b) && heldBySelfAndOutbox(c));
    EXPECT_EQ(outbox.offer(message("Z", 40000)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(message("Y", 40001)), EOffer::Appended);
    EXPECT_EQ(outbox.offer(slice("E", 6)), EOffer::Appended);
    EXPECT_FALSE(heldBySelfAndOutbox(a) || heldBySelfAndOutbox(b) || heldBySelfAndOutbox(c));
    // The slice is this test's alone now: what it holds is no longer the
    // address the outbox conflates by.
    std::memset(a->bytes() + CWyvMessage::HEADER_SIZE, 0x55, a->getLength() - CWyvMessage::HEADER_SIZE);
    EXPECT_EQ(outbox.offer(slice("A", 4)), EOffer::Conflated);
    EXPECT_EQ(takeAll(outbox), (std::vector<std::string>{"A 4", "B 2", "C 3", "D 5", "Z 40000", "Y 40001", "E 6"}));
}

TEST_F(LinkOutbox, APassTakesTheOldestUpToItsBytesAndAtLeastOne)
{
    CLinkOutbox outbox(&policy, 100, 0);
    for (size_t i = 1; i <= 4; ++i)
        outbox.offer(message("K" + std::to_string(i), 100 + i));
    std::vector<LMessagePtr<CWyvMessage>> out;
    outbox.take(out, 1);
    ASSERT_EQ(out.size(), 1u);
    outbox.take(out, out[0]->getLength() + 2); // one a byte longer, and the next reaches it
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(outbox.size(), 1u);
}

// A busy link: the index holds the addresses whose newest waits, never more,
// however many messages went through.
TEST_F(LinkOutbox, AnAddressSlotGoesWithItsNewestMessage)
{
    CLinkOutbox outbox(&policy, 1000, 0);
    for (size_t i = 0; i < 20000; ++i) {
        const std::string address = "K" + std::to_string(i % 7) + "." + std::to_string(i / 70);
        if (i % 3 == 0)
            outbox.offer(trade(address, i % 900 + 1));
        else
            outbox.offer(message(address, i % 900 + 1));
        if (i % 2 == 0) {
            std::vector<LMessagePtr<CWyvMessage>> out;
            outbox.take(out, 0);
        }
        ASSERT_LE(outbox.keys(), outbox.size());
    }
    takeAll(outbox);
    EXPECT_EQ(outbox.keys(), 0u);
    EXPECT_TRUE(outbox.empty());
}

} // namespace
} // namespace wyv::test
