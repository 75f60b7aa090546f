// The computing mode of CMarketMovers: the ranking of one of five kinds, the
// publication of its top 20's changes, the answers from it and the clearing
// on recovery.
#include "dom/marketcache/MarketMovers.h"

#include "da/message/CVolumeMarketMoversQryResp.h"
#include "da/message/CVolumeMarketMoversUpd.h"
#include "dom/market/status/StatusTimers.h"
#include "dom/marketcache/RecoveryStart.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {

// CHANGE has no title of its own and shares the default with objects that have no valid kind.
const char* titleOf(uint8_t kind)
{
    switch (kind) {
        case CMarketMovers::VOLUME: return "Volume market movers";
        case CMarketMovers::TURNOVER: return "Turnover market movers";
        case CMarketMovers::PERCENT_GAIN: return "Percent change GAIN market movers";
        case CMarketMovers::PERCENT_LOSS: return "Percent change LOSS market movers";
        default: return "market movers";
    }
}

// The default serves both percent kinds.
const char* insertFailureOf(uint8_t kind)
{
    switch (kind) {
        case CMarketMovers::VOLUME: return "can't insert market mover by volume: ";
        case CMarketMovers::TURNOVER: return "can't insert market mover by turnover: ";
        case CMarketMovers::CHANGE: return "can't insert market mover data: ";
        default: return "Can't insert into market mover by percent: ";
    }
}

template <typename T>
int compareKeys(T a, T b)
{
    // Compares instead of subtracting, because the unsigned turnover would wrap: 1 - 2 is a huge
    // positive number.
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

// Two entries are the same to the set only if both key and address match, so securities with equal
// volumes can stand side by side. Lists read from the greatest key also read such ties backwards:
// "B" at 500 comes before "A" at 500.
bool CMarketMovers::CRankOrder::operator()(const CMarketMoverData& a, const CMarketMoverData& b) const
{
    int order = 0;
    switch (kind) {
        case VOLUME: order = compareKeys(a.volume, b.volume); break;
        case TURNOVER: order = compareKeys(a.turnover, b.turnover); break;
        case PERCENT_GAIN:
        case PERCENT_LOSS: order = compareKeys(a.percentChange, b.percentChange); break;
        default: order = compareKeys(a.changeTenths, b.changeTenths); break;
    }
    // std::string compares its characters as unsigned, a prefix first.
    return order != 0 ? order < 0 : a.securityAddress < b.securityAddress;
}

CMarketMovers::CMarketMovers(uint8_t kind, const LSmartPointer<CAddress>& ownAddress, std::vector<std::string> texts,
                             uint8_t period, bool publishVolumes, IStatusTimers* timers)
    : CMarketMovers(publishVolumes)
{
    setName(ownAddress->text());
    m_texts = std::move(texts);
    m_kind = kind;
    m_period = period;
    m_timers = timers ? timers : &sharedStatusTimers();
    // An invalid kind leaves m_ranking null. The object stays usable: updates rank nothing and
    // queries get an empty list.
    if (kind < VOLUME || kind > CHANGE) {
        WYV_TRACE(0, LOG_ERROR) << "Incorrectly configured market movers" << CTraceStream::endLine;
        return;
    }
    // The comparator keeps its own copy of the kind, so the order cannot change while entries are
    // in the set.
    m_ranking = std::make_unique<Ranking>(CRankOrder{kind});
}

void CMarketMovers::configure(const LMessagePtr<CWyvMessage>&)
{
    // Makes a repeated call harmless: a running timer is kept, while a schedule that returned -1
    // can be tried again.
    if (m_cacheMode || !m_timers || m_timerId != -1)
        return;
    // A period of 5 fires first after 5 seconds and then every 5 seconds.
    m_timerId = m_timers->schedule(this, m_period, m_period);
}

int CMarketMovers::handle_timeout(const ACE_Time_Value&, const void*)
{
    publishChanges();
    // By ACE's convention 0 keeps a repeating timer going, while -1 would end it.
    return 0;
}

// Shared by publication, answers, ranked and dumpLists, so all four see the same order. An object
// without a ranking visits nothing.
template <typename F>
void CMarketMovers::readRanking(size_t n, F f) const
{
    if (!m_ranking)
        return;
    size_t read = 0;
    auto visit = [&](auto first, auto last) {
        for (; first != last && read < n; ++first, ++read)
            if (!f(*first))
                return;
    };
    // The loss list reads from the smallest change, every other from the greatest.
    if (m_kind == PERCENT_LOSS)
        visit(m_ranking->begin(), m_ranking->end());
    else
        visit(m_ranking->rbegin(), m_ranking->rend());
}

void CMarketMovers::updateMover(const CMarketMoverData& next, const CMarketMoverData& old)
{
    LockGuard guard(m_lock);
    if (m_ranking) {
        // A copy, because the CHANGE kind may fill in missing values before the insert.
        CMarketMoverData entry = next;
        if (m_kind != CHANGE) {
            // The set finds the entry by key and address, so old must carry exactly the key value
            // ranked last. If it does not, nothing is erased and the security is ranked twice.
            m_ranking->erase(old);
        } else {
            // The key of this kind may have been computed below and be unknown to the host, so the
            // entry is searched by address alone, in linear time.
            for (auto it = m_ranking->begin(); it != m_ranking->end(); ++it) {
                if (it->securityAddress != old.securityAddress)
                    continue;
                // A zero means the report lacks that value and the ranked one is kept. With
                // reference 200 ranked, a report of current value 220 and volume 0 gets volume 200
                // and changeTenths 20 * 1000 / 200 = 100, that is 10.0 percent.
                if (entry.volume == 0)
                    entry.volume = it->volume;
                else if (entry.currentValue == 0)
                    entry.currentValue = it->currentValue;
                // A zero reference gives 0 rather than a division by zero. The division truncates:
                // 301 against 300 gives 1000 / 300 = 3. A security not ranked yet skips this and
                // keeps the changeTenths it was reported with.
                entry.changeTenths = entry.volume == 0 ? 0 : (entry.currentValue - entry.volume) * 1000 / entry.volume;
                m_ranking->erase(it);
                break;
            }
        }
        // Fails only when an entry with the same key and address is still in the set; that entry
        // then stays.
        if (!m_ranking->insert(entry).second) {
            WYV_TRACE(0, LOG_ERROR) << insertFailureOf(m_kind) << entry.securityAddress << "," << entry.volume
                                    << CTraceStream::endLine;
        }
    }
    m_changed = true;
    m_lastChangeTime = static_cast<int32_t>(m_timers ? m_timers->now() : 0);
}

bool CMarketMovers::sameValue(const CMarketMoverData& a, const CMarketMoverData& b) const
{
    // Only the ranking key counts, so in a turnover list a change of volume alone is no
    // difference.
    switch (m_kind) {
        case VOLUME: return a.volume == b.volume;
        case TURNOVER: return a.turnover == b.turnover;
        case PERCENT_GAIN:
        case PERCENT_LOSS: return a.percentChange == b.percentChange;
        case CHANGE: return a.changeTenths == b.changeTenths;
        default: return true;
    }
}

void CMarketMovers::publishChanges()
{
    if (m_cacheMode) {
        WYV_TRACE(0, LOG_ERROR) << " trying to publish volume market movers from cached object"
                                << CTraceStream::endLine;
        return;
    }
    // The flag is left set while unregistered, so changes made before registration go out with the
    // first period after it.
    if (!m_changed || !m_registered)
        return;
    // Cleared before the ranking is read. An update that arrives in between sets it again and
    // costs at most an extra pass that finds no difference; clearing it afterwards could lose that
    // update.
    m_changed = false;
    LMessagePtr<CVolumeMarketMoversUpd> update(CVolumeMarketMoversUpd::createFromAddress(m_ownAddress, 1));
    LSmartPointer<CVolumeMarketMoversUpdList> list;
    size_t added = 0;
    {
        LockGuard guard(m_lock);
        field::set<TTime>(*update, 332, TTime(m_lastChangeTime)); // LastUpdateTime
        list = update->addVolumeMarketMoversUpdData();
        uint16_t position = 0;
        // Gathered first, so that the loop that writes the published entries
        // runs where the analysis sees the lock held (it does not follow it into a lambda).
        std::vector<const CMarketMoverData*> top;
        // The pointers refer to elements inside the set and stay valid only because the lock is
        // held until the loop below is done.
        readRanking(POSITIONS, [&](const CMarketMoverData& entry) {
            top.push_back(&entry);
            return true;
        });
        for (const CMarketMoverData* item : top) {
            const CMarketMoverData& entry = *item;
            CMarketMoverData& published = m_published[position];
            if (entry.securityAddress != published.securityAddress) {
                // A position that changes hands sends REMOVE and then ADD, in that order, since a
                // receiver applying them in turn would otherwise delete the new entry. A position
                // that was free sends only the ADD.
                if (!published.securityAddress.empty()) {
                    LSmartPointer<CVolumeMarketMoversUpdEntry> remove = list->addEntry();
                    remove->setPosition(position);
                    remove->setListAction(REMOVE);
                    remove->closeGroup();
                    ++added;
                }
                LSmartPointer<CVolumeMarketMoversUpdEntry> add = list->addEntry();
                add->setListAction(ADD);
                add->setPosition(position);
                add->setSecurityAddress(entry.securityAddress.c_str());
                add->setTradedVolume(static_cast<uint64_t>(entry.volume));
                add->closeGroup();
                ++added;
            } else if (!sameValue(entry, published) && m_publishVolumes) {
                LSmartPointer<CVolumeMarketMoversUpdEntry> modify = list->addEntry();
                modify->setPosition(position);
                modify->setListAction(MODIFY);
                modify->setSecurityAddress(entry.securityAddress.c_str());
                modify->setTradedVolume(static_cast<uint64_t>(entry.volume));
                modify->closeGroup();
                ++added;
            }
            // Recorded even when no entry was sent, so the next period compares against the
            // current ranking.
            published = entry;
            ++position;
        }
    }
    list->closeGroup();
    // An update without entries is dropped. The lock is already released, so the broker is not
    // called under it.
    if (added != 0)
        bus().publish(update);
}

void CMarketMovers::answerFromRanking(CWyvMessage& message) const
{
    // The cast relies on the only caller, receiveVolumeMarketMoversQryReq, passing exactly this
    // type.
    auto& reply = static_cast<CVolumeMarketMoversQryResp&>(message);
    LSmartPointer<CVolumeMarketMoversSnapshotList> list = reply.addVolumeMarketMoversSnapshotData();
    LockGuard guard(m_lock);
    uint16_t position = 0;
    readRanking(POSITIONS, [&](const CMarketMoverData& entry) {
        // Volumes are read in descending order, so the first one that is not positive ends the
        // list. The other kinds have no such limit.
        if (m_kind == VOLUME && entry.volume <= 0)
            return false;
        LSmartPointer<CVolumeMarketMoversSnapshotEntry> item = list->addEntry();
        // Counts only entries sent, so positions have no gaps; fewer than 20 ranked securities
        // give a shorter reply, unlike cache mode.
        item->setPosition(position++);
        item->setSecurityAddress(entry.securityAddress.c_str());
        item->setTradedVolume(static_cast<uint64_t>(entry.volume));
        item->closeGroup();
        return true;
    });
    list->closeGroup();
}

std::vector<CMarketMoverData> CMarketMovers::ranked(size_t n) const
{
    LockGuard guard(m_lock);
    std::vector<CMarketMoverData> out;
    readRanking(n, [&](const CMarketMoverData& entry) {
        // Copies, so the result can be used after the lock is released.
        out.push_back(entry);
        return true;
    });
    return out;
}

void CMarketMovers::marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& message)
{
    if (!enteredRecovery(message, m_marketState))
        return;
    WYV_TRACE(0x800000, LOG_INFO) << "Clearing all market movers data" << CTraceStream::endLine;
    LockGuard guard(m_lock);
    // Empties the set but keeps the object, so updateMover can go on ranking afterwards.
    if (m_ranking)
        m_ranking->clear();
    // Has to be emptied along with the ranking: the next publication then sends plain ADDs for the
    // new entries. The clearing itself publishes nothing.
    m_published.fill(CMarketMoverData{});
    m_entries.fill(CEntry{});
}

void CMarketMovers::marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // The result is ignored because a successful answer needs no further step here; the state is
    // taken from the updates.
    answerFailed(response, 0x800000, "MarketOnlineStatusQryResp:request error:");
}

void CMarketMovers::dumpLists() const
{
    LockGuard guard(m_lock);
    WYV_TRACE(0, LOG_WARN) << titleOf(m_kind) << CTraceStream::endLine;
    // SIZE_MAX lifts the limit, so the whole ranking is logged, not just the top 20. A cache
    // object logs only the title.
    readRanking(SIZE_MAX, [&](const CMarketMoverData& entry) {
        WYV_TRACE(0, LOG_WARN) << "name:" << entry.securityAddress << CTraceStream::endLine;
        return true;
    });
}

} // namespace wyv
