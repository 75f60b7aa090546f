#pragma once
// The process object: owns the host and keeps a second instance of the same
// user out for as long as the host runs.
//
// A start that finds this user's gateway running asks it to serve on (the
// keep message to its tray window) and ends once it has said so; a start that
// finds it stopping (the note "stopping" in its lock file) waits for it to end
// and serves in its place. Either way a gateway serves when the start ends.

#include "bus/remote/BusContext.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>

namespace wyv {

class CWyvClient;
namespace platform {
class CProcessMutex;
}

class CClientProcess : public virtual CRefCounter {
public:
    // Builds the host on the bus and its plug-ins; throws CWyvRuntimeError
    // ("Failed to create service.") when it cannot.
    CClientProcess(const std::string& name, const CBusContext& bus);
    ~CClientProcess() override;

    // The process's exit code: 0 once the host has run and stopped, and when a
    // second instance stops here; non-zero when the instance lock is unusable.
    int run(int argc, char** argv);
    CWyvClient& host() { return *m_host; }

private:
    enum class Found { Ours, Running, Unusable, Silent };
    // After the lock was found held: waits, bounded, until the running
    // instance says it serves on (Running) or has ended (Ours: the lock is held here now).
    Found awaitRunningInstance(platform::CProcessMutex& mutex, std::string& error);

    std::string m_name;
    LSmartPointer<CWyvClient> m_host;
};

// The note in the lock file of the instance running here: for a start that
// finds it. Nothing while this process holds no lock.
void noteRunningInstance(const std::string& text);

// The keep message's answer for the start that sent this token.
std::string keptNote(uint64_t token);

} // namespace wyv
