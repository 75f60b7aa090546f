// The bus context: what the process's accessors hand out while one is
// installed, and once it goes.
#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/BusContext.h"
#include "da/message/SystemMessageSet.h"

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

void expectHandedOut(const CBusContext& context)
{
    EXPECT_EQ(CMessageBroker::instance(), &context.broker);
    EXPECT_EQ(&CBrokerProxyManager::instance(), &context.links);
    const CBusContext current = CBusContext::current();
    EXPECT_EQ(&current.broker, &context.broker);
    EXPECT_EQ(&current.links, &context.links);
}

TEST(BusContext, TheAccessorsHandOutTheInstalledPartsAndTheOnesBeforeOnceTheyGo)
{
    systemMessageSetInstance();
    const CBusContext defaults = CBusContext::current();
    CBusParts outer;
    CBusParts inner;
    EXPECT_NE(&outer.context().broker, &defaults.broker);
    EXPECT_NE(&outer.context().links, &defaults.links);
    EXPECT_NE(&outer.context().broker, &inner.context().broker);
    {
        const CInstalledContext first(outer.context());
        expectHandedOut(outer.context());
        {
            const CInstalledContext second(inner.context());
            expectHandedOut(inner.context());
        }
        expectHandedOut(outer.context());
    }
    expectHandedOut(defaults);
    // The I/O thread and the configuration are the process's in every context.
    EXPECT_EQ(&outer.context().io, &defaults.io);
    EXPECT_EQ(&outer.context().config, &defaults.config);
}

} // namespace
} // namespace wyv::test
