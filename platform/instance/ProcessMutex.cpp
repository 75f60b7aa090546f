#include "platform/instance/ProcessMutex.h"

#include "platform/instance/RuntimeFolder.h"
#include "platform/text/ErrnoText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wyv::platform {

CProcessMutex::~CProcessMutex() { release(); }

void CProcessMutex::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing drops the lock
    m_fd = -1;
}

MutexStatus CProcessMutex::tryAcquire(const std::string& name, std::string* error)
{
    release();
    if (!goodInstanceName(name)) {
        if (error)
            *error = "bad mutex name";
        return MutexStatus::Error;
    }
    if (!prepareInstanceFolder(error))
        return MutexStatus::Error;
    const std::string path = instanceFolder() + "/" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + wyv::errnoText(errno);
        return MutexStatus::Error;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error = path + " is not a lock file of this user";
        ::close(fd);
        return MutexStatus::Error;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return MutexStatus::HeldElsewhere;
        if (error)
            *error = "cannot lock " + path + ": " + wyv::errnoText(err);
        return MutexStatus::Error;
    }
    m_fd = fd;
    return MutexStatus::Acquired;
}

} // namespace wyv::platform
