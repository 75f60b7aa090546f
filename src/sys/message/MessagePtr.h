#pragma once
// LMessagePtr: the way messages are held. It owns one reference of the data
// block whose buffer is the message; T only selects the view (CWyvMessage or
// a typed message class). Copies take a reference with one atomic add and
// never allocate. One pointer object is used by one thread at a time; threads
// share a message by each holding a pointer of their own. A broken count met
// by the destructor's release ends the process: no exception leaves a
// destructor.
//
// message_downcast<ToT>(from) views the same block as ToT when ToT's type is
// FromT's type or derives from it (the static types of the classes decide,
// not the header's type id), and fails the assertion path otherwise.

#include "sys/error/Assert.h"
#include "sys/memory/DataBlock.h"
#include "sys/memory/SliceArena.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/WyvMessage.h"

#include <string>
#include <type_traits>
#include <utility>

namespace wyv {

[[noreturn]] void messagePointerNullAccess();
// Fails the "SmartPtr instance accessed from multiple threads" assertion.
[[noreturn]] void messagePointerRaced();

template <typename T>
class LMessagePtr {
public:
    LMessagePtr() = default;
    LMessagePtr(WYV_Data_Block* block) : m_block(block) // NOLINT: factories return blocks
    {
        if (m_block)
            m_block->duplicate();
    }
    LMessagePtr(const LMessagePtr& o) : LMessagePtr(o.m_block) {}
    // Takes over a reference the caller holds, without a count of its own.
    static LMessagePtr adopt(WYV_Data_Block* block)
    {
        LMessagePtr p;
        p.m_block = block;
        return p;
    }
    // A pointer of a derived view converts to one of its base views.
    template <typename U>
    requires(std::is_base_of_v<T, U> && !std::is_same_v<T, U>) LMessagePtr(const LMessagePtr<U>& o)
        : LMessagePtr(o.block()) // NOLINT: upcasts are implicit
    {
    }
    LMessagePtr(LMessagePtr&& o) noexcept : m_block(std::exchange(o.m_block, nullptr)) {}
    ~LMessagePtr() { release(); }

    LMessagePtr& operator=(const LMessagePtr& o)
    {
        assign(o.m_block);
        return *this;
    }
    LMessagePtr& operator=(LMessagePtr&& o) noexcept
    {
        if (this != &o) {
            release();
            m_block = std::exchange(o.m_block, nullptr);
        }
        return *this;
    }

    void assign(WYV_Data_Block* block)
    {
        if (block == m_block)
            return;
        if (block)
            block->duplicate();
        release();
        m_block = block;
    }

    // Gives the reference back; the last one destroys the block and returns
    // its memory to the pools.
    void release()
    {
        WYV_Data_Block* block = m_block;
        if (!block)
            return;
        if (!block->releaseReference())
            return; // lock unavailable: the reference stays with this pointer
        if (m_block != block)
            messagePointerRaced();
        m_block = nullptr;
    }

    T* operator->() const { return checkedBuffer(); }
    T& operator*() const { return *checkedBuffer(); }
    T* checkedBuffer() const
    {
        if (!m_block)
            messagePointerNullAccess();
        return buffer();
    }
    T* buffer() const { return m_block ? reinterpret_cast<T*>(m_block->base()) : nullptr; }
    T* peekBuffer() const { return buffer(); }

    WYV_Data_Block* block() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }
    bool isNull() const { return m_block == nullptr; }

    // A deep copy in a block of its own (count 1); empty gives empty.
    LMessagePtr clone() const
    {
        LMessagePtr copy;
        if (m_block)
            copy.m_block = static_cast<WYV_Data_Block*>(m_block->clone());
        return copy;
    }

    // The message for a holder that keeps it long: a copy in a block of its
    // own when it is a slice of a read's arena, which it would keep from the
    // pools (CSliceArena); else this one. Empty when the copy failed.
    LMessagePtr kept() const { return CSliceArena::isSlice(m_block) ? clone() : *this; }

    // Another pointer on the same block, viewed as a base class.
    template <typename U>
    requires std::is_base_of_v<U, T> LMessagePtr<U> copyOut()
    const { return LMessagePtr<U>(m_block); }

    friend bool operator==(const LMessagePtr& a, const LMessagePtr& b) { return a.m_block == b.m_block; }

private:
    WYV_Data_Block* m_block = nullptr;
};

// Text of a failed downcast; raises CWyvLogicError after the trace line.
[[noreturn]] void invalidMessageDowncast(const CMessageTypeDef& from, const CMessageTypeDef& to);

template <typename ToT, typename FromT>
LMessagePtr<ToT> message_downcast(const LMessagePtr<FromT>& from)
{
    const CMessageTypeDef& fromType = FromT::getType();
    const CMessageTypeDef& toType = ToT::getType();
    LMessagePtr<ToT> result(from.block());
    if (!toType.isA(fromType))
        invalidMessageDowncast(fromType, toType); // result released on the way out
    return result;
}

} // namespace wyv
