/*
 * Binds the library's entry points and turns its window messages into notices that a caller can
 * search, wait for and give back. The handler given to the pump copies each record into FInbox;
 * Find looks there, and the waits repeat a test while pumping the calling thread. The original
 * record pointer travels with the copy until ReleaseAll hands it to ReleaseData.
 */
#include "tools/ostrhost/OstrapiHost.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// Bytes of the record each kind carries.
std::size_t DataSize(std::int32_t kind, std::int32_t value)
{
    // A negative count becomes 0 here; cast directly to std::size_t it would turn into a huge
    // size.
    const auto n = static_cast<std::size_t>(value > 0 ? value : 0);
    switch (kind) {
        case 2: return 20;
        case 3: return n * sizeof(ostrapi::OstrapiQuote);
        case 4: return n * sizeof(ostrapi::OstrapiQuoteAggregate);
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16: return 4;
        case 14: return sizeof(ostrapi::OstrapiRfq);
        case 17: return 8;
        case 18: return sizeof(ostrapi::OstrapiError);
        // An unlisted kind copies nothing, but its notice still keeps Kind, Value and the record
        // to release.
        default: return 0;
    }
}

} // namespace

TOstrapiHost::TOstrapiHost(const std::string& libraryPath, bool keepMapped) : TLibraryHost(libraryPath)
{
    // The library stays mapped after the host lets it go: threads it and its
    // neighbours started may still be ending then, and their allocations stay
    // reachable for the leak checker.
    if (keepMapped)
        ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    OSTRAPI_EXPORT_LIST(DLHOST_BIND_ENTRY)
    FPump = std::make_unique<THostPump>([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM, winmsg::LPARAM l) {
        if (m != kHostMessage || l == 0)
            return winmsg::LRESULT{0};
        auto* record = reinterpret_cast<ostrapi::OstrapiNotification*>(l);
        TOstrapiHostNotice notice;
        notice.Kind = record->Kind;
        notice.Value = record->Value;
        notice.Record = record;
        const std::size_t size = DataSize(record->Kind, record->Value);
        if (record->Data != nullptr && size > 0) {
            notice.Data.resize(size);
            std::memcpy(notice.Data.data(), record->Data, size);
        }
        FInbox.Push(std::move(notice));
        return winmsg::LRESULT{0};
    });
}

TOstrapiHost::~TOstrapiHost()
{
    // The pump goes first, so its handler cannot push a notice after ReleaseAll has emptied the
    // inbox.
    FPump.reset();
    ReleaseAll();
}

bool TOstrapiHost::Find(std::int32_t kind, TOstrapiHostNotice& notice,
                        const std::function<bool(const TOstrapiHostNotice&)>& match) const
{
    return FInbox.Find([&](const TOstrapiHostNotice& n) { return n.Kind == kind && (!match || match(n)); }, notice);
}

bool TOstrapiHost::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // done() is tested before the clock, so a condition that already holds succeeds even with a
    // zero timeout, and without pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    }
    return true;
}

bool TOstrapiHost::WaitForKind(std::int32_t kind, std::chrono::milliseconds timeout,
                               const std::function<bool(const TOstrapiHostNotice&)>& match) const
{
    TOstrapiHostNotice ignored;
    // Each round searches the notices still held, so one that came before this call ends the wait
    // at once.
    return WaitUntil([&] { return Find(kind, ignored, match); }, timeout);
}

int TOstrapiHost::ReleaseAll()
{
    int failed = 0;
    // TakeAll empties the inbox, so a second call does not release the same records again.
    for (const TOstrapiHostNotice& n : FInbox.TakeAll()) {
        if (n.Record == nullptr)
            continue;
        if (ReleaseData(n.Record) != 0)
            ++failed;
        ++FReleased;
    }
    return failed;
}
