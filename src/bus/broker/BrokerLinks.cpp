#include "bus/broker/BrokerLinks.h"

#include "bus/broker/BrokerClock.h"

#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace wyv {

IBrokerLink::~IBrokerLink() = default;

IBrokerLink::EAppended IBrokerLink::appendEvent(const LMessagePtr<CWyvMessage>& event)
{
    forwardUnchanged(event);
    return EAppended::Sent;
}

IBrokerLinkManager::~IBrokerLinkManager() = default;

namespace {

struct CHeldLink {
    LSmartPointer<IBrokerLink> link;
};

// The slots of a run's links by link, open addressing over cells that keep
// their memory from run to run: a node per link and run, as a node-based map
// has it, cost more than the rest of noting a link's first event.
class CLinkIndex {
public:
    static constexpr size_t NONE = SIZE_MAX;

    size_t find(const IBrokerLink* link) const
    {
        if (m_used == 0)
            return NONE;
        for (size_t i = home(link);; i = (i + 1) & (m_cells.size() - 1)) {
            if (m_cells[i].link == link)
                return m_cells[i].slot;
            if (!m_cells[i].link)
                return NONE;
        }
    }
    // For a link not in the index yet.
    void insert(const IBrokerLink* link, size_t slot)
    {
        if ((m_used + 1) * 2 > m_cells.size())
            grow();
        place(link, slot);
        ++m_used;
    }
    void clear()
    {
        if (m_used == 0)
            return;
        std::fill(m_cells.begin(), m_cells.end(), CCell{});
        m_used = 0;
    }

private:
    struct CCell {
        const IBrokerLink* link = nullptr;
        size_t slot = 0;
    };
    // Fibonacci hashing of the address: its top bits index the cells.
    size_t home(const IBrokerLink* link) const
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(link) >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> m_shift);
    }
    void place(const IBrokerLink* link, size_t slot)
    {
        size_t i = home(link);
        while (m_cells[i].link)
            i = (i + 1) & (m_cells.size() - 1);
        m_cells[i] = CCell{link, slot};
    }
    void grow()
    {
        std::vector<CCell> old(std::max<size_t>(64, m_cells.size() * 2));
        old.swap(m_cells);
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(m_cells.size()));
        for (const CCell& cell : old)
            if (cell.link)
                place(cell.link, cell.slot);
    }

    std::vector<CCell> m_cells; // a power of two of them, at most half in use
    unsigned m_shift = 64;      // set by grow, before any cell is looked at
    size_t m_used = 0;
};

// One per thread; the vectors keep their capacity from run to run.
struct CRunState {
    bool open = false;
    bool detached = false;        // opened by openDetached
    std::vector<CHeldLink> links; // in the order of each link's first event
    size_t used = 0;              // links[0, used) owe a write-out
    size_t next = 0;              // where the next link likely is: events reach their links in one order
    // Only once a run holds more links than a scan suits.
    CLinkIndex index;
    uint64_t sendTime = 0; // of the write-outs at once, ns
};

constexpr size_t SCANNED_LINKS = 16;

// The slot that notes the link, added when it has none yet.
size_t slotOf(CRunState& state, IBrokerLink& link)
{
    if (state.used <= SCANNED_LINKS) {
        for (size_t i = 0; i < state.used; ++i)
            if (state.links[i].link.raw() == &link)
                return i;
    } else if (const size_t at = state.index.find(&link); at != CLinkIndex::NONE) {
        return at;
    }
    if (state.used == state.links.size())
        state.links.emplace_back();
    state.links[state.used].link = &link;
    if (state.used == SCANNED_LINKS)
        for (size_t i = 0; i < state.used; ++i)
            state.index.insert(state.links[i].link.raw(), i);
    if (state.used >= SCANNED_LINKS)
        state.index.insert(&link, state.used);
    return state.used++;
}

CRunState& runState()
{
    thread_local CRunState state;
    return state;
}

} // namespace

CDeliveryRun::CDeliveryRun() : m_owner(!runState().open) { runState().open = true; }

CDeliveryRun::~CDeliveryRun()
{
    if (!m_owner)
        return;
    flush();
    runState().open = false;
}

void CDeliveryRun::append(IBrokerLink& link, const LMessagePtr<CWyvMessage>& event)
{
    const IBrokerLink::EAppended appended = link.appendEvent(event);
    if (appended == IBrokerLink::EAppended::Sent)
        return;
    CRunState& state = runState();
    if (appended == IBrokerLink::EAppended::Waits && state.open) {
        size_t slot = state.next;
        if (slot >= state.used || state.links[slot].link.raw() != &link)
            slot = slotOf(state, link);
        state.next = slot + 1 == state.used ? 0 : slot + 1;
        return;
    }
    const uint64_t start = brokerNanoTicks();
    struct Count {
        uint64_t start;
        ~Count() { runState().sendTime += brokerNanoTicks() - start; }
    } count{start};
    CJoinedFrames joined;
    link.writeOut(joined);
}

void CDeliveryRun::flush()
{
    CRunState& state = runState();
    if (state.used == 0)
        return;
    // Taken out first: the write-outs below may ask for a flush themselves.
    std::vector<CHeldLink> links;
    links.swap(state.links);
    const size_t used = std::exchange(state.used, 0);
    state.next = 0;
    if (used > SCANNED_LINKS)
        state.index.clear();
    // A fan-out's links get the same events: their frames are joined once.
    CJoinedFrames joined;
    for (size_t i = 0; i < used; ++i) {
        CHeldLink& held = links[i];
        // As at the delivery itself: one link's failure spares the others.
        runGuarded("in broker publish", LOG_ERROR, [&] { held.link->writeOut(joined); });
        held.link = LSmartPointer<IBrokerLink>();
    }
    if (state.links.empty())
        state.links.swap(links);
}

size_t CDeliveryRun::held() { return runState().used; }

uint64_t CDeliveryRun::sendTime() { return runState().sendTime; }

bool CDeliveryRun::openDetached()
{
    CRunState& state = runState();
    if (state.open)
        return false;
    state.open = true;
    state.detached = true;
    return true;
}

void CDeliveryRun::closeDetached()
{
    CRunState& state = runState();
    if (!state.detached)
        return;
    flush();
    state.detached = false;
    state.open = false;
}

bool CDeliveryRun::detachedHeld()
{
    const CRunState& state = runState();
    return state.detached && state.used != 0;
}

} // namespace wyv
