/*
 * Checks that LSmartPointer and CRefCounter keep one exact count per object, whichever interface a
 * pointer uses and however many threads copy it. The test object adds to a counter in its
 * destructor, so a missing or double deletion shows up as a number other than 1.
 */
#include "sys/error/WyvException.h"
#include "sys/smartptr/RefCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace wyv;

namespace {

// Virtual inheritance gives an object with both interfaces a single CRefCounter. Without it there
// would be two counts, and either could delete the object while the other was still in use.
struct ISubscriber : virtual CRefCounter {
    virtual int subscriberHook() = 0;
};
struct IPublisher : virtual CRefCounter {
    virtual int publisherHook() = 0;
};

// One object behind two interfaces: one count, one deletion.
struct CCache final : ISubscriber, IPublisher {
    explicit CCache(int& destroyed) : m_destroyed(destroyed) {}
    ~CCache() override { ++m_destroyed; }
    int subscriberHook() override { return 1; }
    int publisherHook() override { return 2; }
    // Refers to a variable of the test, which must outlive the object, as it is read after the
    // deletion.
    int& m_destroyed;
};

} // namespace

TEST(SmartPointer, InterfacesShareOneCountAndDeleteOnce)
{
    int destroyed = 0;
    auto* cache = new CCache(destroyed);
    {
        LSmartPointer<ISubscriber> subscriber(cache);
        LSmartPointer<IPublisher> publisher(cache);
        // The raw pointer from new holds no count; the two smart pointers each add one.
        EXPECT_EQ(cache->refCount(), 2);
        auto& same = subscriber; // self-assignment, through a name the compiler does not flag
        // Assigning an object to itself must not drop the last reference before taking the new
        // one. None of these three assignments may change the count of 2.
        subscriber = same;
        subscriber = cache;
        publisher = publisher.get();
        EXPECT_EQ(cache->refCount(), 2);
        LSmartPointer<ISubscriber> moved(std::move(subscriber));
        EXPECT_TRUE(subscriber.isNull()); // NOLINT(bugprone-use-after-move): a moved-from pointer is null, as checked
        EXPECT_EQ(moved->subscriberHook() + publisher->publisherHook(), 3);
        // The second release finds a null pointer and must do nothing. The publisher still holds
        // the object, so it is destroyed only at the end of the block.
        moved.release();
        moved.release();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointer, EmptyPointerFailsTheAssertion)
{
    LSmartPointer<ISubscriber> empty;
    try {
        // The arrow operator throws before the hook is called, so no null pointer is followed.
        empty->subscriberHook();
        FAIL();
    } catch (const CWyvLogicError& e) {
        EXPECT_EQ(e.text(), "Assert m_pPointer is NULL failed on line: 62 file: sys/smartptr/smartpointer");
    }
}

TEST(SmartPointer, CountsStayExactUnderContention)
{
    int destroyed = 0;
    LSmartPointer<IPublisher> shared(new CCache(destroyed));
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        // Eight threads make 20,000 rounds of two copies, which is 320,000 increments and as many
        // decrements. A single lost update would leave the count off 1 or delete the object too
        // early.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copies are what this exercises
                LSmartPointer<IPublisher> copy(shared);
                // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copies are what this exercises
                LSmartPointer<IPublisher> again = copy;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Read after the joins, when only the original pointer is left; releasing it must delete the
    // object.
    EXPECT_EQ(shared.raw()->refCount(), 1);
    shared.release();
    EXPECT_EQ(destroyed, 1);
}
