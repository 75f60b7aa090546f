#include "bus/broker/QuoteConflation.h"

#include "bus/broker/ConflationRules.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "sys/error/WyvException.h"
#include "sys/message/TypedMessage.h"
#include "sys/message/WyvMessage.h"

namespace wyv {

namespace {

using conflation::CTypeRules;
using conflation::ERule;

const CTypeRules* rulesOf(uint16_t type)
{
    for (const CTypeRules& rules : conflation::TYPES)
        if (rules.type == type)
            return &rules;
    return nullptr;
}

// One update's group as the rules see it: where each of its fields lies,
// without a copy.
struct CGroupView {
    const uint8_t* at[conflation::MAX_FIELDS] = {};
    uint16_t size[conflation::MAX_FIELDS] = {};
    uint64_t present = 0;
    // The group's entry in the message, and its fields in their order.
    const uint8_t* groupBegin = nullptr;
    const uint8_t* groupEnd = nullptr;
    // A value a receiver refuses the whole update for.
    bool refused = false;
};

// Whether a receiver takes the value.
bool accepted(const conflation::CFieldRule& rule, const CFieldValue& value)
{
    if (!value.data || value.length > 8)
        return false;
    uint64_t v = 0;
    for (uint16_t i = value.length; i > 0; --i)
        v = (v << 8) | value.data[i - 1];
    return v >= rule.low && v <= rule.high;
}

// False where the update stops a conflation: a field without a rule, a field twice,
// a field whose rule stops it, or no group.
bool read(const CWyvMessage& update, const CTypeRules& rules, CGroupView& view)
{
    const uint8_t* end = update.getFieldsEnd();
    for (const uint8_t* p = update.getFieldsBegin(); p < end;) {
        const uint8_t* next = CWyvMessage::nextField(p, end);
        if (!next || next <= p || next > end)
            return false;
        const uint16_t id = CWyvMessage::fieldId(p);
        if (id != CWyvMessage::FIELD_ADDRESS) {
            const conflation::CFieldRule* rule = nullptr;
            for (size_t i = 0; i < rules.topCount; ++i)
                if (rules.top[i].id == id)
                    rule = &rules.top[i];
            if (!rule || rule->rule != ERule::Group || view.groupBegin)
                return false;
            const CFieldValue value = CWyvMessage::fieldValuePointer(p, end);
            // A group's length is two bytes, big-endian, before its fields.
            if (!value.data || value.data - p != 4 || ((p[2] << 8) | p[3]) != value.length)
                return false;
            view.groupBegin = value.data;
            view.groupEnd = value.data + value.length;
        }
        p = next;
    }
    if (!view.groupBegin)
        return false;
    for (const uint8_t* p = view.groupBegin; p < view.groupEnd;) {
        const uint8_t* next = CWyvMessage::nextField(p, view.groupEnd);
        if (!next || next <= p || next > view.groupEnd)
            return false;
        const int i = rules.fieldIndex(CWyvMessage::fieldId(p));
        if (i < 0 || rules.fields[i].rule != ERule::Newer || (view.present & (uint64_t{1} << i)))
            return false;
        if (rules.fields[i].checked && !accepted(rules.fields[i], CWyvMessage::fieldValuePointer(p, view.groupEnd)))
            view.refused = true;
        view.present |= uint64_t{1} << i;
        view.at[i] = p;
        view.size[i] = static_cast<uint16_t>(next - p);
        p = next;
    }
    return true;
}

void put(CWyvMessage& m, const void* data, size_t size)
{
    if (!m.append(data, size))
        throw CWyvMessageError("A merged update does not fit its message");
}

// The newer update with the fields of the pending one's group that it does
// not carry: its header, its Address, its group with its fields in their
// order and then the pending one's others in theirs.
LMessagePtr<CWyvMessage> mergeGroups(const CWyvMessage& newer, const CTypeRules& rules, const CGroupView& older,
                                     const CGroupView& next)
{
    const uint64_t carried = older.present & ~next.present;
    size_t groupSize = static_cast<size_t>(next.groupEnd - next.groupBegin);
    for (size_t i = 0; i < rules.fieldCount; ++i)
        if (carried & (uint64_t{1} << i))
            groupSize += older.size[i];
    if (groupSize > CWyvMessage::MAX_FIELD_LENGTH)
        return LMessagePtr<CWyvMessage>();
    const size_t room = size_t{newer.getLength()} + (groupSize - (next.groupEnd - next.groupBegin)) + 16;
    if (room > CWyvMessage::MAX_INFLATED_BODY)
        return LMessagePtr<CWyvMessage>();
    LMessagePtr<CWyvMessage> merged(buildMessage<CWyvMessage>(static_cast<uint16_t>(room), [&](CWyvMessage* m) {
        m->initText(newer.getMessageType(), newer.getAddress(), newer.getSeqNumber());
        const uint8_t head[4] = {static_cast<uint8_t>(rules.group), static_cast<uint8_t>(rules.group >> 8),
                                 static_cast<uint8_t>(groupSize >> 8), static_cast<uint8_t>(groupSize)};
        put(*m, head, sizeof head);
        put(*m, next.groupBegin, static_cast<size_t>(next.groupEnd - next.groupBegin));
        // In the pending one's order: the order of a field's entries is the
        // same for every receiver only where each field comes once.
        for (const uint8_t* p = older.groupBegin; p < older.groupEnd; p = CWyvMessage::nextField(p, older.groupEnd)) {
            const int i = rules.fieldIndex(CWyvMessage::fieldId(p));
            if (carried & (uint64_t{1} << i))
                put(*m, p, older.size[i]);
        }
    }));
    merged->seal();
    return merged;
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
    const CTypeRules* rules = rulesOf(newer->getTypeId());
    if (!rules || pending->getTypeId() != newer->getTypeId())
        return LMessagePtr<CWyvMessage>();
    CGroupView older, next;
    if (!read(*pending, *rules, older) || !read(*newer, *rules, next))
        return LMessagePtr<CWyvMessage>();
    // A receiver that refuses one of the two would take the other's values
    // with it, or lose them; one that refuses both refuses the merged one,
    // which carries the newer's values.
    if (older.refused != next.refused)
        return LMessagePtr<CWyvMessage>();
    // A set a receiver makes of each update alone, or of each that carries
    // one of it: the newer must carry all of it the pending one carries.
    for (size_t c = 0; c < rules->coverCount; ++c) {
        const uint64_t set = rules->covers[c];
        if ((older.present & set & ~next.present) && (!rules->together[c] || (next.present & set)))
            return LMessagePtr<CWyvMessage>();
    }
    if ((older.present & ~next.present) == 0)
        return newer; // it sets all the pending one set
    return mergeGroups(*newer, *rules, older, next);
}

const CQuoteConflation& CQuoteConflation::instance()
{
    static const CQuoteConflation policy;
    return policy;
}

} // namespace wyv
