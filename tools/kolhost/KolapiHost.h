// A host for Kolapi as its callers load it: the shared library opened with
// dlopen and every export bound by name, and a host window on a thread of its
// own that pumps messages, collects every posted result header and gives
// each back through ReleaseData exactly once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "broker/Kolapi/library/KolapiApi.h"
#include "tools/dlhost/DlHost.h"

struct TKolapiHostResult {
    winmsg::UINT Message;
    kolapi::TKolapiResultHeader* Header; // given back by the host
};

class TKolapiHost : public TLibraryHost<TKolapiHostResult> {
public:
    // Loads the library and binds all exports; throws std::runtime_error
    // when the library or one export is missing.
    explicit TKolapiHost(const std::string& libraryPath);
    // Releases what is still held, then unloads the library.
    ~TKolapiHost();

    // The results received so far (headers still held by the host).
    std::vector<TKolapiHostResult> Results() const { return Notices(); }
    bool WaitForResults(std::size_t count, std::chrono::milliseconds timeout) const
    {
        return FInbox.WaitFor(count, timeout);
    }
    // Gives every held header back with ReleaseData, each once (it leaves
    // the list as it is released); answers how many were released.
    std::size_t ReleaseAll();

    KOLAPI_EXPORT_LIST(DLHOST_ENTRY_FIELD)
};
