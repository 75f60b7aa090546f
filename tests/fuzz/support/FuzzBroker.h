#pragma once
// The bus of the fuzz targets that file caches on one: never started, so what
// the caches send stays queued until the target drains it. Destroyed at exit
// before the threading library goes, so the threads it spawned are joined
// first (a leaked one could still be starting while the process ends).

#include <memory>

#include "bus/broker/MessageBroker.h"

namespace wyv::fuzz {

inline CMessageBroker& unstartedBroker()
{
    static const std::unique_ptr<CMessageBroker> broker = std::make_unique<CMessageBroker>();
    return *broker;
}

} // namespace wyv::fuzz
