#pragma once
// CDerivative: the security cache of warrants, option series and tailor-made
// combinations. Beside prices and trades it keeps the top of book, the short
// book (five price levels a side) and the full order book (two books of
// orders by position), and serves each once its first snapshot arrived.
// It opens no upstream subscription of its own: its data comes through the
// subscriptions the broker makes with its handlers, so startPublishing and
// stopPublishing fail their assertion and change nothing.

#include "dom/orderbook/OrderBook.h"
#include "dom/orderbook/PriceLevelBook.h"
#include "dom/security/TopOfBookSecurity.h"

namespace wyv {

class CDerivative : public CTopOfBookSecurity {
public:
    // A full answer part is closed once this little room is left.
    static constexpr uint16_t FULL_PART_MARGIN = 70;

    CDerivative();
    ~CDerivative() override;

    void unregisterServices(const LSmartPointer<CAddress>& address) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void resetTopOfBook()
    {
        RecursiveLockGuard guard(m_lock);
        m_top.reset();
    }
    uint32_t getFullSeqNo() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_fullSeqNo;
    }
    uint32_t getShortSeqNo() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_shortSeqNo;
    }
    void checkFullSeqNo(uint32_t sequence) WYV_REQUIRES(m_lock)
    {
        adoptSeqNumber("option order full", m_fullSeqNo, sequence);
    }
    void checkShortSeqNo(uint32_t sequence) WYV_REQUIRES(m_lock)
    {
        adoptSeqNumber("option order short", m_shortSeqNo, sequence);
    }

    // Handlers. A top-of-book update with the clear flag resets the top.
    void orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message) override;
    void orderBookShortUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveOrderBookShortQryReq(const LMessagePtr<CWyvMessage>& request);
    void orderBookFullUpd(const LMessagePtr<CWyvMessage>& message);
    void orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveOrderBookFullQryReq(const LMessagePtr<CWyvMessage>& request);

    const LSmartPointer<CPriceLevelBook>& priceLevels() const { return m_levels; }
    const LSmartPointer<COrderBook>& buyBook() const { return m_buyBook; }
    const LSmartPointer<COrderBook>& sellBook() const { return m_sellBook; }

protected:
    MessageHandler streamHandler(uint16_t typeId, bool response) override;
    // Clears both order books and publishes the clearing, numbered by the
    // market manager's order sequence.
    void clearForMarket() override;

private:
    void applyFullEntries(const LSmartPointer<COrdersList>& list, const char* sellLabel);

    bool m_shortService WYV_GUARDED_BY(m_lock) = false;
    bool m_fullService WYV_GUARDED_BY(m_lock) = false;
    LSmartPointer<CPriceLevelBook> m_levels WYV_GUARDED_BY(m_lock);
    LSmartPointer<COrderBook> m_buyBook WYV_GUARDED_BY(m_lock);
    LSmartPointer<COrderBook> m_sellBook WYV_GUARDED_BY(m_lock);
    TTime m_lastUpdateTime WYV_GUARDED_BY(m_lock);
    uint32_t m_fullSeqNo WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_shortSeqNo WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
