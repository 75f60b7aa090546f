// The library-wide state of Zd and its start and stop. One set per loaded
// library, plain memory: callers call Zd from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "broker/Zd/views/ViewManager.h"
#include "broker/Zd/processing/ProcessingData.h"
#include "broker/Zd/common/Records.h"

namespace zd {

struct TZdLibrary {
    bool Initialized = false;
    std::unique_ptr<TProcessingData> ProcessingData;
    std::unique_ptr<TFRManager> FRManager;
    TZdLogProc HostLog = nullptr;
    TZdProperties Properties{-1, -1, 0, 0, {0, 0}};
    // Raised by each start to its record's values, never lowered.
    TPageSizes PageSizes = TPageSizes::Defaults();
    TZdExceptObjHook ChainedHook = nullptr;
};

TZdLibrary& Library();

// True when this call started the library.
bool Initialize(TZdInitParams* params);
void Finalize();
void SetZdProperties(const TZdProperties* props);
void WriteDumpToLog();

// The hook handed back to the host for exceptions its run time turns into
// objects: logs those raised inside this library's module, then chains.
void* ExceptionHook(TZdExceptionRecord* record);

} // namespace zd
