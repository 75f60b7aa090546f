/*
 * Checks that an object reached through several interfaces has a single reference count and is
 * destroyed once, by whichever interface lets go last. A small cache class that counts its
 * destructor calls stands in for a real component.
 */
#include "sys/component/Component.h"

#include <gtest/gtest.h>

using namespace wyv;

namespace {

class CCountedCache : public ICacheable {
public:
    // The counter belongs to the test and must outlive the object, because the destructor writes
    // to it.
    explicit CCountedCache(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedCache() override { ++m_destroyed; }
    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return m_name; }
    void setName(const std::string& name) override { m_name = name; }
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void markChanged() override {}

private:
    int& m_destroyed;
    std::string m_name;
};

} // namespace

TEST(Component, CacheableHasOneCountAcrossItsInterfaces)
{
    int destroyed = 0;
    auto* cache = new CCountedCache(destroyed);
    // A new object starts uncounted, and this pointer makes the count 1. The two pointers in the
    // block below, each of another interface type, bring it to 3.
    LSmartPointer<ISubscriber> asSubscriber(cache);
    {
        LSmartPointer<IPublisher> asPublisher(cache);
        LSmartPointer<INamedComponent> asNamed(asPublisher);
        EXPECT_EQ(cache->refCount(), 3);
        asNamed->setName("EQ.BHP");
        EXPECT_EQ(cache->getName(), "EQ.BHP");
    }
    EXPECT_EQ(cache->refCount(), 1);
    EXPECT_EQ(destroyed, 0);
    // Drops the last reference, so the raw cache pointer must not be used after this line.
    asSubscriber.release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Component, ReleasingThroughTheSecondBaseDestroysTheWholeObjectOnce)
{
    int destroyed = 0;
    LSmartPointer<IPublisher> last;
    {
        LSmartPointer<ISubscriber> first(new CCountedCache(destroyed));
        // A cast across from one base to the other. The assignment must take its reference before
        // the block ends, or the object would die together with the first pointer.
        last = dynamic_cast<IPublisher*>(first.raw());
        ASSERT_TRUE(last);
    }
    EXPECT_EQ(destroyed, 0);
    last.release();
    EXPECT_EQ(destroyed, 1);
}
