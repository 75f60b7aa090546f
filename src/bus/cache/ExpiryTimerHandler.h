#pragma once
// The handler of every cache expiry timer of the broker engine that holds the
// response cache. The timer's argument is a heap-held message pointer to the
// UnSubscription kept for the unused cache object; when the timer runs, the
// handler frees the holder and posts that unsubscription with the drop-cache
// flag, so the engine removes the object on its own thread (or keeps it when
// a subscriber took it over meanwhile). Runs on the engine's timer thread.

#include <ace/Event_Handler.h>

namespace wyv {

class CCacheManager;

class ExpiryTimerHandler : public ACE_Event_Handler {
public:
    explicit ExpiryTimerHandler(CCacheManager& owner);
    ~ExpiryTimerHandler() override;
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

private:
    CCacheManager& m_owner;
};

} // namespace wyv
