// Inside the runtime: an apartment as a queue of calls run on its thread.
// A single-threaded apartment's thread runs them when it pumps (a window
// message wakes it); the multithreaded apartment runs them on a host thread
// of its own, which is in that apartment. A thread waiting for its call into
// another apartment keeps running the calls queued for its own apartment, so
// two apartments calling each other do not deadlock.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

namespace com::detail {

class Apartment;
using ApartmentPtr = std::shared_ptr<Apartment>;

// One unit of work handed to an apartment.
struct Work {
    virtual void run() = 0;
    virtual void drop() = 0; // the apartment went away before running it
protected:
    ~Work() = default;
};

class Export;

class Apartment : public std::enable_shared_from_this<Apartment> {
public:
    explicit Apartment(ApartmentKind kind) : m_kind(kind) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    ApartmentKind kind() const { return m_kind; }
    bool isCurrent() const;
    bool alive();

    // Runs `work` on the apartment's thread and waits for it; false (work
    // not run) when the apartment has gone, before or while waiting.
    bool runAndWait(Work& work) WYV_EXCLUDES(m_lock);

    // Releases `objects` on the apartment's thread: now when called there,
    // else the next time it runs its queue; dropped (already released) when
    // the apartment has gone.
    void releaseLater(std::vector<IUnknown*> objects) WYV_EXCLUDES(m_lock);

    // Runs every queued call and release. On the apartment's thread only.
    void drain() WYV_EXCLUDES(m_lock);

    // Called once, on the apartment's thread, when it goes: queued calls are
    // dropped, every reference held for other apartments is released.
    void teardown() WYV_EXCLUDES(m_lock);

    // For single-threaded apartments: the window that wakes the thread.
    void attachWindow(winmsg::HWND window) { m_window = window; }
    winmsg::HWND window() const { return m_window; }

    // The multithreaded apartment's host thread.
    void startHost();
    void stopHost() WYV_EXCLUDES(m_lock);

private:
    friend class Export;
    struct Waiting;

    void takeReferences(std::vector<IUnknown*>& out) WYV_REQUIRES(m_lock);

    const ApartmentKind m_kind;
    wyv::Mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Work*> m_incoming WYV_GUARDED_BY(m_lock);
    std::vector<IUnknown*> m_releases WYV_GUARDED_BY(m_lock);
    std::set<Export*> m_exports WYV_GUARDED_BY(m_lock);
    bool m_alive WYV_GUARDED_BY(m_lock) = true;
    bool m_wakePosted WYV_GUARDED_BY(m_lock) = false;
    bool m_stopHost WYV_GUARDED_BY(m_lock) = false;
    // Set before the apartment is shared.
    winmsg::HWND m_window = 0;
    std::thread m_host;
};

// References held in an apartment on behalf of proxies in other apartments:
// taken on the owner's thread, released on it when the holder goes or when
// the apartment goes, whichever comes first.
class Export {
public:
    explicit Export(ApartmentPtr owner);
    ~Export();
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    const ApartmentPtr& owner() const { return m_owner; }
    // Keeps `object` (a reference the caller hands over). On the owner's
    // thread only; released at once when the apartment has gone.
    void hold(IUnknown* object);

private:
    friend class Apartment;
    ApartmentPtr m_owner;
    std::vector<IUnknown*> m_refs WYV_GUARDED_BY(m_owner->m_lock);
};

// The calling thread's apartment; null outside any.
ApartmentPtr currentApartment();

} // namespace com::detail

namespace com::detail {

// Runs f() on `apt`'s thread and waits; false when the apartment has gone.
template <class F>
bool runOn(Apartment& apt, F&& f)
{
    struct Job final : Work {
        F& fn;
        explicit Job(F& f) : fn(f) {}
        void run() override { fn(); }
        void drop() override {}
    };
    Job job(f);
    return apt.runAndWait(job);
}

} // namespace com::detail
