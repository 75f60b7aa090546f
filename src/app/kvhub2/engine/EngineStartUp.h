// The engine's start-up checks, for the library loader (which sees none of
// the engine's headers).
#pragma once

namespace ulmar {

// Every check in start-up order; the first failure raises its text.
void RunEngineStartUpChecks();

} // namespace ulmar
