#pragma once
// Intrusive reference count, the virtual base of every counted object, and
// LSmartPointer, the only way components and other counted objects are held.
//
// A counted object starts at 0; the first pointer makes it 1 and the release
// that brings it back to 0 deletes it through its virtual destructor. Hand a
// new object to a pointer at once and never delete it by other means.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace wyv {

class CRefCounter {
public:
    CRefCounter() = default;
    CRefCounter(const CRefCounter&) : m_count(0) {} // a copy is a new object
    CRefCounter& operator=(const CRefCounter&) { return *this; }
    virtual ~CRefCounter();

    // New count. Neither deletes anything; the caller that receives 0 from
    // removeRef owns the deletion (LSmartPointer::release).
    int32_t addRef() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t removeRef() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t refCount() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_count{0};
};

// Fails the "m_pPointer is NULL" assertion (line 62, sys/smartptr/smartpointer).
[[noreturn]] void smartPointerNullAccess();

template <typename T>
class LSmartPointer {
public:
    LSmartPointer() = default;
    LSmartPointer(T* p) : m_pPointer(p) // NOLINT: implicit from raw, as callers expect
    {
        if (m_pPointer)
            m_pPointer->addRef();
    }
    LSmartPointer(const LSmartPointer& o) : LSmartPointer(o.m_pPointer) {}
    LSmartPointer(LSmartPointer&& o) noexcept : m_pPointer(std::exchange(o.m_pPointer, nullptr)) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> LSmartPointer(const LSmartPointer<U>& o)
        : LSmartPointer(static_cast<T*>(o.raw()))
    {
    }
    ~LSmartPointer() { release(); }

    LSmartPointer& operator=(T* p)
    {
        if (p == m_pPointer)
            return *this;
        if (p)
            p->addRef();
        release();
        m_pPointer = p;
        return *this;
    }
    LSmartPointer& operator=(const LSmartPointer& o) { return *this = o.m_pPointer; }
    LSmartPointer& operator=(LSmartPointer&& o) noexcept
    {
        if (this != &o) {
            release();
            m_pPointer = std::exchange(o.m_pPointer, nullptr);
        }
        return *this;
    }

    void release()
    {
        if (T* p = std::exchange(m_pPointer, nullptr)) {
            if (p->removeRef() == 0)
                delete p;
        }
    }

    LSmartPointer get() const { return LSmartPointer(m_pPointer); }
    T* operator->() const
    {
        if (!m_pPointer)
            smartPointerNullAccess();
        return m_pPointer;
    }
    T& operator*() const { return *operator->(); }
    T* raw() const { return m_pPointer; }
    explicit operator bool() const { return m_pPointer != nullptr; }
    bool isNull() const { return m_pPointer == nullptr; }
    friend bool operator==(const LSmartPointer& a, const LSmartPointer& b) { return a.m_pPointer == b.m_pPointer; }

private:
    T* m_pPointer = nullptr;
};

// Calls fn once per element, in order, with a new counted pointer to it.
template <typename It, typename Fn>
void forEachSmartPointer(It first, It last, Fn fn)
{
    for (; first != last; ++first)
        fn(LSmartPointer(*first));
}

template <typename It, typename Fn>
void forEachListedComponent(It first, It last, Fn fn)
{
    for (; first != last; ++first)
        fn(LSmartPointer(*first));
}

} // namespace wyv
