/*
 * Keeps the 20-position list of a market movers object and connects it to the broker. In cache
 * mode a snapshot answer fills m_entries, updates change single positions, and queries are
 * answered from the same array; the first usable answer also sets up the query service. In
 * computing mode registerBroker sets that service up and queries go to answerFromRanking. m_lock
 * guards the list and is released before a reply is sent or a service is provided. markChanged has
 * to come before registerBroker, because m_cacheMode decides what is registered and later undone.
 */
#include "dom/marketcache/MarketMovers.h"

#include "da/message/CVolumeMarketMoversQryReq.h"
#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "dom/marketcache/RecoveryStart.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CMessageBroker& CMarketMovers::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// Leaves m_ranking and m_timers null, so configure starts no timer. The computing constructor
// delegates here first and then fills both in.
CMarketMovers::CMarketMovers(bool publishVolumes) : m_publishVolumes(publishVolumes) {}

CMarketMovers::~CMarketMovers()
{
    // An id other than -1 comes only from configure, which requires m_timers, so the pointer is
    // set here. Cancelling first keeps handle_timeout from running on members that are being
    // destroyed.
    if (m_timerId != -1)
        m_timers->cancel(m_timerId);
}

void CMarketMovers::setName(const std::string& name)
{
    m_ownAddress = new CAddress(name);
    // For "X.MKTMVR.ASX" the name is "X"; the full address stays in m_ownAddress for the broker
    // calls.
    m_name = m_ownAddress->withoutLastTwoParts();
}

MessageHandler CMarketMovers::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == CVolumeMarketMoversUpd::TYPE_ID, &CMarketMovers::receiveVolumeMarketMoversUpd);
}

MessageHandler CMarketMovers::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    // Selected by the type of the updates, not of the answer; the handler itself checks that a
    // snapshot answer arrived.
    return handlerWhen(type.getId() == CVolumeMarketMoversUpd::TYPE_ID,
                       &CMarketMovers::receiveVolumeMarketMoversQryResp);
}

// Only logs. publishChanges does not ask whether anyone subscribed; it depends on m_registered and
// m_changed.
void CMarketMovers::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == CVolumeMarketMoversUpd::TYPE_ID) {
        WYV_TRACE(0, LOG_DEBUG) << "start publishing volume market movers updates" << CTraceStream::endLine;
    }
}

void CMarketMovers::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == CVolumeMarketMoversUpd::TYPE_ID) {
        WYV_TRACE(0, LOG_DEBUG) << "stop publishing volume market movers updates" << CTraceStream::endLine;
    }
}

// A cache object is neither subscribed nor registered by the framework; only
// the service its first answer set up is revoked.
void CMarketMovers::registerBroker()
{
    if (m_cacheMode)
        return;
    if (m_marketStatusAddress) {
        LMessagePtr<CWyvMessage> request(CMarketOnlineStatusQryReq::createFromAddress(m_marketStatusAddress, 0));
        bus().addSubscriber(request, this, static_cast<MessageHandler>(&CMarketMovers::marketOnlineStatusUpd),
                            static_cast<MessageHandler>(&CMarketMovers::marketOnlineStatusQryResp), 0,
                            EBrokerMode::Ordinary);
    }
    // Guards against providing the service twice. In cache mode the same flag is set by the first
    // snapshot answer instead.
    if (!m_registered) {
        m_registered = true;
        bus().provideServiceComponent(m_ownAddress, CVolumeMarketMoversQryReq::getType(), this,
                                      static_cast<MessageHandler>(&CMarketMovers::receiveVolumeMarketMoversQryReq));
        bus().registerPublisherComponent(m_ownAddress, CVolumeMarketMoversUpd::getType(), this);
    }
}

void CMarketMovers::unregisterBroker()
{
    // Mirrors the condition under which registerBroker subscribed, and runs even when no service
    // is registered.
    if (!m_cacheMode && m_marketStatusAddress) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(m_marketStatusAddress));
        off->setSubsType(CMarketOnlineStatusUpd::getType());
        bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
    }
    // A cache object that never got a usable answer has no service to revoke and stops here.
    if (!m_registered)
        return;
    m_registered = false;
    bus().revokeServiceComponent(m_ownAddress, CVolumeMarketMoversQryReq::getType(), this);
    if (!m_cacheMode)
        bus().unregisterPublisherComponent(m_ownAddress, CVolumeMarketMoversUpd::getType(), this);
}

void CMarketMovers::receiveVolumeMarketMoversUpd(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CVolumeMarketMoversUpd> update = message_downcast<CVolumeMarketMoversUpd>(message);
    LSmartPointer<CVolumeMarketMoversUpdList> list;
    if (!update->tryGetVolumeMarketMoversUpdData(list))
        return;
    // Held for the whole message, so a query sees the list before or after all its changes, never
    // between a REMOVE and the ADD that follows it.
    LockGuard guard(m_lock);
    while (LSmartPointer<CVolumeMarketMoversUpdEntry> entry = list->nextEntry()) {
        const uint8_t action = entry->getListAction();
        const uint16_t position = entry->getPosition();
        // Valid positions are 0 to 19. A bad one skips only its own entry, and the rest of the
        // message is still applied; an unknown action with a bad position is skipped without a log
        // line.
        if (position >= POSITIONS) {
            const char* text = action == REMOVE   ? " MarketMovers: (REMOVE) index out of bound"
                               : action == ADD    ? " MarketMovers (ADD) index out of bound:"
                               : action == MODIFY ? "MarketMovers(MODIFY) index out of bound"
                                                  : nullptr;
            if (text) {
                WYV_TRACE(0, LOG_ERROR) << text << position << CTraceStream::endLine;
            }
            continue;
        }
        uint64_t volume = 0;
        switch (action) {
            // Frees the slot without moving the others up; positions are set one by one by the
            // sender.
            case REMOVE: m_entries[position] = CEntry{}; break;
            case ADD:
                entry->tryGetTradedVolume(volume);
                // Replaces whatever held the position, so an ADD needs no REMOVE before it.
                m_entries[position] = CEntry{entry->getSecurityAddress(), static_cast<int64_t>(volume)};
                break;
            case MODIFY:
                // The address is left alone, and without a volume in the entry the old volume
                // stays too.
                if (entry->tryGetTradedVolume(volume))
                    m_entries[position].tradedVolume = static_cast<int64_t>(volume);
                break;
            default: break;
        }
    }
}

void CMarketMovers::receiveVolumeMarketMoversQryResp(const LMessagePtr<CWyvMessage>& message)
{
    // A failed answer leaves the list as it was and does not make this object a provider.
    if (answerFailed(message, 0x800000, "VolumeMarketMoversQryResp:request error:"))
        return;
    // The downcast below is only valid for this message type.
    if (message->getTypeId() != CVolumeMarketMoversQryResp::TYPE_ID)
        return;
    LMessagePtr<CVolumeMarketMoversQryResp> answer = message_downcast<CVolumeMarketMoversQryResp>(message);
    LSmartPointer<CVolumeMarketMoversSnapshotList> list;
    if (answer->tryGetVolumeMarketMoversSnapshotData(list)) {
        LockGuard guard(m_lock);
        // A snapshot replaces the list, so positions beyond its last entry end up free.
        m_entries.fill(CEntry{});
        // Slots are filled in order of arrival; the entry's own position field is not read.
        uint16_t position = 0;
        size_t skipped = 0;
        while (LSmartPointer<CVolumeMarketMoversSnapshotEntry> entry = list->nextEntry()) {
            // The list holds 20 positions; nothing is written past the last.
            if (position >= POSITIONS) {
                ++skipped;
                continue;
            }
            CEntry& to = m_entries[position++];
            to.securityAddress = entry->getSecurityAddress();
            uint64_t volume = 0;
            if (entry->tryGetTradedVolume(volume)) {
                to.tradedVolume = static_cast<int64_t>(volume);
                // One entry with a volume is enough, and nothing sets the flag back.
                m_publishVolumes = true;
            }
        }
        // With 23 entries, skipped is 3 and the text reports 23 entries, the last 3 skipped.
        if (skipped != 0) {
            WYV_TRACE(0x800000, LOG_WARN)
                << "MarketMovers: snapshot of " << (POSITIONS + skipped) << " entries, the last " << skipped
                << " skipped (" << m_name << ")" << CTraceStream::endLine;
        }
    }
    // Done after the list is filled and the lock released, so the first query already finds the
    // snapshot. An answer without a list registers as well; later answers only refresh the
    // entries.
    if (!m_registered) {
        m_registered = true;
        bus().provideServiceComponent(m_ownAddress, CVolumeMarketMoversQryReq::getType(), this,
                                      static_cast<MessageHandler>(&CMarketMovers::receiveVolumeMarketMoversQryReq));
    }
}

void CMarketMovers::receiveVolumeMarketMoversQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CVolumeMarketMoversQryResp> reply(CVolumeMarketMoversQryResp::createResponseTo(request, 1));
    if (!m_cacheMode) {
        answerFromRanking(*reply);
    } else {
        LSmartPointer<CVolumeMarketMoversSnapshotList> list = reply->addVolumeMarketMoversSnapshotData();
        LockGuard guard(m_lock);
        // Free positions are sent too, so the reply has 20 entries whatever the list holds.
        for (uint16_t position = 0; position < POSITIONS; ++position) {
            LSmartPointer<CVolumeMarketMoversSnapshotEntry> entry = list->addEntry();
            entry->setPosition(position);
            entry->setSecurityAddress(m_entries[position].securityAddress.c_str());
            // Undoes the cast made on receipt, so the volume goes out with the value it came in
            // with.
            entry->setTradedVolume(static_cast<uint64_t>(m_entries[position].tradedVolume));
            entry->closeGroup();
        }
        list->closeGroup();
    }
    bus().sendQueryResponse(reply);
}

bool CMarketMovers::publishesVolumes() const
{
    LockGuard guard(m_lock);
    return m_publishVolumes;
}

CMarketMovers::CEntry CMarketMovers::entryAt(uint16_t position) const
{
    LockGuard guard(m_lock);
    // at() throws std::out_of_range for a position of 20 or more.
    return m_entries.at(position);
}

} // namespace wyv
