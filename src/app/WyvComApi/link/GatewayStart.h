#pragma once
// Starting the gateway program: "WyvClient" beside this library, else beside
// the host program, else by its bare name along PATH; no arguments, no shell
// (posix_spawn of an argument vector), in a session of its own with its
// standard streams on /dev/null. A gateway that already runs refuses the
// second instance itself. Children are reaped as they end.

#include <string>

namespace wyv::comapi {

// The path that startGateway runs.
std::string gatewayProgram();
// False with the system's text for the error when the program could not be
// started.
bool startGateway(std::string& errorText);
// True when a gateway this process started is still running. A gateway that
// a refused second instance left behind may have ended since: then nothing
// answers on the local port until one is started again.
bool startedGatewayRunning();

} // namespace wyv::comapi
