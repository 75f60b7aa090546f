// Delegate lists of the engine objects: method references (object and
// method) compared on both. Two removal policies exist because observers
// rely on them: the change-bracket lists keep their order and may be edited
// while they fire; the other lists move the last entry into the gap.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "app/kvhub2/services/Services.h"

namespace ulmar {

template <class... Args>
struct TDelegate {
    void* Data = nullptr;
    void (*Code)(void*, Args...) = nullptr;
    void operator()(Args... args) const { Code(Data, args...); }
    bool operator==(const TDelegate&) const = default;
};

namespace detail {
template <auto M, class C, class... A>
TDelegate<A...> MakeMethodDelegate(void (C::*)(A...), std::type_identity_t<C>* object)
{
    return {object, [](void* d, A... a) { (static_cast<C*>(d)->*M)(a...); }};
}
} // namespace detail

// The delegate of object->M; M's class may be a base of the object's.
template <auto M, class T>
auto MethodDelegate(T* object)
{
    return detail::MakeMethodDelegate<M>(M, object);
}

// What both lists share: appending, counting and finding an entry.
template <class... Args>
class TDelegateList {
public:
    using Delegate = TDelegate<Args...>;
    int Subscribe(const Delegate& d)
    {
        FList.push_back(d);
        return static_cast<int>(FList.size()) - 1;
    }
    int Count() const { return static_cast<int>(FList.size()); }

protected:
    // The entry of d; throws EUlmarConnectionException(overflowText) when d is not listed.
    std::size_t IndexOf(const Delegate& d, const char* overflowText) const
    {
        for (std::size_t i = 0; i < FList.size(); ++i)
            if (FList[i] == d)
                return i;
        throw EUlmarConnectionException(overflowText);
    }

    std::vector<Delegate> FList;
};

// Appends; unsubscribe moves the last entry into the gap (order not kept).
template <class... Args>
class TDelegates : public TDelegateList<Args...> {
    using TDelegateList<Args...>::FList;

public:
    using typename TDelegateList<Args...>::Delegate;
    // Throws EUlmarConnectionException(overflowText) when d is not listed.
    void Unsubscribe(const Delegate& d, const char* overflowText)
    {
        const std::size_t i = this->IndexOf(d, overflowText);
        FList[i] = FList.back();
        FList.pop_back();
    }
    // First to last over a copy: changes made while firing count from the next pass.
    void FireCopy(Args... args) const
    {
        // Copies of none or one delegate need no list.
        if (FList.empty())
            return;
        if (FList.size() == 1) {
            const Delegate d = FList.front();
            d(args...);
            return;
        }
        FireOverCopy(args...);
    }
    // Last to first over the live list; a delegate may remove itself only.
    void FireBackward(Args... args) const
    {
        for (int i = static_cast<int>(FList.size()) - 1; i >= 0; --i)
            if (i < static_cast<int>(FList.size()))
                FList[i](args...);
    }

private:
    // Out of line, so that FireCopy's tests for none or one stay small enough to inline.
    [[gnu::noinline]] void FireOverCopy(Args... args) const
    {
        const auto copy = FList;
        for (const auto& d : copy)
            d(args...);
    }
};

// Appends; unsubscribe keeps the order. Firing re-reads the bound and is
// adjusted by removals, so a delegate may remove itself or any other entry
// without one being skipped or called twice; one added while firing is
// called in the same pass.
template <class... Args>
class TOrderedDelegates : public TDelegateList<Args...> {
    using TDelegateList<Args...>::FList;

public:
    using typename TDelegateList<Args...>::Delegate;
    void Unsubscribe(const Delegate& d, const char* overflowText)
    {
        const std::size_t i = this->IndexOf(d, overflowText);
        if (FPosition >= static_cast<int>(i))
            --FPosition;
        FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void Fire(Args... args)
    {
        for (FPosition = 0; FPosition < static_cast<int>(FList.size()); ++FPosition) {
            const Delegate d = FList[FPosition];
            d(args...);
        }
    }

private:
    int FPosition = 0;
};

} // namespace ulmar
