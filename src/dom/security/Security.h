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

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace wyv {

class CClearFieldList;
class CCombinationSymbolItem;
class CSymbolItem;
class COrderBookTopSummaryItem;
class CPriceItem;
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
    IMarketManagerOwner* marketManager() const { return m_marketManager; }
    bool isCached() const { return m_cached; }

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

    uint32_t getPriceSeqNo() const { return m_priceSeqNo; }
    uint32_t getTradeSeqNo() const { return m_tradeSeqNo; }
    const CPriceRecord& prices() const { return m_prices; }
    const std::map<uint32_t, CTradeRecord>& courseOfSales() const { return m_trades; }
    bool isFullSnapshot() const { return m_fullSnapshot; }
    const LSmartPointer<CAddress>& ownAddress() const { return m_address; }
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(m_lock); }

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
    void provide(const CMessageTypeDef& requestType, MessageHandler handler);
    void checkPriceSeqNo(uint32_t sequence) { adoptSeqNumber("security prices", m_priceSeqNo, sequence); }
    void checkTradeSeqNo(uint32_t sequence) { adoptSeqNumber("security trades", m_tradeSeqNo, sequence); }
    // Sets service and provides requestType with handler, the first time only.
    void provideOnce(bool& service, const CMessageTypeDef& requestType, MessageHandler handler);
    // Revokes requestType at address if service is set, and clears it.
    void revokeOnce(bool& service, const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType);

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
    virtual uint32_t expectedSnapshots() const { return 1; }
    // The symbol record from a symbol update; the base reads SymbolGroup.
    virtual void readSymbolUpdate(const LMessagePtr<CWyvMessage>& update);
    virtual void clearForMarket() { clearMarketData(); }
    // Whether SerializePriceHist would send, and the start of today.
    int endOfDayState(int64_t& startOfDay) const;

    mutable std::recursive_mutex m_lock;
    CSymbolData m_symbol;

private:
    void sendCourseOfSales(const LMessagePtr<CWyvMessage>& request, uint32_t depth, uint32_t available, bool direct);
    void forwardTradeQuery(const CTradeQryReq& request, const LMessagePtr<CWyvMessage>& original, uint32_t depth,
                           uint32_t available);

    uint64_t m_openInterest = 0;
    std::string m_quotationBasis;
    bool m_hasQuotationBasis = false;
    std::string m_statusNote;
    bool m_hasStatusNote = false;
    TTime m_lastTradeTime;
    std::map<uint32_t, CTradeRecord> m_trades;
    std::unordered_map<uint32_t, LMessagePtr<CWyvMessage>> m_pendingQueries;
    LSmartPointer<CAddress> m_address;
    std::string m_code;
    bool m_fullSnapshot = true;
    bool m_priceServices = false;
    bool m_tradeServices = false;
    bool m_pricesSubscribed = false;
    uint32_t m_priceSeqNo = 0;
    uint32_t m_tradeSeqNo = 0;
    CPriceRecord m_prices;
    IMarketManagerOwner* m_marketManager = nullptr;
    bool m_cached = false;
    bool m_inSymbolsTable = false;
    uint32_t m_snapshots = 0;
};

} // namespace wyv
