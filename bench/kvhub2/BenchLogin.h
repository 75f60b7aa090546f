// The engine's login as the benchmark rigs' user "bench", exercising once a
// second: what every benchmark that drives the engine without the
// connection object sets before it connects.
#pragma once

#include <memory>

#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace kvbench {

inline void SetBenchLogin(ulmar::TUlmarConnection& conn)
{
    auto login = std::make_unique<ulmar::TDataDefinition_WendrixExtConnection>();
    login->ApplicationId = "Bench";
    login->Version = "1.0";
    login->UserName = "bench";
    login->Password = "bench";
    conn.SetLoginDefinition(std::move(login));
    conn.SetExerciseInterval(1000);
}

} // namespace kvbench
