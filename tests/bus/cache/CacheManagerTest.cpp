// The cache manager on its own: the response store, its filters, creation of
// cache objects and cleaning.
#include "CacheDoubles.h"

#include "sys/memory/SliceArena.h"
#include "sys/message/RequestFilters.h"
#include "tests/support/TestText.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Each test gets a manager without a disk cache, joined to a strategy double with fixed answers;
// the price filter is filed only by tests that call for it. The trace capture is declared first,
// so it exists before the manager is built and outlives it.
class CacheManager : public ::testing::Test {
protected:
    CacheManager() : capture("cache", LOG_DEBUG)
    {
        registerFamilies();
        cache->setCacheStrategy(strategy);
    }
    // Files the fixture's own filter object, since a later removal succeeds only with that same
    // object.
    void fileFilter() { cache->addFilter(typeDefinition(types::HISTORICAL_PRICE_QRY), priceFilter); }
    // Walks a fresh cursor to its end and lists the part number of each stored response, in the
    // order they are handed out.
    std::vector<uint8_t> handedOut(const LMessagePtr<CWyvMessage>& request)
    {
        std::vector<uint8_t> parts;
        CachedResponseCursor cursor = cache->findCachedResponse(request);
        while (LMessagePtr<CWyvMessage> response = cache->nextCachedResponse(cursor)) {
            // 9 stays when a response has no partial-response field, so a whole answer reads as 9
            // and parts as 0, 1 or 2.
            uint8_t part = 9;
            field::tryGet(*response, CQueryResponse::FIELD_PARTIAL_RESPONSE, part);
            parts.push_back(part);
        }
        return parts;
    }

    CTraceCapture capture;
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CStrategyDouble> strategy{new CStrategyDouble};
    LSmartPointer<IFilter> priceFilter{new CPriceHistCacheFilter};
};

TEST_F(CacheManager, WithoutFiltersNothingIsStoredOrFound)
{
    LMessagePtr<CWyvMessage> request = priceQuery("BHP.HST.ASX");
    EXPECT_FALSE(cache->filterRequest(request));
    EXPECT_FALSE(cache->addResponse(request, querySuccess(request)));
    EXPECT_FALSE(cache->findCachedResponse(request).found);
    EXPECT_EQ(strategy->manager, cache.raw());
}

TEST_F(CacheManager, RequestsOfTheSameContentShareOneSeries)
{
    fileFilter();
    // Four requests, two series: a and b ask the same under different transactions, c differs by
    // its limit of 400, and the filter turns away the limit of 10.
    LMessagePtr<CWyvMessage> a = priceQuery("BHP.HST.ASX"), b = priceQuery("BHP.HST.ASX"),
                             c = priceQuery("BHP.HST.ASX", 400), refused = priceQuery("BHP.HST.ASX", 10);
    ASSERT_NE(a->getTransactionId(), b->getTransactionId());
    EXPECT_TRUE(cache->addResponse(a, querySuccess(a, 0, 0)));
    EXPECT_TRUE(cache->addResponse(b, querySuccess(b, 0, 1)));
    EXPECT_TRUE(cache->addResponse(c, querySuccess(c)));
    EXPECT_FALSE(cache->addResponse(refused, querySuccess(refused)));
    EXPECT_EQ(cache->storedRequestCount(), 2u);
    // A series still arriving hits with what it has.
    EXPECT_EQ(handedOut(priceQuery("BHP.HST.ASX")), (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(cache->addResponse(a, querySuccess(a, 0, 2)));
    // The late part still gets true, so true does not prove that a response was kept; the lookup
    // below does.
    EXPECT_TRUE(cache->addResponse(a, querySuccess(a, 0, 1))); // after the last part: dropped
    EXPECT_EQ(handedOut(b), (std::vector<uint8_t>{0, 1, 2}));
    // A whole answer completes its series at once.
    EXPECT_TRUE(cache->addResponse(c, querySuccess(c)));
    EXPECT_EQ(handedOut(c), std::vector<uint8_t>{9});
    // One for the late part 1, one for c's second whole answer.
    EXPECT_EQ(countOf(capture.text(), "Trying to add Response after last response"), 2u);
    EXPECT_NE(capture.text().find("Response Cache hit"), std::string::npos);
}

// Answers read off a link are slices of the read's arena: the store keeps
// copies of its own, with the same bytes, and hands those out.
TEST_F(CacheManager, StoredAnswersAreCopiesOutOfTheirReadsArena)
{
    fileFilter();
    const auto sliceOf = [](const LMessagePtr<CWyvMessage>& m) {
        return LMessagePtr<CWyvMessage>(CSliceArena::slice(m->bytes(), m->getLength()));
    };
    const LMessagePtr<CWyvMessage> request = sliceOf(priceQuery("BHP.HST.ASX"));
    const LMessagePtr<CWyvMessage> first = sliceOf(querySuccess(request, 0, 0)),
                                   last = sliceOf(querySuccess(request, 0, 2));
    ASSERT_TRUE(CSliceArena::isSlice(first.block()));
    EXPECT_TRUE(cache->addResponse(request, first));
    EXPECT_TRUE(cache->addResponse(request, last));
    // A count of 1 means only this test's pointer is left: the store took no reference to the
    // request, which is a slice too.
    EXPECT_EQ(request.block()->reference_count(), 1);
    CachedResponseCursor cursor = cache->findCachedResponse(request);
    // The one cursor must hand out the responses in the order they were stored: part 0, then part
    // 2.
    for (const LMessagePtr<CWyvMessage>* sent : {&first, &last}) {
        EXPECT_EQ((*sent).block()->reference_count(), 1);
        const LMessagePtr<CWyvMessage> stored = cache->nextCachedResponse(cursor);
        ASSERT_TRUE(stored);
        EXPECT_FALSE(CSliceArena::isSlice(stored.block()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->bytes()), stored->getLength()),
                  std::string(reinterpret_cast<const char*>((*sent)->bytes()), (*sent)->getLength()));
    }
}

TEST_F(CacheManager, RemovingTheOnlyFilterStopsLookupsButKeepsTheStore)
{
    fileFilter();
    LMessagePtr<CWyvMessage> request = priceQuery("BHP.HST.ASX");
    cache->addResponse(request, querySuccess(request));
    // Another object of the same class does not match: a filter is removed by identity.
    EXPECT_FALSE(cache->removeFilter(typeDefinition(types::HISTORICAL_PRICE_QRY),
                                     LSmartPointer<IFilter>(new CPriceHistCacheFilter)));
    EXPECT_TRUE(cache->removeFilter(typeDefinition(types::HISTORICAL_PRICE_QRY), priceFilter));
    EXPECT_FALSE(cache->findCachedResponse(request).found);
    EXPECT_FALSE(cache->filterRequest(request));
    // The stored series remains, out of reach of lookups while no filter is filed for its type.
    EXPECT_EQ(cache->storedRequestCount(), 1u);
}

TEST_F(CacheManager, CacheObjectsComeFromTheKindsCreatorWhenTheStrategyAllows)
{
    LSmartPointer<CCacheableCreatorDouble> creator(new CCacheableCreatorDouble), second(new CCacheableCreatorDouble);
    EXPECT_TRUE(cache->registerCreator("EQ", creator));
    // The first creator of a kind stays; the later one is refused and, as checked below, not asked
    // for objects.
    EXPECT_FALSE(cache->registerCreator("EQ", second));
    const CMessageTypeDef& type = typeDefinition(types::SECURITY_QRY);
    EXPECT_TRUE(cache->canCache(address("BHP.EQ.ASX"), type));
    EXPECT_FALSE(cache->canCache(address("BHP.WR.ASX"), type));
    EXPECT_TRUE(cache->createCacheable(address("BHP.WR.ASX"), type).isNull());

    LSmartPointer<ICacheable> made = cache->createCacheable(address("BHP.EQ.ASX"), type);
    ASSERT_FALSE(made.isNull());
    ASSERT_EQ(creator->created.size(), 1u);
    EXPECT_TRUE(creator->created[0]->marked);
    EXPECT_TRUE(second->created.empty());

    strategy->allowed = false;
    EXPECT_TRUE(cache->createCacheable(address("BHP.EQ.ASX"), type).isNull());
    EXPECT_EQ(creator->created.size(), 1u); // the creator was not asked
    // The strategy's fixed 30 is given even while it refuses caching.
    EXPECT_EQ(cache->getExpiryTime(address("BHP.EQ.ASX"), type), 30u);
}

TEST_F(CacheManager, CleaningDropsTheMatchingSeriesAndAsksTheBroker)
{
    fileFilter();
    // Two addresses end in ASX, but only one of them has three components: *.*.ASX takes the store
    // from 3 series to 2, and *.*.* from 2 to 1.
    for (const char* at : {"BHP.HST.ASX", "BHP.HST.NSX", "HST.ASX"}) {
        LMessagePtr<CWyvMessage> request = priceQuery(at);
        cache->addResponse(request, querySuccess(request));
    }
    // Cleaning needs a broker engine to be set first. The text is matched only up to the line
    // number, which edits would change.
    EXPECT_NE(thrownText<CWyvLogicError>([&] {
                  cache->cleanCache(address("*.*.ASX"));
              }).find("Assert Broker invalid failed on line: "),
              std::string::npos);
    CMessageBroker::CSettings small;
    small.timerCapacity = 64;
    CMessageBroker broker(small);
    cache->setBroker(&broker.firstTask().engine());
    cache->cleanCache(address("*.*.ASX"));
    EXPECT_EQ(cache->storedRequestCount(), 2u);
    EXPECT_EQ(broker.firstTask().queuedCount(), 1u); // the CleanCache for the engine
    cache->cleanCache(address("*.*.*"));
    EXPECT_EQ(cache->storedRequestCount(), 1u); // the two-component one stays
    // The broker is a local and goes before the fixture's manager, which would otherwise keep a
    // dangling engine pointer.
    cache->setBroker(nullptr);
}

TEST_F(CacheManager, WithoutStrategyTheStrategyCallsArePreconditionFailures)
{
    // This manager has no creator either, so createCacheable must check for a strategy before it
    // looks for a creator; otherwise it would return null, as for an unknown kind.
    LSmartPointer<CCacheManager> bare(new CCacheManager(false));
    const CMessageTypeDef& type = typeDefinition(types::SECURITY_QRY);
    for (const auto& call :
         std::initializer_list<std::function<void()>>{[&] { bare->getExpiryTime(address("BHP.EQ.ASX"), type); },
                                                      [&] { bare->createCacheable(address("BHP.EQ.ASX"), type); }}) {
        const std::string text = thrownText<CWyvLogicError>(call);
        // rfind from position 0 can match only at the start, so the text must begin with this
        // phrase.
        EXPECT_EQ(text.rfind("Precondition violated on line: ", 0), 0u) << text;
        EXPECT_NE(text.find("file: Cache/CacheManager"), std::string::npos) << text;
    }
}

TEST_F(CacheManager, TheDiskCacheServiceLivesWithTheManager)
{
    // The factory lambda captures nothing; a static is within its reach without a capture.
    static LSmartPointer<CRecorder>* made = nullptr;
    LSmartPointer<CRecorder> disk(new CRecorder("disk"));
    made = &disk;
    CCacheManager::setDiskCacheFactory(
        [] { return LSmartPointer<IComponent>(static_cast<ISubscriber*>(made->raw())); });
    {
        LSmartPointer<CCacheManager> withDisk(new CCacheManager(true));
        EXPECT_TRUE(withDisk->hasDiskCache());
        EXPECT_EQ(disk->registered, 1);
        // The factory is still set, yet a manager made with false gets no disk cache.
        LSmartPointer<CCacheManager> without(new CCacheManager(false));
        EXPECT_FALSE(without->hasDiskCache());
    }
    EXPECT_EQ(disk->unregistered, 1);
    // Only this test's pointer is left, so the manager gave up its reference as well as
    // unregistering the service.
    EXPECT_EQ(disk->refCount(), 1);
    // The factory outlasts the managers and reads a pointer to a local of this test, so it must be
    // cleared before that local goes.
    CCacheManager::setDiskCacheFactory(nullptr);
}

} // namespace
