// What the security kinds add as a market manager's components: the
// equity's primary live depth and its listeners, the derivatives' clearing
// of their books, the tailor-made combination's symbol entry.

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/COrderBookShortFullUpd.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "sys/error/Assert.h"

#include <algorithm>

namespace wyv {

namespace {
const char SOURCE[] = "Security/Equity";
constexpr uint16_t FIELD_CLEAR_INFO = 529;
} // namespace

// ---- equity ----

void CEquity::registerBroker()
{
    RecursiveLockGuard guard(m_lock);
    // The base goes first and subscribes the prices. Listeners and address are then set on the
    // depth before it registers, so the first depth data already finds them in place.
    CSecurity::registerBroker();
    wyvAssert(!m_depth, "depth already exists", SOURCE, __LINE__);
    m_depth = LSmartPointer<CLiveDepth>(new CLiveDepth(this));
    for (const auto& listener : m_listeners)
        m_depth->addListener(listener);
    if (ownAddress())
        m_depth->setAddress(ownAddress());
    m_depth->registerBroker();
}

void CEquity::clearForMarket()
{
    CSecurity::clearForMarket();
    // The depth object stays and only its contents go, so its listeners need not be added again.
    if (m_depth)
        m_depth->clearDepth();
}

void CEquity::addListener(const LSmartPointer<IModelListener>& listener)
{
    RecursiveLockGuard guard(m_lock);
    // The equity keeps its own list of listeners, each once, because a depth can be dropped and
    // made anew.
    if (std::none_of(m_listeners.begin(), m_listeners.end(),
                     [&](const LSmartPointer<IModelListener>& l) { return l == listener; }))
        m_listeners.push_back(listener);
    if (!m_depth && !isCached()) {
        m_depth = LSmartPointer<CLiveDepth>(new CLiveDepth(this));
        if (ownAddress())
            m_depth->setAddress(ownAddress());
    }
    ensureDepth().addListener(listener);
}

void CEquity::removeListener(const LSmartPointer<IModelListener>& listener)
{
    RecursiveLockGuard guard(m_lock);
    // Leaving it in the list would hand the listener to the next depth that registerBroker or
    // startDepthService makes.
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [&](const LSmartPointer<IModelListener>& l) { return l == listener; }),
                      m_listeners.end());
    if (m_depth)
        m_depth->removeListener(listener);
}

void CEquity::startDepthService(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    if (!m_depth) {
        m_depth = LSmartPointer<CLiveDepth>(new CLiveDepth(this));
        for (const auto& listener : m_listeners)
            m_depth->addListener(listener);
    }
    m_depth->setAddress(address);
    m_depth->startDepthService(address);
}

void CEquity::stopDepthService(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    if (!m_depth)
        return;
    m_depth->stopDepthService(address);
    // Only the depth goes. m_listeners stays, and the next startDepthService gives them to a new
    // depth.
    m_depth = LSmartPointer<CLiveDepth>();
}

// ---- derivatives ----

void CDerivative::clearForMarket()
{
    RecursiveLockGuard guard(m_lock);
    CSecurity::clearForMarket();
    if (m_buyBook)
        m_buyBook->clear();
    if (m_sellBook)
        m_sellBook->clear();
    if (m_levels)
        m_levels = LSmartPointer<CPriceLevelBook>(new CPriceLevelBook);
    m_top.reset();
    // Without an address the local state is still cleared, but there is nothing to publish under.
    if (!ownAddress())
        return;
    const uint8_t one = 1;
    IMarketManagerOwner* manager = marketManager();
    // Called once for each of the two messages, so each asks for its own number, from the manager
    // if there is one.
    const auto number = [manager] { return manager ? manager->nextOrderSequenceNumber() : nextOrderSeqNumber(); };
    LMessagePtr<CWyvMessage> book(COrderBookShortFullUpd::createFromAddressText(ownAddress()->c_str(), number()));
    // Presence of the field is the signal, as in CSecurity::priceUpd, which does not look at its
    // value. It goes in before the message is sealed.
    book->putField(FIELD_CLEAR_INFO, &one);
    book->seal();
    cacheBroker().publish(book);
    LMessagePtr<CWyvMessage> top(COrderBookTopSummaryUpd::createFromAddressText(ownAddress()->c_str(), number()));
    top->putField(FIELD_CLEAR_INFO, &one);
    top->seal();
    cacheBroker().publish(top);
}

// ---- tailor-made combination ----

void CTailorMadeCombo::readSymbolUpdate(const LMessagePtr<CWyvMessage>& update)
{
    LSmartPointer<CCombinationSymbolItem> item;
    // The cast is unchecked, so the caller may pass only a CCombinationSymbolUpd. Without the
    // group, the earlier record stays whole.
    if (!static_cast<const CCombinationSymbolUpd&>(*update).tryGetCombinationSymbolGroup(item))
        return;
    // A fresh object takes the entry, so a field it lacks cannot survive from an earlier update.
    CCombinationSymbolData read;
    read.readFromItem(item);
    m_combination = read;
    // The base works from m_symbol, so it gets the combination's symbol part too and the two stay
    // alike.
    m_symbol = read.Symbol;
}

void CTailorMadeCombo::writeCombinationSymbolItem(const LSmartPointer<CCombinationSymbolItem>& entry) const
{
    RecursiveLockGuard guard(m_lock);
    m_combination.writeToItem(entry);
}

} // namespace wyv
