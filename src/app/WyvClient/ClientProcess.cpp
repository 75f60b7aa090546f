#include "app/WyvClient/ClientProcess.h"

#include "app/WyvClient/ServerCtrl.h"
#include "app/WyvClient/WyvClient.h"
#include "platform/instance/ProcessMutex.h"
#include "sys/error/WyvException.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint32_t HOST_AREA = 0x1000;
}

CClientProcess::CClientProcess(const std::string& name, const CBusContext& bus) : m_name(name.substr(0, 127))
{
    WYV_TRACE(HOST_AREA, LOG_INFO) << "Creating service " << m_name << CTraceStream::endLine;
    m_host = new CWyvClientWin(bus);
    if (!m_host) {
        WYV_TRACE(HOST_AREA, LOG_ERROR) << "Failed to create service." << CTraceStream::endLine;
        throw CWyvRuntimeError("Failed to create service.");
    }
    CServerCtrl::instance()->setProcessAdmin(m_host);
    m_host->createPlugins();
}

CClientProcess::~CClientProcess() = default;

int CClientProcess::run(int argc, char** argv)
{
    platform::CProcessMutex mutex;
    std::string error;
    switch (mutex.tryAcquire(m_name, &error)) {
        case platform::MutexStatus::Acquired: break;
        case platform::MutexStatus::HeldElsewhere:
            WYV_TRACE(HOST_AREA, LOG_ERROR)
                << "An instance of \"" << m_name << "\" is already running. Exiting." << CTraceStream::endLine;
            return 0;
        case platform::MutexStatus::Error:
            // Without the lock a second instance could not be kept out.
            WYV_TRACE(HOST_AREA, LOG_ERROR) << "Cannot check for a running instance of \"" << m_name << "\": " << error
                                            << ". Exiting." << CTraceStream::endLine;
            return 2;
    }
    bool carryOn = true;
    m_host->parseArgs(argc, argv, carryOn);
    if (!carryOn)
        return 0;
    m_host->run();
    return 0;
}

} // namespace wyv
