#pragma once
// How a tool tells a person what it waits for: a wait still on after
// NOTICE_AFTER (under a second) says so once, in one line naming what it
// waits for and how long it waits at most, so that no wait leaves the
// screen blank until its end. wyvcli's login, kvhost's and wyvcomhost's
// logins and ostrhost's start say it so.

#include <chrono>
#include <string>

namespace wyv::tools {

// "WHAT; WHO ends after N s without WITHOUT": what the wait is for, its
// bound, and what ends then ("the run", "the wait") without what
// ("one": an answer that WHAT names).
std::string waitNoticeText(const std::string& what, std::chrono::milliseconds bound, const std::string& who = "the run",
                           const std::string& without = "one");

class CWaitNotice {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds NOTICE_AFTER{800};

    // A wait that began at `began`.
    explicit CWaitNotice(Clock::time_point began = Clock::now()) : m_due(began + NOTICE_AFTER) {}
    // Another wait begins at `began`: its notice is due once more.
    void restart(Clock::time_point began = Clock::now())
    {
        m_due = began + NOTICE_AFTER;
        m_said = false;
    }
    // When the notice falls due.
    Clock::time_point dueAt() const { return m_due; }
    // True once: at the first call at or after the notice fell due.
    bool due(Clock::time_point now = Clock::now())
    {
        if (m_said || now < m_due)
            return false;
        m_said = true;
        return true;
    }
    bool said() const { return m_said; }

private:
    Clock::time_point m_due;
    bool m_said = false;
};

} // namespace wyv::tools
