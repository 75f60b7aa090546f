// The updates a view holds while its first snapshot comes: released only once
// the snapshot is whole, since a later part would undo what they said.
#include "app/WyvAPI/WyvComApi/ViewSupport.h"

#include "da/message/CHistoricalTradeQryReq.h"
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
