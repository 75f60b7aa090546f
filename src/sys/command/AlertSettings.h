#pragma once
// The alerting settings that the trace log's configuration keeps
// (CTraceLogConfig). It hands its "alert" element to readAlertElement (its
// XML load of an element without children) and calls dump at the end of its
// own dump. The command is
// kept for the dump only; nothing runs it.

#include "sys/command/AlertCommand.h"

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <optional>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace wyv {

class CTraceStream;

class CAlertSettings {
public:
    // Each command read works in the data directory of the time it is read.
    CAlertSettings();
    // Commands work in the given directory.
    explicit CAlertSettings(std::string directory);
    ~CAlertSettings();

    // Reads the element's connection attributes into a new alert command that
    // replaces the held one. Always true: the element is the log's.
    bool readAlertElement(const xercesc::DOMElement& element);

    const CAlertCommand* alertCommand() const { return m_command.get(); }

    // The dump's alert line: "alerting: <description>" at the stream's level,
    // or, without a command, "e-mail: none, alerts will be ignored" at level 5.
    void dump(CTraceStream& stream) const;

private:
    std::optional<std::string> m_directory;
    std::unique_ptr<CAlertCommand> m_command;
};

} // namespace wyv
