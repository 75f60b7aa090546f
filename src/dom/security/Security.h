#pragma once
// CSecurity: the base of every per-security cache object, one per message
// address (code.kind.namespace). It keeps the security's current prices and
// its course of sales, takes the server's snapshots and updates through the
// handlers it gives the broker, and answers local PriceQryReq and
// TradeQryReq from what it holds once the first snapshot of each arrived.
// It never registers as publisher: publishing to local subscribers is the
// broker's.
//
// Threads: the broker may run an object's handlers, services and virtual
// operations on both of its queue threads, so each entry point takes the
// object's own recursive lock (kinds take the same one).
//
// Owned by a market manager (component mode: created from a symbol update,
// never marked as cached), it keeps the security's symbol record from the
// updates it is configured with, subscribes its own prices when registered,
// reports to the manager once its snapshots are in, keeps its row of the
// database's symbols table in line and writes its end-of-day record.

#include "dom/cache/MarketManagerComponent.h"
#include "dom/orderbook/SeqNumber.h"
#include "dom/security/TradeRecord.h"
#include "dom/symbol/SymbolData.h"

#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>

namespace wyv {

class CClearFieldList;
class CCombinationSymbolItem;
class CSymbolItem;
class COrderBookTopSummaryItem;
class CPriceItem;
class CPriceUpd;
class CTopOfBook;
class CTradeQryReq;

const char* tradeStateToString(uint8_t state);

struct CPriceRecord {
    int32_t lastPrice = 0;
    bool hasLastPrice = false;
    int32_t openingPrice = 0;
    bool hasOpeningPrice = false;
    int32_t highPrice = 0;
    bool hasHighPrice = false;
    int32_t lowPrice = 0;
    bool hasLowPrice = false;
    int32_t closingPrice = 0;
    int32_t vwap = 0;
    bool hasVwap = false;
    uint32_t numberOfTrades = 0;
    uint64_t totalTradedVolume = 0;
    uint64_t turnover = 0;
    int64_t surplusVolume = 0;
    uint64_t equilibriumVolume = 0;
    int32_t indicativePrice = 0;
    bool hasIndicativePrice = false;
    uint8_t securityStatus = 0;
    uint8_t lastPriceMovement = 255;
};

class CSecurity : public IMarketManagerComponent {
public:
    // The course of sales keeps at most this many trades; the oldest go first.
    static constexpr size_t MAX_TRADES = 65535;
    static constexpr uint32_t COS_PART = 256;

    CSecurity();
    ~CSecurity() override;

    // ICacheable
    // Component mode only: subscribes the security's own prices.
    void registerBroker() override;
    void unregisterBroker() override;
    // A symbol update (its symbol record), ClearMarketData (clears the
    // market data); anything else is ignored.
    void configure(const LMessagePtr<CWyvMessage>& message) override;
    void subscriberHook() override {}
    // Both answer from streamHandler.
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void markChanged() override;
    bool consumeMessage(const LMessagePtr<CWyvMessage>&) override { return false; }
    // IPublisher
    std::string getName() const override;
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    // IMarketManagerComponent
    bool isSymbol() const override { return true; }
    void setMarketManager(IMarketManagerOwner* manager) override;
    TTime getSeqNoDate() const override;

    // The symbol record into an entry being written.
    void writeSymbolItem(const LSmartPointer<CSymbolItem>& entry) const;
    // Only a tailor-made combination has one: a precondition failure here.
    virtual void writeCombinationSymbolItem(const LSmartPointer<CCombinationSymbolItem>& entry) const;
    bool isInSymbolsTable() const;
    // Sends SymbolInsert (updSeqNo) to the database; the row is then held.
    void insertSymbol(uint32_t updSeqNo, const LSmartPointer<CAddress>& database);
    // Sends SymbolUpdate when the row differs from the record (true); the
    // row is held either way.
    bool updateSymbolIfChanged(const LSmartPointer<CSymbolItem>& row, uint32_t updSeqNo,
                               const LSmartPointer<CAddress>& database);
    // 0 sent, 1 no trade since the start of the day, 2 neither a last price
    // nor a trade time.
    int SerializePriceHist();
    // The end-of-day line (14 columns, no line end); empty when
    // SerializePriceHist would not send.
    std::string toCsv() const;
    const CSymbolData& symbolData() const { return m_symbol; }
    IMarketManagerOwner* marketManager() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_marketManager;
    }
    bool isCached() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_cached;
    }

    virtual void unregisterServices(const LSmartPointer<CAddress>& address);
    virtual void writePrices(CPriceItem& group) const;
    virtual void applyPrices(const CPriceItem& group, bool full, const LSmartPointer<CClearFieldList>& clear);

    void clearMarketData();
    void subscribeUpdates();
    void unsubscribeUpdates();

    // Handlers.
    void priceUpd(const LMessagePtr<CWyvMessage>& message);
    void priceQryResp(const LMessagePtr<CWyvMessage>& response);
    void priceQryReq(const LMessagePtr<CWyvMessage>& request);
    void tradeUpd(const LMessagePtr<CWyvMessage>& message);
    void tradeQryResp(const LMessagePtr<CWyvMessage>& response);
    void tradeQryReq(const LMessagePtr<CWyvMessage>& request);
    void symbolTableResp(const LMessagePtr<CWyvMessage>& response);
    void priceHistoryResp(const LMessagePtr<CWyvMessage>& response);

    uint32_t getPriceSeqNo() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_priceSeqNo;
    }
    uint32_t getTradeSeqNo() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_tradeSeqNo;
    }
    const CPriceRecord& prices() const { return m_prices; }
    const std::map<uint32_t, CTradeRecord>& courseOfSales() const { return m_trades; }
    bool isFullSnapshot() const
    {
        RecursiveLockGuard guard(m_lock);
        return m_fullSnapshot;
    }
    const LSmartPointer<CAddress>& ownAddress() const { return m_address; }

protected:
    // A stream a kind takes: the update type, the handler of its updates and
    // the handler of the snapshot answers.
    struct CStreamHandlers {
        uint16_t typeId;
        MessageHandler update;
        MessageHandler response;
    };
    // The handler of a stream's updates (or, with response, its answers);
    // nullptr for a type the kind does not take. A kind looks in its own
    // streams and falls back to its base's answer.
    virtual MessageHandler streamHandler(uint16_t typeId, bool response);
    static MessageHandler pickHandler(std::span<const CStreamHandlers> streams, uint16_t typeId, bool response,
                                      MessageHandler fallback);

    template <typename T>
    static MessageHandler handlerOf(void (T::*member)(const LMessagePtr<CWyvMessage>&))
    {
        return static_cast<MessageHandler>(member);
    }
    IPublisher* provider() { return this; }
    void provide(const CMessageTypeDef& requestType, MessageHandler handler) WYV_REQUIRES(m_lock);
    void checkPriceSeqNo(uint32_t sequence) WYV_REQUIRES(m_lock)
    {
        adoptSeqNumber("security prices", m_priceSeqNo, sequence);
    }
    void checkTradeSeqNo(uint32_t sequence) WYV_REQUIRES(m_lock)
    {
        adoptSeqNumber("security trades", m_tradeSeqNo, sequence);
    }
    // Sets service and provides requestType with handler, the first time only.
    void provideOnce(bool& service, const CMessageTypeDef& requestType, MessageHandler handler) WYV_REQUIRES(m_lock);
    // Revokes requestType at address if service is set, and clears it.
    void revokeOnce(bool& service, const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType)
        WYV_REQUIRES(m_lock);

    // SecurityQryResp: takes the prices and hands the top-of-book entry to
    // readTop. False (logged) when the request failed; an answer of another
    // type is logged as an empty snapshot and still counts as answered.
    bool takeSecuritySnapshot(const LMessagePtr<CWyvMessage>& response,
                              const std::function<void(const COrderBookTopSummaryItem&)>& readTop);
    // Answers SecurityQryReq with the prices and the entry writeTop fills.
    void answerSecurityQuery(const LMessagePtr<CWyvMessage>& request,
                             const std::function<void(COrderBookTopSummaryItem&)>& writeTop) const;
    // OrderBookTopSummaryQryResp: reads the snapshot into top. False when the
    // request failed (logged) or the answer is of another type.
    static bool takeTopSummarySnapshot(const LMessagePtr<CWyvMessage>& response, CTopOfBook& top);
    // Answers OrderBookTopSummaryQryReq with both sides of top.
    static void answerTopSummaryQuery(const LMessagePtr<CWyvMessage>& request, const CTopOfBook& top);

    // Component mode: one more snapshot answer is in; the last expected one
    // completes the component and reports to the manager.
    void snapshotCounted();
    virtual uint32_t expectedSnapshots() const WYV_REQUIRES(m_lock) { return 1; }
    // The symbol record from a symbol update; the base reads SymbolGroup.
    virtual void readSymbolUpdate(const LMessagePtr<CWyvMessage>& update) WYV_REQUIRES(m_lock);
    virtual void clearForMarket() WYV_REQUIRES(m_lock) { clearMarketData(); }
    // Whether SerializePriceHist would send, and the start of today.
    int endOfDayState(int64_t& startOfDay) const WYV_REQUIRES(m_lock);
    // Where a step runs under the lock inside a lambda, which the analysis
    // does not follow the lock into.
    void lockHeld() const WYV_ASSERT_CAPABILITY(m_lock) {}

    // recursive: an entry point, holding it, runs the kind's virtual steps
    // (applyPrices, writePrices, clearForMarket, ...) and tells the market
    // manager (snapshotCounted), which take it again or call back in.
    mutable RecursiveMutex m_lock;
    CSymbolData m_symbol WYV_GUARDED_BY(m_lock);

private:
    // priceUpd by the typed lookups, one scan each.
    void priceUpdScanned(const CPriceUpd& update) WYV_REQUIRES(m_lock);
    void sendCourseOfSales(const LMessagePtr<CWyvMessage>& request, uint32_t depth, uint32_t available, bool direct)
        WYV_REQUIRES(m_lock);
    void forwardTradeQuery(const CTradeQryReq& request, const LMessagePtr<CWyvMessage>& original, uint32_t depth,
                           uint32_t available) WYV_REQUIRES(m_lock);
    // After trades were added: the oldest go past MAX_TRADES, or past the
    // share of the trade budget while all courses hold more than it.
    void boundTrades(size_t before) WYV_REQUIRES(m_lock);

    uint64_t m_openInterest WYV_GUARDED_BY(m_lock) = 0;
    std::string m_quotationBasis WYV_GUARDED_BY(m_lock);
    bool m_hasQuotationBasis WYV_GUARDED_BY(m_lock) = false;
    std::string m_statusNote WYV_GUARDED_BY(m_lock);
    bool m_hasStatusNote WYV_GUARDED_BY(m_lock) = false;
    TTime m_lastTradeTime WYV_GUARDED_BY(m_lock);
    std::map<uint32_t, CTradeRecord> m_trades WYV_GUARDED_BY(m_lock);
    std::unordered_map<uint32_t, LMessagePtr<CWyvMessage>> m_pendingQueries WYV_GUARDED_BY(m_lock);
    LSmartPointer<CAddress> m_address WYV_GUARDED_BY(m_lock);
    std::string m_code WYV_GUARDED_BY(m_lock);
    bool m_fullSnapshot WYV_GUARDED_BY(m_lock) = true;
    bool m_priceServices WYV_GUARDED_BY(m_lock) = false;
    bool m_tradeServices WYV_GUARDED_BY(m_lock) = false;
    bool m_pricesSubscribed WYV_GUARDED_BY(m_lock) = false;
    uint32_t m_priceSeqNo WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_tradeSeqNo WYV_GUARDED_BY(m_lock) = 0;
    CPriceRecord m_prices WYV_GUARDED_BY(m_lock);
    IMarketManagerOwner* m_marketManager WYV_GUARDED_BY(m_lock) = nullptr;
    bool m_cached WYV_GUARDED_BY(m_lock) = false;
    bool m_inSymbolsTable WYV_GUARDED_BY(m_lock) = false;
    uint32_t m_snapshots WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
