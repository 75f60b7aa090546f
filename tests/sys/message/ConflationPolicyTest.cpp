// A policy's merge that throws, with the message layer's error or a standard
// one, refuses the merge, so the two go one after the other, and nothing escapes
// to the thread that offered them.
#include "tests/sys/message/FixtureCatalogue.h"

#include "sys/error/WyvException.h"
#include "sys/message/ConflationMap.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace wyv;
using namespace wyv::fixture;

namespace {

class CThrowingPolicy : public IConflationPolicy {
public:
    explicit CThrowingPolicy(std::function<void()> thrower) : m_throw(std::move(thrower)) {}
    bool conflates(const CWyvMessage&) const override { return true; }
    LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>&, const LMessagePtr<CWyvMessage>&) const override
    {
        m_throw();
        return {};
    }

private:
    std::function<void()> m_throw;
};

LMessagePtr<CWyvMessage> update()
{
    CWyvMessage* m = newMessage(EVENT_MESSAGE, 40);
    m->seal();
    return LMessagePtr<CWyvMessage>(wrapMessage(m));
}

} // namespace

TEST(ConflationPolicy, AMergeThatThrowsLeavesTheTwoApart)
{
    const std::function<void()> throwers[] = {
        [] { throw CWyvMessageError("A merged update does not fit its message"); },
        [] { throw std::length_error("too long"); },
    };
    for (const auto& thrower : throwers) {
        const CThrowingPolicy policy(thrower);
        const LMessagePtr<CWyvMessage> pending = update(), newer = update();
        LMessagePtr<CWyvMessage> merged;
        EXPECT_NO_THROW(merged = policy.tryMerge(pending, newer, 0));
        EXPECT_TRUE(merged.isNull());
    }
}
