// The news record and the rules that decide whether two messages describe
// one item: a feed-mode list has no server key and recognises items by their
// code, reference and headline.
#include "dom/news/NewsList.h"

#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cctype>

namespace wyv {

namespace {

constexpr uint32_t NEWS_AREA = 0x8000000;

// An empty text counts as all digits, because all_of is true for an empty range; keyOf and
// sameNumber then treat it like zero.
bool allDigits(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Compares two texts of digits by value, leading zeros aside, however long.
bool sameNumber(const std::string& a, const std::string& b)
{
    const auto strip = [](const std::string& s) {
        const size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    return strip(a) == strip(b);
}

template <typename Source>
const char* textOr(const Source& source, bool (Source::*has)() const, const char* (Source::*get)() const,
                   const char* none)
{
    return (source.*has)() ? (source.*get)() : none;
}

} // namespace

// Gives two references the same key exactly when isSameItem would call them equal, so a bucket
// misses no match. The leading character keeps the kinds apart: code 1 for numbers, stripped of
// leading zeros, and code 0 for other texts, kept whole. "007" and "7" share the key of 7. If the
// reference rule changes in one place, the other must follow.
std::string CNewsList::CFeedIndex::keyOf(const std::string& reference)
{
    if (!allDigits(reference))
        return '\0' + reference;
    const size_t first = reference.find_first_not_of('0');
    return '\1' + (first == std::string::npos ? std::string() : reference.substr(first));
}

void CNewsList::CFeedIndex::add(const Header& item)
{
    if (item->has(NEWS_REF))
        byReference[keyOf(item->getNewsRef())].push_back(item);
    else
        unreferenced.push_back(item);
}

// Looks where add would put the item now, so it must run before the item's reference is set or
// changed. An item that is not indexed is left alone.
void CNewsList::CFeedIndex::remove(const Header& item)
{
    std::vector<Header>* from = &unreferenced;
    auto keyed = byReference.end();
    if (item->has(NEWS_REF)) {
        keyed = byReference.find(keyOf(item->getNewsRef()));
        if (keyed == byReference.end())
            return;
        from = &keyed->second;
    }
    auto it = std::find(from->begin(), from->end(), item);
    if (it != from->end())
        from->erase(it);
    if (keyed != byReference.end() && keyed->second.empty())
        byReference.erase(keyed);
}

// Gives the match that a walk of the list would meet first. It needs a fresh record with a
// reference and without a key: items under another reference then cannot match, so one bucket and
// the unreferenced items are enough.
CNewsList::Header CNewsList::CFeedIndex::find(const CNewsListHeader& fresh) const
{
    // Earlier release time first, then lower store order. With times 100, 100 and 90 and store
    // orders 1, 2 and 3, the third item comes first and the first item second.
    const auto before = [](const Header& a, const Header& b) {
        return a->getNewsReleaseTime() < b->getNewsReleaseTime() ||
               (a->getNewsReleaseTime() == b->getNewsReleaseTime() && a->storeOrder() < b->storeOrder());
    };
    Header best;
    auto keyed = byReference.find(keyOf(fresh.getNewsRef()));
    if (keyed != byReference.end())
        for (const Header& candidate : keyed->second)
            if ((!best || before(candidate, best)) && isSameItem(fresh, *candidate))
                best = candidate;
    // An item stored without a reference can still match by headline and may stand earlier in the
    // list, so these are searched even after a hit.
    for (const Header& candidate : unreferenced)
        if ((!best || before(candidate, best)) && isSameItem(fresh, *candidate))
            best = candidate;
    return best;
}

// Copies a field only when the source has it and its bit is set in mask; the matching rules pass
// over a field left out. A key of -1 leaves the record without a key.
template <typename Source>
CNewsList::Header CNewsList::makeHeader(const Source& source, int32_t key, int32_t mask)
{
    Header record(new CNewsListHeader);
    if (key != -1)
        record->setNewsKey(static_cast<uint32_t>(key));
    const auto wants = [&](Field f) { return (static_cast<uint32_t>(mask) & f) != 0; };
    if (source.hasNewsCode() && wants(NEWS_CODE))
        record->setNewsCode(source.getNewsCode());
    if (source.hasNewsRef() && wants(NEWS_REF))
        record->setNewsRef(source.getNewsRef());
    if (source.hasNewsReleaseTime() && wants(NEWS_RELEASE_TIME))
        record->setNewsReleaseTime(source.getNewsReleaseTime().getCount());
    if (source.hasNewsPages() && wants(NEWS_PAGES))
        record->setNewsPages(source.getNewsPages());
    if (source.hasNewsURI() && wants(NEWS_URI))
        record->setNewsURI(source.getNewsURI());
    if (source.hasNewsBrief() && wants(NEWS_BRIEF))
        record->setNewsBrief(source.getNewsBrief());
    if (source.hasNewsSource() && wants(NEWS_SOURCE))
        record->setNewsSource(source.getNewsSource());
    if (source.hasNewsOriginalAnnouncer() && wants(NEWS_ORIGINAL_ANNOUNCER))
        record->setNewsOriginalAnnouncer(source.getNewsOriginalAnnouncer());
    if (source.hasDocMediaType() && wants(DOC_MEDIA_TYPE))
        record->setDocMediaType(source.getDocMediaType());
    if (record->has(NEWS_BRIEF)) {
        // Blanks around the headline go; one of blanks only stays as it is.
        const std::string& brief = record->getNewsBrief();
        const size_t first = brief.find_first_not_of(' ');
        const size_t last = brief.find_last_not_of(' ');
        if (first != std::string::npos && last >= first)
            record->setNewsBrief(brief.substr(first, last - first + 1));
    }
    if (source.hasNewsMarketSensitive() && wants(NEWS_MARKET_SENSITIVE))
        record->setNewsMarketSensitive(source.getNewsMarketSensitive());
    return record;
}

// True when the shorter text is the end of the longer one. For "UPDATE: Results" and "Results" the
// sizes are 15 and 7, so the comparison starts at 8. Texts of equal size must be identical, and an
// empty text matches every text.
bool CNewsList::isTailMatch(const std::string& x, const std::string& y)
{
    const std::string& longer = y.size() < x.size() ? x : y;
    const std::string& shorter = y.size() < x.size() ? y : x;
    return longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

// The strongest evidence present on both sides decides: key, then reference, then headline. A
// differing code rules a match out, but an equal one proves nothing by itself. With nothing left
// to compare, the items count as different.
bool CNewsList::isSameItem(const CNewsListHeader& a, const CNewsListHeader& b)
{
    if (a.has(NEWS_KEY) && b.has(NEWS_KEY))
        return a.getNewsKey() == b.getNewsKey();
    if (a.has(NEWS_CODE) && b.has(NEWS_CODE) && a.getNewsCode() != b.getNewsCode())
        return false;
    if (a.has(NEWS_REF) && b.has(NEWS_REF)) {
        const std::string& x = a.getNewsRef();
        const std::string& y = b.getNewsRef();
        if (allDigits(x) && allDigits(y))
            return sameNumber(x, y);
        return x == y;
    }
    if (a.has(NEWS_BRIEF) && b.has(NEWS_BRIEF))
        return isTailMatch(a.getNewsBrief(), b.getNewsBrief());
    return false;
}

// Only fills gaps: a value already stored is never overwritten. Outgoing may be null; otherwise it
// receives the stored key, the reference when the fresh record has one, and just those fields that
// were filled now. The stored record must already have its key.
bool CNewsList::mergeHeader(CNewsListHeader& stored, const CNewsListHeader& fresh, CNewsListUpd* outgoing)
{
    if (outgoing)
        outgoing->setNewsKey(stored.getNewsKey());
    if (fresh.has(NEWS_REF)) {
        if (!stored.has(NEWS_REF))
            stored.setNewsRef(fresh.getNewsRef()); // not a change
        if (outgoing)
            outgoing->setNewsRef(stored.getNewsRef().c_str());
    }
    bool changed = false;
    const auto fill = [&](Field f, auto copy, auto write) {
        if (stored.has(f) || !fresh.has(f))
            return;
        copy();
        changed = true;
        if (outgoing)
            write();
    };
    fill(
        NEWS_RELEASE_TIME, [&] { stored.setNewsReleaseTime(fresh.getNewsReleaseTime()); },
        [&] { outgoing->setNewsReleaseTime(TTime(stored.getNewsReleaseTime())); });
    fill(
        NEWS_PAGES, [&] { stored.setNewsPages(fresh.getNewsPages()); },
        [&] { outgoing->setNewsPages(stored.getNewsPages()); });
    fill(
        NEWS_URI, [&] { stored.setNewsURI(fresh.getNewsURI()); },
        [&] { outgoing->setNewsURI(stored.getNewsURI().c_str()); });
    fill(
        NEWS_BRIEF, [&] { stored.setNewsBrief(fresh.getNewsBrief()); },
        [&] { outgoing->setNewsBrief(stored.getNewsBrief().c_str()); });
    fill(
        NEWS_ORIGINAL_ANNOUNCER, [&] { stored.setNewsOriginalAnnouncer(fresh.getNewsOriginalAnnouncer()); },
        [&] { outgoing->setNewsOriginalAnnouncer(stored.getNewsOriginalAnnouncer().c_str()); });
    fill(
        NEWS_SOURCE, [&] { stored.setNewsSource(fresh.getNewsSource()); },
        [&] { outgoing->setNewsSource(stored.getNewsSource()); });
    fill(
        DOC_MEDIA_TYPE, [&] { stored.setDocMediaType(fresh.getDocMediaType()); },
        [&] { outgoing->setDocMediaType(stored.getDocMediaType()); });
    fill(
        NEWS_MARKET_SENSITIVE, [&] { stored.setNewsMarketSensitive(fresh.getNewsMarketSensitive()); },
        [&] { outgoing->setNewsMarketSensitive(stored.getNewsMarketSensitive().c_str()); });
    return changed;
}

void CNewsList::writeHeader(CNewsListUpd& outgoing, int32_t key, const CNewsListHeader& record)
{
    outgoing.setNewsKey(static_cast<uint32_t>(key));
    if (record.has(NEWS_CODE))
        outgoing.setNewsCode(record.getNewsCode().c_str());
    if (record.has(NEWS_REF))
        outgoing.setNewsRef(record.getNewsRef().c_str());
    if (record.has(NEWS_RELEASE_TIME))
        outgoing.setNewsReleaseTime(TTime(record.getNewsReleaseTime()));
    if (record.has(NEWS_PAGES))
        outgoing.setNewsPages(record.getNewsPages());
    if (record.has(NEWS_URI))
        outgoing.setNewsURI(record.getNewsURI().c_str());
    if (record.has(NEWS_BRIEF))
        outgoing.setNewsBrief(record.getNewsBrief().c_str());
    if (record.has(NEWS_ORIGINAL_ANNOUNCER))
        outgoing.setNewsOriginalAnnouncer(record.getNewsOriginalAnnouncer().c_str());
    if (record.has(NEWS_SOURCE))
        outgoing.setNewsSource(record.getNewsSource());
    if (record.has(DOC_MEDIA_TYPE))
        outgoing.setDocMediaType(record.getDocMediaType());
    if (record.has(NEWS_MARKET_SENSITIVE))
        outgoing.setNewsMarketSensitive(record.getNewsMarketSensitive().c_str());
}

// With cached set, keySlot holds the item's key and byKey alone decides whether it is known.
// Without it, keySlot is the next key to give out and the item is recognised by its content.
// Outgoing, when given, gets the whole new item or what a known one gained.
template <typename Source>
CNewsList::Header CNewsList::findOrAddHeader(const Source& source, int32_t& keySlot, CNewsListUpd* outgoing,
                                             Headers& headers, HeadersByKey& byKey, bool cached, int32_t mask,
                                             CFeedIndex* index)
{
    const bool debug = CTraceStream::isEnabled(NEWS_AREA, LOG_DEBUG);
    if (debug) {
        WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "CNewsList: Find or Add HEADER: "
                                        << "code: "
                                        << textOr(source, &Source::hasNewsCode, &Source::getNewsCode, "None")
                                        << ", ref: " << textOr(source, &Source::hasNewsRef, &Source::getNewsRef, "None")
                                        << ", head: "
                                        << textOr(source, &Source::hasNewsBrief, &Source::getNewsBrief, "None")
                                        << CTraceStream::endLine;
    }
    // In feed mode the record gets no key yet; with one, isSameItem would compare keys and never
    // reach the code, reference and headline.
    Header fresh = makeHeader(source, cached ? keySlot : -1, mask);
    Header stored;
    if (cached) {
        auto it = byKey.find(static_cast<uint32_t>(keySlot));
        if (it != byKey.end())
            stored = it->second;
    } else {
        // The first stored item, in list order, that is the same item; with
        // a reference the index finds what the walk would.
        Header match;
        if (index && fresh->has(NEWS_REF)) {
            match = index->find(*fresh);
        } else {
            for (const Header& candidate : headers)
                if (isSameItem(*fresh, *candidate)) {
                    match = candidate;
                    break;
                }
        }
        if (match && fresh->has(NEWS_REF) && match->has(NEWS_REF) && fresh->has(NEWS_BRIEF) && match->has(NEWS_BRIEF) &&
            !isTailMatch(fresh->getNewsBrief(), match->getNewsBrief())) {
            // A second announcement under a known reference.
            fresh->setNewsRef(fresh->getNewsRef() + ".1");
            WYV_TRACE(NEWS_AREA, LOG_DEBUG)
                << "CNewsList: Synthesizing dummy ref for add-on news " << fresh->getNewsRef() << CTraceStream::endLine;
        } else {
            stored = match;
        }
    }
    if (stored) {
        // The store is ordered by release time: an item whose time comes
        // with a later report moves to its place.
        const bool moves = !stored->has(NEWS_RELEASE_TIME) && fresh->has(NEWS_RELEASE_TIME);
        if (moves) {
            // The item must leave the container before mergeHeader sets its time, since changing
            // the value an element is sorted by would break the order. equal_range gives the items
            // that sort alike, and the loop picks this very one.
            auto [first, last] = headers.equal_range(stored);
            for (auto it = first; it != last; ++it)
                if (*it == stored) {
                    headers.erase(it);
                    break;
                }
        }
        // Remembered before the merge, which may set the reference. An item that gains one is
        // taken out of unreferenced first and added under its key afterwards.
        const bool referenced = stored->has(NEWS_REF);
        if (index && !referenced && fresh->has(NEWS_REF))
            index->remove(stored);
        const bool changed = mergeHeader(*stored, *fresh, outgoing);
        if (index && !referenced && stored->has(NEWS_REF))
            index->add(stored);
        if (moves) {
            // The item goes back in after those of the same time, so it needs a new, higher store
            // order for CFeedIndex::find to agree with the list.
            if (index)
                stored->setStoreOrder(++index->nextOrder);
            headers.insert(stored);
        }
        WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "CNewsList: Already exists, update =  " << changed << CTraceStream::endLine;
        return stored;
    }
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "CNewsList: New item" << CTraceStream::endLine;
    if (outgoing)
        writeHeader(*outgoing, keySlot, *fresh);
    fresh->setNewsKey(static_cast<uint32_t>(keySlot));
    if (index) {
        fresh->setStoreOrder(++index->nextOrder);
        index->add(fresh);
    }
    headers.insert(fresh); // after the items of the same time
    if (cached)
        byKey[static_cast<uint32_t>(keySlot)] = fresh;
    // Moves on only for a new item: with the slot at 5, the item gets key 5 and the slot becomes
    // 6.
    ++keySlot;
    return fresh;
}

// The templates are defined in this source file, so other files can link only against the source
// types named here; another type needs its own lines.
template CNewsList::Header CNewsList::makeHeader(const CNewsListUpd&, int32_t, int32_t);
template CNewsList::Header CNewsList::makeHeader(const CNewsListEntry&, int32_t, int32_t);
template CNewsList::Header CNewsList::findOrAddHeader(const CNewsListUpd&, int32_t&, CNewsListUpd*, Headers&,
                                                      HeadersByKey&, bool, int32_t, CFeedIndex*);
template CNewsList::Header CNewsList::findOrAddHeader(const CNewsListEntry&, int32_t&, CNewsListUpd*, Headers&,
                                                      HeadersByKey&, bool, int32_t, CFeedIndex*);

} // namespace wyv
