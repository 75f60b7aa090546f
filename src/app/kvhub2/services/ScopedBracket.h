// A change bracket held by scope: Begin runs when it is made, End when it
// goes out of scope, also when an exception passes.
#pragma once

#include <exception>

namespace ulmar {

template <class T, void (T::*Begin)(), void (T::*End)()>
class TScopedBracket {
public:
    explicit TScopedBracket(T& object) : FObject(object), FUnwinding(std::uncaught_exceptions()) { (FObject.*Begin)(); }
    // An End fault while another exception passes is dropped: the first one counts.
    ~TScopedBracket() noexcept(false)
    {
        if (std::uncaught_exceptions() > FUnwinding) {
            try {
                (FObject.*End)();
            } catch (...) {
            }
        } else
            (FObject.*End)();
    }
    TScopedBracket(const TScopedBracket&) = delete;
    TScopedBracket& operator=(const TScopedBracket&) = delete;

private:
    T& FObject;
    int FUnwinding;
};

} // namespace ulmar
