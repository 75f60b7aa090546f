#include "platform/events/NamedEvent.h"

#include "platform/text/ErrnoText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace wyv::platform {

namespace {

constexpr size_t kFileSize = 4096;

bool goodName(std::string_view name)
{
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.' || c == '{' || c == '}';
        if (!ok)
            return false;
    }
    return true;
}

void setError(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + wyv::errnoText(errno);
}

bool privateToUs(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

// The folder is made when missing; one that is not ours, or open to others,
// or not a real folder, is refused rather than repaired.
EventStatus checkFolder(const std::string& dir, std::string* error)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + dir);
        return EventStatus::SystemError;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        setError(error, "cannot inspect " + dir);
        return EventStatus::SystemError;
    }
    if (!S_ISDIR(st.st_mode) || !privateToUs(st)) {
        if (error)
            *error = dir + " is not a private folder of this user";
        return EventStatus::NotOwner;
    }
    return EventStatus::Ok;
}

long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

} // namespace

std::string CNamedEvent::folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/wyv-events";
    return "/tmp/wyv-events-" + std::to_string(::geteuid());
}

CNamedEvent::CNamedEvent(CNamedEvent&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}

CNamedEvent& CNamedEvent::operator=(CNamedEvent&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

CNamedEvent::~CNamedEvent() { close(); }

void CNamedEvent::close()
{
    if (m_state)
        ::munmap(m_state, kFileSize);
    m_state = nullptr;
}

EventStatus CNamedEvent::create(std::string_view name, CNamedEvent& out, std::string* error)
{
    return openImpl(name, true, out, error);
}

EventStatus CNamedEvent::open(std::string_view name, CNamedEvent& out, std::string* error)
{
    return openImpl(name, false, out, error);
}

EventStatus CNamedEvent::openImpl(std::string_view name, bool create, CNamedEvent& out, std::string* error)
{
    out.close();
    if (!goodName(name)) {
        if (error)
            *error = "bad event name";
        return EventStatus::BadName;
    }
    const std::string dir = folder();
    if (EventStatus s = checkFolder(dir, error); s != EventStatus::Ok)
        return s;
    const std::string path = dir + "/" + std::string(name);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == ENOENT)
            return EventStatus::NotFound;
        if (errno == ELOOP || errno == EISDIR) {
            if (error)
                *error = path + " is not an event file";
            return EventStatus::NotOwner;
        }
        setError(error, "cannot open " + path);
        return EventStatus::SystemError;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setError(error, "cannot inspect " + path);
        ::close(fd);
        return EventStatus::SystemError;
    }
    if (!S_ISREG(st.st_mode) || !privateToUs(st)) {
        if (error)
            *error = path + " is not a private file of this user";
        ::close(fd);
        return EventStatus::NotOwner;
    }
    // Creator and openers may race here; growing to the same size twice is
    // harmless and the new bytes read as zero (not signalled).
    if (static_cast<size_t>(st.st_size) < kFileSize && ::ftruncate(fd, kFileSize) != 0) {
        setError(error, "cannot size " + path);
        ::close(fd);
        return EventStatus::SystemError;
    }
    void* map = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        setError(error, "cannot map " + path);
        return EventStatus::SystemError;
    }
    out.m_state = static_cast<std::uint32_t*>(map);
    return EventStatus::Ok;
}

EventStatus CNamedEvent::remove(std::string_view name)
{
    if (!goodName(name))
        return EventStatus::BadName;
    const std::string path = folder() + "/" + std::string(name);
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT ? EventStatus::NotFound : EventStatus::SystemError;
    return EventStatus::Ok;
}

bool CNamedEvent::signal()
{
    if (!m_state)
        return false;
    __atomic_store_n(m_state, 1u, __ATOMIC_SEQ_CST);
    futex(m_state, FUTEX_WAKE, INT_MAX, nullptr);
    return true;
}

bool CNamedEvent::reset()
{
    if (!m_state)
        return false;
    __atomic_store_n(m_state, 0u, __ATOMIC_SEQ_CST);
    return true;
}

bool CNamedEvent::isSignalled() const { return m_state && __atomic_load_n(m_state, __ATOMIC_SEQ_CST) != 0; }

WaitResult CNamedEvent::wait(std::chrono::milliseconds timeout) const
{
    if (!m_state)
        return WaitResult::Error;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (__atomic_load_n(m_state, __ATOMIC_SEQ_CST) == 0) {
        timespec ts{};
        const timespec* limit = nullptr;
        if (timeout.count() >= 0) {
            auto left = std::chrono::ceil<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return WaitResult::Timeout;
            ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
            limit = &ts;
        }
        if (futex(m_state, FUTEX_WAIT, 0, limit) != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT)
            return WaitResult::Error;
    }
    return WaitResult::Signalled;
}

int waitAny(const std::vector<const CNamedEvent*>& events, std::chrono::milliseconds timeout)
{
    if (events.empty())
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (size_t i = 0; i < events.size(); ++i) {
            if (!events[i] || !events[i]->isOpen())
                return -2;
            if (events[i]->isSignalled())
                return static_cast<int>(i);
        }
        auto slice = std::chrono::milliseconds(2);
        if (timeout.count() >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            slice = std::min(slice, left);
        }
        if (events[0]->wait(slice) == WaitResult::Error)
            return -2;
    }
}

} // namespace wyv::platform
