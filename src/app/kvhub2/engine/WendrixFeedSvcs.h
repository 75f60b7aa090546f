// The engine's gateway feed services by feed-service id: 1 the session feed
// (WyvCom through the COM runtime), bound to 2, the raw gateway feed; 3 the
// reference symbol lists, asked through 2. Other ids have no feed service in
// this engine.
#pragma once

#include "app/kvhub2/engine/DataMgr.h"

namespace ulmar {

std::unique_ptr<TFeedSvc> CreateWendrixFeedSvc(TDataMgr& mgr, int feedSvcId);

} // namespace ulmar
