#include "platform/instance/RuntimeFolder.h"

#include "platform/text/ErrnoText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wyv::platform {

std::string instanceFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/wyv-instance";
    return "/tmp/wyv-instance-" + std::to_string(::getuid());
}

bool prepareInstanceFolder(std::string* error)
{
    const std::string dir = instanceFolder();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = "cannot create " + dir + ": " + wyv::errnoText(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (error)
            *error = "cannot inspect " + dir + ": " + wyv::errnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        if (error)
            *error = dir + " is not a private folder of this user";
        return false;
    }
    return true;
}

bool goodInstanceName(const std::string& name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.')
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace wyv::platform
