#pragma once
// The engine's feeds against a real gateway, with the reference symbols
// played from a fixture file as feed 3.
#include <string>

#include "app/kvhub2/engine/DataMgr.h"

namespace kvtest {

ulmar::TFeedSvcFactory StandInFeeds(const std::string& referenceFixture);

} // namespace kvtest
