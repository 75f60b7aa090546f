#include "bus/broker/QuoteConflation.h"

#include "da/message/CClearFieldList.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "sys/error/WyvException.h"
#include "sys/message/GroupHelper.h"
#include "sys/message/TypedMessage.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace wyv {

namespace {

constexpr uint16_t FIELD_PRICE_GROUP = 361;
constexpr uint16_t FIELD_CLEAR_FIELDS = 555;
constexpr uint16_t FIELD_CLEAR_INFO = 529;
constexpr uint16_t FIELD_LAST_PRICE_MOVEMENT = 375;
constexpr uint16_t FIELD_TOP_SUMMARY_GROUP = 363;
constexpr uint16_t FIELD_CLEAR_ROW = 531;
constexpr uint16_t FIELD_PROPERTIES_GROUP = 410;
// The prices a ClearFields entry clears (the others it names are ignored).
constexpr std::array<uint16_t, 6> CLEARABLE = {374, 551, 277, 16, 273, 276};
// What clearing all prices sets to 0 (or the empty text) besides those six.
constexpr std::array<uint16_t, 8> ZEROED = {275, 371, 295, 372, 373, 462, 377, 296};
constexpr std::array<uint16_t, 2> EMPTIED = {376, 515};

// One entry of a message, its bytes from the id on.
struct CEntry {
    const uint8_t* at;
    size_t size;
};
using CEntries = std::map<uint16_t, CEntry>;

// The entries from begin to end (a message's fields or a group's), the first
// of an id kept as readers find it.
CEntries entriesOf(const uint8_t* begin, const uint8_t* end)
{
    CEntries entries;
    for (const uint8_t* p = begin; p < end;) {
        const uint8_t* next = CWyvMessage::nextField(p, end);
        if (!next || next <= p || next > end)
            break;
        entries.emplace(CWyvMessage::fieldId(p), CEntry{p, static_cast<size_t>(next - p)});
        p = next;
    }
    return entries;
}

// The entries of the group field, or none (false) without it.
bool groupEntries(const CWyvMessage& message, uint16_t group, CEntries& out)
{
    const CFieldValue value = message.findFieldValue(group);
    if (!value.data)
        return false;
    const uint8_t* data = CGroupHelper::recordData(value, group);
    out = entriesOf(data, data + value.length);
    return true;
}

void appendEntries(CWyvMessage& m, const CEntries& entries)
{
    for (const auto& [id, entry] : entries)
        if (!m.append(entry.at, entry.size))
            throw CWyvMessageError("A merged update does not fit its message");
}

// The merged message: the newer one's type, address, sequence number and
// top-level fields but the groups named, which `fill` writes.
template <typename Fill>
LMessagePtr<CWyvMessage> rebuild(const CWyvMessage& pending, const CWyvMessage& newer,
                                 std::initializer_list<uint16_t> replaced, Fill fill)
{
    const size_t room = size_t{pending.getLength()} + newer.getLength() + 256;
    const auto capacity = static_cast<uint16_t>(std::min<size_t>(room, CWyvMessage::MAX_INFLATED_BODY));
    LMessagePtr<CWyvMessage> merged(buildMessage<CWyvMessage>(capacity, [&](CWyvMessage* m) {
        m->initText(newer.getMessageType(), newer.getAddress(), newer.getSeqNumber());
        CEntries kept = entriesOf(newer.getFieldsBegin(), newer.getFieldsEnd());
        kept.erase(CWyvMessage::FIELD_ADDRESS); // initText wrote it
        for (const uint16_t id : replaced)
            kept.erase(id);
        appendEntries(*m, kept);
        fill(*m);
    }));
    merged->seal();
    return merged;
}

// ---- prices ----------------------------------------------------------------

// What price updates do to a security's prices, applied in order.
struct CPriceDelta {
    bool clearAll = false;
    CEntries stored;          // the values set
    std::set<uint16_t> clear; // the prices cleared after them
};

bool clearable(uint16_t id) { return std::find(CLEARABLE.begin(), CLEARABLE.end(), id) != CLEARABLE.end(); }

// False for an update without a PriceGroup: it changes nothing.
bool readPrices(const CWyvMessage& update, CPriceDelta& delta)
{
    if (!groupEntries(update, FIELD_PRICE_GROUP, delta.stored))
        return false;
    if (update.hasField(FIELD_CLEAR_INFO)) {
        delta.clearAll = true;
        delta.stored.clear();
        return true;
    }
    const auto& typed = static_cast<const CPriceUpd&>(update);
    LSmartPointer<CClearFieldList> list;
    if (typed.tryGetClearFields(list))
        while (list->hasMoreEntries())
            if (const uint16_t id = list->nextEntry()->getClearField(); clearable(id))
                delta.clear.insert(id);
    for (const uint16_t id : delta.clear)
        delta.stored.erase(id); // a clear comes after the values of its update
    return true;
}

void applyPrices(CPriceDelta& into, const CPriceDelta& next)
{
    if (next.clearAll) {
        into = next;
        return;
    }
    // Absent, the movement is reset: only the newest one's counts.
    into.stored.erase(FIELD_LAST_PRICE_MOVEMENT);
    for (const auto& [id, entry] : next.stored) {
        into.stored[id] = entry;
        into.clear.erase(id);
    }
    for (const uint16_t id : next.clear) {
        into.stored.erase(id);
        into.clear.insert(id);
    }
}

LMessagePtr<CWyvMessage> mergePrices(const LMessagePtr<CWyvMessage>& pending, const LMessagePtr<CWyvMessage>& newer)
{
    CPriceDelta delta, next;
    const bool had = readPrices(*pending, delta);
    if (!readPrices(*newer, next))
        return pending;
    if (!had || next.clearAll)
        return newer;
    applyPrices(delta, next);
    return rebuild(*pending, *newer, {FIELD_PRICE_GROUP, FIELD_CLEAR_FIELDS, FIELD_CLEAR_INFO}, [&](CWyvMessage& m) {
        std::set<uint16_t> clear = delta.clear;
        {
            CGroupHelper group(&m, FIELD_PRICE_GROUP);
            appendEntries(m, delta.stored);
            if (delta.clearAll) {
                // All cleared and then set again: what the clearing zeroed is
                // written as zeros, the prices it cleared as cleared.
                static const uint8_t zeros[8] = {};
                for (const uint16_t id : ZEROED)
                    if (!delta.stored.count(id))
                        m.putField(id, zeros);
                for (const uint16_t id : EMPTIED)
                    if (!delta.stored.count(id))
                        m.putField(id, "");
                for (const uint16_t id : CLEARABLE)
                    if (!delta.stored.count(id))
                        clear.insert(id);
            }
            group.closeGroup();
        }
        if (!clear.empty()) {
            LSmartPointer<CClearFieldList> list = static_cast<CPriceUpd&>(m).addClearFields();
            for (const uint16_t id : clear) {
                LSmartPointer<CClearFieldItem> item = list->addEntry();
                item->setClearField(id);
                item->closeGroup();
            }
            list->closeGroup();
        }
    });
}

// ---- top of book -----------------------------------------------------------

// One side of the top of book: its fields, and what updates did to its
// presence. A volume makes the side present, its price present as the same
// update has one; ClearRow ends both after the update's fields.
struct CSide {
    std::array<uint16_t, 4> ids; // price, volume, number, undisclosed
    uint8_t clearBit;
};
constexpr CSide SIDES[2] = {{{313, 314, 356, 364}, 1}, {{315, 316, 358, 365}, 2}};

enum class EPresence : uint8_t { Unchanged, Set, Cleared };

struct CSideDelta {
    CEntries stored;
    EPresence presence = EPresence::Unchanged;
    bool pricePresent = false; // while Set
};

uint8_t clearRowOf(const CEntries& group)
{
    const auto it = group.find(FIELD_CLEAR_ROW);
    return it == group.end() || it->second.size < 3 ? 0 : it->second.at[2];
}

void applySide(CSideDelta& into, const CSide& side, const CEntries& group)
{
    const uint16_t price = side.ids[0];
    const bool volume = group.count(side.ids[1]) != 0;
    // A price alone is kept but not shown while the side has none: carried,
    // it would show.
    const bool hidden = !volume && into.presence == EPresence::Set && !into.pricePresent;
    for (const uint16_t id : side.ids)
        if (const auto it = group.find(id); it != group.end() && !(id == price && hidden))
            into.stored[id] = it->second;
    if (volume) {
        into.presence = EPresence::Set;
        into.pricePresent = group.count(price) != 0;
        if (!into.pricePresent)
            into.stored.erase(price);
    }
    if (clearRowOf(group) & side.clearBit)
        into.presence = EPresence::Cleared;
}

LMessagePtr<CWyvMessage> mergeTopSummary(const LMessagePtr<CWyvMessage>& pending, const LMessagePtr<CWyvMessage>& newer)
{
    CEntries older, next;
    if (!groupEntries(*newer, FIELD_TOP_SUMMARY_GROUP, next))
        return pending; // refused where it is applied: the pending one stays
    if (!groupEntries(*pending, FIELD_TOP_SUMMARY_GROUP, older))
        return newer;
    CSideDelta sides[2];
    for (int s = 0; s < 2; ++s) {
        applySide(sides[s], SIDES[s], older);
        applySide(sides[s], SIDES[s], next);
    }
    return rebuild(*pending, *newer, {FIELD_TOP_SUMMARY_GROUP}, [&](CWyvMessage& m) {
        CEntries group;
        uint8_t clearRow = 0;
        for (int s = 0; s < 2; ++s) {
            group.insert(sides[s].stored.begin(), sides[s].stored.end());
            if (sides[s].presence == EPresence::Cleared)
                clearRow |= SIDES[s].clearBit;
        }
        CGroupHelper writer(&m, FIELD_TOP_SUMMARY_GROUP);
        appendEntries(m, group);
        if (clearRow != 0)
            m.putField(FIELD_CLEAR_ROW, &clearRow);
        writer.closeGroup();
    });
}

// ---- equity properties -------------------------------------------------------

LMessagePtr<CWyvMessage> mergeProperties(const LMessagePtr<CWyvMessage>& pending, const LMessagePtr<CWyvMessage>& newer)
{
    CEntries older, next;
    if (!groupEntries(*newer, FIELD_PROPERTIES_GROUP, next))
        return pending;
    if (!groupEntries(*pending, FIELD_PROPERTIES_GROUP, older))
        return newer;
    for (const auto& [id, entry] : next)
        older[id] = entry;
    return rebuild(*pending, *newer, {FIELD_PROPERTIES_GROUP}, [&](CWyvMessage& m) {
        CGroupHelper group(&m, FIELD_PROPERTIES_GROUP);
        appendEntries(m, older);
        group.closeGroup();
    });
}

} // namespace

bool CQuoteConflation::conflates(const CWyvMessage& message) const
{
    if (message.getFlags() & (CWyvMessage::FLAG_COMPRESSED | CWyvMessage::FLAG_SECURE))
        return false;
    switch (message.getTypeId()) {
        case CPriceUpd::TYPE_ID:
        case COrderBookTopSummaryUpd::TYPE_ID:
        case CEquityPropertyUpd::TYPE_ID: return true;
        default: return false;
    }
}

LMessagePtr<CWyvMessage> CQuoteConflation::merge(const LMessagePtr<CWyvMessage>& pending,
                                                 const LMessagePtr<CWyvMessage>& newer) const
{
    switch (newer->getTypeId()) {
        case CPriceUpd::TYPE_ID: return mergePrices(pending, newer);
        case COrderBookTopSummaryUpd::TYPE_ID: return mergeTopSummary(pending, newer);
        case CEquityPropertyUpd::TYPE_ID: return mergeProperties(pending, newer);
        default: return newer;
    }
}

const CQuoteConflation& CQuoteConflation::instance()
{
    static const CQuoteConflation policy;
    return policy;
}

} // namespace wyv
