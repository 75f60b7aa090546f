#pragma once
// Helpers of the fuzz targets: one private temporary folder per process (and
// a short one for sockets where its paths are too long), files made from
// input bytes, and a stand-in peer that answers every connection to
// a Unix socket with the bytes of the current input.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/ErrnoText.h"
#include "platform/unixsock/UnixSocket.h"

namespace wyv::fuzz {

// The longest name of a socket a target makes.
inline constexpr size_t kSocketNameLength = 32;

// A property that must hold on every input does not: says which, then stops
// as a crash does, so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// What a target needs to run cannot be had (a socket, a folder): says why and
// stops. That is no finding, so it leaves no crash input behind: _exit skips
// the fuzzer's handler of an exit inside a run.
[[noreturn]] inline void setupFailed(const std::string& why)
{
    std::fprintf(stderr, "fuzz: cannot set up: %s\n", why.c_str());
    std::fflush(stderr);
    ::_exit(2);
}

// Made under $TMPDIR on first use, removed at exit.
inline const std::string& tempFolder()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wyv-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            setupFailed("cannot make a folder like " + tmpl + ": " + wyv::errnoText(errno));
        static struct Cleanup {
            std::string path;
            ~Cleanup()
            {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } cleanup{tmpl};
        return tmpl;
    }();
    return folder;
}

// The folder for the sockets of this process: the temporary folder when
// their paths fit a socket address there, else a short one of its own under
// /tmp, removed at exit.
inline const std::string& socketFolder()
{
    static const std::string folder = [] {
        bool made = false;
        std::string why;
        std::string path = wyv::unixsock::socketFolder(tempFolder(), kSocketNameLength, made, &why);
        if (path.empty())
            setupFailed(why);
        if (made) {
            static struct Cleanup {
                std::string path;
                ~Cleanup()
                {
                    std::error_code ec;
                    std::filesystem::remove_all(path, ec);
                }
            } cleanup{path};
        }
        return path;
    }();
    return folder;
}

// A socket of that name in socketFolder(); a name longer than
// kSocketNameLength, or a path that does not fit after all, stops the run.
inline std::string socketPath(const std::string& name)
{
    if (name.size() > kSocketNameLength)
        setupFailed("the socket name " + name + " is longer than " + std::to_string(kSocketNameLength) + " bytes");
    std::string path = socketFolder() + "/" + name;
    if (std::string why = wyv::unixsock::pathProblem(path); !why.empty())
        setupFailed(why);
    return path;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Listens on a Unix socket in the temporary folder, or on an ephemeral TCP
// port of 127.0.0.1. Each connection gets the bytes set last, then its write
// side is shut (unless the peer is to stay quiet and open, as a live server
// does); what the client sends is read and dropped until it closes.
class CCannedPeer {
public:
    // A Unix socket of that name in the socket folder.
    explicit CCannedPeer(const std::string& name) : m_path(socketPath(name))
    {
        ::unlink(m_path.c_str());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        std::string why;
        if (!wyv::unixsock::fillAddress(m_path, addr, &why))
            setupFailed(why);
        listenOn(reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // A TCP port of 127.0.0.1.
    CCannedPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listenOn(reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t length = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
    }

    // Stops accepting; connections already served run to their end.
    ~CCannedPeer()
    {
        ::shutdown(m_fd, SHUT_RDWR); // wakes the accept
        m_thread.join();
        ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    CCannedPeer(const CCannedPeer&) = delete;
    CCannedPeer& operator=(const CCannedPeer&) = delete;

    const std::string& path() const { return m_path; }
    uint16_t port() const { return m_port; }
    // The bytes every later connection gets; with `once`, only the next
    // connection gets them and later ones are closed at once. With
    // `keepOpen`, a served connection stays open until the client closes it.
    void set(std::vector<uint8_t> bytes, bool once = false, bool keepOpen = false)
    {
        std::lock_guard lock(m_mutex);
        m_bytes = std::move(bytes);
        m_once = once;
        m_keepOpen = keepOpen;
        m_spent = false;
    }

private:
    void listenOn(const sockaddr* addr, socklen_t length)
    {
        if (m_fd < 0 || ::bind(m_fd, addr, length) != 0 || ::listen(m_fd, 64) != 0)
            setupFailed(std::string("the canned peer cannot listen: ") + wyv::errnoText(errno));
        m_thread = std::thread([this] { serve(); });
    }

    void serve()
    {
        for (;;) {
            int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 && errno == EINTR)
                continue;
            if (fd < 0)
                return;
            std::vector<uint8_t> bytes;
            bool keepOpen = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_once && m_spent) {
                    ::close(fd);
                    continue;
                }
                m_spent = true;
                bytes = m_bytes;
                keepOpen = m_keepOpen;
            }
            for (size_t done = 0; done < bytes.size();) {
                ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            if (!keepOpen)
                ::shutdown(fd, SHUT_WR);
            std::thread([fd] {
                char sink[4096];
                while (::recv(fd, sink, sizeof sink, 0) > 0) {}
                ::close(fd);
            }).detach();
        }
    }

    std::string m_path;
    uint16_t m_port = 0;
    int m_fd = -1;
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    bool m_once = false;
    bool m_keepOpen = false;
    bool m_spent = false;
    std::thread m_thread;
};

} // namespace wyv::fuzz
