#include "sys/runtime/ConfigUtil.h"

#include "platform/folders/Folders.h"
#include "platform/sync/Lockable.h"
#include "sys/runtime/LocalZone.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceStream.h"

#include <ace/Init_ACE.h>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace wyv {

namespace {

constexpr size_t kMaxValueChars = 299;
constexpr uint32_t kHostArea = 0x1000;

struct CConfigState {
    Mutex lock;
    bool machineRoot WYV_GUARDED_BY(lock) = false;
    std::string registryPath WYV_GUARDED_BY(lock);
    std::string appDir WYV_GUARDED_BY(lock);
    std::string dataDir WYV_GUARDED_BY(lock);
    std::string logDir WYV_GUARDED_BY(lock);
    std::string dataSource WYV_GUARDED_BY(lock) = "default";
    std::string logSource WYV_GUARDED_BY(lock) = "default";
};

// Never destroyed: threads that outlive main still ask for paths.
CConfigState& state()
{
    static CConfigState* s = new CConfigState;
    return *s;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string asFolder(const std::string& value) { return stripTrailingSeparators(value) + "/"; }

// A folder named by the environment, which outranks the settings store so
// that one run can be pointed elsewhere without touching the user's settings.
bool fromEnvironment(const char* name, std::string& out)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return false;
    out = value;
    return true;
}

// An address inside the module that holds this code.
void moduleAnchor() {}

std::string get(std::string CConfigState::*field)
{
    CConfigState& s = state();
    LockGuard g(s.lock);
    return s.*field;
}

} // namespace

std::string stripTrailingSeparators(std::string path)
{
    if (path.size() >= 2 && isSeparator(path.back())) {
        path.pop_back();
        if (!path.empty() && isSeparator(path.back()))
            path.pop_back();
    }
    return path;
}

bool commonAppDataPath(const std::string& leaf, std::string& out, bool create)
{
    std::string path = create ? platform::commonDataFolder() : platform::commonDataFolderPath();
    if (path.empty())
        return false;
    if (path.back() != '/')
        path += '/';
    for (const std::string& level : {std::string("Tessaron"), std::string("Wendrix"), leaf}) {
        path += level;
        if (create)
            platform::makeFolder(path, 0700); // the logs and the data are the user's
        path += '/';
    }
    out = path;
    return true;
}

ConfigUtil::ConfigUtil()
{
    ACE::init();
    armShutdown();
    // The log keeps stamping in the machine's zone; capture it before the
    // process's own zone becomes UTC.
    CLocalZone::captured();
    ::setenv("TZ", "UTC0", 1); // NOLINT(concurrency-mt-unsafe): once, at the configuration's first use, by design
    ::tzset();
}

ConfigUtil* ConfigUtil::instance()
{
    static ConfigUtil* util = new ConfigUtil;
    return util;
}

void ConfigUtil::locate(bool machineRoot, const std::string& registryPath)
{
    {
        CConfigState& s = state();
        LockGuard g(s.lock);
        s.machineRoot = machineRoot;
        s.registryPath = registryPath;
        s.appDir.clear();
        s.dataDir.clear();
        s.logDir.clear();
    }
    std::string value, appDir, dataDir, logDir;
    std::string dataSource = "default", logSource = "default";
    if (fromEnvironment(DATA_DIR_VARIABLE, value)) {
        dataDir = asFolder(value);
        dataSource = DATA_DIR_VARIABLE;
    } else if (readValue("DataDirectory", value)) {
        dataDir = asFolder(value);
        dataSource = "registry value DataDirectory";
    }
    if (readValue("Directory", value)) {
        appDir = asFolder(value);
        if (dataDir.empty()) {
            dataDir = appDir + "data/";
            dataSource = "registry value Directory";
        }
    }
    if (fromEnvironment(LOG_DIR_VARIABLE, value)) {
        logDir = asFolder(value);
        logSource = LOG_DIR_VARIABLE;
    } else if (readValue("LogDirectory", value)) {
        logDir = asFolder(value);
        logSource = "registry value LogDirectory";
    } else if (!commonAppDataPath("Logs", logDir, false)) {
        logDir.clear(); // the log then lands in the working directory
    }
    CConfigState& s = state();
    LockGuard g(s.lock);
    s.appDir = appDir;
    s.dataDir = dataDir;
    s.logDir = logDir;
    s.dataSource = dataSource;
    s.logSource = logSource;
}

void ConfigUtil::init(bool machineRoot, const std::string& registryPath)
{
    locate(machineRoot, registryPath);
    // A folder a variable names is made with its parents, one of the
    // settings as one level; the default log folder level by level.
    const auto make = [](const std::string& folder, const std::string& source, const char* variable) {
        if (source == variable)
            platform::makeFolders(folder, 0700);
        else
            platform::makeFolder(folder, 0700);
    };
    if (const std::string data = dataDirectory(); !data.empty())
        make(data, dataDirectorySource(), DATA_DIR_VARIABLE);
    if (logDirectorySource() != "default") {
        make(logDirectory(), logDirectorySource(), LOG_DIR_VARIABLE);
    } else if (std::string made; !commonAppDataPath("Logs", made)) {
        CConfigState& s = state();
        LockGuard g(s.lock);
        s.logDir.clear(); // the log then lands in the working directory
    }
}

std::string ConfigUtil::dataDirectorySource() { return get(&CConfigState::dataSource); }
std::string ConfigUtil::logDirectorySource() { return get(&CConfigState::logSource); }

platform::RegistryHive ConfigUtil::registryRoot()
{
    CConfigState& s = state();
    LockGuard g(s.lock);
    return s.machineRoot ? platform::RegistryHive::LocalMachine : platform::RegistryHive::CurrentUser;
}

std::string ConfigUtil::registryPath() { return get(&CConfigState::registryPath); }
std::string ConfigUtil::applicationDirectory() { return get(&CConfigState::appDir); }
std::string ConfigUtil::dataDirectory() { return get(&CConfigState::dataDir); }
std::string ConfigUtil::logDirectory() { return get(&CConfigState::logDir); }

bool ConfigUtil::readValue(const std::string& name, std::string& out)
{
    platform::CRegistryKey key;
    if (platform::CRegistryKey::open(registryRoot(), registryPath(), key) != platform::RegistryStatus::Ok)
        return false;
    platform::RegistryValue value;
    std::string text;
    if (key.read(name, value) != platform::RegistryStatus::Ok || !value.asText(text) || text.size() > kMaxValueChars)
        return false;
    out = text;
    return true;
}

bool ConfigUtil::writeValue(const std::string& name, const std::string& text)
{
    platform::CRegistryKey key;
    return platform::CRegistryKey::open(registryRoot(), registryPath(), key) == platform::RegistryStatus::Ok &&
           key.write(name, platform::RegistryValue::text(text)) == platform::RegistryStatus::Ok;
}

bool ConfigUtil::ensureDataDirectory()
{
    if (!dataDirectory().empty())
        return true;
    std::string path;
    if (!commonAppDataPath("Data", path))
        return false;
    {
        CConfigState& s = state();
        LockGuard g(s.lock);
        s.dataDir = path;
    }
    writeValue("DataDirectory", path); // a failed write only costs the next start this lookup
    return true;
}

std::string ConfigUtil::configFile(const std::string& fileName, bool useRegistry)
{
    if (exists(fileName))
        return fileName;
    std::string path;
    if (!useRegistry || !readValue("ConfigFile", path))
        path = applicationDirectory() + "etc/" + fileName;
    if (exists(path))
        return path;
    // An installed tree's own: its etc/ beside the folder of the program or
    // library this code runs in (PREFIX/bin/../etc, PREFIX/lib/../etc), as
    // the libraries are found beside it, so that it needs no setting.
    const std::string installed = installedConfigFolder();
    path = installed.empty() ? std::string() : installed + fileName;
    return exists(path) ? path : std::string();
}

std::string ConfigUtil::installedConfigFolder()
{
    const std::string module = platform::modulePath(reinterpret_cast<const void*>(&moduleAnchor));
    const size_t slash = module.rfind('/');
    if (slash == std::string::npos)
        return {};
    std::string folder = module.substr(0, slash);
    const size_t up = folder.rfind('/');
    if (up == std::string::npos)
        return {};
    return folder.substr(0, up + 1) + "etc/";
}

void ConfigUtil::dump()
{
    if (!CTraceStream::isEnabled(kHostArea, LOG_INFO))
        return;
    CTraceStream& s = traceStream();
    s.setArea(kHostArea).setLevel(LOG_INFO);
    auto line = [&s](const char* label, const std::string& value) {
        s << " " << label << ": \"" << value << "\"" << CTraceStream::endLine;
    };
    s << "ConfigUtil dump:" << CTraceStream::endLine;
    s << "-----------------" << CTraceStream::endLine;
    line("AppDir", applicationDirectory());
    line("LogDir", logDirectory());
    line("DataDir", dataDirectory());
    line("RegPath", registryPath());
    line("RegRoot",
         registryRoot() == platform::RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    s << "-----------------" << CTraceStream::endLine;
}

std::string makeDataPath(const std::string& fileName) { return ConfigUtil::dataDirectory() + fileName; }
std::string makeLogPath(const std::string& fileName) { return ConfigUtil::logDirectory() + fileName; }

} // namespace wyv
