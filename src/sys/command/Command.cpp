#include "sys/command/Command.h"

#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceStream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wyv {

CCommand::~CCommand() = default;

CBatchCommand::CBatchCommand() : m_directory(ConfigUtil::dataDirectory()) {}

CBatchCommand::CBatchCommand(std::string directory) : m_directory(std::move(directory)) {}

std::vector<std::string> CBatchCommand::splitArguments(std::string_view line)
{
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, have = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (have)
                out.push_back(std::move(current));
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    if (have)
        out.push_back(std::move(current));
    return out;
}

void CBatchCommand::setParameters(std::string_view line) { m_arguments = splitArguments(line); }

void CBatchCommand::setArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

std::string CBatchCommand::parameters() const
{
    std::string line;
    for (const std::string& a : m_arguments) {
        if (!line.empty())
            line += ' ';
        bool quote = a.empty() || a.find_first_of(" \t\r\n") != std::string::npos;
        line += quote ? '"' + a + '"' : a;
    }
    return line;
}

std::string CBatchCommand::errorText() const
{
    char buffer[256];
    return ::strerror_r(static_cast<int>(m_errorCode), buffer, sizeof buffer);
}

namespace {

struct CSpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

struct CFd {
    int fd = -1;
    ~CFd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The program runs on its own; a detached waiter collects its exit so that
// no zombie is left behind.
void reapLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace

int CBatchCommand::spawn()
{
    if (m_file.empty())
        return ENOENT;

    // A bare name is first the file in the working directory; the spawn
    // changes into that directory before it runs the program.
    std::string program = m_file;
    bool searchPath = false;
    if (m_file.find('/') == std::string::npos) {
        std::string local = (m_directory.empty() ? std::string(".") : m_directory) + "/" + m_file;
        if (::access(local.c_str(), X_OK) == 0)
            program = "./" + m_file;
        else
            searchPath = true;
    }

    CSpawnSetup setup;
    if (!m_directory.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, m_directory.c_str());

    CFd ours, theirs;
    if (m_input.empty()) {
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        // A socket pair, so that writing to a program that has gone raises no SIGPIPE.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return errno;
        ours.fd = pair[0];
        theirs.fd = pair[1];
        posix_spawn_file_actions_adddup2(&setup.actions, theirs.fd, 0);
    }

    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(m_file.c_str()));
    for (const std::string& a : m_arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                        : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0)
        return rc;
    theirs.reset();
    if (ours.fd >= 0) {
        // Small inputs fit the socket buffer; never wait for the program.
        (void)::send(ours.fd, m_input.data(), m_input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(ours.fd, SHUT_WR);
    }
    reapLater(pid);
    return 0;
}

bool CBatchCommand::execute()
{
    traceStream().setArea(0).setLevel(LOG_DEBUG) << "External command called: " << m_file << CTraceStream::endLine;
    int rc = spawn();
    m_succeeded = rc == 0;
    m_errorCode = static_cast<uint32_t>(rc);
    if (!m_succeeded) {
        CTraceStream& s = traceStream().setArea(0).setLevel(LOG_ERROR);
        s << "External command execution failed: " << errorText() << CTraceStream::endLine;
        s << "Path: " << m_file << CTraceStream::endLine;
        s << "Command attempted: " << parameters() << CTraceStream::endLine;
    }
    return m_succeeded;
}

} // namespace wyv
