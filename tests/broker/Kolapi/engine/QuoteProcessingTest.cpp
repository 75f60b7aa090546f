// Quote channels (growth, hand-over, the timer's one message per channel
// per interval with nothing lost), the notification channel's records and
// objects, the reassembly of extended notifications, a poll's events, and
// the quote-data binding against its stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <thread>

#include "broker/Kolapi/library/KolapiApi.h"
#include "tests/broker/Kolapi/KolapiEngineSupport.h"
#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/engine/BusinessThread.h"
#include "broker/Kolapi/library/KolapiLibrary.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/engine/QuoteData.h"
#include "broker/Kolapi/rif/RifUserTypes.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/broker/Kolapi/support/KolSimSuite.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;
using kolapi::test::MakeFilled;
using kolapi::test::THostWindow;

namespace {

constexpr winmsg::UINT kQuotes = 0x9100;

std::int32_t ListCount(const TKolapiResultHeader* h)
{
    // Records of type -198 carry their items in a TFlatQuoteList; the other list types read in
    // these tests (-213, -232, -250, -253) use TFlatList. Data is untyped, so a wrong choice here
    // would read the count from the wrong structure.
    if (h->RecordType == -198)
        return static_cast<const TFlatQuoteList*>(h->Data)->Count;
    return static_cast<const TFlatList*>(h->Data)->Count;
}

const void* ListItems(const TKolapiResultHeader* h)
{
    // The same choice by record type as in ListCount. The result points into the record's own
    // memory, so callers read the items before they call ReleaseAll on the host.
    if (h->RecordType == -198)
        return static_cast<const TFlatQuoteList*>(h->Data)->Items;
    return static_cast<const TFlatList*>(h->Data)->Items;
}

TEST(QuoteChannel, AFullBufferIsHandedOverAndTheNextIsTwiceAsLarge)
{
    THostWindow host;
    // Items of 28 bytes, with room for 1000 of them at the start.
    TKolapiChannelBase ch(-198, 28, 1000);
    ch.SetTarget({kQuotes, host.Handle(), 3});
    std::uint8_t q[28] = {};
    // Taken before the first Add, so that the address can later be compared with the posted
    // record's items. Equal addresses show that the buffer was handed over and not copied.
    const void* first = ch.Buffer();
    // 1001 items are one more than the buffer holds: values 0 to 999 go out in the first record,
    // and value 1000 is left alone in the new buffer.
    for (std::int32_t i = 0; i < 1001; ++i) {
        std::memcpy(q, &i, 4);
        ch.Add(q);
    }
    ASSERT_TRUE(host.WaitFor(1));
    const TKolapiResultHeader* h = host.Headers()[0];
    EXPECT_EQ(h->RecordType, -198);
    EXPECT_EQ(h->CallerTag, 3u);
    EXPECT_EQ(ListCount(h), 1000);
    // The buffer itself became the record.
    EXPECT_EQ(ListItems(h), first);
    EXPECT_EQ(ch.Capacity(), 2000);
    EXPECT_EQ(ch.Count(), 1);
    // The first Flush posts the single item left over as the second record. The next one finds an
    // empty channel and must not post an empty list.
    ch.Flush();
    ch.Flush(); // empty: nothing
    ASSERT_TRUE(host.WaitFor(2));
    // Gives a wrongly posted third message time to arrive; without it the exact count below could
    // pass too early.
    host.Settle();
    ASSERT_EQ(host.Headers().size(), 2u);
    std::int32_t last;
    std::memcpy(&last, ListItems(host.Headers()[1]), 4);
    EXPECT_EQ(last, 1000);
}

TEST(QuoteChannel, WithoutATargetItKeepsBuffering)
{
    THostWindow host;
    TKolapiChannelBase ch(-232, 536, 100);
    std::vector<std::uint8_t> item(536, 1);
    // 250 items exceed the starting capacity of 100. With a target that would cause a hand-over;
    // without one the channel has to make room and keep them all.
    for (int i = 0; i < 250; ++i)
        ch.Add(item.data());
    // A Flush without a target must neither post nor discard: the count stays at 250, and after
    // SetTarget the next Flush sends all 250 in one record.
    ch.Flush();
    host.Settle();
    EXPECT_TRUE(host.Headers().empty());
    EXPECT_EQ(ch.Count(), 250);
    ch.SetTarget({kQuotes, host.Handle(), 0});
    ch.Flush();
    ASSERT_TRUE(host.WaitFor(1));
    EXPECT_EQ(ListCount(host.Headers()[0]), 250);
}

TEST(QuoteChannel, TheTimerPostsOneMessagePerChannelPerTickAndLosesNothing)
{
    THostWindow host;
    TKolapiChannel set;
    // An interval of 0 is not taken literally: the channel set reports 1000 afterwards.
    // SetInterval then shortens it while the set is already running.
    EXPECT_EQ(set.Start({kQuotes, host.Handle(), 0}, 0), 0);
    EXPECT_EQ(set.Interval(), 1000);
    set.SetInterval(10);
    constexpr std::int32_t kTotal = 20000;
    std::atomic<bool> done{false};
    // Items are added on this thread while the test's thread pumps messages, so adding overlaps
    // with the timed hand-over. The lambda holds references to locals, so the thread must be
    // joined before the test returns. For the same reason nothing between here and the join may be
    // an ASSERT: its early return would destroy a joinable thread and end the process.
    std::thread feeder([&] {
        std::uint8_t q[28] = {};
        std::uint8_t fp[40] = {};
        for (std::int32_t i = 0; i < kTotal; ++i) {
            std::memcpy(q, &i, 4);
            set.GetChannel(kChQuote).Add(q);
            // Every tenth quote is accompanied by a forward point, which gives 20000 quotes and
            // 2000 points on two separate channels.
            if (i % 10 == 0) {
                std::memcpy(fp, &i, 4);
                set.GetChannel(kChForwardPoint).Add(fp);
            }
        }
        done = true;
    });
    std::int32_t quotes = 0, points = 0, next = 0;
    bool ordered = true;
    // The deadline turns a lost item into a failed count below instead of an endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((quotes < kTotal || points < kTotal / 10) && std::chrono::steady_clock::now() < end) {
        winmsg::PumpMessages(std::chrono::milliseconds(5));
        for (TKolapiResultHeader* h : host.Headers()) {
            const auto* items = static_cast<const std::uint8_t*>(ListItems(h));
            if (h->RecordType == -198) {
                for (std::int32_t k = 0; k < ListCount(h); ++k) {
                    std::int32_t v;
                    std::memcpy(&v, items + std::ptrdiff_t{28} * k, 4);
                    // Each quote carries its index in its first four bytes, and next runs on
                    // across records, so a gap, a repeat or a swap shows even at the border
                    // between two messages. After the first mismatch the comparison is skipped and
                    // ordered stays false.
                    ordered = ordered && v == next++;
                }
                quotes += ListCount(h);
            } else {
                EXPECT_EQ(h->RecordType, -213);
                points += ListCount(h);
            }
        }
        // Released on every pass, so that the next pass doesn't count the same records again.
        host.ReleaseAll();
    }
    feeder.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(quotes, kTotal);
    EXPECT_EQ(points, kTotal / 10);
    EXPECT_TRUE(ordered);
    set.Stop();
}

TEST(NotificationChannel, RecordsByKindAndObjectsByClass)
{
    THostWindow host;
    TKolapiNotificationChannel ch;
    const std::int32_t alarm[8] = {-1, 41, 0, 0, 0, 0, 0, 0};
    // Were this record kept or posted late, it would upset the exact count of three records below.
    ch.ProcessRecord(alarm); // not started: dropped
    EXPECT_EQ(ch.Start({kQuotes, host.Handle(), 6}), 0);
    // Five kinds go in and three records come out; the other two kinds leave nothing at the host.
    for (std::int32_t kind : {-36, -3, -4, -34, 0}) {
        const std::int32_t r[8] = {kind, 11, 22, 33, 44, 55, 66, 77};
        ch.ProcessRecord(r);
    }
    ASSERT_TRUE(host.WaitFor(3));
    host.Settle();
    ASSERT_EQ(host.Headers().size(), 3u);
    EXPECT_EQ(host.Headers()[0]->RecordType, 143);
    EXPECT_EQ(host.Headers()[1]->RecordType, 143);
    EXPECT_EQ(host.Headers()[2]->RecordType, 130);
    // The second and third values change places on the way: words 1, 2, 3 of the input are 11, 22,
    // 33, and the posted data reads 11, 33, 22.
    const auto* v = static_cast<const std::int32_t*>(host.Headers()[2]->Data);
    EXPECT_EQ(v[0], 11);
    EXPECT_EQ(v[1], 33);
    EXPECT_EQ(v[2], 22);
    host.ReleaseAll();

    std::unique_ptr<TRifTypeWrapper> a(MakeFilled(RifClass_TRifAlarm, 1));
    // True means that the channel took the object's class, false that it did not. The object stays
    // owned by the test in either case. No channel set is needed here, because an alarm is posted
    // and not added to a quote channel.
    EXPECT_TRUE(ch.ProcessObject(a.get(), nullptr));
    TRifString other(u"x");
    EXPECT_FALSE(ch.ProcessObject(&other, nullptr));
    ASSERT_TRUE(host.WaitFor(1));
    EXPECT_EQ(host.Headers()[0]->RecordType, 106);
    EXPECT_EQ(host.Headers()[0]->CallerTag, 6u);
}

// Each class the channel takes is posted under its code, or added to its
// quote channel (a pack element by element), in one pass over the objects.
TEST(NotificationChannel, EveryClassItTakesReachesItsCodeOrChannel)
{
    THostWindow host;
    TKolapiNotificationChannel ch;
    // This set is never started, so whatever is added stays in its buffers, where Count can see
    // it.
    TKolapiChannel channels;
    ch.Start({kQuotes, host.Handle(), 6});
    // The order matters: the records are compared with this table position by position.
    const std::pair<const RifClass*, std::int32_t> posted[] = {
        {&RifClass_TRifAccountDataChanged4, 231},
        {&RifClass_TRifAccountDataChanged6, 252},
        {&RifClass_TRifDefaultConversionRateData, 163},
        {&RifClass_TRifNewsData, 158},
        {&RifClass_TRifUserDetails4, 220},
        {&RifClass_TRifAccountChanged2, 219},
        {&RifClass_TRifOffsetQuote, 190},
        {&RifClass_TRifOffsetOrder5, 206},
        {&RifClass_TRifOffsetPosition3, 207},
        {&RifClass_TRifOffsetQuotePacket, 191},
        {&RifClass_TRifPredictionsChangedNotification, 209},
        {&RifClass_TRifOffsetPosition4, 211},
        {&RifClass_TRifRfq3, 222},
        {&RifClass_TRifAlarm, 106},
        {&RifClass_TRifQuoteAggregateChanged, 227},
        {&RifClass_TRifClosePriceChanged, 233},
        {&RifClass_TRifGroupChanged, 234},
        {&RifClass_TRifSystemPropertiesChangedNotification, 235},
        {&RifClass_TRifInstrumentChanged8Notification, -238},
        {&RifClass_TRifInstrumentChanged9Notification, -243},
        {&RifClass_TRifSmartProfileChanged, 241},
    };
    // Each object is destroyed at the end of its pass, before the host looks at the records, so a
    // posted record has to stand without it.
    for (const auto& [cls, code] : posted) {
        std::unique_ptr<TRifTypeWrapper> o(MakeFilled(*cls, 2));
        EXPECT_TRUE(ch.ProcessObject(o.get(), &channels)) << code;
    }
    // These classes must land in a quote channel and post nothing themselves. The exact header
    // count below would reveal a message from any of them.
    const std::pair<const RifClass*, int> added[] = {{&RifClass_TRifUniQuote, kChUniQuote},
                                                     {&RifClass_TRifForwardPoint, kChForwardPoint},
                                                     {&RifClass_TRifLastTrade, kChLastTrades},
                                                     {&RifClass_TRifUniQuotePack, kChUniQuotePack}};
    for (const auto& [cls, index] : added) {
        std::unique_ptr<TRifTypeWrapper> o(MakeFilled(*cls, 2));
        EXPECT_TRUE(ch.ProcessObject(o.get(), &channels)) << index;
        EXPECT_GT(channels.GetChannel(index).Count(), 0) << index;
    }
    ASSERT_TRUE(host.WaitFor(std::size(posted)));
    host.Settle();
    ASSERT_EQ(host.Headers().size(), std::size(posted));
    for (std::size_t i = 0; i < std::size(posted); ++i) {
        EXPECT_EQ(host.Headers()[i]->RecordType, posted[i].second);
        EXPECT_NE(host.Headers()[i]->Data, nullptr) << posted[i].second;
    }
    host.ReleaseAll();
}

// The 32-byte records of a payload as the notification client delivers
// them: every word read big-endian into host order.
std::vector<std::array<std::int32_t, 8>> Fragments(const std::vector<std::uint8_t>& payload)
{
    std::vector<std::array<std::int32_t, 8>> out;
    std::size_t at = 0;
    bool first = true;
    // Testing first makes even an empty payload yield one record, the one that carries its length
    // of 0.
    while (first || at < payload.size()) {
        std::array<std::int32_t, 8> r{};
        r[0] = -38;
        // Word 0 is the kind. The first record also gives the payload's length in word 1, which
        // leaves six words or 24 bytes for data; each later record has seven words or 28 bytes. A
        // payload of 53 bytes thus takes three records: 24, 28 and 1.
        int w = 1;
        if (first) {
            r[1] = static_cast<std::int32_t>(payload.size());
            w = 2;
        }
        for (; w < 8; ++w) {
            // Bytes 1, 2, 3, 4 become 0x01020304. Past the end the word is filled with 0xEE, so a
            // payload of the single byte 1 gives 0x01EEEEEE, and a reader that ignores the length
            // would return the filler too.
            std::uint32_t v = 0;
            for (int b = 0; b < 4; ++b)
                v = v << 8 | (at < payload.size() ? payload[at++] : 0xEE);
            r[static_cast<std::size_t>(w)] = static_cast<std::int32_t>(v);
        }
        out.push_back(r);
        first = false;
    }
    return out;
}

TEST(ExtendedNotification, PayloadsOfEveryLengthReassembleInServerOrder)
{
    std::vector<std::vector<std::uint8_t>> got;
    // The callback stores each finished payload, so the size of got also tells how often it was
    // called.
    TExtendedNotificationHandler h([&](const std::vector<std::uint8_t>& p) { got.push_back(p); });
    // The lengths sit at the borders: 24 just fills the first record and 25 needs a second, 52
    // just fills the second and 53 needs a third. Lengths 1, 25, 53 and 200 also end inside a
    // word.
    for (std::size_t len : {1u, 4u, 20u, 24u, 25u, 52u, 53u, 200u}) {
        std::vector<std::uint8_t> payload(len);
        for (std::size_t i = 0; i < len; ++i)
            payload[i] = static_cast<std::uint8_t>(i + 1);
        const auto frags = Fragments(payload);
        // The division rounds up: for 200 bytes, 176 remain after the first record, and (176 + 27)
        // / 28 gives 7 more, 8 in all.
        EXPECT_EQ(frags.size(), len <= 24 ? 1u : 1u + (len - 24 + 27) / 28) << len;
        got.clear();
        for (const auto& f : frags)
            h.ProcessPacket(f.data());
        ASSERT_EQ(got.size(), 1u) << len;
        EXPECT_EQ(got[0], payload) << len;
        EXPECT_FALSE(h.Collecting());
    }
    // A first fragment without a length is ignored; the next is a first one.
    got.clear();
    const std::array<std::int32_t, 8> empty{-38, 0, 1, 2, 3, 4, 5, 6};
    h.ProcessPacket(empty.data());
    EXPECT_FALSE(h.Collecting());
    // A payload cut off, then a reset (a new stream): the next payload stands alone.
    const auto cut = Fragments(std::vector<std::uint8_t>(100, 7));
    // Only the first record of a 100-byte payload is given: 24 bytes are in and 76 are
    // outstanding, so the handler stays in the collecting state.
    h.ProcessPacket(cut[0].data());
    EXPECT_TRUE(h.Collecting());
    h.Reset();
    const std::vector<std::uint8_t> fresh(10, 9);
    // Ten bytes fit into one record. Without the reset it would be taken as a continuation of the
    // cut payload, and its length word as data.
    h.ProcessPacket(Fragments(fresh)[0].data());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], fresh);
}

class Started : public kolapi::test::TKolSimSuite<Started> {
public:
    static constexpr const char* kSimFolder = "kolsim-quotes";

protected:
    // The business thread is fetched only after the start and login have succeeded. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(kolapi::test::StartAndLogIn(*Sim, host, events, &Started::HostLog, false, 5, 6));
        thread = KolapiThread();
    }
    void TearDown() override
    {
        host.ReleaseAll();
        events.ReleaseAll();
        EXPECT_EQ(Finalize(), 0);
    }
    static std::int32_t HostLog(const char*) { return 0; }

    THostWindow host;
    THostWindow events;
    TKolapiBusinessThread* thread = nullptr;
};

// A Rif object cut into -38 records, a plain record and a quote, fed as a
// poll's byte-array events and as decoded objects.
TEST_F(Started, ExtendedNotificationsAndPolledEventsReachTheHost)
{
    std::vector<std::array<std::int32_t, 8>> skipped;
    // Notifications have to be running before anything is routed; the end of this test shows that
    // records and objects are dropped otherwise.
    ASSERT_EQ(StartNotifications(kQuotes, host.Handle(), 8), 0);
    std::unique_ptr<TRifTypeWrapper> alarm(MakeFilled(RifClass_TRifAlarm, 2));
    TRifMemoryStream s;
    alarm->WriteFull(s);
    const std::vector<std::uint8_t> body(s.Memory(), s.Memory() + s.Size());
    // Copies the eight words into a notify record and hands it to the business thread object
    // directly, so no server has to send it.
    auto route = [&](const std::array<std::int32_t, 8>& f) {
        TNotifyRecord r{};
        std::memcpy(r.Words, f.data(), 32);
        thread->RouteNotifyRecord(r);
    };
    for (const auto& f : Fragments(body))
        route(f);
    // Undecodable bytes: logged, nothing posted.
    for (const auto& f : Fragments({0x7F, 0x7F, 0x7F, 0x7F}))
        route(f);
    ASSERT_TRUE(host.WaitFor(1));
    EXPECT_EQ(host.Headers()[0]->RecordType, 106);
    EXPECT_EQ(host.Headers()[0]->CallerTag, 8u);
    host.ReleaseAll();

    // A poll: an event with kind -1 and one payload word, then an object.
    TRifObjectArray events;
    auto* e = new TRifByteArrayEvent();
    e->SetInteger(1, -1);
    auto* bytes = new TRifByteArray();
    // The four bytes form one big-endian word: 0, 0, 1, 2 is 0x00000102.
    for (std::uint8_t b : {0, 0, 1, 2})
        bytes->AddValue(b);
    e->SetField(2, bytes);
    // Inside this test events is the local object array, which hides the fixture's window of the
    // same name.
    events.Add(e);
    events.Add(MakeFilled(RifClass_TRifAlarm, 3));
    TNotifyRecord rec{};
    // The conversion is checked by itself first: the event's integer becomes word 0, its bytes
    // fill the words from 1 on, and words without bytes stay 0.
    TKolapiBusinessThread::ByteArrayEventToRecord(*e, rec);
    EXPECT_EQ(rec.Words[0], -1);
    EXPECT_EQ(rec.Words[1], 0x0102);
    EXPECT_EQ(rec.Words[2], 0);
    // One call handles both forms in list order: the byte-array event takes the record path and
    // arrives as 119, the alarm takes the object path and arrives as 106.
    thread->DispatchPolledEvents(events);
    ASSERT_TRUE(host.WaitFor(2));
    EXPECT_EQ(host.Headers()[0]->RecordType, 119);
    EXPECT_EQ(*static_cast<const std::int32_t*>(host.Headers()[0]->Data), 0x0102);
    EXPECT_EQ(host.Headers()[1]->RecordType, 106);
    host.ReleaseAll();

    // Stopped: objects are skipped, records dropped.
    EXPECT_EQ(StopNotifications(), 0);
    // The same list as before is dispatched again, so an empty result comes from the stop and not
    // from missing input.
    thread->DispatchPolledEvents(events);
    host.Settle();
    EXPECT_TRUE(host.Headers().empty());
}

TEST_F(Started, QuoteDataLibraryFeedsItsTwoChannels)
{
    // Before LqdInitialize the calls answer -13; a second LqdInitialize while the library is
    // running answers -12.
    EXPECT_EQ(LqdSetLogLevel(2), -13);
    std::int32_t id = -1;
    EXPECT_EQ(LqdConnect(kQuotes, host.Handle(), 1, &id), -13);
    // The quote channels are started first, with an interval of 10, because the library's data
    // reaches the host through them.
    ASSERT_EQ(StartQuotes(kQuotes, host.Handle(), 2, 10), 0);
    const TBStr arg(u"config");
    ASSERT_EQ(LqdInitialize(arg.Get(), kQuotes, host.Handle(), 4, &Started::HostLog), 0);
    EXPECT_EQ(LqdInitialize(arg.Get(), kQuotes, host.Handle(), 4, &Started::HostLog), -12);
    EXPECT_EQ(LqdSetLogLevel(2), 0);
    const TBStr server(u"quotes.example");
    EXPECT_EQ(LqdSetServer(server.Get()), 0);

    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process,
    // so the functions looked up here belong to the same instance that the binding uses. The
    // handle counts as a reference of its own and needs its own dlclose.
    void* lib = ::dlopen(LqdLibraryFileName(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto idle = reinterpret_cast<bool (*)()>(::dlsym(lib, "LqdStandInIdle"));
    auto log = reinterpret_cast<const char* (*)()>(::dlsym(lib, "LqdStandInLog"));
    ASSERT_TRUE(idle && log);

    // The arguments 3, 50 and 10 match the totals awaited below: 3 x 50 = 150 items of type -250
    // and 3 x 10 = 30 of type -253.
    ASSERT_EQ(LqdSubscribe(kQuotes, host.Handle(), 9, 3, 50, 10, 7, 0, &id), 0);
    EXPECT_EQ(id, 0);
    std::int32_t l2 = 0, candles = 0, nextQuote = 0;
    bool subscribed = false, ordered = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The reply to the subscription and the two kinds of data may arrive in any order, so the loop
    // waits for all three, up to the deadline.
    while ((l2 < 150 || candles < 30 || !subscribed) && std::chrono::steady_clock::now() < end) {
        winmsg::PumpMessages(std::chrono::milliseconds(5));
        for (TKolapiResultHeader* h : host.Headers()) {
            if (h->RecordType == 12) {
                EXPECT_EQ(h->CallerTag, 9u);
                EXPECT_EQ(h->Kind, 0);
                EXPECT_EQ(*static_cast<const std::int64_t*>(h->Data), 1000);
                subscribed = true;
            } else if (h->RecordType == -250) {
                const auto* items = static_cast<const std::uint8_t*>(ListItems(h));
                for (std::int32_t k = 0; k < ListCount(h); ++k) {
                    std::int32_t v;
                    std::memcpy(&v, items + std::ptrdiff_t{28} * k, 4);
                    ordered = ordered && v == nextQuote++;
                }
                l2 += ListCount(h);
            } else if (h->RecordType == -253) {
                const auto* items = static_cast<const std::uint8_t*>(ListItems(h));
                // Twelve bytes are the six UTF-16 units of the name, without a terminator. Only
                // the first item of each record is compared.
                EXPECT_EQ(std::memcmp(items, u"EURUSD", 12), 0);
                candles += ListCount(h);
            }
        }
        host.ReleaseAll();
    }
    EXPECT_TRUE(subscribed);
    EXPECT_EQ(l2, 150);
    EXPECT_EQ(candles, 30);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(idle());

    // The call itself returns 0; Kind 8 and Detail 7 come with the posted record, where the
    // subscription's reply had Kind 0.
    ASSERT_EQ(LqdUnSubscribe(kQuotes, host.Handle(), 9, 5, &id), 0);
    ASSERT_TRUE(host.WaitFor(1));
    EXPECT_EQ(host.Headers()[0]->Kind, 8);
    EXPECT_EQ(host.Headers()[0]->Detail, 7);
    // Copied into a string while the library is surely loaded, since the returned pointer may
    // refer to the library's own memory.
    const std::string calls = log();
    EXPECT_NE(calls.find("Initialize config\n"), std::string::npos);
    EXPECT_NE(calls.find("SetServer quotes.example\n"), std::string::npos);
    EXPECT_NE(calls.find("Subscribe 3 50 10 7\n"), std::string::npos);
    ::dlclose(lib);
    EXPECT_EQ(LqdUnInitialize(), 0);
    EXPECT_EQ(LqdUnInitialize(), -13);
    EXPECT_EQ(StopQuotes(), 0);
}

} // namespace
