/*
 * Lets threads join and leave apartments, and carries calls and reference releases to the thread
 * that serves an apartment. A thread's membership sits in t_state; the queue, the pending releases
 * and the exports sit in the Apartment under m_lock. runAndWait queues a call and blocks, drain on
 * the serving thread runs it, and its Box wakes the caller. Teardown marks the apartment dead
 * under the lock, then drops queued calls and releases what it held. Outside code (run, drop,
 * Release) is called after m_lock is freed, because it may come back into these methods.
 */
#include "platform/com/ApartmentImpl.h"

namespace com {

namespace detail {

namespace {

constexpr winmsg::UINT WM_COMWAKE = winmsg::WM_USER + 0x3F00;

struct ThreadState {
    int count = 0;        // successful joins not yet undone
    ApartmentPtr apt;     // null outside any apartment
    // True for a single-threaded apartment's thread and for the host thread. Other threads of the
    // multithreaded apartment leave it false, so their calls into their own apartment go to the
    // host too.
    bool drainer = false; // this thread runs the apartment's queue
    bool host = false;    // the multithreaded apartment's host thread
    // Where the thread waits for its calls when it runs no apartment queue.
    wyv::Mutex lock;
    std::condition_variable wake;
    ~ThreadState();
};

thread_local ThreadState t_state;

// The multithreaded apartment: created by the first thread that joins, gone
// when the last one leaves. Never destroyed, so that process exit never
// meets a running host thread.
struct Mta {
    wyv::Mutex lock;
    ApartmentPtr apt WYV_GUARDED_BY(lock);
    // Counts threads, not joins: a repeated join raises only the thread's own count. The host
    // thread is not a member.
    int members WYV_GUARDED_BY(lock) = 0;
};
Mta& mta()
{
    static auto* state = new Mta;
    return *state;
}

void leave(ThreadState& me)
{
    // The copy keeps the apartment alive through teardown. me.apt stays set until then, so
    // isCurrent still holds and releases made on the way run here at once.
    ApartmentPtr apt = me.apt;
    if (apt->kind() == ApartmentKind::SingleThreaded) {
        apt->teardown();
    } else {
        bool last = false;
        {
            Mta& m = mta();
            wyv::LockGuard lock(m.lock);
            // The last member takes the apartment out of mta() under the lock, so a thread joining
            // from now on creates a new one and does not wait for the old host to finish.
            last = --m.members == 0 && m.apt == apt;
            if (last)
                m.apt.reset();
        }
        if (last)
            apt->stopHost();
    }
    me.apt.reset();
    me.drainer = false;
    me.count = 0;
}

ThreadState::~ThreadState()
{
    // A thread that ends inside its apartment leaves it.
    if (count > 0 && apt && !host)
        leave(*this);
}

// A call on its way: completes under the waiting thread's lock.
struct Box final : Work {
    Work& inner;
    wyv::Mutex& lock;
    std::condition_variable& wake;
    bool done WYV_GUARDED_BY(lock) = false;
    bool ran WYV_GUARDED_BY(lock) = false;

    Box(Work& work, wyv::Mutex& l, std::condition_variable& w) : inner(work), lock(l), wake(w) {}
    void run() override
    {
        inner.run();
        complete(true);
    }
    void drop() override { complete(false); }
    void complete(bool hasRun)
    {
        // Once done is set and the lock is freed, the waiter may return and destroy this box. The
        // guard refers to the waiter's mutex, which outlives the box.
        wyv::LockGuard guard(lock);
        ran = hasRun;
        done = true;
        wake.notify_all();
    }
};

} // namespace

ApartmentPtr currentApartment() { return t_state.apt; }

bool Apartment::isCurrent() const { return t_state.apt.get() == this; }

bool Apartment::alive()
{
    wyv::LockGuard lock(m_lock);
    return m_alive;
}

// The call's box is guarded by the lock its caller waits under, its own
// apartment's or its thread's: the analysis cannot tell which the box holds.
bool Apartment::runAndWait(Work& work) WYV_NO_THREAD_SAFETY_ANALYSIS
{
    ThreadState& me = t_state;
    Apartment* own = me.drainer ? me.apt.get() : nullptr;
    // The thread that serves this apartment runs the work itself; if it queued the work, it would
    // wait for itself.
    if (own == this) {
        work.run();
        return true;
    }
    // The box completes under the lock this thread will sleep on. A serving thread uses its
    // apartment's pair, so one wait covers both the answer and newly queued calls.
    Box box(work, own ? own->m_lock : me.lock, own ? own->m_wake : me.wake);
    bool post = false;
    {
        wyv::LockGuard lock(m_lock);
        if (!m_alive)
            return false;
        m_incoming.push_back(&box);
        // One wake message is enough for several queued calls, as m_wakePosted stays set until
        // drain clears it.
        post = m_kind == ApartmentKind::SingleThreaded && !m_wakePosted;
        m_wakePosted = m_wakePosted || post;
        m_wake.notify_all();
    }
    if (post)
        winmsg::PostMessage(m_window, WM_COMWAKE, 0, 0); // a gone window: teardown drops the call
    if (own) {
        // Keep serving calls made to our own apartment while we wait.
        for (;;) {
            // drain takes m_lock itself, so it runs before the lock is taken below. The queues are
            // then checked again under the lock, because a call may have arrived in between.
            own->drain();
            wyv::UniqueLock lock(own->m_lock);
            if (box.done)
                break;
            if (!own->m_incoming.empty() || !own->m_releases.empty())
                continue;
            while (!box.done && own->m_incoming.empty() && own->m_releases.empty())
                own->m_wake.wait(lock.native());
            if (box.done)
                break;
        }
    } else {
        wyv::UniqueLock lock(me.lock);
        while (!box.done)
            me.wake.wait(lock.native());
    }
    return box.ran;
}

void Apartment::releaseLater(std::vector<IUnknown*> objects)
{
    if (objects.empty())
        return;
    // Any member of the multithreaded apartment counts as current, so it releases here without
    // going through the host.
    if (isCurrent()) {
        for (IUnknown* o : objects)
            o->Release();
        return;
    }
    bool post = false;
    {
        wyv::LockGuard lock(m_lock);
        if (!m_alive)
            return; // teardown released what the apartment held
        m_releases.insert(m_releases.end(), objects.begin(), objects.end());
        post = m_kind == ApartmentKind::SingleThreaded && !m_wakePosted;
        m_wakePosted = m_wakePosted || post;
        m_wake.notify_all();
    }
    if (post)
        winmsg::PostMessage(m_window, WM_COMWAKE, 0, 0);
}

void Apartment::drain()
{
    for (;;) {
        Work* work = nullptr;
        std::vector<IUnknown*> releases;
        {
            wyv::LockGuard lock(m_lock);
            // Cleared under the same lock that reads the queues, so work added later posts a new
            // message.
            m_wakePosted = false;
            releases.swap(m_releases);
            if (!m_incoming.empty()) {
                // Taking one call per round leaves the rest in m_incoming, where a nested drain
                // can run them if this call itself waits in runAndWait.
                work = m_incoming.front();
                m_incoming.pop_front();
            }
        }
        for (IUnknown* o : releases)
            o->Release();
        if (!work) {
            // Only a round that found nothing ends the loop; a Release may have queued more.
            if (releases.empty())
                return;
            continue;
        }
        work->run();
    }
}

// Each export's references are guarded by its owner's lock, which is this
// apartment's: the analysis cannot see that every export listed here is ours.
void Apartment::takeReferences(std::vector<IUnknown*>& out) WYV_NO_THREAD_SAFETY_ANALYSIS
{
    out.insert(out.end(), m_releases.begin(), m_releases.end());
    m_releases.clear();
    for (Export* e : m_exports) {
        out.insert(out.end(), e->m_refs.begin(), e->m_refs.end());
        e->m_refs.clear();
    }
    m_exports.clear();
}

void Apartment::teardown()
{
    std::deque<Work*> dropped;
    std::vector<IUnknown*> refs;
    {
        wyv::LockGuard lock(m_lock);
        if (!m_alive)
            return;
        // From here runAndWait refuses new calls, so the swapped queue holds the last ones and no
        // caller is left waiting.
        m_alive = false;
        dropped.swap(m_incoming);
        takeReferences(refs);
        m_wake.notify_all();
    }
    // drop takes the caller's lock, which can be another apartment's m_lock. Holding ours as well
    // could deadlock two apartments.
    for (Work* w : dropped)
        w->drop();
    for (IUnknown* o : refs)
        o->Release();
    if (m_window)
        winmsg::DestroyWindow(m_window);
}

void Apartment::startHost()
{
    ApartmentPtr self = shared_from_this();
    m_host = std::thread([self] {
        ThreadState& me = t_state;
        me.apt = self;
        me.drainer = true;
        // Makes CoUninitialize and ~ThreadState leave this thread alone; it tears the apartment
        // down itself when the loop ends.
        me.host = true;
        me.count = 1;
        for (;;) {
            self->drain();
            wyv::UniqueLock lock(self->m_lock);
            if (self->m_stopHost)
                break;
            if (!self->m_incoming.empty() || !self->m_releases.empty())
                continue;
            while (!self->m_stopHost && self->m_incoming.empty() && self->m_releases.empty())
                self->m_wake.wait(lock.native());
        }
        self->teardown();
        me.count = 0;
        me.drainer = false;
        me.apt.reset();
    });
}

void Apartment::stopHost()
{
    {
        wyv::LockGuard lock(m_lock);
        m_stopHost = true;
        m_wake.notify_all();
    }
    if (m_host.joinable() && m_host.get_id() != std::this_thread::get_id())
        m_host.join();
}

Export::Export(ApartmentPtr owner) : m_owner(std::move(owner))
{
    wyv::LockGuard lock(m_owner->m_lock);
    if (m_owner->m_alive)
        m_owner->m_exports.insert(this);
}

Export::~Export()
{
    std::vector<IUnknown*> refs;
    {
        // The destructor and teardown may both want m_refs. The lock gives the list to one and an
        // empty list to the other, so a reference is released once.
        wyv::LockGuard lock(m_owner->m_lock);
        m_owner->m_exports.erase(this);
        refs.swap(m_refs);
    }
    m_owner->releaseLater(std::move(refs));
}

void Export::hold(IUnknown* object)
{
    if (!object)
        return;
    {
        wyv::LockGuard lock(m_owner->m_lock);
        if (m_owner->m_alive) {
            m_refs.push_back(object);
            return;
        }
    }
    object->Release();
}

} // namespace detail

using detail::Apartment;
using detail::t_state;

HRESULT CoInitializeEx(void* reserved, DWORD coinit)
{
    if (reserved)
        return E_INVALIDARG;
    const ApartmentKind wanted =
        (coinit & COINIT_APARTMENTTHREADED) ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;
    detail::ThreadState& me = t_state;
    if (me.count > 0) {
        if (me.apt->kind() != wanted)
            return RPC_E_CHANGED_MODE;
        ++me.count;
        return S_FALSE;
    }
    if (wanted == ApartmentKind::SingleThreaded) {
        auto apt = std::make_shared<Apartment>(wanted);
        std::weak_ptr<Apartment> weak = apt;
        apt->attachWindow(winmsg::CreateWindow(
            [weak](winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM) -> winmsg::LRESULT {
                if (msg == detail::WM_COMWAKE)
                    if (auto a = weak.lock(); a && a->isCurrent())
                        a->drain();
                return 0;
            }));
        me.apt = std::move(apt);
        me.drainer = true;
    } else {
        detail::Mta& m = detail::mta();
        // Held across creation, so two threads joining at once share one apartment and one host.
        wyv::LockGuard lock(m.lock);
        if (!m.apt) {
            m.apt = std::make_shared<Apartment>(wanted);
            m.apt->startHost();
        }
        ++m.members;
        me.apt = m.apt;
    }
    me.count = 1;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize()
{
    detail::ThreadState& me = t_state;
    if (me.count == 0 || me.host)
        return;
    if (--me.count > 0)
        return;
    // The count goes back to one while leave runs, so a CoInitializeEx of the same kind made by an
    // object being released is a repeated join, not a new apartment.
    me.count = 1;
    detail::leave(me);
}

ApartmentKind CurrentApartmentKind() { return t_state.apt ? t_state.apt->kind() : ApartmentKind::None; }

} // namespace com
