#include "sys/command/AlertSettings.h"

#include "sys/command/XMLConnection.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CAlertSettings::CAlertSettings() = default;
CAlertSettings::CAlertSettings(std::string directory) : m_directory(std::move(directory)) {}
CAlertSettings::~CAlertSettings() = default;

bool CAlertSettings::readAlertElement(const xercesc::DOMElement& element)
{
    LSmartPointer<XMLConnection> connection(new XMLConnection);
    connection->read(element);
    auto command = m_directory ? std::make_unique<CAlertCommand>(*m_directory) : std::make_unique<CAlertCommand>();
    command->setServerAddress(connection->getServerAddress());
    command->setMD5Hash(connection->getMD5Hash());
    m_command = std::move(command);
    return true;
}

void CAlertSettings::dump(CTraceStream& stream) const
{
    if (m_command)
        stream << "alerting: " << m_command->describe() << CTraceStream::endLine;
    else
        stream.setLevel(LOG_WARN) << "e-mail: none, alerts will be ignored" << CTraceStream::endLine;
}

} // namespace wyv
