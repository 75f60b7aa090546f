// What every host stand-in of the dealing libraries shares: the library
// opened as a host opens it (dlopen, RTLD_LOCAL) with its exports bound by
// name, a host window on a thread of its own that pumps messages, and what
// that window received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// NOLINTNEXTLINE(bugprone-macro-parentheses): a type, a name and a parameter list, pasted into a declaration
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

// What the host window received, in order: pushed on the pump's thread,
// read, waited for and taken on any other.
template <class Notice>
class THostInbox {
public:
    void Push(Notice notice)
    {
        std::lock_guard lock(FMutex);
        FNotices.push_back(std::move(notice));
        FChanged.notify_all();
    }
    std::vector<Notice> Notices() const
    {
        std::lock_guard lock(FMutex);
        return FNotices;
    }
    // Waits until at least `count` arrived; false on timeout.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, timeout, [&] { return FNotices.size() >= count; });
    }
    // The first that passes match, copied to found; false when none does.
    template <class Match>
    bool Find(Match&& match, Notice& found) const
    {
        std::lock_guard lock(FMutex);
        for (const Notice& n : FNotices)
            if (match(n)) {
                found = n;
                return true;
            }
        return false;
    }
    // All received so far; the inbox is empty after.
    std::vector<Notice> TakeAll()
    {
        std::lock_guard lock(FMutex);
        return std::exchange(FNotices, {});
    }

private:
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::vector<Notice> FNotices;
};

// A host of one library: the library, the pump whose window receives its
// notices (made by the host's constructor once the exports are bound), and
// the inbox they go to. The host's destructor resets the pump first.
template <class Notice>
class TLibraryHost {
public:
    TLibraryHost(const TLibraryHost&) = delete;
    TLibraryHost& operator=(const TLibraryHost&) = delete;

    // The host window, owned by the pump thread.
    winmsg::HWND Window() const { return FPump->Window(); }
    std::thread::id PumpThread() const { return FPump->Thread(); }
    std::vector<Notice> Notices() const { return FInbox.Notices(); }

protected:
    explicit TLibraryHost(const std::string& libraryPath) : FLibrary(libraryPath) {}
    ~TLibraryHost() = default;

    TLoadedLibrary FLibrary;
    THostInbox<Notice> FInbox;
    std::unique_ptr<THostPump> FPump; // last: stops first
};
