// The market manager's construction, its states and signals and the step
// that processes a signal.

#include "dom/market/manager/MarketManager.h"

#include "dom/market/manager/MarketManagerSupport.h"

#include "da/message/CRTDBisClearedReq.h"
#include "da/message/CRTDBisReadyForRecoveryReq.h"
#include "da/message/CRTDBisSubscribingReq.h"
#include "da/message/CRetrieveMarketDataReq.h"
#include "da/message/CStartTradingActReq.h"
#include "da/message/CWarrantSymbolUpd.h"
#include "da/message/COptionSymbolUpd.h"
#include "da/message/CIndexSymbolUpd.h"
#include "da/message/CCurrencySymbolUpd.h"
#include "da/message/CEquitySymbolUpd.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "sys/error/Assert.h"

#include <chrono>
#include <sstream>

namespace wyv {

using namespace market_kind;

// The market check sits in the first initializer because m_MarketAddress is the first member set,
// and the body reads the namespace from it. Without a history status address there is nothing to
// wait for, so the history database counts as online from the start.
CMarketManager::CMarketManager(const LSmartPointer<CAddress>& market, const LSmartPointer<CAddress>& database,
                               const LSmartPointer<CAddress>& histDbStatus, uint32_t kinds, bool loadProperties,
                               IStatusTimers* timers)
    : m_MarketAddress((wyvPrecondition(market.raw() != nullptr, MARKET_MANAGER_SOURCE, __LINE__), market)),
      m_DbAddress(database), m_HistDbStatusAddress(histDbStatus), m_HistDbOnline(!histDbStatus),
      m_SymbolDownloadTypes(kinds), m_LoadProperties(loadProperties),
      m_EquitySymbols(CEquitySymbolUpd::getType(), EQUITY), m_WarrantSymbols(CWarrantSymbolUpd::getType(), WARRANT),
      m_OptionSymbols(COptionSymbolUpd::getType(), OPTION), m_IndexSymbols(CIndexSymbolUpd::getType(), INDEX),
      m_CurrencySymbols(CCurrencySymbolUpd::getType(), CURRENCY),
      m_CombinationSymbols(CCombinationSymbolUpd::getType(), COMBINATION),
      m_Timers(timers ? timers : &sharedStatusTimers())
{
    // For a market whose address ends in ASX, the equity pattern becomes ".EQ.ASX" and the equity
    // symbol pattern ".EQSM.ASX".
    const std::string n = ns();
    m_EquityPattern = ".EQ." + n;
    m_IntRatePattern = ".EQ." + n;
    m_WarrantPattern = ".WR." + n;
    m_EquitySymbolPattern = ".EQSM." + n;
    m_WarrantSymbolPattern = ".WRSM." + n;
    m_OptionSymbolPattern = ".OPSM." + n;
    m_IndexSymbolPattern = ".IXSM." + n;
    m_CurrencySymbolPattern = ".CRSM." + n;
    m_CombinationSymbolPatterns.push_back(".CBSM." + n);
    resetOrderSequenceNumbers();
}

CMarketManager::~CMarketManager()
{
    // A pending retry must never reach a destroyed manager; cancel waits for
    // a handler that is running.
    const long timer = m_RetryTimerId.exchange(-1);
    // The exchange left -1 behind, the value for no pending timer, so an id is taken for
    // cancelling only once.
    if (timer >= 0)
        m_Timers->cancel(timer);
}

std::string CMarketManager::getName() const { return m_MarketAddress->text(); }

// Replacing the address also changes what ns() returns, and with it the log prefix. The patterns
// built in the constructor are not rebuilt here.
void CMarketManager::setName(const std::string& name) { m_MarketAddress = LSmartPointer<CAddress>(new CAddress(name)); }

std::string CMarketManager::prefix() const { return "MktMgr[" + ns() + "] processSignal: "; }

// Expects a single kind bit. A combined mask such as EQUITY | OPTION (0x5) matches no case and
// ends at the combination record, as does a kind without a record of its own, such as INT_RATE.
SymbolKindLoad& CMarketManager::recordOf(uint32_t kind)
{
    switch (kind) {
        case EQUITY: return m_EquitySymbols;
        case WARRANT: return m_WarrantSymbols;
        case OPTION: return m_OptionSymbols;
        case INDEX: return m_IndexSymbols;
        case CURRENCY: return m_CurrencySymbols;
        default: return m_CombinationSymbols;
    }
}

std::string CMarketManager::signalName(int32_t signal)
{
    // The order must follow MarketManagerSignal, as the value is the index. A new signal needs an
    // entry here and in the step table of processSignal, and the bound below must move with it. A
    // value of 10 gives "UNKNOWN=10".
    static const char* const names[] = {"UNDEF_SIGNAL",        "RECOVERY_START",      "RECOVERY_READY",
                                        "RECOVERY_START_INIT", "RECOVERY_START_LOAD", "SYMBOLS_REGISTER_FINISHED",
                                        "PROPERTIES_LOADED",   "SYMBOLS_LOADED",      "HIST_DATA_LOADED",
                                        "RECOVERY_FINISH"};
    if (signal >= 0 && signal <= RECOVERY_FINISH)
        return names[signal];
    return "UNKNOWN=" + std::to_string(signal);
}

std::string CMarketManager::stateName(int32_t state)
{
    static const char* const names[] = {"OFFLINE_STATE", "START_RECOVERY",  "RECOVERY_INIT",
                                        "LOAD_SYMBOLS",  "LOAD_PROPERTIES", "LOAD_HIST_DATA",
                                        "LOAD_RT_DATA",  "ONLINE_STATE",    "UNDEF_STATE"};
    if (state >= 0 && state <= UNDEF_STATE)
        return names[state];
    return "UNKNOWN=" + std::to_string(state);
}

std::string CMarketManager::kindName(uint32_t kind)
{
    switch (kind) {
        case EQUITY: return "Equity";
        case WARRANT: return "Warrant";
        case OPTION: return "Option";
        case INDEX: return "Index";
        case CURRENCY: return "Currency";
        case COMBINATION: return "CombinationSymbol";
        default: return "Unknown";
    }
}

void CMarketManager::sendAction(LMessagePtr<CWyvMessage> request, MessageHandler onAnswer)
{
    // Sealed before the broker gets it; the move below gives the request away, so it cannot be
    // used afterwards.
    request->seal();
    cacheBroker().sendActionRequestByValue(std::move(request), subscriber(), onAnswer, EBrokerMode::Ordinary);
}

// Passing UNDEF_STATE asks about the current state. Only the two loading states can be complete;
// any other state gives false.
bool CMarketManager::isStepComplete(int32_t state) const
{
    if (state == UNDEF_STATE)
        state = m_State;
    const auto served = [this](uint32_t kind) { return (m_SymbolDownloadTypes & kind) != 0; };
    if (state == LOAD_SYMBOLS) {
        // Each served kind needs its bit in m_LoadedTypes. With EQUITY and OPTION served (0x5) and
        // only EQUITY loaded (0x4), OPTION is missing and the step is open. Kinds outside this
        // list, such as COMBINATION, do not hold the step back, and with none of the listed kinds
        // served it is complete at once.
        for (const uint32_t kind : {EQUITY, OPTION, WARRANT, INDEX, CURRENCY})
            if (served(kind) && !(m_LoadedTypes & kind))
                return false;
        return true;
    }
    if (state == LOAD_PROPERTIES)
        return (!served(EQUITY) || m_EquityPropertiesLoaded) && (!served(WARRANT) || m_WarrantPropertiesLoaded) &&
               (!served(INT_RATE) || m_IntRatePropertiesLoaded);
    return false;
}

bool CMarketManager::isSignalSatisfied(int32_t signal) const
{
    if (signal == PROPERTIES_LOADED)
        return isStepComplete(LOAD_PROPERTIES);
    if (signal == SYMBOLS_LOADED)
        return isStepComplete(LOAD_SYMBOLS);
    wyvPrecondition(false, MARKET_MANAGER_SOURCE, __LINE__);
    return false;
}

void CMarketManager::componentReady(IMarketManagerComponent&)
{
    ++m_ReadyCount;
    // An expected count of 0 means that no target is set yet, so early components are only
    // counted. With a target of 3, the third component raises the signal, and so does each one
    // after it, because the count is not reset here.
    if (m_ExpectedCount != 0 && m_ReadyCount >= m_ExpectedCount)
        processSignal(SYMBOLS_REGISTER_FINISHED);
}

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps the measured time right when the system time is changed.
std::string secondsSince(Clock::time_point since)
{
    std::ostringstream out;
    out << std::chrono::duration<double>(Clock::now() - since).count();
    return out.str();
}

} // namespace

void CMarketManager::logStep(int32_t level, const std::string& text) const
{
    WYV_TRACE(AREA_MARKET_MANAGER, level) << prefix() << text << CTraceStream::endLine;
}

// The site number tells which step refused the signal, from 1 for onRecoveryReady to 8 for
// onRecoveryFinish. The state is left as it was.
void CMarketManager::logIncorrectState(int site, int32_t signal) const
{
    traceStream().setLevel(LOG_ERROR) << std::to_string(site) << prefix()
                                      << (site == 1 ? " in incorrect state:" : "in incorrect state:")
                                      << stateName(m_State) << " signal:" << signalName(signal)
                                      << CTraceStream::endLine;
}

// Steps may call this again before they return, so one signal can carry the recovery through
// several states on the same call stack. A step therefore sets the new state before it raises the
// next signal.
void CMarketManager::processSignal(int32_t signal)
{
    using Step = void (CMarketManager::*)(int32_t signal);
    // Indexed by the signal; UNDEF_SIGNAL has no step.
    static constexpr Step steps[] = {nullptr,
                                     &CMarketManager::onRecoveryStart,
                                     &CMarketManager::onRecoveryReady,
                                     &CMarketManager::onRecoveryStartInit,
                                     &CMarketManager::onRecoveryStartLoad,
                                     &CMarketManager::onSymbolsRegisterFinished,
                                     &CMarketManager::onPropertiesLoaded,
                                     &CMarketManager::onSymbolsLoaded,
                                     &CMarketManager::onHistDataLoaded,
                                     &CMarketManager::onRecoveryFinish};
    // Stored before the step runs, so after nested signals it holds the innermost one, which
    // repeatLastSignal then replays. An out-of-range signal is stored too.
    m_LastSignal = signal;
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_DEBUG)
        << prefix() << signalName(signal) << ", state=" << stateName(m_State) << CTraceStream::endLine;
    // Keeps the index inside the table and away from the null entry at 0.
    if (signal > UNDEF_SIGNAL && signal <= RECOVERY_FINISH)
        return (this->*steps[signal])(signal);
    traceStream().setLevel(LOG_ERROR) << prefix() << "Bad market manager signal: " << signalName(signal)
                                      << CTraceStream::endLine;
}

// Has no state check, unlike the other steps: a recovery can start over from any state, even
// halfway through another one.
void CMarketManager::onRecoveryStart(int32_t)
{
    logStep(LOG_WARN, "Recovery start detected");
    m_State = RECOVERY_INIT;
    sendAction(CRTDBisSubscribingReq::createFromAddress(m_MarketAddress, 0),
               handler(&CMarketManager::onRTDBisSubscribingResp));
    // A restart drops the old subscriptions before it makes new ones; on the first recovery the
    // flag is still false and there is nothing to drop.
    if (m_MarketSubscribed) {
        m_MarketSubscribed = false;
        unsubscribeMarket(m_MarketAddress);
        if (m_SecondMarketAddress)
            unsubscribeMarket(m_SecondMarketAddress);
    }
    m_ReadyCount = 0;
    m_SymbolSelectStarted = false;
    m_EquityPropertiesTries = m_WarrantPropertiesTries = m_IntRatePropertiesTries = 0;
    m_MarketSubscribed = true;
    subscribeMarket(m_MarketAddress, 0);
    if (m_SecondMarketAddress)
        subscribeMarket(m_SecondMarketAddress, 0);
    resetOrderSequenceNumbers();
    // The progress of an earlier recovery must go. With old bits left in m_LoadedTypes,
    // isStepComplete would report the symbols as loaded and continueSymbolLoad would request none.
    // The components and symbol records stay until RECOVERY_START_INIT.
    m_SymbolsLoaded = false;
    m_SymbolsRegistered = false;
    m_SelectRequestedTypes = 0;
    m_LoadedTypes = 0;
    m_SeqNoRequestedTypes = 0;
    m_SeqNoReceivedTypes = 0;
}

void CMarketManager::onRecoveryReady(int32_t signal)
{
    if (m_State != RECOVERY_INIT)
        return logIncorrectState(1, signal);
    logStep(LOG_WARN, "Ready to load symbols");
    // Set before the request goes out, because onRecoveryStartInit accepts its signal only in
    // LOAD_SYMBOLS and the answer may arrive on another thread.
    m_State = LOAD_SYMBOLS;
    sendAction(CRTDBisReadyForRecoveryReq::createFromAddress(m_MarketAddress, 0),
               handler(&CMarketManager::onRTDBisReadyForRecoveryResp));
}

// Empties the local data within LOAD_SYMBOLS without changing the state, so that
// RECOVERY_START_LOAD can follow.
void CMarketManager::onRecoveryStartInit(int32_t signal)
{
    if (m_State != LOAD_SYMBOLS)
        return logIncorrectState(2, signal);
    for (SymbolKindLoad* record : {&m_EquitySymbols, &m_WarrantSymbols, &m_OptionSymbols, &m_IndexSymbols,
                                   &m_CurrencySymbols, &m_CombinationSymbols})
        record->reset();
    m_CodeToAddress.clear();
    logStep(LOG_INFO, "Clearing " + std::to_string(componentCount()) + " objects...");
    const auto began = Clock::now();
    // With the keep flag set, the components stay filed and are only configured, although the
    // symbol records and the code map above are emptied in both cases.
    clearComponents(m_KeepComponentsOnRecovery);
    logStep(LOG_INFO, "Finished clearing objects, took " + secondsSince(began) + " seconds.");
    logStep(LOG_INFO, "RECOVERY_START_INIT:LOAD_SYMBOLS, DB cleared");
    // Sent last, so the cleared message goes out only once the local clearing is finished.
    sendAction(CRTDBisClearedReq::createFromAddress(m_MarketAddress, 0), handler(&CMarketManager::onRTDBisClearedResp));
}

// The signal comes again as each loading step ends, and moves the recovery
// on to the next step once the current one is complete.
void CMarketManager::onRecoveryStartLoad(int32_t signal)
{
    if (m_State == LOAD_SYMBOLS)
        return continueSymbolLoad();
    if (m_State == LOAD_PROPERTIES)
        return continuePropertyLoad();
    logIncorrectState(3, signal);
}

void CMarketManager::continueSymbolLoad()
{
    if (!isStepComplete(LOAD_SYMBOLS)) {
        m_SymbolSelectStarted = true;
        logStep(LOG_INFO, "RECOVERY_START_LOAD:LOAD_SYMBOLS, Begin select symbols");
        // The target for componentReady is the number of components filed at this moment, before
        // the new requests are made.
        m_ExpectedCount = static_cast<uint32_t>(componentCount());
        requestSymbolSeqNos();
    }
    // Tested again rather than in an else branch, so the recovery also moves on when the step was
    // complete on entry. Otherwise the function returns and a later signal brings it back here.
    if (isStepComplete(LOAD_SYMBOLS)) {
        m_SymbolsLoaded = true;
        m_State = LOAD_PROPERTIES;
        // The same signal now finds LOAD_PROPERTIES and so runs continuePropertyLoad. Were
        // components not registered on creation, PROPERTIES_LOADED would pass over the property
        // requests.
        processSignal(registersOnCreate() ? RECOVERY_START_LOAD : PROPERTIES_LOADED);
    }
}

void CMarketManager::continuePropertyLoad()
{
    logStep(LOG_WARN, "All symbols received: " + std::to_string(componentCount()) +
                          ", processed: " + std::to_string(m_ReadyCount));
    if (ns() == "ASX") {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO_ALERT)
            << prefix() << " downloaded " << componentCount() << " symbols for ASX/CLI" << CTraceStream::endLine;
    }
    // Taken again because symbol updates may have added components since the symbol load began.
    m_ExpectedCount = static_cast<uint32_t>(componentCount());
    loadProperties();
    // True at once when no served kind has properties; otherwise the state stays LOAD_PROPERTIES
    // until a later signal.
    if (isStepComplete(LOAD_PROPERTIES)) {
        m_State = LOAD_HIST_DATA;
        processSignal(HIST_DATA_LOADED);
    }
}

void CMarketManager::onSymbolsRegisterFinished(int32_t signal)
{
    if (m_State != LOAD_SYMBOLS)
        return logIncorrectState(4, signal);
    // While the symbols are still loading, only the registered flag below is set and the state
    // stays.
    if (m_SymbolsLoaded) {
        m_State = LOAD_PROPERTIES;
        loadProperties();
    }
    m_SymbolsRegistered = true;
}

void CMarketManager::onSymbolsLoaded(int32_t signal)
{
    if (m_State != LOAD_SYMBOLS)
        return logIncorrectState(5, signal);
    // With the step complete, the signal raised below skips the symbol requests in
    // continueSymbolLoad and goes on to the properties.
    wyvPrecondition(isStepComplete(LOAD_SYMBOLS), MARKET_MANAGER_SOURCE, __LINE__);
    logStep(LOG_INFO, "SYMBOLS_LOADED:LOAD_SYMBOLS, End select symbols");
    m_State = LOAD_SYMBOLS;
    processSignal(RECOVERY_START_LOAD);
}

// Loaded properties stand for the history data too: the step goes straight
// on to the real-time data.
void CMarketManager::onPropertiesLoaded(int32_t signal)
{
    logStep(LOG_WARN, "Properties loaded");
    if (m_State == LOAD_PROPERTIES)
        m_State = LOAD_HIST_DATA;
    else
        logIncorrectState(6, signal);
    // Called directly and not through processSignal, so m_LastSignal remains PROPERTIES_LOADED.
    // The call is also made after a state mismatch: in LOAD_HIST_DATA the recovery still goes on,
    // while in other states a second line, with site 7, is logged.
    onHistDataLoaded(signal);
}

void CMarketManager::onHistDataLoaded(int32_t signal)
{
    logStep(LOG_WARN, "Hist data loaded");
    if (m_State != LOAD_HIST_DATA)
        return logIncorrectState(7, signal);
    // Moved on before the request is sent, since RECOVERY_FINISH is accepted only in LOAD_RT_DATA.
    m_State = LOAD_RT_DATA;
    sendAction(CRetrieveMarketDataReq::createFromAddress(m_MarketAddress, 0),
               handler(&CMarketManager::onRetrieveMarketDataResp));
    logStep(LOG_WARN, "Retrieve Market Data");
}

void CMarketManager::onRecoveryFinish(int32_t signal)
{
    if (m_State != LOAD_RT_DATA)
        return logIncorrectState(8, signal);
    logStep(LOG_INFO, "Starting " + std::to_string(componentCount()) + " objects...");
    const auto began = Clock::now();
    // The components start before the trading request goes out. This step leaves the state at
    // LOAD_RT_DATA; it does not set ONLINE_STATE itself.
    startComponents();
    logStep(LOG_INFO, "Finished starting objects, took " + secondsSince(began) + " seconds.");
    sendAction(CStartTradingActReq::createFromAddress(m_MarketAddress, 0),
               handler(&CMarketManager::onStartTradingResp));
    logStep(LOG_WARN, "RT data loaded: number of symbols:" + std::to_string(componentCount()));
    logStep(LOG_WARN, "Start trading...");
}

} // namespace wyv
