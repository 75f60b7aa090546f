#pragma once
// The host's printf-style trace callback. Formats are always the library's own
// literals; feed text only ever travels as an argument.

#include "ticker/Kivoapi.h"

namespace wyv::ticker {

class CTrace {
public:
    void set(KApiPrintf callback) { m_callback = callback; }
    bool enabled() const { return m_callback != nullptr; }

    template <typename... Args>
    void operator()(const char* format, Args... args) const
    {
        if (m_callback)
            m_callback(const_cast<char*>(format), args...);
    }

private:
    KApiPrintf m_callback = nullptr;
};

} // namespace wyv::ticker
