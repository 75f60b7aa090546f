// A host for Zd as its callers load it: the shared library opened with
// dlopen and every export bound by name, and a host window on a thread of its
// own that pumps messages and records every notification it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "broker/Zd/library/ZdApi.h"
#include "tools/dlhost/DlHost.h"

struct TZdHostNotice {
    winmsg::UINT Message;
    winmsg::WPARAM WParam;
    winmsg::LPARAM LParam;
    std::thread::id Thread;
};

class TZdHost : public TLibraryHost<TZdHostNotice> {
public:
    // Loads the library and binds all exports; throws std::runtime_error when
    // the library or one export is missing.
    explicit TZdHost(const std::string& libraryPath);
    ~TZdHost();

    // Waits until at least `count` notices arrived; false on timeout.
    bool WaitForNotices(std::size_t count, std::chrono::milliseconds timeout) const
    {
        return FInbox.WaitFor(count, timeout);
    }

    ZD_EXPORT_LIST(DLHOST_ENTRY_FIELD)
};
