#pragma once
// Locks the compiler checks. A member written `WYV_GUARDED_BY(m_lock)` may
// be read or written only with m_lock held; a function marked
// `WYV_REQUIRES(m_lock)` only be called with it held, and one marked
// `WYV_EXCLUDES(m_lock)` only without it. Clang proves these rules at
// compile time (-Wthread-safety and, for the order of locks marked
// WYV_ACQUIRED_BEFORE/AFTER, -Wthread-safety-beta: errors in the clang
// builds); other compilers read the marks as nothing.
//
//     wyv::Mutex m_lock;
//     int m_count WYV_GUARDED_BY(m_lock) = 0;
//     void bump() { wyv::LockGuard hold(m_lock); ++m_count; }
//
// A condition variable waits on the lock a `wyv::UniqueLock` holds, in a
// loop the analysis can follow (it cannot see that a predicate passed to
// wait runs under the lock):
//
//     wyv::UniqueLock hold(m_lock);
//     while (m_count < n)
//         m_changed.wait(hold.native());

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define WYV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WYV_THREAD_ANNOTATION(x)
#endif

#define WYV_CAPABILITY(name) WYV_THREAD_ANNOTATION(capability(name))
#define WYV_SCOPED_CAPABILITY WYV_THREAD_ANNOTATION(scoped_lockable)
#define WYV_GUARDED_BY(lock) WYV_THREAD_ANNOTATION(guarded_by(lock))
#define WYV_PT_GUARDED_BY(lock) WYV_THREAD_ANNOTATION(pt_guarded_by(lock))
#define WYV_ACQUIRED_BEFORE(...) WYV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define WYV_ACQUIRED_AFTER(...) WYV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define WYV_REQUIRES(...) WYV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define WYV_EXCLUDES(...) WYV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define WYV_ACQUIRE(...) WYV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WYV_RELEASE(...) WYV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WYV_TRY_ACQUIRE(...) WYV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define WYV_ASSERT_CAPABILITY(lock) WYV_THREAD_ANNOTATION(assert_capability(lock))
#define WYV_RETURN_CAPABILITY(lock) WYV_THREAD_ANNOTATION(lock_returned(lock))
// For the few functions whose locking the analysis cannot follow (a lock
// handed between functions); say why beside each use.
#define WYV_NO_THREAD_SAFETY_ANALYSIS WYV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace wyv {

// A mutex the analysis knows. Native is the standard lock underneath, for a
// condition variable's wait.
template <typename Native>
class WYV_CAPABILITY("mutex") BasicMutex {
public:
    using native_type = Native;

    BasicMutex() = default;
    BasicMutex(const BasicMutex&) = delete;
    BasicMutex& operator=(const BasicMutex&) = delete;

    void lock() WYV_ACQUIRE() { m_native.lock(); }
    void unlock() WYV_RELEASE() { m_native.unlock(); }
    bool try_lock() WYV_TRY_ACQUIRE(true) { return m_native.try_lock(); }

    Native& native() { return m_native; }

private:
    Native m_native;
};

using Mutex = BasicMutex<std::mutex>;
// Only where a call re-enters by design; the class that holds one says which.
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a lock for a scope.
template <typename Lock>
class WYV_SCOPED_CAPABILITY BasicLockGuard {
public:
    explicit BasicLockGuard(Lock& lock) WYV_ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~BasicLockGuard() WYV_RELEASE() { m_lock.unlock(); }
    BasicLockGuard(const BasicLockGuard&) = delete;
    BasicLockGuard& operator=(const BasicLockGuard&) = delete;

private:
    Lock& m_lock;
};

// Holds a lock for a scope, may let it go and take it again, and lends the
// standard lock to a condition variable's wait (which gives the lock back
// before it returns, so the analysis's view stays true).
template <typename Lock>
class WYV_SCOPED_CAPABILITY BasicUniqueLock {
public:
    explicit BasicUniqueLock(Lock& lock) WYV_ACQUIRE(lock) : m_native(lock.native()) {}
    // Takes over a lock already held (one a try_lock took).
    BasicUniqueLock(Lock& lock, std::adopt_lock_t) WYV_REQUIRES(lock) : m_native(lock.native(), std::adopt_lock) {}
    ~BasicUniqueLock() WYV_RELEASE() {}
    BasicUniqueLock(const BasicUniqueLock&) = delete;
    BasicUniqueLock& operator=(const BasicUniqueLock&) = delete;

    void lock() WYV_ACQUIRE() { m_native.lock(); }
    void unlock() WYV_RELEASE() { m_native.unlock(); }

    std::unique_lock<typename Lock::native_type>& native() { return m_native; }

private:
    std::unique_lock<typename Lock::native_type> m_native;
};

using LockGuard = BasicLockGuard<Mutex>;
using RecursiveLockGuard = BasicLockGuard<RecursiveMutex>;
using UniqueLock = BasicUniqueLock<Mutex>;
using RecursiveUniqueLock = BasicUniqueLock<RecursiveMutex>;

} // namespace wyv
