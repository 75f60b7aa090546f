#pragma once
// The broker the security and depth caches talk to: the process's broker
// unless a test or benchmark installs its own before any cache is made.

#include "bus/broker/MessageBroker.h"

namespace wyv {

CMessageBroker& cacheBroker();
// Null goes back to the process's broker.
void setCacheBroker(CMessageBroker* broker);

} // namespace wyv
