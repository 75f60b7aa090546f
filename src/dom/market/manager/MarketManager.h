#pragma once
// CMarketManager: steps one market (the namespace that ends its address)
// through the recovery of its real-time data and serves the market's symbol
// lists. The recovery is a state machine driven by signals from the
// market's clear-market information, from the database answers of the
// loading steps and from the components themselves:
//
//   OFFLINE_STATE -> START_RECOVERY (feed and history database online)
//   -> RECOVERY_INIT (RECOVERY_START) -> LOAD_SYMBOLS (RECOVERY_READY)
//   -> components cleared (RECOVERY_START_INIT) -> symbol numbers and rows
//   asked for, components made from symbol updates, the symbols table
//   brought in line (RECOVERY_START_LOAD) -> LOAD_PROPERTIES -> LOAD_HIST_DATA
//   -> LOAD_RT_DATA -> RECOVERY_FINISH starts the components and trading
//   -> ONLINE_STATE when the feed says ONLINE.
//
// The gateway builds none. A host builds it, registers the creators of its
// securities in componentFactory() (each must make a CSecurity), calls the
// set-up operations, then registerBroker.
//
// Threads: handlers run on the broker's queue threads and take no lock; the
// retry timer runs on the timer thread (its id is atomic, the destructor
// cancels it and waits for a running one); the order number is atomic. The
// price-history operations must not run while handlers run.

#include "dom/market/manager/ComponentManager.h"
#include "dom/market/status/StatusTimers.h"
#include "dom/market/manager/SymbolKindLoad.h"

#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <ace/Event_Handler.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace wyv {

class CCombinationSymbolList;
class CSecurity;
class CSymbolItem;
class CSymbolList;
class CTraceStream;

enum MarketManagerState : int32_t {
    OFFLINE_STATE = 0,
    START_RECOVERY = 1,
    RECOVERY_INIT = 2,
    LOAD_SYMBOLS = 3,
    LOAD_PROPERTIES = 4,
    LOAD_HIST_DATA = 5,
    LOAD_RT_DATA = 6,
    ONLINE_STATE = 7,
    UNDEF_STATE = 8,
};

enum MarketManagerSignal : int32_t {
    UNDEF_SIGNAL = 0,
    RECOVERY_START = 1,
    RECOVERY_READY = 2,
    RECOVERY_START_INIT = 3,
    RECOVERY_START_LOAD = 4,
    SYMBOLS_REGISTER_FINISHED = 5,
    PROPERTIES_LOADED = 6,
    SYMBOLS_LOADED = 7,
    HIST_DATA_LOADED = 8,
    RECOVERY_FINISH = 9,
};

// Kind bits of the served kinds and of the kind sets.
namespace market_kind {
constexpr uint32_t OPTION = 0x1, INDEX = 0x2, EQUITY = 0x4, CURRENCY = 0x10, COMMODITY = 0x20, FUTURE = 0x40,
                   CASH = 0x80, RECOMMENDATION = 0x100, WARRANT = 0x200, INT_RATE = 0x400, COMBINATION = 0x800;
}

// One handler per kind for each family; the common bodies do the work.
#define WYV_MARKET_KIND_HANDLERS(Kind)                                               \
    void on##Kind##SymbolUpd(const LMessagePtr<CWyvMessage>& message);               \
    void on##Kind##SymbolQryResp(const LMessagePtr<CWyvMessage>& response);          \
    void on##Kind##SymbolQryReq(const LMessagePtr<CWyvMessage>& request);            \
    void on##Kind##SymbolUpdSeqNoResp(const LMessagePtr<CWyvMessage>& response);     \
    void on##Kind##SymbolSelectResp(const LMessagePtr<CWyvMessage>& response);       \
    void on##Kind##SecondSymbolSelectResp(const LMessagePtr<CWyvMessage>& response); \
    void on##Kind##SymbolDeleteResp(const LMessagePtr<CWyvMessage>& response);

class CMarketManager : public ISubscriber,
                       public IPublisher,
                       public ACE_Event_Handler,
                       public CComponentManager,
                       public IMarketManagerOwner {
public:
    // Symbol queries closed once less than this much room is left.
    static constexpr uint16_t QUERY_PART_MARGIN = 1000;
    // A query from an older number than this many seconds gets the whole list.
    static constexpr uint32_t FULL_SNAPSHOT_AGE = 1209600;
    // Numbers from here on warn on every multiple of 1000 (half the range).
    static constexpr uint32_t SEQ_NO_WARNING = 2147483648u;
    static constexpr uint32_t RETRY_SECONDS = 10;

    // market: required (a precondition). timers: null takes the shared timer
    // thread and the system clock.
    CMarketManager(const LSmartPointer<CAddress>& market, const LSmartPointer<CAddress>& database,
                   const LSmartPointer<CAddress>& histDbStatus, uint32_t kinds, bool loadProperties,
                   IStatusTimers* timers = nullptr);
    ~CMarketManager() override;

    // ---- IComponent / ISubscriber / IPublisher ----
    void registerBroker() override;
    void unregisterBroker() override;
    void start() override {}
    void stop() override {}
    virtual void subscribeMarket(const LSmartPointer<CAddress>& address, uint32_t kinds);
    virtual void unsubscribeMarket(const LSmartPointer<CAddress>& address);
    std::string getName() const override;
    void setName(const std::string& name) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

    // ---- IMarketManagerOwner ----
    void componentReady(IMarketManagerComponent& component) override;
    uint32_t nextOrderSequenceNumber() override;
    LSmartPointer<CAddress> historyDatabaseAddress() const override { return m_DbAddress; }

    // ---- states and signals ----
    void processSignal(int32_t signal);
    void repeatLastSignal() { processSignal(m_LastSignal); }
    bool isStepComplete(int32_t state) const;
    bool isSignalSatisfied(int32_t signal) const;
    static std::string signalName(int32_t signal);
    static std::string stateName(int32_t state);
    static std::string kindName(uint32_t kind);
    int32_t getState() const { return m_State; }

    // ---- set-up, before registerBroker ----
    void setFeedStatusAddress(const LSmartPointer<CAddress>& address) { m_FeedStatusAddress = address; }
    LSmartPointer<CAddress> getFeedStatusAddress() const { return m_FeedStatusAddress; }
    void setKeepComponentsOnRecovery(bool keep) { m_KeepComponentsOnRecovery = keep; }
    void setWaitForHistory(bool wait);
    LSmartPointer<CAddress> getMarketAddress() const { return m_MarketAddress; }
    void setEquityMarket(const LSmartPointer<CAddress>& address);
    void setWarrantMarket(const LSmartPointer<CAddress>& address);
    void setOptionMarket(const LSmartPointer<CAddress>& address);
    void addCombinationMarket(const LSmartPointer<CAddress>& address);
    void setIntRateMarket(const LSmartPointer<CAddress>& address);

    // ---- online status and clear-market information ----
    void onMarketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& message);
    void onMarketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response);
    void onMarketOnline(uint8_t value, const std::string& address);
    void onClearMarketInfoUpd(const LMessagePtr<CWyvMessage>& message);
    void onClearMarketInfoQryResp(const LMessagePtr<CWyvMessage>& response);
    void onRTDBisSubscribingResp(const LMessagePtr<CWyvMessage>& response);
    void onRTDBisReadyForRecoveryResp(const LMessagePtr<CWyvMessage>& response);
    void onRTDBisClearedResp(const LMessagePtr<CWyvMessage>& response);
    void onRetrieveMarketDataResp(const LMessagePtr<CWyvMessage>& response);
    void onStartTradingResp(const LMessagePtr<CWyvMessage>& response);

    // ---- loading requests ----
    void loadProperties();
    // Asks the database for one kind's properties; loaded waits for the answer.
    template <typename Request>
    void retrieveProperties(bool& loaded, const char* procName, MessageHandler answer);
    void retrieveEquityProperties();
    void retrieveWarrantProperties();
    void retrieveIntRateProperties();
    uint32_t requestSymbolSeqNos();
    uint32_t requestSymbols(uint32_t kind);
    void selectSymbols(uint32_t kind, const std::string& ns, bool second);
    void onCashInstrumentSymbolUpd(const LMessagePtr<CWyvMessage>& message);
    void onFutureSymbolUpd(const LMessagePtr<CWyvMessage>& message);
    void onCommoditySymbolUpd(const LMessagePtr<CWyvMessage>& message);
    void onCashInstrumentSymbolQryResp(const LMessagePtr<CWyvMessage>& response);
    void onFutureSymbolQryResp(const LMessagePtr<CWyvMessage>& response);
    void onCommoditySymbolQryResp(const LMessagePtr<CWyvMessage>& response);

    // ---- properties ----
    void onEquityPropertiesQryResp(const LMessagePtr<CWyvMessage>& response);
    void onWarrantPropertiesQryResp(const LMessagePtr<CWyvMessage>& response);
    void onIntRatePropertiesQryResp(const LMessagePtr<CWyvMessage>& response);
    void onEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request);

    // ---- symbol lists and the symbols table ----
    WYV_MARKET_KIND_HANDLERS(Equity)
    WYV_MARKET_KIND_HANDLERS(Warrant)
    WYV_MARKET_KIND_HANDLERS(Option)
    WYV_MARKET_KIND_HANDLERS(Index)
    WYV_MARKET_KIND_HANDLERS(Currency)
    void onCombinationSymbolQryResp(const LMessagePtr<CWyvMessage>& response);
    void onCombinationSymbolQryReq(const LMessagePtr<CWyvMessage>& request);
    void onSymbolQryResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind);
    void onSymbolUpd(const LMessagePtr<CWyvMessage>& update, const LSmartPointer<CAddress>& address,
                     SymbolKindLoad& record);
    void serveSymbolQryReq(const LMessagePtr<CWyvMessage>& request, SymbolKindLoad& record);
    // A new answer for the record's kind with its list open (symbols or
    // combinations, by the kind).
    LMessagePtr<CWyvMessage> newSymbolQryResp(const LMessagePtr<CWyvMessage>& request, SymbolKindLoad& record,
                                              bool full, LSmartPointer<CSymbolList>& symbols,
                                              LSmartPointer<CCombinationSymbolList>& combinations);
    void storeSymbol(SymbolKindLoad& record, const SymbolEntry& entry);
    uint32_t nextUpdSeqNo(SymbolKindLoad& record);
    void onSymbolUpdSeqNoResp(const LMessagePtr<CWyvMessage>& response, SymbolKindLoad& record);
    void onSymbolSelectResp(const LMessagePtr<CWyvMessage>& response, SymbolKindLoad& record, bool second);
    void onSymbolDeleteResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind);
    int32_t insertNewSymbols(SymbolKindLoad& record);

    // ---- combinations and quotes ----
    void CombinationSymbolUpd(const LMessagePtr<CWyvMessage>& update);
    void combinationSymbolCreateQryReq(const LMessagePtr<CWyvMessage>& request);
    void combinationSymbolCreateQryResp(const LMessagePtr<CWyvMessage>& response);
    void relayCombinationSymbolCreateResp(const LMessagePtr<CWyvMessage>& upstream);
    void onQuoteActReq(const LMessagePtr<CWyvMessage>& request);
    void onQuoteActResp(const LMessagePtr<CWyvMessage>& response);

    // ---- order sequence numbers ----
    void resetOrderSequenceNumbers();
    uint32_t getOrderSequenceNumber() const { return m_OrderSeqNo.load(); }
    void setOrderSequenceNumber(uint32_t value);

    // ---- price history ----
    int initPriceHistorySerialization(int batchSize);
    void serializePriceHistory();
    bool isPriceHistorySerializationDone() const { return m_PendingPriceHistoryKinds.empty(); }
    void serializePriceHistoryToFile(std::ostream& out);

    // For the host and its tests.
    SymbolKindLoad& recordOf(uint32_t kind);
    uint32_t loadedTypes() const { return m_LoadedTypes; }
    long retryTimerId() const { return m_RetryTimerId.load(); }
    uint32_t readyCount() const { return m_ReadyCount; }
    const std::set<std::string>& unmatchedComboUpdates() const { return m_UnmatchedComboUpdates; }
    size_t pendingComboCreates() const { return m_PendingComboCreates.size(); }

private:
    template <typename T>
    static MessageHandler handler(void (T::*member)(const LMessagePtr<CWyvMessage>&))
    {
        return static_cast<MessageHandler>(member);
    }
    ISubscriber* subscriber() { return this; }
    IPublisher* publisher() { return this; }
    std::string prefix() const;
    // One step of the recovery per signal; each takes the signal it runs
    // for, which an incorrect state names in its log line.
    void onRecoveryStart(int32_t signal);
    void onRecoveryReady(int32_t signal);
    void onRecoveryStartInit(int32_t signal);
    void onRecoveryStartLoad(int32_t signal);
    void continueSymbolLoad();
    void continuePropertyLoad();
    void onSymbolsRegisterFinished(int32_t signal);
    void onSymbolsLoaded(int32_t signal);
    void onPropertiesLoaded(int32_t signal);
    void onHistDataLoaded(int32_t signal);
    void onRecoveryFinish(int32_t signal);
    void logStep(int32_t level, const std::string& text) const;
    // Logs "<site><prefix>in incorrect state:..." for a signal that does not fit the state.
    void logIncorrectState(int site, int32_t signal) const;
    std::string ns() const { return m_MarketAddress->lastPart(); }
    void sendAction(LMessagePtr<CWyvMessage> request, MessageHandler handler);
    void logActionFailure(const char* text, const LMessagePtr<CWyvMessage>& response);
    void subscribeClearMarketInfo();
    void unsubscribe(const LSmartPointer<CAddress>& address, const CMessageTypeDef& updateType);
    void symbolUpdOfKind(const LMessagePtr<CWyvMessage>& message, SymbolKindLoad& record);
    void otherSymbolUpd(const LMessagePtr<CWyvMessage>& message);
    void otherSymbolQryResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind, const char* text);
    void propertiesResp(const LMessagePtr<CWyvMessage>& response, int which);
    void registerServices(bool provide);
    void finishKind(SymbolKindLoad& record);
    // The steps of a symbols-table select answer: its error, and each of its rows.
    enum class SelectedRow { SKIPPED, KEPT, UPDATED, DELETED };
    static CTraceStream& selectLine(int32_t level, uint32_t area, const std::string& prefix);
    void onSymbolSelectFailed(SymbolKindLoad& record, bool second, const std::string& market, uint8_t code);
    SelectedRow reconcileSelectedRow(SymbolKindLoad& record, const LSmartPointer<CSymbolItem>& row,
                                     const std::string& p);
    void deleteSelectedRow(SymbolKindLoad& record, const LSmartPointer<CSymbolItem>& row,
                           const LSmartPointer<CAddress>& address, uint32_t n, const std::string& p);
    CSecurity* securityOf(const LSmartPointer<CAddress>& address, const SymbolKindLoad& record) const;
    CSecurity* securityOf(const SymbolEntry& entry, const SymbolKindLoad& record) const;
    uint32_t now() const { return static_cast<uint32_t>(m_Timers->now()); }
    uint32_t startOfToday() const;

    LSmartPointer<CAddress> m_MarketAddress;
    LSmartPointer<CAddress> m_SecondMarketAddress;
    std::string m_EquityPattern;
    std::string m_IntRatePattern;
    std::string m_WarrantPattern;
    std::string m_EquitySymbolPattern;
    std::string m_WarrantSymbolPattern;
    std::string m_OptionSymbolPattern;
    std::string m_IndexSymbolPattern;
    std::string m_CurrencySymbolPattern;
    std::vector<std::string> m_CombinationSymbolPatterns;
    LSmartPointer<CAddress> m_DbAddress;
    LSmartPointer<CAddress> m_HistDbStatusAddress;
    LSmartPointer<CAddress> m_FeedStatusAddress;
    bool m_HistDbOnline;
    bool m_FeedOnline = false;
    std::vector<LSmartPointer<CAddress>> m_QuoteServiceAddresses;
    uint32_t m_ReadyCount = 0;
    uint32_t m_ExpectedCount = 0;
    bool m_SymbolSelectStarted = false;
    bool m_MarketSubscribed = false;
    bool m_WaitingForHistory = true;
    bool m_ClearMarketInfoSubscribed = false;
    int32_t m_State = OFFLINE_STATE;
    int32_t m_LastSignal = UNDEF_SIGNAL;
    bool m_SymbolsLoaded = false;
    bool m_SymbolsRegistered = false;
    bool m_KeepComponentsOnRecovery = false;
    bool m_EquityPropertiesLoaded = false;
    bool m_WarrantPropertiesLoaded = false;
    bool m_IntRatePropertiesLoaded = false;
    bool m_SkipPropertyServices = false;
    uint8_t m_EquityPropertiesTries = 0;
    uint8_t m_WarrantPropertiesTries = 0;
    uint8_t m_IntRatePropertiesTries = 0;
    std::atomic<uint32_t> m_OrderSeqNo{0};
    uint32_t m_PropertyUpdateSeqNo = 0;
    uint32_t m_SymbolDownloadTypes;
    std::atomic<long> m_RetryTimerId{-1};
    bool m_LoadProperties;
    uint32_t m_SeqNoRequestedTypes = 0;
    uint32_t m_SeqNoReceivedTypes = 0;
    uint32_t m_SelectRequestedTypes = 0;
    uint32_t m_LoadedTypes = 0;
    SymbolKindLoad m_EquitySymbols;
    SymbolKindLoad m_WarrantSymbols;
    SymbolKindLoad m_OptionSymbols;
    SymbolKindLoad m_IndexSymbols;
    SymbolKindLoad m_CurrencySymbols;
    SymbolKindLoad m_CombinationSymbols;
    std::unordered_map<std::string, std::string> m_CodeToAddress;
    std::set<std::string> m_UnmatchedComboUpdates;
    std::map<std::string, LMessagePtr<CWyvMessage>> m_PendingComboCreates;
    int32_t m_PriceHistoryBatchSize = 1;
    std::list<SymbolKindLoad*> m_PendingPriceHistoryKinds;
    SymbolEntry m_PriceHistoryPosition;
    uint32_t m_PriceHistoryCounts[4] = {0, 0, 0, 0};
    IStatusTimers* m_Timers;
};

#undef WYV_MARKET_KIND_HANDLERS

} // namespace wyv
