#pragma once
// The gateway's heartbeat and online-status components, made by the
// outgoing actions once the first server link opened: the heartbeat first,
// then the nine fixed statuses and the manager of the statuses the servers
// register, in that table's order. The host holds them until it goes.
//
// The heartbeat's incoming time-out and outgoing period are 10 seconds; the
// variable WYV_HEARTBEAT_PERIOD (whole seconds, 1 to 3600) moves both for one
// run, and WYV_STATUS_RETRY (whole seconds, 1 to 3600) the statuses' delays
// before a retry (15 seconds while subscribed, 11 while not).

#include "sys/component/Component.h"

#include <memory>
#include <vector>

namespace wyv {

class CHeartbeat;

struct CMarketStatusRoutes {
    LSmartPointer<CHeartbeat> heartbeat;
    // The statuses and the manager, in creation order.
    std::vector<LSmartPointer<IComponent>> statuses;

    ~CMarketStatusRoutes();
};

// Creates, stores and registers them; throws what their registrations throw.
std::shared_ptr<CMarketStatusRoutes> setupMarketStatusRoutes();

} // namespace wyv
