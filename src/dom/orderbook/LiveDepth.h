#pragma once
// CLiveDepth: the market depth of one security, a buy and a sell book, the
// top-of-book summary and the query services over them.
//
// Primary (not marked): subscribes the raw order stream, applies each raw
// command and publishes every change stamped from the process-wide order
// sequence counter. Cached (markChanged right after creation): a copy fed by
// its owner with the upstream snapshots and updates; after the first good
// snapshot of a kind it answers local queries of that kind.
//
// Threads: the owner's handlers and the depth's own query services can run on
// the two broker threads at once, so every entry point takes the depth's own
// recursive lock; the counter is atomic.

#include "dom/orderbook/OrderBook.h"
#include "dom/orderbook/TopSummary.h"

#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace wyv {

class COrderBookTopSummaryItem;
class COrderItem;
class COrdersList;

// The owner of a contained model.
class IModelContainer {
public:
    virtual ~IModelContainer();
    // The model's snapshot has arrived.
    virtual void modelReady() {}
    // The primary depth's raw subscription was answered with success.
    virtual void responseReceived(IComponent*) {}
};

// Told of every change of a live depth, on the thread that made it.
class IModelListener : public virtual CRefCounter {
public:
    ~IModelListener() override;
    virtual void onTopSummary(const COrderBookTopSummaryItem&) {}
    virtual void onTopSummaryError(uint8_t) {}
    virtual void onDepthUpdateBegin() {}
    virtual void onDepthChange(const COrderItem&, const COrderBookChange&) {}
    virtual void onDepthUpdateEnd() {}
    virtual void onDepthCleared() {}
    virtual void onDepthError(uint8_t) {}
};

uint32_t getOrderSeqNumber();
uint32_t nextOrderSeqNumber();
void setOrderSeqNumber(uint32_t value);

class CLiveDepth : public ICacheable {
public:
    // A full or short answer above this many orders goes in parts of PART_SIDE a side.
    static constexpr uint32_t WHOLE_ANSWER = 456;
    static constexpr uint32_t PART_SIDE = 228;

    explicit CLiveDepth(IModelContainer* owner);
    ~CLiveDepth() override;

    void registerBroker() override;
    void unregisterBroker() override;
    void markChanged() override;
    std::string getName() const override { return "NoName"; }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void addListener(const LSmartPointer<IModelListener>& listener);
    void removeListener(const LSmartPointer<IModelListener>& listener);
    void startDepthService(const LSmartPointer<CAddress>& address);
    void stopDepthService(const LSmartPointer<CAddress>& address);
    // Revokes the query services on the address (cached: those turned on).
    void unregisterServices(const LSmartPointer<CAddress>& address) { stopDepthService(address); }

    void setAddress(const LSmartPointer<CAddress>& address);
    void clearDepth();

    // Handlers (the owner calls them; the primary's raw pair is the broker's).
    void rawOrderBookUpd(const LMessagePtr<CWyvMessage>& message);
    void rawOrderBookQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderBookShortUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookFullUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response);
    void orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response);

    // Query services.
    void orderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request);
    void orderBookShortQryReq(const LMessagePtr<CWyvMessage>& request);
    void orderBookFullQryReq(const LMessagePtr<CWyvMessage>& request);

    // Top of book (the owner's security answers carry it).
    void clearTopSummary();
    void publishTopSummary(bool buy, bool sell);
    void fillTopSummaryItem(COrderBookTopSummaryItem& item, bool bids, bool asks) const;
    void applyTopSummary(const COrderBookTopSummaryItem& item, bool snapshot);
    void setLastPrice(int32_t price);
    void recalcLastPriceVolumes(int32_t price, bool buy, bool sell);
    void publishLastPriceVolumes(bool buyChanged, bool sellChanged);
    // The names the owner's interface uses for the same two.
    void writeTopSummary(COrderBookTopSummaryItem& item, bool bids, bool asks) const
    {
        fillTopSummaryItem(item, bids, asks);
    }
    void readTopSummary(const COrderBookTopSummaryItem& item, bool snapshot) { applyTopSummary(item, snapshot); }

    // For tests and the owner's answers.
    const COrderBook& buyBook() const { return m_buy; }
    const COrderBook& sellBook() const { return m_sell; }
    const CTopSummarySide& bidSummary() const { return m_bid; }
    const CTopSummarySide& askSummary() const { return m_ask; }
    bool isCached() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_cached;
    }
    uint32_t lastSequenceNumber() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_lastSequence;
    }

private:
    void registerPrimary(const LSmartPointer<CAddress>& address) WYV_REQUIRES(m_lock);
    void applyOrderList(const LSmartPointer<COrdersList>& list) WYV_REQUIRES(m_lock);
    // An OrderBookShortUpd or OrderBookFullUpd (`name` in the log): a clear or an order list.
    void orderBookUpd(const LMessagePtr<CWyvMessage>& message, const char* name);
    // A short or full snapshot answer (typeId): applies its orders and, once,
    // provides requestType with answer. A failed request is logged under
    // errorPrefix and reported to the listeners.
    void takeOrderListSnapshot(const LMessagePtr<CWyvMessage>& response, const char* errorPrefix, uint16_t typeId,
                               bool& service, const CMessageTypeDef& requestType, MessageHandler answer)
        WYV_REQUIRES(m_lock);
    void recountSide(COrderBook& book, CTopSummarySide& side) WYV_REQUIRES(m_lock);
    void answerBook(const LMessagePtr<CWyvMessage>& request, bool full);
    template <typename F>
    void forListeners(F&& f) WYV_REQUIRES(m_lock)
    {
        const auto listeners = m_listeners; // a listener may remove itself
        for (const auto& l : listeners)
            f(*l);
    }

    // recursive: the listeners, told of each change under it, and the owner
    // they belong to may call back in (clearDepth, fillTopSummaryItem, ...).
    // Order: taken after the owner's lock, which the owner holds when it calls
    // in; the owner is never called with this one held.
    mutable RecursiveMutex m_lock;
    LSmartPointer<CAddress> m_address WYV_GUARDED_BY(m_lock);
    bool m_cached WYV_GUARDED_BY(m_lock) = false;
    // Set at construction.
    IModelContainer* m_owner;
    bool m_topService WYV_GUARDED_BY(m_lock) = false;
    bool m_shortService WYV_GUARDED_BY(m_lock) = false;
    bool m_fullService WYV_GUARDED_BY(m_lock) = false;
    bool m_primaryRegistered WYV_GUARDED_BY(m_lock) = false;
    bool m_publishing WYV_GUARDED_BY(m_lock) = false;
    COrderBook m_buy WYV_GUARDED_BY(m_lock){true};
    COrderBook m_sell WYV_GUARDED_BY(m_lock){false};
    CTopSummarySide m_bid WYV_GUARDED_BY(m_lock);
    CTopSummarySide m_ask WYV_GUARDED_BY(m_lock);
    int32_t m_lastPrice WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_lastSequence WYV_GUARDED_BY(m_lock) = 0;
    bool m_topSubscribed WYV_GUARDED_BY(m_lock) = false;
    std::vector<LSmartPointer<IModelListener>> m_listeners WYV_GUARDED_BY(m_lock);
};

} // namespace wyv
