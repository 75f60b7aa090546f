// What every host stand-in of the dealing libraries shares: the library
// opened as a host opens it (dlopen, RTLD_LOCAL) with its exports bound by
// name, and a host window on a thread of its own that pumps messages.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/winmsg/WinMsg.h"

class TLoadedLibrary {
public:
    // Throws std::runtime_error "cannot load <path>: <why>".
    explicit TLoadedLibrary(const std::string& path);
    ~TLoadedLibrary();
    TLoadedLibrary(const TLoadedLibrary&) = delete;
    TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

    // Throws std::runtime_error "missing export <name>".
    void* Bind(const char* name) const;
    template <class F>
    void Bind(const char* name, F& entry) const
    {
        entry = reinterpret_cast<F>(Bind(name));
    }

private:
    void* FModule = nullptr;
};

// Binds every entry of an export list X(result, name, params) to the
// members of the same names.
#define DLHOST_BIND_ENTRY(result, name, params) FLibrary.Bind(#name, name);
#define DLHOST_ENTRY_FIELD(result, name, params) result(*name) params = nullptr;

class THostPump {
public:
    // Starts the thread, which creates the window with proc; returns once it exists.
    explicit THostPump(winmsg::WindowProc proc);
    // Stops the pump and destroys the window.
    ~THostPump();
    THostPump(const THostPump&) = delete;
    THostPump& operator=(const THostPump&) = delete;

    winmsg::HWND Window() const { return FWindow; }
    std::thread::id Thread() const { return FThread.get_id(); }

private:
    winmsg::HWND FWindow = 0;
    bool FStop = false;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::thread FThread;
};
