// The message bus.
//
// Publish: ns per event routed by one engine (no queue) to 1, 10 or 100
// subscribers, exact or wildcard, with 1,000 or 10,000 realistic addresses
// ("BHP.EQ.ASX") subscribed in its table.
//
// Chains: how the address hash spreads those addresses over a table's
// buckets, against std::hash of the same texts: distinct hash values, the
// longest bucket, and the mean number of keys compared per lookup.
//
// Across threads: events published on one thread to a handler on the first
// broker thread (subs=1; subs=2 adds a mode-1 handler on the second, whose
// subscription the first thread hands to the servers of the address's kind,
// which the stand-in links answer), and
// request round trips (with their timeout timers) between a
// requestor and a provider, each against a plain mutex-and-condition-variable
// hand-off of the same messages between two threads (one consumer thread per
// broker thread that has a handler). The publisher is paced on both broker
// queues and the clock stops when both are drained. Counters: rates, p50/p99
// latency in microseconds (of the first handler), and the bus's time over the
// floor's. A benchmark that throws is reported as skipped with the error and
// the others still run.
#include "bus/broker/BrokerLinks.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CQrySuccessResponse.h"
#include "da/message/SystemMessageSet.h"
#include "sys/message/TypedMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace wyv;

namespace {

// Subscriptions are made with the query type and events published with the update type; the stored
// query serves the request round trips.
constexpr uint16_t SECURITY_UPD = 96; // parents 87 and 86
constexpr uint16_t SECURITY_QRY = 97;
constexpr uint16_t STORED_QUERY = 104;

using Clock = std::chrono::steady_clock;

// Distinct codes of three or four letters in the kinds and markets of the feeds.
std::vector<std::string> realisticAddresses(size_t n)
{
    static const char* const kinds[] = {"EQ", "WR", "IX", "FT", "OP"};
    static const char* const markets[] = {"ASX", "NSX", "SFE", "CLI"};
    // The seed is fixed, so each run of the program gets the same addresses and its figures can be
    // set beside those of another run.
    std::mt19937 random(7);
    std::vector<std::string> out;
    std::unordered_map<std::string, bool> seen;
    // Ends only while n stays below the number of possible texts: (26^3 + 26^4) codes times 5
    // kinds times 4 markets, about 9.5 million. At 10,000 a repeat is rare and merely costs
    // another draw.
    while (out.size() < n) {
        std::string code;
        const int letters = 3 + static_cast<int>(random() % 2);
        for (int i = 0; i < letters; ++i)
            code += static_cast<char>('A' + random() % 26);
        std::string text = code + "." + kinds[random() % 5] + "." + markets[random() % 4];
        if (seen.emplace(text, true).second)
            out.push_back(text);
    }
    return out;
}

// One counting handler per component; answers requests when it provides.
class CCounter : public ICacheable {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return "counter"; }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void markChanged() override {}

    // The sequence number is the index into `stamps`, so a sender that sets `stamps` must number
    // its events from 0 and size the vector to match.
    void onEvent(const LMessagePtr<CWyvMessage>& event)
    {
        if (stamps)
            (*stamps)[event->getSeqNumber()] = Clock::now();
        // The release comes after the stamp is written: a thread that reads the count with acquire
        // and finds this event in it also sees its stamp.
        count.fetch_add(1, std::memory_order_release);
    }
    void onResponse(const LMessagePtr<CWyvMessage>&) { count.fetch_add(1, std::memory_order_release); }
    // Works only once `broker` is set; the answer goes back through that broker.
    void onRequest(const LMessagePtr<CWyvMessage>& request)
    {
        broker->sendQueryResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
    }
    // The cast turns a CCounter member into the broker's general handler type, so the component
    // subscribed along with it must be a CCounter.
    static MessageHandler event() { return static_cast<MessageHandler>(&CCounter::onEvent); }
    static MessageHandler response() { return static_cast<MessageHandler>(&CCounter::onResponse); }
    static MessageHandler request() { return static_cast<MessageHandler>(&CCounter::onRequest); }

    // Events and responses share this count. A snapshot answer therefore raises it too, and users
    // either take a difference or reset it before they measure.
    std::atomic<uint64_t> count{0};
    std::vector<Clock::time_point>* stamps = nullptr;
    CMessageBroker* broker = nullptr;
};

// Servers that answer every snapshot at once.
class CAnsweringLinks : public IBrokerLinkManager, public IBrokerLink {
public:
    // The object lives on the stack, while manageProxies hands out counted pointers to it. The
    // extra reference keeps the count from falling to zero when those pointers go, which would
    // delete an object that was never allocated.
    explicit CAnsweringLinks(CMessageBroker& broker) : m_broker(broker) { addRef(); }
    LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>&, bool, bool, uint8_t,
                                             const LMessagePtr<CWyvMessage>&) override
    {
        return LSmartPointer<IBrokerLink>(this);
    }
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override
    {
        // Only queries get an answer, sent on the calling thread before this returns; other
        // messages are dropped.
        if (message->getMessageType().isA(CQueryRequest::getType()))
            m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(message, 0)));
    }

private:
    CMessageBroker& m_broker;
};

// The flag picks the message class: a request for subscriptions and queries, an event for what is
// published. The sequence is what CCounter::onEvent later uses as its index.
LMessagePtr<CWyvMessage> makeMessage(uint16_t type, const char* at, uint32_t sequence, bool request)
{
    if (request)
        return LMessagePtr<CWyvMessage>(buildMessage<CRequestMessage>(
            80, [&](CRequestMessage* m) { m->initText(typeDefinition(type), at, sequence); }));
    return LMessagePtr<CWyvMessage>(
        buildMessage<CEventMessage>(80, [&](CEventMessage* m) { m->initText(typeDefinition(type), at, sequence); }));
}

// Runs a benchmark's body; an exception skips it with its text.
template <typename Body>
void guarded(benchmark::State& state, Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    } catch (...) {
        state.SkipWithError("unknown exception");
    }
}

void drain(CMessageBroker& broker)
{
    // Stands in for the broker's threads, which the two publish benchmarks never start: the queued
    // subscription work runs here, on the caller's thread. The loop goes round until both queues
    // are empty together, since work on one may put something in the other.
    while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
        broker.firstTask().drainQueue();
        broker.secondTask().drainQueue();
    }
}

// ---- publish --------------------------------------------------------------------

void BM_Publish(benchmark::State& state)
{
    systemMessageSetInstance();
    const auto subscribers = static_cast<size_t>(state.range(0));
    const auto addresses = static_cast<size_t>(state.range(1));
    const bool wildcard = state.range(2) != 0;
    CMessageBroker broker;
    CAnsweringLinks links(broker);
    broker.setLinkManager(&links);
    const std::vector<std::string> texts = realisticAddresses(addresses);
    // One address from the middle of the list is the one measured. The others get a subscriber
    // each, which only fills the table to the wanted size.
    const std::string& target = texts[addresses / 2];
    const std::string market = target.substr(target.rfind('.') + 1);
    const std::string kind = CAddress(target).kindPart();
    std::vector<LSmartPointer<CCounter>> counters;
    // Every subscription gets a counter of its own, and the vector keeps them all alive for the
    // run.
    auto subscribe = [&](const std::string& at) {
        counters.emplace_back(new CCounter);
        broker.subscribe(makeMessage(SECURITY_QRY, at.c_str(), 0, true), LSmartPointer<IFilter>(), counters.back(),
                         CCounter::event(), CCounter::response(), 0, EBrokerMode::Ordinary);
    };
    for (const std::string& at : texts)
        if (at != target)
            subscribe(at);
    // All four patterns match the target, so a wildcard subscriber gets every event just as an
    // exact one does. For BHP.EQ.ASX with kind EQ they are *.*.*, *.EQ.ASX, *.*.ASX and BHP.*.*;
    // with 10 subscribers the first two are used three times and the others twice.
    const std::string patterns[] = {"*.*.*", "*." + kind + "." + market, "*.*." + market,
                                    target.substr(0, target.find('.')) + ".*.*"};
    for (size_t i = 0; i < subscribers; ++i)
        subscribe(wildcard ? patterns[i % 4] : target);
    drain(broker);
    CCounter& last = *counters.back();

    // Publishing on the engine itself passes by the queue, so the handlers have run by the time
    // publish returns and the loop times routing alone.
    CEventServiceBroker& engine = broker.firstTask().engine();
    const LMessagePtr<CWyvMessage> event = makeMessage(SECURITY_UPD, target.c_str(), 1, false);
    // Taken after the drain, because snapshot answers have already raised the count; only the
    // difference is compared with the iterations.
    const uint64_t before = last.count.load();
    for (auto _ : state)
        engine.publish(event);
    if (last.count.load() - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("an event went astray");
    state.counters["subscribers"] = static_cast<double>(subscribers);
    // `links` was declared after `broker` and is destroyed before it, so the broker must let go of
    // the pointer first.
    broker.setLinkManager(nullptr);
}
BENCHMARK(BM_Publish)->ArgNames({"subs", "addresses", "wildcard"})->ArgsProduct({{1, 10, 100}, {1000, 10000}, {0, 1}});

// Spread: each event to the next of the addresses in turn, one subscriber
// each, every event a block of its own as quotes come: the route lookup
// meets a new address every time.
void BM_PublishSpread(benchmark::State& state)
{
    systemMessageSetInstance();
    const auto addresses = static_cast<size_t>(state.range(0));
    CMessageBroker broker;
    CAnsweringLinks links(broker);
    broker.setLinkManager(&links);
    const std::vector<std::string> texts = realisticAddresses(addresses);
    // One counter serves all addresses here, so its count is the total of events delivered and can
    // be checked against the iterations.
    LSmartPointer<CCounter> counter(new CCounter);
    for (const std::string& at : texts)
        broker.subscribe(makeMessage(SECURITY_QRY, at.c_str(), 0, true), LSmartPointer<IFilter>(), counter,
                         CCounter::event(), CCounter::response(), 0, EBrokerMode::Ordinary);
    drain(broker);
    // Built before the loop, so that neither parsing an address nor allocating a message falls
    // into the measured time.
    std::vector<LMessagePtr<CWyvMessage>> events;
    for (const std::string& at : texts)
        events.push_back(makeMessage(SECURITY_UPD, at.c_str(), 1, false));
    CEventServiceBroker& engine = broker.firstTask().engine();
    const uint64_t before = counter->count.load();
    size_t next = 0;
    for (auto _ : state) {
        engine.publish(events[next]);
        // Wraps by comparison, which costs less than a division in so short a loop: with 1,000
        // events, 999 is followed by 0.
        next = next + 1 == events.size() ? 0 : next + 1;
    }
    if (counter->count.load() - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("an event went astray");
    broker.setLinkManager(nullptr);
}
BENCHMARK(BM_PublishSpread)->ArgName("addresses")->Arg(1000)->Arg(10000);

// ---- chains ------------------------------------------------------------------------

template <typename Map>
void chainCounters(benchmark::State& state, const Map& map, const char* prefix)
{
    size_t longest = 0, used = 0;
    double probes = 0;
    for (size_t b = 0; b < map.bucket_count(); ++b) {
        const size_t n = map.bucket_size(b);
        longest = std::max(longest, n);
        used += n ? 1 : 0;
        // Each of a bucket's n keys is charged with the whole chain of n, hence n squared. Four
        // keys split 3 and 1 give (9 + 1) / 4 = 2.5 per lookup, while four buckets of one key give
        // 1. The map must not be empty, as its size is the divisor.
        probes += static_cast<double>(n * n);
    }
    state.counters[std::string(prefix) + "_longest"] = static_cast<double>(longest);
    state.counters[std::string(prefix) + "_buckets"] = static_cast<double>(used);
    state.counters[std::string(prefix) + "_probe"] = probes / static_cast<double>(map.size());
}

void BM_AddressChains(benchmark::State& state)
{
    systemMessageSetInstance();
    const std::vector<std::string> texts = realisticAddresses(static_cast<size_t>(state.range(0)));
    const CMessageTypeDef& type = typeDefinition(SECURITY_UPD);
    std::unordered_map<CAddressTypeKey, int, CAddressTypeKeyHash, CAddressTypeKeyEqual> bus;
    std::unordered_map<std::string, int> plain;
    std::unordered_map<uint32_t, int> distinct;
    for (const std::string& text : texts) {
        CAddressTypeKey key{LSmartPointer<CAddress>(new CAddress(text)), &type};
        // Counts hash values before they are reduced to buckets. Fewer values than addresses means
        // that some keys collide whatever the table's size.
        ++distinct[static_cast<uint32_t>(CAddressTypeKeyHash()(key))];
        bus.emplace(key, 0);
        plain.emplace(text, 0);
    }
    for (auto _ : state) {
        // A fresh address is built for each lookup, so the time shown covers building and hashing
        // it as well as the search.
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(bus.find(CAddressTypeKey{LSmartPointer<CAddress>(new CAddress(text)), &type}));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
    state.counters["hash_values"] = static_cast<double>(distinct.size());
    chainCounters(state, bus, "bus");
    chainCounters(state, plain, "std");
}
BENCHMARK(BM_AddressChains)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- across threads ----------------------------------------------------------------

struct CLatency {
    double p50, p99;
};

CLatency latencyOf(const std::vector<Clock::time_point>& sent, const std::vector<Clock::time_point>& received)
{
    // Entry i of both vectors belongs to message i, and there must be at least one. After sorting,
    // 200,000 messages give p50 at index 100,000 and p99 at index 198,000.
    std::vector<double> us(sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        us[i] = std::chrono::duration<double, std::micro>(received[i] - sent[i]).count();
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

void report(benchmark::State& state, size_t count, double busSeconds, double floorSeconds, const CLatency& bus,
            const CLatency& floor)
{
    state.counters["bus_per_s"] = static_cast<double>(count) / busSeconds;
    state.counters["floor_per_s"] = static_cast<double>(count) / floorSeconds;
    // Above 1 the bus took longer than the plain hand-off: 0.4 s against 0.2 s shows as 2. The p99
    // ratio reads the same way.
    state.counters["bus_over_floor"] = busSeconds / floorSeconds;
    state.counters["p99_ratio"] = bus.p99 / floor.p99;
    state.counters["bus_p50_us"] = bus.p50;
    state.counters["bus_p99_us"] = bus.p99;
    state.counters["floor_p50_us"] = floor.p50;
    state.counters["floor_p99_us"] = floor.p99;
}

// The count of answers, stamping the arrival of the last one the first time
// it is seen (round trips run one at a time).
uint64_t answeredSoFar(uint64_t n, std::vector<Clock::time_point>& received)
{
    // The n-th answer belongs to entry n - 1, and an entry still at its default has not been
    // stamped. Polling again with the same n leaves the first stamp alone. With more than one
    // request under way, n could jump by two and leave an entry empty.
    if (n && received[n - 1] == Clock::time_point())
        received[n - 1] = Clock::now();
    return n;
}

// Sends count messages from this thread, never more than window unconsumed,
// stamping each; `consumed` tells how many arrived. Returns seconds taken.
// `backlog` tells how many wait in the queues that no handler counts.
double pace(
    size_t count, size_t window, std::vector<Clock::time_point>& sent, const std::function<void(uint32_t)>& send,
    const std::function<uint64_t()>& consumed, const std::function<size_t()>& backlog = [] { return size_t{0}; })
{
    const auto start = Clock::now();
    // Nothing consumed for this long: the run is stuck, say so.
    auto stalled = [last = consumed(), since = Clock::now()](uint64_t now) mutable {
        // Any change of the count is progress and restarts the 20 seconds. `last` and `since` live
        // inside the lambda, so both waiting loops below share one clock.
        if (now != last) {
            last = now;
            since = Clock::now();
        }
        if (Clock::now() - since > std::chrono::seconds(20))
            throw std::runtime_error("no progress for 20 s, " + std::to_string(now) + " consumed");
    };
    for (uint32_t i = 0; i < count; ++i) {
        // With a window of 1,000, message 1,000 waits until the first has been consumed; with a
        // window of 1 each message waits for the one before it. The subtraction is unsigned, so
        // the count must start at zero: one left over would wrap it to a huge number at i = 0 and
        // hold the sender here.
        while (i - consumed() >= window || backlog() >= window) {
            stalled(consumed());
            std::this_thread::yield();
        }
        // Stamped before the send, as the receiver may already have the message when send returns.
        sent[i] = Clock::now();
        send(i);
    }
    // The clock runs on until the last message is consumed and the backlog is gone, so work merely
    // queued is not taken for work done.
    while (consumed() < count || backlog() > 0) {
        stalled(consumed());
        std::this_thread::yield();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: a deque under a mutex, a condition variable, one consumer thread.
class CHandOff {
public:
    explicit CHandOff(std::function<void(const LMessagePtr<CWyvMessage>&)> consume)
        : m_consume(std::move(consume)), m_thread([this] { run(); })
    {
    }
    // Stops the consumer only after it has emptied the queue, then joins it, so what `consume`
    // refers to must outlive this object.
    ~CHandOff()
    {
        {
            // The flag is set under the lock so that the change cannot fall between the consumer's
            // check and its going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_ready.notify_one();
        m_thread.join();
    }
    void put(const LMessagePtr<CWyvMessage>& message)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(message);
        }
        m_ready.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_ready.wait(guard, [this] { return m_stop || !m_queue.empty(); });
            // The wait ends for a message or for the stop flag, so an empty queue here means stop.
            // Messages still queued at that point are consumed first.
            if (m_queue.empty())
                return;
            LMessagePtr<CWyvMessage> message = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is released while the message is handled, so that the sender can go on
            // queueing and a slow handler does not hold it up.
            guard.unlock();
            m_consume(message);
            guard.lock();
        }
    }

    std::function<void(const LMessagePtr<CWyvMessage>&)> m_consume;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<LMessagePtr<CWyvMessage>> m_queue;
    bool m_stop = false;
    // Declared last because members are initialised in this order: the thread starts running at
    // once and uses the lock, the queue and the flag above.
    std::thread m_thread;
};

void BM_PublishAcrossThreads(benchmark::State& state)
{
    systemMessageSetInstance();
    const auto count = static_cast<size_t>(state.range(0));
    const bool both = state.range(1) == 2;
    const size_t window = 1000;
    // Built ahead of both halves, which send the same messages; number i is also the index of the
    // event's stamps.
    std::vector<LMessagePtr<CWyvMessage>> events;
    for (uint32_t i = 0; i < count; ++i)
        events.push_back(makeMessage(SECURITY_UPD, "BHP.EQ.ASX", i, false));
    std::vector<Clock::time_point> sent(count), received(count);
    double busSeconds = 0, floorSeconds = 0;
    CLatency bus{}, floor{};
    for (auto _ : state) {
        guarded(state, [&] {
            CMessageBroker broker;
            CAnsweringLinks links(broker);
            broker.setLinkManager(&links);
            // Without a local publisher, the second thread's subscription
            // reaches the links only for a kind that servers serve.
            broker.addServerKind(CAddress("BHP.EQ.ASX").kindPart());
            LSmartPointer<CCounter> first(new CCounter), second(new CCounter);
            first->stamps = &received;
            // Mode 0 subscribes on the first broker thread, mode 1 on the second.
            broker.subscribe(makeMessage(SECURITY_QRY, "BHP.EQ.ASX", 0, true), LSmartPointer<IFilter>(), first,
                             CCounter::event(), CCounter::response(), 0, EBrokerMode::Ordinary);
            if (both)
                broker.subscribe(makeMessage(SECURITY_QRY, "BHP.EQ.ASX", 0, true), LSmartPointer<IFilter>(), second,
                                 CCounter::event(), CCounter::response(), 0, EBrokerMode::SecondTask);
            broker.start();
            const auto asked = Clock::now();
            // An answer shows that the subscription has been dealt with. Events published earlier
            // could find no subscriber, and the count would never be reached.
            while (first->count.load() == 0 || (both && second->count.load() == 0)) { // the snapshot answers
                if (Clock::now() - asked > std::chrono::seconds(10))
                    throw std::runtime_error("a subscription was not answered");
                std::this_thread::yield();
            }
            // Takes the snapshot answers out of the count, which pace needs to start from zero.
            first->count.store(0);
            second->count.store(0);
            auto consumed = [&] {
                const uint64_t a = first->count.load(std::memory_order_acquire);
                // With two handlers a message counts as consumed once both have it, so the slower
                // one sets the pace.
                return both ? std::min(a, second->count.load(std::memory_order_acquire)) : a;
            };
            auto send = [&](uint32_t i) { broker.publish(events[i]); };
            // The backlog covers both queues, so the second one is held to the window and drained
            // at the end even when it has no handler to count for it.
            busSeconds = pace(
                count, window, sent, send, [&] { return consumed(); },
                [&] { return broker.firstTask().queuedCount() + broker.secondTask().queuedCount(); });
            broker.stop();
            broker.setLinkManager(nullptr);
            // Must be worked out before the floor's half, which writes over the same two vectors.
            bus = latencyOf(sent, received);
        });
        guarded(state, [&] {
            LSmartPointer<CCounter> first(new CCounter), second(new CCounter);
            first->stamps = &received;
            // Declared after the counters it refers to, so its thread is joined before they are
            // released.
            CHandOff toFirst([&](const LMessagePtr<CWyvMessage>& event) { first->onEvent(event); });
            std::unique_ptr<CHandOff> toSecond;
            if (both)
                toSecond = std::make_unique<CHandOff>([&](const LMessagePtr<CWyvMessage>& e) { second->onEvent(e); });
            auto consumed = [&] {
                const uint64_t a = first->count.load(std::memory_order_acquire);
                return both ? std::min(a, second->count.load(std::memory_order_acquire)) : a;
            };
            // The same pacing and window as for the bus, with no backlog given: each hand-off has
            // a handler that counts, so the counts cover everything queued.
            floorSeconds = pace(
                count, window, sent,
                [&](uint32_t i) {
                    toFirst.put(events[i]);
                    if (toSecond)
                        toSecond->put(events[i]);
                },
                consumed);
            toSecond.reset();
            floor = latencyOf(sent, received);
        });
    }
    report(state, count, busSeconds, floorSeconds, bus, floor);
}
// A single iteration passes the whole batch through both halves and times them itself. The seconds
// are assigned, not added up, so the counters would show only the last of several iterations.
BENCHMARK(BM_PublishAcrossThreads)
    ->ArgNames({"events", "subs"})
    ->Args({200000, 1})
    ->Args({200000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RequestRoundTrips(benchmark::State& state)
{
    systemMessageSetInstance();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<Clock::time_point> sent(count), received(count);
    double busSeconds = 0, floorSeconds = 0;
    CLatency bus{}, floor{};
    for (auto _ : state) {
        guarded(state, [&] {
            CMessageBroker broker;
            LSmartPointer<CCounter> provider(new CCounter), requestor(new CCounter);
            // Set before the broker starts, because onRequest answers through this pointer on a
            // broker thread.
            provider->broker = &broker;
            broker.provideService(LSmartPointer<CAddress>(new CAddress("SVR.DB.HST")), typeDefinition(STORED_QUERY),
                                  provider, CCounter::request());
            broker.start();
            // A window of 1 makes these true round trips: the next request leaves only when the
            // last answer has been seen. The arrival is stamped by the polling sender, so its
            // wake-up is part of the latency, on the bus and on the floor alike.
            busSeconds = pace(
                count, 1, sent,
                [&](uint32_t i) {
                    broker.sendQueryRequest(makeMessage(STORED_QUERY, "SVR.DB.HST", i, true), LSmartPointer<IFilter>(),
                                            requestor, CCounter::response(), EBrokerMode::Ordinary);
                },
                [&] { return answeredSoFar(requestor->count.load(std::memory_order_acquire), received); });
            broker.stop();
            bus = latencyOf(sent, received);
        });
        // answeredSoFar stamps only empty entries, so without this the floor would keep the bus's
        // arrival times.
        std::fill(received.begin(), received.end(), Clock::time_point());
        guarded(state, [&] {
            std::atomic<uint64_t> answered{0};
            std::unique_ptr<CHandOff> back;
            // Refers to `back` while it is still null; that holds because the first request is put
            // only after `back` is assigned below. Being declared later, the server is also joined
            // first when the scope ends.
            CHandOff server([&](const LMessagePtr<CWyvMessage>& request) {
                back->put(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
            });
            back = std::make_unique<CHandOff>(
                [&](const LMessagePtr<CWyvMessage>&) { answered.fetch_add(1, std::memory_order_release); });
            // The request is built inside the send, as in the bus's half, so both sides carry that
            // cost.
            floorSeconds = pace(
                count, 1, sent, [&](uint32_t i) { server.put(makeMessage(STORED_QUERY, "SVR.DB.HST", i, true)); },
                [&] { return answeredSoFar(answered.load(std::memory_order_acquire), received); });
            floor = latencyOf(sent, received);
            back.reset();
        });
    }
    report(state, count, busSeconds, floorSeconds, bus, floor);
}
BENCHMARK(BM_RequestRoundTrips)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
