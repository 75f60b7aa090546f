// A host for Ostrapi as the trading application loads it: the library opened
// with dlopen and its twenty exports bound by name, a host window on a pump
// thread of its own that records every notification (with a copy of its
// record taken on arrival), and the release of each notification exactly
// once through ReleaseData.
//
// The thread that calls Start owns the portfolio manager's timers and must
// pump messages: WaitUntil does so while it waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker/Ostrapi/OstrapiApi.h"
#include "tools/dlhost/DlHost.h"

struct TOstrapiHostNotice {
    std::int32_t Kind = 0;
    std::int32_t Value = 0;
    std::vector<std::uint8_t> Data;                 // the kind's record(s), copied
    ostrapi::OstrapiNotification* Record = nullptr; // held until released
    template <class T>
    T As(std::size_t index = 0) const
    {
        T v{};
        if ((index + 1) * sizeof(T) <= Data.size())
            std::memcpy(&v, Data.data() + index * sizeof(T), sizeof(T));
        return v;
    }
};

class TOstrapiHost : public TLibraryHost<TOstrapiHostNotice> {
public:
    static constexpr winmsg::UINT kHostMessage = winmsg::WM_USER + 0x700;

    // Throws std::runtime_error when the library or an export is missing.
    // Unless keepMapped is false, the library stays mapped after the host
    // closed it.
    explicit TOstrapiHost(const std::string& libraryPath, bool keepMapped = true);
    // Stops the pump, then releases what is still held.
    ~TOstrapiHost();

    // The first notice of the kind (and, with match, that passes it); false when none.
    bool Find(std::int32_t kind, TOstrapiHostNotice& notice,
              const std::function<bool(const TOstrapiHostNotice&)>& match = {}) const;
    // Pumps the calling thread until done() holds; false on time-out.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
    bool WaitForKind(std::int32_t kind, std::chrono::milliseconds timeout,
                     const std::function<bool(const TOstrapiHostNotice&)>& match = {}) const;
    // Gives every notification back and forgets it; the number whose release
    // failed.
    int ReleaseAll();
    std::size_t Released() const { return FReleased; }

    OSTRAPI_EXPORT_LIST(DLHOST_ENTRY_FIELD)

private:
    std::atomic<std::size_t> FReleased = 0;
};
