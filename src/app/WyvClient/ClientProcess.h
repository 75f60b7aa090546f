#pragma once
// The process object: owns the host and keeps a second instance of the same
// user out for as long as the host runs.

#include "bus/remote/BusContext.h"
#include "sys/smartptr/RefCounter.h"

#include <string>

namespace wyv {

class CWyvClient;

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
    std::string m_name;
    LSmartPointer<CWyvClient> m_host;
};

} // namespace wyv
