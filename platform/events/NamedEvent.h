#pragma once
// Manual-reset events shared by name between the processes of one user.
//
// An event is a small owner-only file in the user's private event folder
// ($XDG_RUNTIME_DIR/wyv-events, else /tmp/wyv-events-<uid>), mapped shared;
// its state word is waited on with a futex, so waiters in any process wake
// when it is signalled. Signalled stays signalled until reset. The folder and
// every file must belong to the user and be closed to group and others, or
// they are refused: another user can neither signal nor watch our events.
//
// Names are 1 to 200 characters of letters, digits and "_-.{}", not starting
// with ".". The file outlives its handles, as a name does on the original
// platform while any handle is open; `remove` deletes it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wyv::platform {

enum class EventStatus {
    Ok,
    BadName,
    NotFound,    // open of an event nobody created
    NotOwner,    // the folder or file is someone else's, open to others, a link or not a file
    SystemError, // see the error text
};

enum class WaitResult { Signalled, Timeout, Error };

class CNamedEvent {
public:
    CNamedEvent() = default;
    CNamedEvent(CNamedEvent&& other) noexcept;
    CNamedEvent& operator=(CNamedEvent&& other) noexcept;
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;
    ~CNamedEvent();

    // Opens the event, creating it not signalled when it does not exist.
    static EventStatus create(std::string_view name, CNamedEvent& out, std::string* error = nullptr);
    // Opens an existing event.
    static EventStatus open(std::string_view name, CNamedEvent& out, std::string* error = nullptr);
    // Deletes the name; open handles keep working on the old event.
    static EventStatus remove(std::string_view name);
    static std::string folder();

    bool isOpen() const { return m_state != nullptr; }
    // False on a closed handle.
    bool signal();
    bool reset();
    bool isSignalled() const;
    // Waits until signalled or the timeout ends (negative: for ever). Error on
    // a closed handle.
    WaitResult wait(std::chrono::milliseconds timeout) const;
    void close();

private:
    static EventStatus openImpl(std::string_view name, bool create, CNamedEvent& out, std::string* error);
    std::uint32_t* m_state = nullptr;
};

// Waits until one of the events is signalled, answering its index, or -1 on
// timeout (negative timeout: for ever) and -2 when an event is closed. The
// events are looked at in order, so a lower index wins when several are set.
// Between looks it sleeps on the first event for at most a few milliseconds.
int waitAny(const std::vector<const CNamedEvent*>& events, std::chrono::milliseconds timeout);

} // namespace wyv::platform
