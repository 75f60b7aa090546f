#pragma once
// Where a process singleton's accessor looks first: the object the process's
// context installed (see bus/remote/BusContext.h). While none is installed
// the accessor hands out its default object, made on first use, so the
// libraries that run without a start-up of their own keep working.
//
// Any thread may read it; installing is for start-up and tests, before the
// threads that read it run or once they stopped.

#include <atomic>

namespace wyv {

template <typename T>
class LInstalled {
public:
    T* get() const { return m_object.load(std::memory_order_acquire); }
    // Puts `object` (null for none) in place and answers the one it replaces.
    T* exchange(T* object) { return m_object.exchange(object, std::memory_order_acq_rel); }

private:
    std::atomic<T*> m_object{nullptr};
};

} // namespace wyv
