#pragma once
// The time-zone database: zones are read on demand from "TZDB.xml" (zones in
// the vocabulary of iCalendar VTIMEZONE components, as XML elements), expanded
// into transition tables once, and kept for the rest of the process. "UTC" is
// built in and never read from the file.
//
// The file is "TZDB.xml" in the current directory when it exists there, else
// the one in the configuration directory: for the process's database the
// application folder's "etc/" (ConfigUtil::configFile), for a database of its
// own the folder it is given.
//
// findTimezone may be called from any thread. A name the file does not hold is looked for again
// (the file parsed again) on every request.

#include "platform/sync/Lockable.h"
#include "sys/component/Singleton.h"
#include "sys/tz/Timezone.h"
#include "sys/xml/XmlText.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace wyv {

class CTZDB {
    WYV_PROCESS_SINGLETON(CTZDB, ACE_Recursive_Thread_Mutex)

public:
    static constexpr const char* kFileName = "TZDB.xml";
    // Rules without an end stop this long after the load.
    static constexpr int64_t kDefaultRuleSpan = 94608000; // 1,095 days

    // Seconds since the epoch, UTC: the moment of a load.
    using Clock = std::function<int64_t()>;

    // A database of its own (tests, tools); the process uses instance().
    CTZDB(std::string configDirectory, Clock clock);
    ~CTZDB();
    CTZDB(const CTZDB&) = delete;
    CTZDB& operator=(const CTZDB&) = delete;

    // From now on the file is looked for in this folder, not through ConfigUtil.
    void setConfigDirectory(std::string directory) WYV_EXCLUDES(m_lock);

    // The zone, or null when it cannot be loaded (logged where the file is
    // missing or broken).
    LSmartPointer<CTimezone> findTimezone(const std::string& name) WYV_EXCLUDES(m_lock);
    // Reads the zone with that tzid into the zone table; false when the file
    // is missing, unreadable or does not hold the zone.
    bool loadTimezone(const std::string& name) WYV_EXCLUDES(m_lock);

    // The file a load would read now; "" when there is none where it is
    // looked for.
    std::string databaseFile() const WYV_EXCLUDES(m_lock);
    // A process-wide "UTC" zone, separate from the database's own.
    static LSmartPointer<CTimezone> getTimezone();

private:
    CTZDB();
    struct Tags;
    std::string databasePath() const WYV_REQUIRES(m_lock);
    bool loadLocked(const std::string& name) WYV_REQUIRES(m_lock);

    CXmlPlatform m_platform;
    std::unique_ptr<const Tags> m_tags;
    mutable Mutex m_lock;
    std::optional<std::string> m_configDirectory WYV_GUARDED_BY(m_lock); // none: ConfigUtil's rule
    Clock m_clock;
    std::map<std::string, LSmartPointer<CTimezone>> m_zones WYV_GUARDED_BY(m_lock);
    LSmartPointer<CTimezone> m_utc;
};

} // namespace wyv
