// A host for Zd as its callers load it: the shared library opened with
// dlopen and every export bound by name, and a host window on a thread of its
// own that pumps messages and records every notification it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Zd/ZdApi.h"
#include "platform/winmsg/WinMsg.h"

struct TZdHostNotice {
    winmsg::UINT Message;
    winmsg::WPARAM WParam;
    winmsg::LPARAM LParam;
    std::thread::id Thread;
};

class TZdHost {
public:
    // Loads the library and binds all exports; throws std::runtime_error when
    // the library or one export is missing.
    explicit TZdHost(const std::string& libraryPath);
    ~TZdHost();
    TZdHost(const TZdHost&) = delete;
    TZdHost& operator=(const TZdHost&) = delete;

    // The host window, owned by the pump thread.
    winmsg::HWND Window() const { return FWindow; }
    std::thread::id PumpThread() const { return FThread.get_id(); }
    std::vector<TZdHostNotice> Notices() const;
    // Waits until at least `count` notices arrived; false on timeout.
    bool WaitForNotices(std::size_t count, std::chrono::milliseconds timeout) const;

#define ZD_HOST_ENTRY(result, name, params) result(*name) params = nullptr;
    ZD_EXPORT_LIST(ZD_HOST_ENTRY)
#undef ZD_HOST_ENTRY

private:
    void Pump();

    void* FModule = nullptr;
    winmsg::HWND FWindow = 0;
    std::thread FThread;
    bool FStop = false;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::vector<TZdHostNotice> FNotices;
};
