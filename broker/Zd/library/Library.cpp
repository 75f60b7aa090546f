/*
 * Starts, reconfigures and stops the one set of objects that Zd works on, all held in the static
 * that Library() returns. Initialize brings up the logger, then the data store, the lookups that
 * point into it and the view manager built on it; Finalize takes them down in reverse, the logger
 * last. The store is given a pointer to the shared properties, so SetZdProperties writes them in
 * place and then has the store recompute what depends on them. ExceptionHook and WriteDumpToLog
 * report through the logger that Initialize set up.
 */
#include "broker/Zd/library/Library.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/common/SharedLookups.h"
#include "broker/logger/LoggerProxy.h"

namespace zd {

namespace {

constexpr HWND kNoWindow = ~HWND{0};
constexpr std::int32_t kDefaultRefreshDelay = 500;

void ResetProperties(TZdProperties& p)
{
    p.ApplicationCurrencyId = -1;
    p.SpecialGroupId = -1;
    p.SymbolSuffixes = 0; // InstrumentTotals keeps its value
}

// Takes the larger of the current and the requested size for each slot, so zeros or smaller values
// change nothing. Finalize leaves the sizes alone: a slot raised to 200 stays at 200 when the next
// start asks for 50.
void RaisePageSizes(TPageSizes& sizes, const TZdInitParams& params)
{
    auto raise = [&](int index, std::uint32_t value) {
        if (value > sizes.Value[index])
            sizes.Value[index] = value;
    };
    // Slots sit two places lower than their settings: slot 1 reads StoreSettings[3] and slot 23
    // reads StoreSettings[25].
    for (int i = 1; i <= 23; ++i)
        raise(i, params.StoreSettings[i + 2]);
    raise(psSummaryInterval, params.SummaryInterval);
    raise(psViewManager, params.ViewManagerPage);
}

// Hands shared code a raw pointer to the store plus functions that cast it back. The pointer owns
// nothing, so UnbindSharedLookups has to run before the store is destroyed.
void BindLookups(TProcessingData* store)
{
    TSharedLookups lookups;
    lookups.Object = store;
    lookups.Instrument = [](void* s, std::int32_t id) { return static_cast<TProcessingData*>(s)->InstrumentById(id); };
    lookups.Currency = [](void* s, std::int32_t id) { return static_cast<TProcessingData*>(s)->GetCurrency(id); };
    lookups.Account = [](void* s, std::int32_t id) { return static_cast<TProcessingData*>(s)->GetAccount(id); };
    lookups.User = [](void* s, std::int32_t id) { return static_cast<TProcessingData*>(s)->GetUser(id); };
    lookups.Counterparty = [](void* s, std::int32_t id) {
        return static_cast<TProcessingData*>(s)->GetCounterParty(id);
    };
    lookups.QuoteInfo = [](void* s, std::int32_t id) { return static_cast<TProcessingData*>(s)->GetQuoteInfo(id); };
    BindSharedLookups(lookups);
}

void StartLogger(TZdLogProc hostLog)
{
    SetLogger(nullptr);
    std::string errors; // the library runs without a log when binding fails
    auto logger = std::make_unique<TLoggerProxy>(errors, hostLog);
    // Only without a host callback does the proxy start a log of its own.
    if (hostLog == nullptr)
        logger->StartLogger("Zd_");
    SetLogger(std::move(logger));
}

// The file name of the module that holds this code.
std::string OwnModuleName()
{
    // The address of a function in this module leads dladdr to the module's file. An empty result
    // means unknown, which ExceptionHook treats as no match.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ExceptionHook), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string BaseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TZdLibrary& Library()
{
    static TZdLibrary library;
    return library;
}

// A call on a started library returns false and ignores params. A failed start is undone
// completely and the exception passed on, so the caller may try again.
bool Initialize(TZdInitParams* params)
{
    TZdLibrary& lib = Library();
    if (lib.Initialized)
        return false;
    lib.Initialized = true;
    try {
        lib.HostLog = params != nullptr ? params->LogProc : nullptr;
        StartLogger(lib.HostLog);
        if (params != nullptr) {
            // Must come before the store and the manager are built, since both take their sizes
            // from here.
            RaisePageSizes(lib.PageSizes, *params);
            // Copies: packed fields are never bound by reference.
            const HWND window = params->NotifyWindow;
            const std::uint32_t message = params->NotifyMessage;
            lib.ProcessingData = std::make_unique<TProcessingData>(params->StoreSettings, window, message,
                                                                   lib.PageSizes, &lib.Properties);
        } else {
            lib.ProcessingData =
                std::make_unique<TProcessingData>(nullptr, kNoWindow, 0, lib.PageSizes, &lib.Properties);
        }
        BindLookups(lib.ProcessingData.get());
        if (params != nullptr) {
            lib.FRManager =
                std::make_unique<TFRManager>(lib.ProcessingData.get(), static_cast<std::int32_t>(params->RefreshDelay),
                                             lib.PageSizes[psViewManager]);
            std::memcpy(&lib.Properties, &params->Properties, sizeof lib.Properties);
            // The record is also an output: the host's hook is kept for chaining and its field
            // replaced by ours. A null field stays null.
            if (params->ExceptObjHook != nullptr) {
                lib.ChainedHook = params->ExceptObjHook;
                params->ExceptObjHook = &ExceptionHook;
            }
        } else {
            lib.FRManager = std::make_unique<TFRManager>(lib.ProcessingData.get(), kDefaultRefreshDelay,
                                                         lib.PageSizes[psViewManager]);
            ResetProperties(lib.Properties);
        }
    } catch (...) {
        // The manager and the lookups both point into the store, so they go first.
        lib.FRManager.reset();
        UnbindSharedLookups();
        lib.ProcessingData.reset();
        SetLogger(nullptr);
        lib.HostLog = nullptr;
        lib.Initialized = false;
        throw;
    }
    return true;
}

void Finalize()
{
    TZdLibrary& lib = Library();
    if (!lib.Initialized)
        return;
    // Clears the flag on leaving the function, even if a step below throws.
    struct TEnd {
        TZdLibrary& Lib;
        ~TEnd() { Lib.Initialized = false; }
    } end{lib};
    lib.FRManager.reset();
    UnbindSharedLookups();
    lib.ProcessingData.reset();
    ResetProperties(lib.Properties);
    lib.HostLog = nullptr;
    SetLogger(nullptr);
}

void SetZdProperties(const TZdProperties* props)
{
    TZdLibrary& lib = Library();
    // The old values are kept for comparison, so that only a real change triggers the costly
    // recalculation or renaming.
    const std::int32_t currency = lib.Properties.ApplicationCurrencyId;
    const std::uint8_t suffixes = lib.Properties.SymbolSuffixes;
    if (props != nullptr) {
        std::memcpy(&lib.Properties, props, sizeof lib.Properties);
    } else {
        ResetProperties(lib.Properties);
    }
    if (lib.Properties.ApplicationCurrencyId != currency && lib.ProcessingData)
        lib.ProcessingData->RecalculateAll();
    if (lib.Properties.SymbolSuffixes != suffixes && lib.ProcessingData)
        lib.ProcessingData->UpdateSymbolNames();
}

void WriteDumpToLog()
{
    TZdLibrary& lib = Library();
    if (!lib.Initialized)
        return;
    if (lib.ProcessingData)
        LogMessage(lib.ProcessingData->DumpInfo());
    if (lib.FRManager)
        LogMessage(lib.FRManager->DumpInfo());
}

void* ExceptionHook(TZdExceptionRecord* record)
{
    std::string stack = StackTraceText(1);
    if (record != nullptr) {
        Dl_info info{};
        std::string own = BaseName(OwnModuleName());
        // Compares file names without folders and ignoring case, because the same module may be
        // reported under different paths.
        if (::dladdr(record->ExceptionAddress, &info) != 0 && info.dli_fname != nullptr && !own.empty() &&
            ::strcasecmp(BaseName(info.dli_fname).c_str(), own.c_str()) == 0) {
            LogException(std::string("GNE : ") + (record->Description != nullptr ? record->Description : "") +
                         Fmt(" (code %08X at %p)", record->ExceptionCode, record->ExceptionAddress) + stack);
        }
    }
    // The earlier hook runs whether or not the exception was logged, and its result goes back to
    // the host.
    TZdExceptObjHook chained = Library().ChainedHook;
    return chained != nullptr ? chained(record) : nullptr;
}

} // namespace zd
