/*
 * Rebuilds order and trade messages so that the holder of broker number m_id sees its own entries
 * in full and those of others without the masked fields. The message type selects the handling,
 * and types not named pass unchanged. A rebuild copies the source field by field into a new
 * message, seals it and only then replaces the caller's pointer. The trade history filter works on
 * the request instead, putting m_id into it. The mask lists belong to filterFields and are held by
 * pointer, so they must outlive the filters.
 */
#include "dom/orders/BrokerIdFilters.h"

#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/COrderBookFullOnlyUpd.h"
#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortAdjustUpd.h"
#include "da/message/COrderBookShortFullUpd.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "dom/orders/FilterSupport.h"

#include <cstring>
#include <optional>

namespace wyv {

using filters::contains;
using filters::filterFields;
using filters::forEachField;

namespace {

constexpr uint16_t FIELD_RESULT_CODE = 7;
constexpr uint16_t FIELD_PRICE_LEVELS_ONLY = 306;
constexpr uint16_t FIELD_TRADE_GROUP = 362;
constexpr uint16_t FIELD_COS = 299;

bool isHeaderField(uint16_t id)
{
    return id == CWyvMessage::FIELD_ADDRESS || id == CWyvMessage::FIELD_TRANSACTION_ID || id == FIELD_RESULT_CODE;
}

// A 16-bit broker number of an entry equal to ours; absent counts as another's.
bool ownBroker(const CGroupHelper& entry, uint16_t field, uint16_t id)
{
    // A field of another length also counts as another's, so whatever cannot be matched is masked.
    const CFieldValue v = entry.findFieldValue(field);
    return v.data && v.length == 2 && wire::load16(v.data) == id;
}

template <typename Visit>
void forEachEntry(const CWyvMessage& message, const uint8_t* fieldEntry, uint16_t, Visit&& visit)
{
    filters::forEachListEntry(message, filters::readList(message, fieldEntry), visit);
}

void copyMaskedFields(CWyvMessage& target, const CWyvMessage& source, const CGroupHelper& entry,
                      const std::vector<uint16_t>& mask)
{
    // Masked fields vanish altogether here, whereas maskOrderMessage keeps a zero in place of a
    // masked undisclosed volume. The entry must lie in source, because the field pointers are
    // handed to its copyField.
    forEachField(entry.groupStart(), entry.groupEnd(), [&](uint16_t id, const uint8_t* field) {
        if (!contains(mask, id))
            target.copyField(source, field);
    });
}

} // namespace

CBrokerIdOrderFilter::CBrokerIdOrderFilter() : m_maskedOrderFields(&filterFields().orderFull) {}

void CBrokerIdOrderFilter::setParameter(std::string parameter)
{
    // The comparison is exact: any other text, an empty one included, selects the full list, which
    // is also the default.
    m_maskedOrderFields = parameter == "Pt" ? &filterFields().orderPt : &filterFields().orderFull;
}

void CBrokerIdOrderFilter::maskOrderMessage(LMessagePtr<CWyvMessage>& message, LMessagePtr<CWyvMessage> rebuilt)
{
    const CWyvMessage& source = *message;
    CWyvMessage& target = *rebuilt.buffer();
    const auto& f = filterFields();
    for (CFieldIterator it(&source); it.next();) {
        const uint16_t id = it.getId();
        if (isHeaderField(id))
            continue;
        if (id != f.orderBookList) {
            target.copyField(source, it.entry());
            continue;
        }
        // One raw walk per entry: own orders are appended whole, the others
        // field by field. The new list and its entries appear only once
        // something goes in.
        std::optional<CListHelper> list;
        // Entries are never dropped, only thinned out, so the new list has the same number of
        // entries in the same order. An empty list is not carried over, as nothing opens it in the
        // target.
        const CListHelper orders = filters::readList(source, it.entry());
        const uint8_t* end = orders.groupEnd();
        for (const uint8_t* q = orders.groupStart(); q < end;) {
            if (end - q < 2)
                throw CWyvMessageError("A list entry runs past its list");
            // An entry starts with its length, high byte first and not counting these two bytes: 1
            // and 44 give 300, so the entry takes 302 bytes. Both checks come before the fields
            // are read, so a bad length cannot lead the walk out of the list.
            const size_t n = static_cast<size_t>((q[0] << 8) | q[1]);
            if (static_cast<size_t>(end - q - 2) < n)
                throw CWyvMessageError("A list entry runs past its list");
            const uint8_t* fields = q + 2;
            const uint8_t* entryEnd = fields + n;
            bool own = false;
            // The first broker number decides and ends the search. An entry without one stays not
            // own and is masked.
            for (const uint8_t* p = fields; p < entryEnd; p = CWyvMessage::nextField(p, entryEnd))
                if (CWyvMessage::fieldId(p) == f.brokerNumber) {
                    const CFieldValue v = CWyvMessage::fieldValuePointer(p, entryEnd);
                    own = v.length == 2 && wire::load16(v.data) == m_id;
                    break;
                }
            if (!list)
                list.emplace(&target, id);
            if (own) {
                // The length bytes go along with the fields, so the entry needs no closing of its
                // own.
                filters::appendRaw(target, q, 2 + n, CGroupHelper::LIST_ENTRY_ID);
            } else {
                // Taken before the two placeholder length bytes are appended, so that
                // closeRawEntry gets the place where the entry begins.
                const uint16_t start = target.getUsedLength();
                const uint8_t slot[2] = {0, 0};
                filters::appendRaw(target, slot, 2, CGroupHelper::LIST_ENTRY_ID);
                for (const uint8_t* p = fields; p < entryEnd;) {
                    const uint8_t* next = CWyvMessage::nextField(p, entryEnd);
                    const uint16_t field = CWyvMessage::fieldId(p);
                    if (!contains(*m_maskedOrderFields, field))
                        filters::appendRaw(target, p, static_cast<size_t>(next - p), field);
                    else if (field == f.undisclosedVolume) {
                        // Two bytes of field ID and eight of zero value: readers still see that
                        // the order has an undisclosed volume, but not how much. If the mask does
                        // not list the field, the branch above has copied the real value.
                        uint8_t zero[10] = {};
                        std::memcpy(zero, &field, 2);
                        filters::appendRaw(target, zero, sizeof zero, field);
                    }
                    p = next;
                }
                filters::closeRawEntry(target, start);
            }
            q = entryEnd;
        }
        if (list)
            list->closeGroup();
    }
    target.seal();
    // Must come last, since source refers to the message that this replaces.
    message = std::move(rebuilt);
}

bool CBrokerIdOrderFilter::filterEvent(LMessagePtr<CWyvMessage>& event)
{
    switch (event->getTypeId()) {
        case COrderBookShortFullUpd::TYPE_ID:
            maskOrderMessage(event, filters::rebuiltUpdate<COrderBookShortFullUpd>(*event));
            break;
        case COrderBookShortAdjustUpd::TYPE_ID:
            maskOrderMessage(event, filters::rebuiltUpdate<COrderBookShortAdjustUpd>(*event));
            break;
        case COrderBookFullOnlyUpd::TYPE_ID:
            maskOrderMessage(event, filters::rebuiltUpdate<COrderBookFullOnlyUpd>(*event));
            break;
        case COrderBookFullUpd::TYPE_ID:
        case COrderBookShortUpd::TYPE_ID: {
            // Updates flagged as carrying price levels only pass unmasked. A missing flag, a zero
            // or an unexpected length leads to masking.
            const CFieldValue levels = event->findFieldValue(FIELD_PRICE_LEVELS_ONLY);
            if (levels.data && levels.length == 1 && levels.data[0] != 0)
                break;
            if (event->getTypeId() == COrderBookFullUpd::TYPE_ID)
                maskOrderMessage(event, filters::rebuiltUpdate<COrderBookFullUpd>(*event));
            else
                maskOrderMessage(event, filters::rebuiltUpdate<COrderBookShortUpd>(*event));
            break;
        }
        default: break;
    }
    // True on every path: events are altered, not held back.
    return true;
}

void CBrokerIdOrderFilter::filterResponse(LMessagePtr<CWyvMessage>& response)
{
    if (response->getTypeId() == COrderBookShortQryResp::TYPE_ID)
        maskOrderMessage(response, filters::rebuiltResponse<COrderBookShortQryResp>(*response));
    else if (response->getTypeId() == COrderBookFullQryResp::TYPE_ID)
        maskOrderMessage(response, filters::rebuiltResponse<COrderBookFullQryResp>(*response));
}

CBrokerIdTradeFilter::CBrokerIdTradeFilter()
    : m_maskedBuySide(&filterFields().buyFull), m_maskedSellSide(&filterFields().sellFull),
      m_maskedBothSides(&filterFields().bothFull)
{
}

void CBrokerIdTradeFilter::setParameter(std::string parameter)
{
    const auto& f = filterFields();
    const bool pt = parameter == "Pt";
    // The three lists change together, so one trade is never judged by a mixture of the two sets.
    m_maskedBuySide = pt ? &f.buyPt : &f.buyFull;
    m_maskedSellSide = pt ? &f.sellPt : &f.sellFull;
    m_maskedBothSides = pt ? &f.bothPt : &f.bothFull;
}

// Returns the fields to hide, or nullptr when the trade may be shown whole. With m_id 7, buyer 7
// and seller 12 hide the sell side, buyer 12 and seller 7 the buy side, 12 and 15 both; 7 on both
// sides hides nothing. A missing number counts as another broker's.
const std::vector<uint16_t>* CBrokerIdTradeFilter::chooseTradeMask(const CGroupHelper& trade) const
{
    const auto& f = filterFields();
    const bool buy = ownBroker(trade, f.buyBrokerNumber, m_id);
    const bool sell = ownBroker(trade, f.sellBrokerNumber, m_id);
    if (buy && sell)
        return nullptr;
    if (buy)
        return m_maskedSellSide;
    return sell ? m_maskedBuySide : m_maskedBothSides;
}

bool CBrokerIdTradeFilter::filterEvent(LMessagePtr<CWyvMessage>& event)
{
    if (event->getTypeId() != CTradeUpd::TYPE_ID)
        return true;
    const CFieldValue group = event->findFieldValue(FIELD_TRADE_GROUP);
    if (!group.data)
        return true;
    const CWyvMessage& source = *event;
    const CGroupHelper trade(&source, CGroupHelper::recordData(group, FIELD_TRADE_GROUP), FIELD_TRADE_GROUP);
    // Chosen before anything is rebuilt, so a trade with m_id on both sides goes on as the same
    // message without a copy.
    const std::vector<uint16_t>* mask = chooseTradeMask(trade);
    if (!mask)
        return true;
    LMessagePtr<CWyvMessage> rebuilt = filters::rebuiltUpdate<CTradeUpd>(source);
    CWyvMessage& target = *rebuilt.buffer();
    for (CFieldIterator it(&source); it.next();) {
        const uint16_t id = it.getId();
        if (id == CWyvMessage::FIELD_ADDRESS)
            continue;
        if (id != FIELD_TRADE_GROUP) {
            target.copyField(source, it.entry());
            continue;
        }
        const CFieldValue v = source.fieldValuePointer(it.entry());
        const CGroupHelper entry(&source, CGroupHelper::recordData(v, id), id);
        // Opened under the same field ID, so the fields copied until closeGroup land inside the
        // new group.
        CGroupHelper written(&target, id);
        copyMaskedFields(target, source, entry, *mask);
        written.closeGroup();
    }
    target.seal();
    // The source, the trade and its entries all point into the old message, so the pointer is
    // exchanged only when copying is done.
    event = rebuilt;
    return true;
}

void CBrokerIdTradeFilter::filterResponse(LMessagePtr<CWyvMessage>& response)
{
    if (response->getTypeId() != CTradeQryResp::TYPE_ID)
        return;
    const CWyvMessage& source = *response;
    LMessagePtr<CWyvMessage> rebuilt = filters::rebuiltResponse<CTradeQryResp>(source);
    CWyvMessage& target = *rebuilt.buffer();
    for (CFieldIterator it(&source); it.next();) {
        const uint16_t id = it.getId();
        if (isHeaderField(id))
            continue;
        if (id != FIELD_COS) {
            target.copyField(source, it.entry());
            continue;
        }
        // Opened before the entries are visited, so unlike in maskOrderMessage an empty list stays
        // in the response as an empty list.
        CListHelper list(&target, id);
        forEachEntry(source, it.entry(), id, [&](const CGroupHelper& trade) {
            // Each trade gets its own mask, so one response can mix whole and masked entries.
            const std::vector<uint16_t>* mask = chooseTradeMask(trade);
            if (!mask) {
                filters::copyEntry(target, trade);
                return;
            }
            CGroupHelper written(&target, CGroupHelper::LIST_ENTRY_ID);
            copyMaskedFields(target, source, trade, *mask);
            written.closeGroup();
        });
        list.closeGroup();
    }
    target.seal();
    response = rebuilt;
}

bool CBrokerIdTradeHistoryFilter::filterRequest(LMessagePtr<CWyvMessage>& request)
{
    if (request->getTypeId() != CHistoricalTradeQryReq::TYPE_ID)
        return true;
    const CWyvMessage& source = *request;
    LMessagePtr<CWyvMessage> rebuilt = filters::rebuiltUpdate<CHistoricalTradeQryReq>(source);
    CWyvMessage& target = *rebuilt.buffer();
    // Set directly and therefore left out of the copy below, so that the answer can still be
    // matched to the request.
    target.setTransactionIdInPlace(source.getTransactionId());
    for (CFieldIterator it(&source); it.next();) {
        const uint16_t id = it.getId();
        // A broker number already in the request is dropped here, so the one added after the loop
        // is the only one that goes out.
        if (id != CWyvMessage::FIELD_ADDRESS && id != CWyvMessage::FIELD_TRANSACTION_ID && id != FIELD_MY_BROKER_NUMBER)
            target.copyField(source, it.entry());
    }
    target.putField(FIELD_MY_BROKER_NUMBER, &m_id);
    target.seal();
    request = rebuilt;
    return true;
}

} // namespace wyv
