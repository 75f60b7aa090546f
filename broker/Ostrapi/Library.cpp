/*
 * Builds and tears down the one session that the exports work on. DoStart brings up the logger,
 * the internal API binding, the worker thread, the internal API, the portfolio manager with its
 * adapter and the data layer, in that order, because later parts take windows, hooks or pointers
 * from earlier ones. A failure after the file checks goes through FailStart to TearDown, which
 * skips what was never made and so serves a half-built session as well as DoFinish. The state is a
 * single static object, and its ExportLock must be held throughout.
 */
#include "broker/Ostrapi/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/PortfolioManager.h"
#include "broker/Ostrapi/ZdApiProxy.h"

namespace ostrapi {

namespace {

// The limit applies separately to the worker's start and to its end, so a Finish can hold the host
// for half a minute on this wait.
constexpr auto kThreadWait = std::chrono::milliseconds(30000);
constexpr winmsg::UINT kZdQuoteRequest = TPortfolioManagerMsgAdapter::kQuoteRequestMessage;

// Each byte becomes one UTF-16 unit of the same value, and null gives an empty text. The cast
// through unsigned char matters where char is signed: byte 0xE9 would otherwise turn into 0xFFE9.
std::u16string FromHost(const char* text)
{
    std::u16string s;
    for (const char* p = text; p != nullptr && *p != 0; ++p)
        s += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return s;
}

std::u16string FromUtf8Path(const std::string& path)
{
    // Paths stay byte for byte as the internal API reads them back to UTF-8.
    std::u16string s;
    // The lead byte gives the length of the sequence: C3 A9 becomes (3 << 6) | 0x29 = 0xE9 and
    // moves i on by 2. The index tests keep a sequence cut off at the end from reading past the
    // string; its lead byte is then taken as a unit by itself.
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < path.size())
            cp =
                ((c & 7u) << 18) | ((path[i + 1] & 0x3Fu) << 12) | ((path[i + 2] & 0x3Fu) << 6) | (path[i + 3] & 0x3Fu),
            n = 4;
        else if (c >= 0xE0 && i + 2 < path.size())
            cp = ((c & 0xFu) << 12) | ((path[i + 1] & 0x3Fu) << 6) | (path[i + 2] & 0x3Fu), n = 3;
        else if (c >= 0xC0 && i + 1 < path.size())
            cp = ((c & 0x1Fu) << 6) | (path[i + 1] & 0x3Fu), n = 2;
        i += n;
        // Code points above 0xFFFF need a surrogate pair. 0x1F600 less 0x10000 is 0xF600, whose
        // upper part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            s += static_cast<char16_t>(0xD800 + (cp >> 10));
            s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            s += static_cast<char16_t>(cp);
        }
    }
    return s;
}

// Except for an executable path without a slash, the result ends in a slash, so that file names
// can be appended. The environment variable wins over the folder of the running program and gets a
// slash if it lacks one.
std::string HostFolder()
{
    if (const char* set = std::getenv("OSTRAPI_HOST_FOLDER"); set != nullptr && *set != 0) {
        std::string f(set);
        return f.back() == '/' ? f : f + "/";
    }
    char buf[4096];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The logger's line entry point as Kolapi gets it: Kolapi's binding stamps
// and ends each line, so it goes to the file as it comes, stamped once.
std::int32_t HostLogLine(const char* line)
{
    LogLine(line);
    return 0;
}

// Undoes whatever Start or a session did; false when the worker did not
// stop in time. The worker stops before the data layer goes, so that no
// handler of its can still be inside the data layer when it is unloaded.
bool TearDown(TOstrapiState& s, bool freeInternalApi) WYV_REQUIRES(s.ExportLock)
{
    bool stopped = true;
    if (s.Worker)
        s.Worker->SetHostStarted(false);
    // Finalize is called while the worker still runs, because the internal API was given the
    // worker's window for its notifications. The flag keeps it from being called on a library
    // whose Initialize failed.
    if (s.KolapiInitialized && s.Kolapi && s.Kolapi->Finalize != nullptr)
        s.Kolapi->Finalize();
    s.KolapiInitialized = false;
    if (s.Worker) {
        // When the quit message cannot be posted the wait is skipped, as nothing would then tell
        // the worker to end.
        if (!s.Worker->PostQuit() || !s.Worker->WaitEnd(kThreadWait)) {
            Log("Failed to finish FOstrapiThread");
            stopped = false;
        } else {
            Log("FOstrapiThread was finished successfully");
        }
    }
    // The shared context lets go of the manager before it is destroyed. The adapter goes first
    // because it was built on a raw pointer to the manager.
    s.Context.Portfolio = nullptr;
    s.Adapter.reset();
    s.Portfolio.reset();
    if (s.Zd) {
        // The result sets must go while the data layer is still loaded and initialized. This is
        // why the worker object outlives its thread and is freed further down.
        if (s.Worker)
            s.Worker->DestroyResultSets();
        s.Context.Zd = nullptr;
        // The data layer may be loaded but not initialized, or not loaded at all, when DoStart
        // failed midway, so each step back has its own test.
        if (s.ZdInitialized && s.Zd->ZdAPI_Finalize != nullptr)
            s.Zd->ZdAPI_Finalize();
        s.ZdInitialized = false;
        if (s.Zd->Loaded())
            s.Zd->UnLoadLibrary();
        s.Zd.reset();
    }
    // A worker that did not end is left running: freeing it would pull its
    // memory from under its loop.
    if (stopped)
        s.Worker.reset();
    else
        (void)s.Worker.release();
    if (s.Kolapi) {
        if (freeInternalApi)
            s.Kolapi->UnloadLibrary(true);
        else
            s.Kolapi->LeaveLoaded();
        // After LeaveLoaded the handle is null, so the destructor that runs here closes nothing.
        s.Kolapi.reset();
    }
    s.Context.Kolapi = nullptr;
    s.KolapiBound = false;
    s.Context.PositionKeys.Clear();
    // The logging functions are detached before the logger is destroyed, so no later Log call
    // reaches a freed object. Teardown lines meant for the file must be written above this point.
    SetLogger(nullptr);
    s.Logger.reset();
    s.Started = false;
    s.QuoteClient = -1;
    // The hooks may name code of the libraries just closed.
    s.ExceptObjectHook = nullptr;
    s.ExceptRaiseHook = nullptr;
    return stopped;
}

// The line is logged first because TearDown ends the logger. The -4 is returned whether or not the
// worker stopped in time.
std::int32_t FailStart(TOstrapiState& s, const std::string& line) WYV_REQUIRES(s.ExportLock)
{
    Log(line);
    TearDown(s, true);
    return -4;
}

void FillZdParams(zd::TZdInitParams& p, std::int32_t currencyId, winmsg::HWND adapterWindow, void* exceptObject,
                  void* exceptRaise)
{
    // Fields not set below stay zero, so a field added to the structure reaches the data layer as
    // zero until it is filled here.
    std::memset(&p, 0, sizeof p);
    p.Properties.ApplicationCurrencyId = currencyId;
    p.Properties.SpecialGroupId = -1;
    p.Properties.SymbolSuffixes = 1;
    p.Properties.InstrumentTotals = 1;
    p.NotifyWindow = adapterWindow;
    p.NotifyMessage = kZdQuoteRequest;
    // The values go by position: 26 of four bytes, 104 bytes in all, copied over StoreSettings.
    // Inserting one shifts the meaning of those after it.
    static const std::uint32_t kSettings[26] = {8,   0,   50,    1500, 0,  30,    0,  100, 100, 100, 100, 100, 100,
                                                100, 100, 10000, 1,    10, 10000, 10, 10,  0,   0,   0,   0,   100};
    std::memcpy(p.StoreSettings, kSettings, sizeof kSettings);
    p.RefreshDelay = 1000;
    p.SummaryInterval = 2000;
    p.ViewManagerPage = 50;
    p.ExceptObjHook = reinterpret_cast<zd::TZdExceptObjHook>(exceptObject);
    p.RaiseExceptionHook = exceptRaise;
    p.LogProc = nullptr;
}

} // namespace

TOstrapiState::TOstrapiState() = default;
TOstrapiState::~TOstrapiState() = default;

namespace {

// Made when the library is loaded and ended when it is unloaded, right after
// the hook below (one file: the order of the two is fixed).
TOstrapiState gState;

// The library's unload: a session still running is finished, but the
// internal API library is left to the process.
struct TUnloadHook {
    // Runs before gState is destroyed, since statics of one file end in reverse order. Exceptions
    // are swallowed because one leaving a destructor would end the process.
    ~TUnloadHook()
    {
        try {
            wyv::LockGuard g(gState.ExportLock);
            if (gState.Started)
                DoFinish(gState, false);
        } catch (...) {
        }
    }
} gUnloadHook;

} // namespace

TOstrapiState& State() { return gState; }

std::string OwnFolder()
{
    // dladdr is asked about this function's own address, so it names the module that holds this
    // code and not the host program. DoStart looks for both libraries in that folder.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
        return "./";
    std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::int32_t DoStart(TOstrapiState& s, winmsg::UINT hostMessage, winmsg::HWND hostWindow, std::int32_t currencyId,
                     const char* login, const char* password, const char* settingsUrl)
{
    // A second Start leaves the running session untouched and ignores its new arguments.
    if (s.Started)
        return -1;
    const std::string folder = OwnFolder();
    const std::string zdPath = folder + TZdAPIProxy::kLibraryFileName;
    const std::string kolapiPath = folder + TKolapiCaller::kLibraryFileName;
    // Both files are checked before anything is created, so these returns need no teardown, and
    // the host can tell by the code which library is absent.
    if (!FileExists(zdPath))
        return -1010;
    if (!FileExists(kolapiPath))
        return -1000;
    try {
        const std::string hostFolder = HostFolder();
        // No version resources here: the library's own version text is "N/A".
        const std::u16string ownVersion = u"N/A";

        std::string error;
        s.Logger = std::make_unique<TLoggerProxy>(error);
        if (!error.empty()) {
            s.Logger.reset();
            return FailStart(s, "");
        }
        s.Logger->StartLogger("Ostrapi_");
        SetLogger(s.Logger.get());

        s.Kolapi = std::make_unique<TKolapiCaller>();
        s.Kolapi->LoadLibrary(kolapiPath, error);
        if (!error.empty())
            return FailStart(s, "Failed to initialize FKolapiCaller: #13#10" + error);
        Log("FKolapiCaller was initialized successfully");
        s.KolapiBound = true;
        s.Context.Kolapi = s.Kolapi.get();

        // The constructor takes the password before the login. Both are UTF-16 strings, so
        // swapping them would still compile.
        s.Worker = std::make_unique<TOstrapiBaseWorkingThread>(s.Context, hostMessage, hostWindow, ownVersion,
                                                               FromHost(password), FromHost(login));
        // The worker has to be up before Initialize below, which is handed its window.
        if (!s.Worker->Start(kThreadWait))
            return FailStart(s, "Failed to create FOstrapiThread");
        Log("FOstrapiThread was created successfully");

        const std::u16string wideHostFolder = FromUtf8Path(hostFolder);
        // Initialize receives the addresses of the two hooks, and FillZdParams later passes their
        // values to the data layer. The internal API must therefore come up before the data layer.
        const std::int32_t init =
            s.Kolapi->Initialize(0, wideHostFolder.c_str(), &HostLogLine, 10, wmKolapiNotify, s.Worker->Window(), 0,
                                 false, &s.ExceptObjectHook, &s.ExceptRaiseHook);
        if (init != 0)
            return FailStart(s, "Failed to initialize FKolapiCaller");
        // Set after success alone, so that TearDown calls Finalize just for a library that did
        // initialize.
        s.KolapiInitialized = true;
        s.Kolapi->KeepMapped();
        Log("FKolapiCaller was initialized successfully");

        // The manager's timers and windows live on this thread, which pumps.
        s.Portfolio = std::make_unique<TPortfolioManager>(1500, 5000, 1000, 500);
        // The handlers keep a raw worker pointer. It stays valid because TearDown destroys the
        // manager before it frees the worker, and a worker that did not end is never freed.
        TOstrapiBaseWorkingThread* worker = s.Worker.get();
        s.Portfolio->SetHandlers(
            [worker](TPortfolioManager& m, const std::vector<std::int32_t>& ids) {
                worker->PortfolioChange(m, ids, true);
            },
            [worker](TPortfolioManager& m, const std::vector<std::int32_t>& ids) {
                worker->PortfolioChange(m, ids, false);
            });
        s.Adapter = std::make_unique<TPortfolioManagerMsgAdapter>(s.Portfolio.get(), true);
        s.QuoteClient = s.Portfolio->NewMultiClient();
        s.Context.Portfolio = s.Portfolio.get();

        s.Zd = std::make_unique<TZdAPIProxy>();
        try {
            s.Zd->LoadLibrary(zdPath);
        } catch (const std::exception& e) {
            return FailStart(s, std::string("Failed to start Ostrapi: ") + e.what());
        }
        zd::TZdInitParams params{};
        FillZdParams(params, currencyId, s.Adapter->Window(), s.ExceptObjectHook, s.ExceptRaiseHook);
        s.Zd->ZdAPI_Initialize(&params);
        s.ZdInitialized = true;
        // The parameters went in by address, so the hook is read back in case the data layer put
        // another one there.
        s.ExceptObjectHook = reinterpret_cast<void*>(params.ExceptObjHook);
        s.Context.Zd = s.Zd.get();

        const std::u16string url = FromHost(settingsUrl);
        // The outcome is logged but does not fail the start. A 0 from Start thus means that the
        // session is up, not that this request succeeded.
        TKolapiCaller::LogCallResult(
            "GetInitialData",
            s.Kolapi->GetInitialData(wmGetInitialData, s.Worker->Window(), 0, u"OSTRAPI", u"en_us", ownVersion.c_str(),
                                     url.c_str(), nullptr, nullptr, nullptr, nullptr));
        // Set last, when every part exists, because Guarded relies on this flag alone before it
        // uses the worker.
        s.Started = true;
        s.Worker->SetHostStarted(true);
        return 0;
    } catch (const std::exception& e) {
        return FailStart(s, std::string("Failed to start Ostrapi: ") + e.what());
    } catch (...) {
        return FailStart(s, "Failed to start Ostrapi");
    }
}

std::int32_t DoFinish(TOstrapiState& s, bool freeInternalApi)
{
    if (!s.Started) {
        Log("Finish: Ostrapi was not initialized");
        return -2;
    }
    if (!s.Zd || !s.Worker) {
        Log("Ostrapi was not initialized");
        return -2;
    }
    try {
        // A -4 here means the worker did not end in time, yet the session is gone all the same:
        // Started is false, so another Finish gives -2.
        return TearDown(s, freeInternalApi) ? 0 : -4;
    } catch (...) {
        Log("Failed to finish Ostrapi");
        return -4;
    }
}

} // namespace ostrapi
