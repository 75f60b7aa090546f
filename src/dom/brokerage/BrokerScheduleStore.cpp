/*
 * Keeps brokerage bands in a sorted map and uses it both to answer schedule queries and to price a
 * turnover. Answer parts are queued until the last one arrives, then readResponses empties the map
 * and refills it from the queue; an update replaces or adds a single band. The sequence number of
 * the latest data is kept beside the bands under the same lock and goes out with each reply.
 * Sorting by code, type and order value is what lets calculateBrokerage find its band with one
 * lookup.
 */
#include "dom/brokerage/BrokerScheduleStore.h"

#include "da/message/CBrokerScheduleItem.h"
#include "da/message/CBrokerScheduleList.h"
#include "da/message/CBrokerageScheduleQryResp.h"
#include "da/message/CBrokerageScheduleUpd.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/message/MessageKinds.h"
#include "sys/message/ResponseFields.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {

constexpr uint32_t AREA = 0x1;
// A reply part takes no further band once getFreeSpace falls below this value.
constexpr int32_t PART_RESERVE = 2000;
} // namespace

const char* securityTypeName(uint16_t type)
{
    // Types count from 1, so type 1 reads index 0 (EQUITY) and type 9 reads index 8
    // (CASHINSTRUMENT); 0 and 10 give the error text.
    static const char* const names[] = {"EQUITY",      "OPTION", "WARRANT",   "INDEX",         "CURRENCY",
                                        "COMBINATION", "FUTURE", "COMMODITY", "CASHINSTRUMENT"};
    return type >= 1 && type <= 9 ? names[type - 1] : "error, unknown TSecurityType";
}

void CBrokerScheduleStore::setFromItem(const CBrokerScheduleItem& item)
{
    // A band without an order value gets the key 4294967295, so it sorts behind the lower limits
    // of its code and type and catches the turnovers above them.
    hasOrderValue = item.tryGetOrderValue(orderValue);
    if (!hasOrderValue)
        orderValue = NO_ORDER_VALUE;
    hasMinimumCommission = item.tryGetMinimumCommission(minimumCommission);
    if (!hasMinimumCommission)
        minimumCommission = 0;
    hasCommissionRate = item.tryGetCommissionRate(commissionRate);
    if (!hasCommissionRate)
        commissionRate = 0.0f;
    hasAdminFee = item.tryGetAdminFee(adminFee);
    if (!hasAdminFee)
        adminFee = 0;
    shortSortOrder = item.getShortSortOrder();
    securityType = item.getSecurityType();
    scheduleCode = item.getBrokerageScheduleCode();
    const char* text = nullptr;
    hasDescription = item.tryGetDescription(text);
    if (hasDescription)
        description = text;
}

void CBrokerScheduleStore::writeToItem(CBrokerScheduleItem& item) const
{
    if (hasOrderValue)
        item.setOrderValue(orderValue);
    if (hasMinimumCommission)
        item.setMinimumCommission(minimumCommission);
    if (hasCommissionRate)
        item.setCommissionRate(commissionRate);
    if (hasAdminFee)
        item.setAdminFee(adminFee);
    item.setShortSortOrder(shortSortOrder);
    item.setSecurityType(securityType);
    item.setBrokerageScheduleCode(scheduleCode.c_str());
    if (hasDescription)
        item.setDescription(description.c_str());
}

CMessageBroker& CBrokerScheduleCacheInternal::broker() const
{
    return m_broker ? *m_broker : *CMessageBroker::instance();
}

size_t CBrokerScheduleCacheInternal::bandCount() const
{
    LockGuard guard(m_lock);
    return m_bands.size();
}

uint32_t CBrokerScheduleCacheInternal::sequenceNumber() const
{
    LockGuard guard(m_lock);
    return m_seqNumber;
}

bool CBrokerScheduleCacheInternal::storeBand(const CBrokerScheduleItem& item)
{
    LSmartPointer<CBrokerScheduleStore> band(new CBrokerScheduleStore);
    // The band is filled before the map is touched, so an exception over a missing required field
    // leaves the stored bands as they were.
    band->setFromItem(item);
    // A band of the same code, type and order value is replaced; a map
    // insertion after the removal cannot fail.
    m_bands[Key(band->scheduleCode, band->securityType, band->orderValue)] = band;
    return true;
}

// Adds to the bands already present; emptying the map first is up to readResponses. The lock
// covers the whole part, so a reader sees its bands together with its sequence number.
void CBrokerScheduleCacheInternal::createStoredBrokerSchedule(uint32_t seqNumber, CBrokerScheduleList& list)
{
    LockGuard guard(m_lock);
    while (LSmartPointer<CBrokerScheduleItem> item = list.nextEntry())
        storeBand(*item);
    m_seqNumber = seqNumber;
}

void CBrokerScheduleCacheInternal::brokerScheduleUpd(const LMessagePtr<CWyvMessage>& update)
{
    if (update->getTypeId() != CBrokerageScheduleUpd::TYPE_ID) {
        WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::brokerScheduleUpd wrong msg type = " << update->getTypeId()
                                   << CTraceStream::endLine;
        return;
    }
    LMessagePtr<CBrokerageScheduleUpd> typed = message_downcast<CBrokerageScheduleUpd>(update);
    const uint32_t seqNumber = update->getSeqNumber();
    LSmartPointer<CBrokerScheduleItem> item;
    // An update without an item is dropped before the sequence number is taken over, so the number
    // still belongs to the data in the map.
    if (!typed->tryGetBrokerScheduleGroup(item)) {
        WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::brokerScheduleUpd no item, l_SeqNumber = " << seqNumber
                                   << CTraceStream::endLine;
        return;
    }
    LockGuard guard(m_lock);
    storeBand(*item);
    m_seqNumber = seqNumber;
}

bool CBrokerScheduleCacheInternal::brokerScheduleQryResp(const LMessagePtr<CWyvMessage>& response, uint8_t& resultCode)
{
    // The result code is tested before the message type, so a failed answer is logged with its
    // code whatever its type. Neither kind of rejected message enters the queue.
    resultCode = resultCodeOf(*response);
    if (resultCode != 1) {
        WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::brokerScheduleQryResp error:" << resultCodeName(resultCode)
                                   << " " << static_cast<const CResponseMessage&>(*response).dump(0)
                                   << CTraceStream::endLine;
        return false;
    }
    if (response->getTypeId() != CBrokerageScheduleQryResp::TYPE_ID) {
        WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::brokerScheduleQryResp wrong msg type = "
                                   << response->getTypeId() << CTraceStream::endLine;
        return false;
    }
    // The bands stay unchanged while parts collect; clients keep getting the previous schedule
    // until the last part is here.
    m_responses.push_back(response);
    if (!isLastResponsePart(*response))
        return false;
    readResponses();
    return true;
}

void CBrokerScheduleCacheInternal::readResponses()
{
    {
        // This scope ends before the loop, where createStoredBrokerSchedule takes the lock itself
        // for each part.
        LockGuard guard(m_lock);
        WYV_TRACE(AREA, LOG_INFO) << "Cleared " << static_cast<uint32_t>(m_bands.size())
                                  << " BrokerSchedules, reading new response messages..." << CTraceStream::endLine;
        m_bands.clear();
    }
    size_t position = 0;
    bool ended = false;
    for (; position < m_responses.size(); ++position) {
        const LMessagePtr<CWyvMessage>& part = m_responses[position];
        const uint32_t seqNumber = part->getSeqNumber();
        LSmartPointer<CBrokerScheduleList> list;
        // A part without a list is skipped and its sequence number is not taken over; the
        // remaining parts are still read.
        if (!field::tryGetRecord(*part, 8316, list)) {
            WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::readResponses: no list, l_SeqNumber = " << seqNumber
                                       << ", message = " << static_cast<uint32_t>(position) << CTraceStream::endLine;
            continue;
        }
        // An empty list is a valid end of the data: a server without bands sends just that, as
        // brokerScheduleQryReq does here. The map then stays empty but still gets the sequence
        // number.
        if (!list->hasMoreEntries()) {
            {
                LockGuard guard(m_lock);
                m_seqNumber = seqNumber;
            }
            WYV_TRACE(AREA, LOG_DEBUG) << "CBrokerScheduleCache::readResponses: empty list, l_SeqNumber = " << seqNumber
                                       << ", message = " << static_cast<uint32_t>(position) << CTraceStream::endLine;
            ended = true;
            break;
        }
        createStoredBrokerSchedule(seqNumber, *list);
        if (isLastResponsePart(*part)) {
            ended = true;
            break;
        }
    }
    if (ended) {
        // With three queued parts and an empty list at position 1, 2 < 3 holds: the third part is
        // reported and then discarded by the clear below.
        if (position + 1 < m_responses.size()) {
            WYV_TRACE(AREA, LOG_WARN) << "CBrokerScheduleCache::readResponses: got last response, unexpected: still "
                                      << "msgs left in queue, message = " << static_cast<uint32_t>(position)
                                      << CTraceStream::endLine;
        }
        WYV_TRACE(AREA, LOG_INFO) << "BrokerSchedules read " << static_cast<uint32_t>(position + 1) << " responses."
                                  << CTraceStream::endLine;
    }
    m_responses.clear();
}

void CBrokerScheduleCacheInternal::brokerScheduleQryReq(const LMessagePtr<CWyvMessage>& request)
{
    std::vector<LMessagePtr<CWyvMessage>> parts;
    {
        // Held while all parts are built, so they show one state of the bands and carry the same
        // sequence number.
        LockGuard guard(m_lock);
        auto next = m_bands.begin();
        // The body runs at least once, so a query against an empty map still gets a reply, with an
        // empty list.
        do {
            LMessagePtr<CBrokerageScheduleQryResp> reply(
                CBrokerageScheduleQryResp::createResponseTo(request, 1, m_seqNumber));
            {
                LSmartPointer<CBrokerScheduleList> list = reply->addBrokerSchedules();
                while (next != m_bands.end()) {
                    LSmartPointer<CBrokerScheduleItem> entry = list->addEntry();
                    next->second->writeToItem(*entry);
                    entry->closeGroup();
                    ++next;
                    // Tested after a band is written, not before, so each pass moves forward by at
                    // least one band and the outer loop ends.
                    if (reply->getFreeSpace() < PART_RESERVE)
                        break;
                }
                list->closeGroup();
            }
            parts.push_back(LMessagePtr<CWyvMessage>(reply));
        } while (next != m_bands.end());
    }
    if (parts.size() > 1)
        for (size_t i = 0; i < parts.size(); ++i) {
            // Three parts are marked 0, 1, 2 and two parts 0, 2. A single reply gets no marks, and
            // the marks have to be set before the part is sealed below.
            const uint8_t partial = i == 0 ? 0 : i + 1 < parts.size() ? 1 : 2;
            const uint8_t yes = 1;
            parts[i]->putField(CQueryResponse::FIELD_PARTIAL_RESPONSE, &partial);
            parts[i]->putField(CQueryResponse::FIELD_INCREMENT, &yes);
        }
    // Sending happens after the lock is released, so updates and calculations do not wait for the
    // broker.
    for (auto& part : parts) {
        part->seal();
        broker().sendQueryResponse(part);
    }
}

int64_t CBrokerScheduleCacheInternal::calculateBrokerage(const std::string& scheduleCode, uint16_t securityType,
                                                         int64_t turnover)
{
    // Turnover is in thousandths of the unit used by order values and fees. For 7000000, t is
    // 7000; with a rate of 0.25 the commission is 17.5, a minimum of 30 raises it to 30, an admin
    // fee of 2 makes 32, and 32000 is returned.
    const double t = static_cast<double>(turnover) * 0.001;
    const int64_t s = static_cast<int64_t>(t);
    LockGuard guard(m_lock);
    // Finds the first order value strictly above the turnover: with limits 5000 and 10000, a
    // scaled turnover of 7000 uses the 10000 band, and so does exactly 5000.
    const auto it = m_bands.upper_bound(Key(scheduleCode, securityType, s));
    // The lookup can run past the last band of this code and type into the next key, which must
    // not be used for pricing.
    if (it == m_bands.end() || std::get<0>(it->first) != scheduleCode || std::get<1>(it->first) != securityType) {
        WYV_TRACE(AREA, LOG_ERROR) << "CBrokerScheduleCache::calculateBrokerage - couldnt find broker schedule for "
                                   << scheduleCode << ", " << securityTypeName(securityType) << ", " << turnover
                                   << CTraceStream::endLine;
        return 0;
    }
    const CBrokerScheduleStore& band = *it->second;
    double c = (0.01 * t) * static_cast<double>(band.commissionRate);
    const double m = static_cast<double>(band.minimumCommission);
    if (m > c)
        c = m;
    c = c + static_cast<double>(band.adminFee);
    c = c * 1000.0;
    // The cast cuts off any fraction instead of rounding.
    return static_cast<int64_t>(c);
}

void CBrokerScheduleCacheInternal::getBrokerSchedules(std::set<BrokerScheduleInfo>& out)
{
    out.clear();
    LockGuard guard(m_lock);
    // The set compares by shortSortOrder alone, so bands that share a sort order yield one entry,
    // taken from the first of them in key order.
    for (const auto& [key, band] : m_bands)
        out.insert({band->scheduleCode, band->hasDescription ? band->description : std::string(),
                    static_cast<int32_t>(band->securityType), band->shortSortOrder});
}

} // namespace wyv
