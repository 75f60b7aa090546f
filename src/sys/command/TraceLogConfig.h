#pragma once
// A trace log's elements of an XML configuration document. As a top-level
// configuration object it reads and writes "loglevel", "logmask" and
// "filesize" and reads "alert" (an element without children whose attributes
// name the alerting server; see CAlertSettings); "channel" is accepted and
// ignored. Making its tag names sets the log's size limit to 5,000,000 bytes,
// so a configuration without "filesize" gets that.

#include "platform/sync/Lockable.h"
#include "sys/command/AlertSettings.h"
#include "sys/xml/XMLSerializable.h"

#include <memory>

namespace wyv {

class CTraceLog;

class CTraceLogConfig : public XMLSerializable {
public:
    // The process log's configuration.
    CTraceLogConfig();
    // The configuration of a log of its own, which must outlive it.
    explicit CTraceLogConfig(CTraceLog& log);
    ~CTraceLogConfig() override;

    // The log's settings (CTraceLog::dump), then the alerting line.
    void dump() override;

    bool isTopLevel() const override { return true; }
    int createTagNames() override;
    int releaseTagNames() override;
    // A value the log cannot take (not a number, a level outside 0..9) makes
    // the answer false and changes nothing; readChildren then names the tag.
    bool readElement(xercesc::DOMElement* element, void* context) override;
    bool writeElement(xercesc::DOMElement* element, void* context) override;

private:
    struct Tags;

    CTraceLog& m_log;
    std::unique_ptr<Tags> m_tags;
    Mutex m_alertLock;
    // Its command works in the data directory of the time it is read.
    CAlertSettings m_alert WYV_GUARDED_BY(m_alertLock);
};

} // namespace wyv
