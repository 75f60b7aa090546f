// The library's one worker thread: a hidden window that receives every
// internal API answer (a result header in lParam, given back through the
// internal API's ReleaseData exactly once) and the data layer's result-set
// notices, runs the dealing session (Session.cpp) and tells the host of
// everything by posting its message with an OstrapiNotification in lParam.
//
// Threads: the handlers run on the worker, one at a time; an exception in
// one is reported to the host as kind 18 and the worker goes on. DoNotify,
// DoError and the result-set accessors may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Ostrapi/Conversions.h"
#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

namespace ostrapi {

class TKolapiCaller;
class TZdAPIProxy;
class TPortfolioManager;

// What the worker reaches besides itself; set by Start before the calls
// that answer to the worker are made.
struct TOstrapiContext {
    TKolapiCaller* Kolapi = nullptr;
    std::atomic<TZdAPIProxy*> Zd{nullptr};
    std::atomic<TPortfolioManager*> Portfolio{nullptr};
    TPositionKeys PositionKeys;
};

// Message numbers of the answers and notices the worker's window receives:
// its own, the data layer's first notice of each result set, and those of
// data/WorkerMessages.txt, each of which has its handler.
enum TWorkerMessage : winmsg::UINT {
    wmRunOnWorker = 36760, // the worker's own: lParam the work (RunOnWorker)
    wmUserFRFirst = 36787,
    wmOrderFRFirst = 36789,
    wmPositionFRFirst = 36792,
    wmInstrumentFRFirst = 36809,
#include "WorkerMessages.inc"
};

class TOstrapiBaseWorkingThread {
public:
    TOstrapiBaseWorkingThread(TOstrapiContext& context, winmsg::UINT hostMessage, winmsg::HWND hostWindow,
                              std::u16string ownVersion, std::u16string password, std::u16string login);
    // Ends the thread if it still runs (quit, then join).
    ~TOstrapiBaseWorkingThread();
    TOstrapiBaseWorkingThread(const TOstrapiBaseWorkingThread&) = delete;
    TOstrapiBaseWorkingThread& operator=(const TOstrapiBaseWorkingThread&) = delete;

    // Starts the thread; true when its window is up within the time.
    bool Start(std::chrono::milliseconds timeout);
    // Asks the loop to end; false when the window is gone.
    bool PostQuit();
    // True when the thread ended within the time (it is then joined).
    bool WaitEnd(std::chrono::milliseconds timeout);

    winmsg::HWND Window() const;
    std::int32_t ExecutionState() const { return FExecutionState; }
    void SetHostStarted(bool started) { FHostStarted = started; }

    // Host notifications. DoNotify takes ownership of data (freed when the
    // post fails).
    void DoNotify(std::int32_t kind, std::int32_t value, void* data);
    void DoError(std::int32_t type, std::int32_t code, const std::string* message = nullptr);
    void DoIdResult(std::int32_t kind, std::int32_t id);
    void DoObtainServerTime(double dateTime);
    void DoSystemData(std::int32_t state);
    OstrapiError* CreateOstrapiError(std::int32_t type, std::int32_t code, const std::string* message);

    // The result sets the host queries read; -1 when none. Under a lock of
    // their own, shared with ApplyInstrumentFRRules.
    std::int32_t UserSet() const;
    std::int32_t OrderSet() const;
    std::int32_t PositionSet() const;
    std::int32_t InstrumentSet() const;
    // Runs work on the worker and waits for it; at once when called there.
    // The data layer takes no locks and its result sets live on the thread
    // that built them, so every use of it is the worker's: the host's
    // queries and operations and the portfolio callbacks come through here.
    // An exception of work is thrown here again; false when the worker is
    // gone and nothing ran.
    bool RunOnWorker(const std::function<void()>& work);
    // Creates the instrument set (notices to the worker's window) or re-rules
    // it, on the worker.
    void ApplyInstrumentFRRules(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    // Destroys every set still held (Finish).
    void DestroyResultSets();

    // The portfolio manager's handlers: called on the thread that pumps the
    // manager's window, done on the worker.
    void PortfolioChange(TPortfolioManager& manager, const std::vector<std::int32_t>& ids, bool subscribe);

private:
    struct THandlerShape;
    void Execute();
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);
    void Dispatch(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);
    // The common shape of a result handler: error, record type and nil
    // checks, the work, the final log line and the release of the header;
    // then always(answered), answered true for a success of the expected
    // record type (an empty list arrives as nil data and is answered too).
    void HandleResult(kolapi::TKolapiResultHeader* h, const char* logName, const char* typeName, std::int32_t expected,
                      const std::function<void(const kolapi::TKolapiResultHeader&)>& work,
                      const std::function<void(bool answered)>& always = {});
    void ReleaseHeader(kolapi::TKolapiResultHeader* h);
    void WmKolapiNotify(kolapi::TKolapiResultHeader* h);
    void IdResult(kolapi::TKolapiResultHeader* h, const char* name, const char* label, std::int32_t kind);
    void WmObtainServerTimeFinished(kolapi::TKolapiResultHeader* h);

    // Session (Session.cpp).
    void WmKolapiGetInitialData(kolapi::TKolapiResultHeader* h);
    void WmKolapiCheckParams(kolapi::TKolapiResultHeader* h);
    void WmKolapiInternalConnect(kolapi::TKolapiResultHeader* h);
    void WmInstrumentListFinished(kolapi::TKolapiResultHeader* h);
    void WmCurrenciesFinished(kolapi::TKolapiResultHeader* h);
    void WmListProfilesFinished(kolapi::TKolapiResultHeader* h);
    void WmListDefaultConversionRatesFinished(kolapi::TKolapiResultHeader* h);
    void WmListDefaultMRPsFinished(kolapi::TKolapiResultHeader* h);
    void WmListAccountsFinished(kolapi::TKolapiResultHeader* h);
    void WmListOrdersFinished(kolapi::TKolapiResultHeader* h);
    void WmQuoteNotification(kolapi::TKolapiResultHeader* h);
    void WmPortfolioFinished(kolapi::TKolapiResultHeader* h, bool subscribe, const char* name);
    void WmGeneralNotification(kolapi::TKolapiResultHeader* h);
    void WmListQuoteHistory(kolapi::TKolapiResultHeader* h);
    void WmFRNotification(std::int32_t handle, winmsg::UINT msg, const char* name);
    void BuildInstrumentSet(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    void ChangePortfolio(TPortfolioManager& manager, const std::vector<std::int32_t>& ids, bool subscribe);
    void LoadAccount(const kolapi::TFlatAccountDetails3& details);
    void ReferenceDataGate();
    void ResultSetGate();
    // The user, order and position sets, built anew.
    void BuildSessionSets(TZdAPIProxy& zd) WYV_REQUIRES(FSetsLock);
    void StreamGate();
    void SetExternalQuote(const kolapi::TFlatQuoteList* list);
    void SetExternalQuoteHistory(const kolapi::TFlatList* list);
    void ProcessAccountDataChanged(const kolapi::TFlatAccountDataChanged4& d);
    void ProcessAccountChanged(const kolapi::TFlatAccountChanged2& d);
    void ProcessProfileChanged(const kolapi::TFlatProfile& p);
    void ProcessRfqChanged(const kolapi::TFlatRfq3* rfq);
    std::u16string InstrumentName(std::int32_t id) const;
    std::int32_t PriceMultiplier(std::int32_t id) const;
    // Calls the internal API, logging the result under logName.
    void LogCall(const char* logName, std::int32_t code);
    bool InstrumentsQuotedInPortfolio(std::int32_t id) const;

    TOstrapiContext& FContext;
    mutable wyv::Mutex FLock; // also keeps DoNotify's posts apart
    // Written on the worker under FLock; the worker reads it without.
    winmsg::HWND FWindow = 0;
    winmsg::UINT FHostMessage;
    winmsg::HWND FHostWindow;
    std::u16string FLogin, FPassword, FOwnVersion;
    std::condition_variable FEvent; // private to the process
    bool FStarted WYV_GUARDED_BY(FLock) = false;
    bool FEnded WYV_GUARDED_BY(FLock) = false;
    std::atomic<std::int32_t> FExecutionState{0};
    std::thread FThread;
    std::atomic<bool> FHostStarted{false};

    mutable wyv::Mutex FSetsLock; // also held for the instrument set's build
    std::int32_t FUserSet WYV_GUARDED_BY(FSetsLock) = -1;
    std::int32_t FOrderSet WYV_GUARDED_BY(FSetsLock) = -1;
    std::int32_t FPositionSet WYV_GUARDED_BY(FSetsLock) = -1;
    std::int32_t FInstrumentSet WYV_GUARDED_BY(FSetsLock) = -1;
    // One of the four handles, by member, read under FSetsLock.
    std::int32_t SetUnderLock(std::int32_t TOstrapiBaseWorkingThread::*handle) const
    {
        wyv::LockGuard g(FSetsLock);
        return this->*handle;
    }

    std::u16string FFrontEndUrl, FServerSignature, FServerSignatureCopy;
    std::int32_t FUserId = 0;
    bool FInstrumentsLoaded = false, FCurrenciesLoaded = false, FProfilesLoaded = false;
    std::int32_t FAccountCount = 0, FOrderListsReceived = 0;
    bool FOrdersLoaded = false, FRatesLoaded = false, FMRPsLoaded = false, FAccountsLoaded = false;
    bool FUserSetReady = false, FOrderSetReady = false, FPositionSetReady = false, FInstrumentSetReady = false;
    bool FReferenceRequested = false, FSetsBuilt = false, FStreamsStarted = false;
    std::int32_t* FUserIdCell = nullptr; // the user rules' pointer target, kept while the set lives

    // The instrument lists of the portfolio calls in flight, by the tag the
    // call carries (a pointer does not fit the 32-bit tag).
    wyv::Mutex FPortfolioLock;
    std::map<std::uint32_t, std::vector<std::int32_t>> FPortfolioCalls WYV_GUARDED_BY(FPortfolioLock);
    std::uint32_t FNextPortfolioTag WYV_GUARDED_BY(FPortfolioLock) = 1;
};

} // namespace ostrapi
