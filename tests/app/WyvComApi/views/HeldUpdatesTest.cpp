// The updates a view holds while its first snapshot comes: released only once
// the snapshot is whole, since a later part would undo what they said.
#include "app/WyvComApi/views/ViewSupport.h"

#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/MainMessageSet.h"
#include "sys/message/MessageKinds.h"

#include <gtest/gtest.h>

using namespace wyv;
using namespace wyv::comapi;

namespace {

LMessagePtr<CWyvMessage> request()
{
    mainMessageSetInstance();
    return LMessagePtr<CWyvMessage>(CHistoricalTradeQryReq::createFromAddressText("LINKS1.ORD.OMS", 0));
}

// A successful answer; mark as the partial-response field takes it (none: a
// whole answer in one).
LMessagePtr<CWyvMessage> part(const LMessagePtr<CWyvMessage>& asked, int mark)
{
    LMessagePtr<CQrySuccessResponse> r(CQrySuccessResponse::createResponseTo(asked));
    if (mark >= 0)
        r->setPartialResponse(static_cast<uint8_t>(mark), false);
    return LMessagePtr<CWyvMessage>(r);
}

// An order view update of the account, numbered as the gateway numbers it.
LMessagePtr<CWyvMessage> update(uint32_t number)
{
    mainMessageSetInstance();
    return LMessagePtr<CWyvMessage>(COrderViewUpd::createFromAddressText("LINKS1.ORD.OMS", number));
}

std::vector<uint32_t> numbersOf(const std::vector<LMessagePtr<CWyvMessage>>& events)
{
    std::vector<uint32_t> out;
    out.reserve(events.size());
    for (const auto& e : events)
        out.push_back(e->getSeqNumber());
    return out;
}

} // namespace

TEST(HeldUpdates, UpdatesWaitForTheLastPartOrAFailure)
{
    const LMessagePtr<CWyvMessage> asked = request();
    const LMessagePtr<CWyvMessage> a = part(asked, -1), b = part(asked, -1);
    struct Case {
        const char* name;
        std::vector<LMessagePtr<CWyvMessage>> answers; // the last one releases
    };
    const Case cases[] = {
        {"one answer", {part(asked, -1)}},
        {"three parts", {part(asked, 0), part(asked, 1), part(asked, 2)}},
        {"a failure after the first part",
         {part(asked, 0), LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(asked, 2, 0))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHeldUpdates held;
        held.await();
        EXPECT_TRUE(held.hold(a));
        for (size_t i = 0; i + 1 < c.answers.size(); ++i) {
            EXPECT_TRUE(held.release(*c.answers[i]).empty());
            EXPECT_TRUE(held.awaiting());
            EXPECT_TRUE(held.hold(b)); // still before the snapshot's end
        }
        const std::vector<LMessagePtr<CWyvMessage>> out = held.release(*c.answers.back());
        ASSERT_EQ(out.size(), c.answers.size()); // a, then b once a part
        EXPECT_EQ(out.front().block(), a.block());
        EXPECT_FALSE(held.awaiting());
        EXPECT_FALSE(held.hold(b)); // live from now on
    }
}

// One link carries an older, live view and a newer one whose snapshot is on
// its way; an update the gateway's cache took before it built that snapshot
// comes first. The older view has it at once; the newer one has it in its
// snapshot, so it drops it (and any other its snapshot's number covers).
TEST(HeldUpdates, TheSnapshotsNumberDecidesWhatOfTheHeldIsNews)
{
    const LMessagePtr<CWyvMessage> asked = request();
    struct Case {
        const char* name;
        std::vector<uint32_t> held;
        uint32_t snapshot;
        std::vector<uint32_t> released;
    };
    const Case cases[] = {
        {"the update the snapshot holds", {7}, 7, {}},
        {"older and newer than the snapshot", {6, 7, 8, 9}, 7, {8, 9}},
        {"unnumbered ones go on", {0, 7, 0}, 7, {0, 0}},
        {"an unnumbered snapshot holds no numbered one", {3, 0}, 0, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHeldUpdates older, newer;
        older.await();
        EXPECT_TRUE(older.release(*part(asked, -1)).empty());
        newer.await();
        std::vector<LMessagePtr<CWyvMessage>> live;
        for (uint32_t number : c.held) {
            const LMessagePtr<CWyvMessage> event = update(number);
            if (!older.hold(event))
                live.push_back(event);
            EXPECT_TRUE(newer.hold(event));
        }
        EXPECT_EQ(numbersOf(live), c.held); // the older view's, each once
        LMessagePtr<CQrySuccessResponse> snapshot(CQrySuccessResponse::createResponseTo(asked, c.snapshot));
        EXPECT_EQ(numbersOf(newer.release(*snapshot)), c.released);
        EXPECT_FALSE(newer.awaiting());
    }
}

// The bus may let the whole snapshot overtake an update as well: the update
// then comes after it, and what it says the snapshot has already said (or
// undone). Past the first newer update none can be overtaken any more.
TEST(HeldUpdates, AnUpdateTheSnapshotOvertookIsDropped)
{
    const LMessagePtr<CWyvMessage> asked = request();
    struct Case {
        const char* name;
        std::vector<uint32_t> held; // before the snapshot
        bool success;
        uint32_t snapshot;
        std::vector<uint32_t> after; // each fired unless the view drops it
        std::vector<uint32_t> fired;
    };
    const Case cases[] = {
        {"covered ones after the snapshot", {}, true, 7, {6, 7, 8, 9}, {8, 9}},
        {"none judged past a newer one", {}, true, 7, {8, 5}, {8, 5}},
        {"an unnumbered one goes on and judges nothing", {}, true, 7, {0, 7, 8}, {0, 8}},
        {"a newer one held already", {8}, true, 7, {6}, {6}},
        {"a failed answer covers nothing", {}, false, 7, {6}, {6}},
        {"an unnumbered snapshot covers nothing", {}, true, 0, {3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHeldUpdates held;
        held.await();
        for (uint32_t number : c.held)
            EXPECT_TRUE(held.hold(update(number)));
        LMessagePtr<CWyvMessage> answer(
            c.success ? LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(asked, c.snapshot))
                      : LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(asked, 2, 0)));
        held.release(*answer);
        std::vector<uint32_t> fired;
        for (uint32_t number : c.after)
            if (!held.hold(update(number)))
                fired.push_back(number);
        EXPECT_EQ(fired, c.fired);
        EXPECT_FALSE(held.watching());
    }
}
