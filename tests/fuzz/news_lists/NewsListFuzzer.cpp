// News updates and answer entries in random field mixes into a cache-mode
// list and a feed-mode list of two feeds: every stored item is keyed (feed
// mode: keys unique and from the list's own range), and every answer the
// lists give parses, holds each item once, newest first, with consistent
// part marks.
//
// The feed-mode list finds items through its index; a walk over a mirror
// store, fed the same items, must come to the same list.
//
// Input: records of 6 bytes: target and kind, two bytes of field mask, key,
// reference, time.
#include "bus/broker/MessageBroker.h"
#include "da/message/CNewsListQryReq.h"
#include "da/message/CNewsListQryResp.h"
#include "da/message/CNewsListUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/news/NewsList.h"
#include "sys/error/WyvException.h"
#include "tests/fuzz/support/FuzzBroker.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace wyv;

namespace {

// Collects the answers to its queries.
class CAsker : public IServiceRequestor {
public:
    // Nothing to do in either method: the answers reach this object through the handler passed to
    // sendQueryRequest.
    void registerBroker() override {}
    void unregisterBroker() override {}
    // The message pointers are kept, so the answers can be checked as one set after the queues are
    // empty.
    void answer(const LMessagePtr<CWyvMessage>& response) { answers.push_back(response); }
    std::vector<LMessagePtr<CWyvMessage>> answers;
};

// Shared by updates, answer entries and the mirror's copy, so the same record yields the same
// fields by every route. Each mask bit sets one field, and a clear bit leaves it absent.
template <typename Target>
void fill(Target& t, uint16_t mask, const uint8_t* r)
{
    if (mask & 1)
        t.setNewsKey(r[3]);
    // Only C0, C1 and C2 can occur, so records often share a code.
    if (mask & 2)
        t.setNewsCode(("C" + std::to_string(r[4] % 3)).c_str());
    // The few references repeat on purpose, in two spellings: r[4] = 1 gives "01" and r[4] = 8
    // gives "1", the same number with and without a leading zero.
    if (mask & 4)
        t.setNewsRef((std::string(r[4] & 1 ? "0" : "") + std::to_string(r[4] % 7)).c_str());
    // Times run from -50000 to 205000 in steps of 1000, so negative ones occur, and so does
    // exactly 0 when r[5] is 50.
    if (mask & 8)
        t.setNewsReleaseTime(TTime(static_cast<int32_t>(r[5]) * 1000 - 50000));
    if (mask & 16)
        t.setNewsPages(r[5]);
    if (mask & 32)
        t.setNewsURI("http://x/");
    // Zero to four leading spaces before one of two texts, so briefs can differ in nothing but
    // their padding. r[5] = 7 with bit 2 of r[4] set gives two spaces and "results".
    if (mask & 64)
        t.setNewsBrief(std::string(r[5] % 5, ' ').append(r[4] & 2 ? "results" : "Half-year results").c_str());
    if (mask & 128)
        t.setNewsMarketSensitive("Y");
    if (mask & 256)
        t.setNewsOriginalAnnouncer("A");
    if (mask & 512)
        t.setDocMediaType(r[3]);
    if (mask & 1024)
        t.setNewsSource(r[4]);
}

// Every answer parses; the parts are marked 0, 1..., 2 (or not at all for
// one); keys appear once, release times never rise.
void checkAnswers(const std::vector<LMessagePtr<CWyvMessage>>& answers, size_t items)
{
    // Keys, the entry count and the last time carry over from part to part, so uniqueness and
    // order hold across the whole answer and not just within one message.
    std::set<uint32_t> keys;
    size_t entries = 0;
    int64_t last = INT64_MAX;
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto answer = message_downcast<CNewsListQryResp>(answers[i]);
        if (answer->getResultCode() != 1)
            fuzz::fail("an answer failed");
        const int partial = answer->hasPartialResponse() ? answer->getPartialResponse() : -1;
        // -1 stands for no mark. One answer expects -1, two expect 0 and 2, and four expect 0, 1,
        // 1, 2.
        const int expected = answers.size() == 1 ? -1 : i == 0 ? 0 : i + 1 == answers.size() ? 2 : 1;
        if (partial != expected)
            fuzz::fail("part marks out of order");
        LSmartPointer<CNewsListList> list;
        // A part without a list adds no entries, but its mark has already been checked.
        if (!answer->tryGetNewsListQryData(list))
            continue;
        while (auto entry = list->nextEntry()) {
            ++entries;
            // insert reports false for a key seen before, in this part or an earlier one, so a
            // missing key and a repeated key fail alike.
            if (!entry->hasNewsKey() || !keys.insert(entry->getNewsKey()).second)
                fuzz::fail("an answered item without a key of its own");
            // An item without a release time sorts as time 0, hence after positive times and
            // before negative ones. Equal times are allowed.
            const int64_t time = entry->hasNewsReleaseTime() ? entry->getNewsReleaseTime().getCount() : 0;
            if (time > last)
                fuzz::fail("an answer not newest first");
            last = time;
        }
    }
    // Catches items dropped between parts, which the checks on single entries cannot see. An empty
    // list must give no entries.
    if (entries != items)
        fuzz::fail("the answers do not hold every item");
}

void ask(CMessageBroker& broker, CNewsList& list, size_t items)
{
    LSmartPointer<CAsker> asker(new CAsker);
    LMessagePtr<CWyvMessage> query(CNewsListQryReq::createFromAddressText(list.getName().c_str(), 0));
    broker.sendQueryRequest(query, LSmartPointer<IFilter>(), asker, static_cast<MessageHandler>(&CAsker::answer),
                            EBrokerMode::Ordinary);
    // Handling a message in one queue can put new ones in either, so both are drained in turn
    // until the sum is zero. A single pass could leave parts of the answer behind.
    while (broker.firstTask().queuedCount() + broker.secondTask().queuedCount() > 0) {
        broker.firstTask().drainQueue();
        broker.secondTask().drainQueue();
    }
    checkAnswers(asker->answers, items);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (mainMessageSetInstance(), true);
    (void)registered;
    CMessageBroker* broker = &fuzz::unstartedBroker(); // the fuzzer drains its queues
    LSmartPointer<CNewsList> cached(new CNewsList);
    cached->setBroker(*broker);
    cached->markChanged();
    cached->setName("LST.NWS.AUS");
    LSmartPointer<CNewsList> merged(new CNewsList(LSmartPointer<CAddress>(new CAddress("OWN.NWS.AUS"))));
    merged->setBroker(*broker);
    // Taken before any item is stored: it is the lower bound for the list's own keys, and the
    // mirror starts counting from it so that both can give out equal keys.
    const int32_t firstKey = merged->nextKey();
    merged->registerFeed(LSmartPointer<CAddress>(new CAddress("A.NWS.AUS")),
                         LSmartPointer<CAddress>(new CAddress("A.NWSST.AUS")), -1, -1);
    // The third argument for feed B comes from the input's first byte, which is also the first
    // byte of record 0; feed A always gets -1. The mirror later asks merged for the resulting mask
    // instead of working it out again.
    merged->registerFeed(LSmartPointer<CAddress>(new CAddress("B.NWS.AUS")),
                         LSmartPointer<CAddress>(new CAddress("B.NWSST.AUS")), size ? data[0] : 0, 0);
    CNewsList::Headers mirror;
    CNewsList::HeadersByKey unused;
    int32_t mirrorKey = firstKey;
    // Fewer than six bytes left at the end are ignored.
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint8_t* r = data + at;
        // Low byte first: r[1] = 0x0D and r[2] = 0x02 give 0x020D, which sets the key, the
        // reference, the release time and the media type.
        const uint16_t mask = static_cast<uint16_t>(r[1] | (r[2] << 8));
        // In r[0], bit 1 picks the merged list, 2 an update instead of an answer, 4 feed B, and 8
        // a part mark taken from the top two bits. Bit 4 has no effect on the cached list.
        const bool toFeed = r[0] & 1;
        const char* from = toFeed ? (r[0] & 4 ? "B.NWS.AUS" : "A.NWS.AUS") : "LST.NWS.AUS";
        CNewsList& list = toFeed ? *merged : *cached;
        // A feed item with neither reference nor brief is kept out of the mirror. The comparison
        // at the end therefore also demands that the merged list does not store such an item.
        if (toFeed && ((mask & 4) || (mask & 64))) {
            LMessagePtr<CNewsListUpd> same(CNewsListUpd::createFromAddressText(from, 1));
            fill(*same, mask, r);
            // The null index makes this call search by walking the store, and mirrorKey advances
            // separately from the merged list's own counter. The mask is the one merged holds for
            // this feed, so both sides keep the same fields.
            CNewsList::findOrAddHeader(*same, mirrorKey, nullptr, mirror, unused, false, merged->wantMaskOf(from));
        }
        if (r[0] & 2) {
            LMessagePtr<CNewsListUpd> update(CNewsListUpd::createFromAddressText(from, 1));
            fill(*update, mask, r);
            update->seal();
            list.receiveNewsListUpd(update);
        } else {
            LMessagePtr<CNewsListQryResp> answer(CNewsListQryResp::createFromAddressText(0, from, 1, 0));
            auto entries = answer->addNewsListQryData();
            auto entry = entries->addEntry();
            fill(*entry, mask, r);
            // Inner before outer: the entry is closed, then the list, then the part mark is set,
            // and sealing comes last.
            entry->closeGroup();
            entries->closeGroup();
            // The top two bits give 0 to 3, and 3 is folded into 2: r[0] = 0xC8 gives mark 2.
            // Marks come in any order here, so the list also meets parts that do not belong
            // together.
            if (r[0] & 8)
                answer->setPartialResponse(r[0] >> 6 > 2 ? 2 : r[0] >> 6, false);
            answer->seal();
            list.receiveNewsListQryResp(answer);
        }
    }
    // The cached list is held to less than the merged one here: each item needs a key, but range
    // and uniqueness are not tested.
    for (const auto& item : cached->items())
        if (!item->has(CNewsList::NEWS_KEY))
            fuzz::fail("a cached item without a key");
    std::set<uint32_t> keys;
    for (const auto& item : merged->items()) {
        const auto key = static_cast<int32_t>(item->getNewsKey());
        // The valid range is half open: firstKey may be used, nextKey() is still to be given out.
        // A key copied from a feed instead of assigned by the list would normally fall outside it
        // or collide.
        if (!item->has(CNewsList::NEWS_KEY) || key < firstKey || key >= merged->nextKey() ||
            !keys.insert(item->getNewsKey()).second)
            fuzz::fail("a merged item without a key of the list's own");
    }
    const auto items = merged->items();
    // Compared first, because the loop below advances walked once per item and must not run past
    // the end of the mirror.
    if (items.size() != mirror.size())
        fuzz::fail("the index and the walk keep different lists");
    auto walked = mirror.begin();
    for (const auto& item : items) {
        const auto& other = *walked++;
        // Items are matched by position, so a difference in order fails as well as a difference in
        // content.
        if (item->getNewsKey() != other->getNewsKey() || item->presentFields() != other->presentFields() ||
            item->getNewsRef() != other->getNewsRef() || item->getNewsBrief() != other->getNewsBrief() ||
            item->getNewsReleaseTime() != other->getNewsReleaseTime())
            fuzz::fail("the index and the walk keep different items");
    }
    // Service starts only after all records are applied, so each query sees the finished list.
    cached->startProvidingService();
    merged->startProvidingService();
    ask(*broker, *cached, cached->size());
    ask(*broker, *merged, merged->size());
    // Both lists leave the broker before the last drain, which then clears whatever is still
    // queued, including anything that leaving added.
    cached->unregisterBroker();
    merged->unregisterBroker();
    while (broker->firstTask().queuedCount() + broker->secondTask().queuedCount() > 0) {
        broker->firstTask().drainQueue();
        broker->secondTask().drainQueue();
    }
    return 0;
}
