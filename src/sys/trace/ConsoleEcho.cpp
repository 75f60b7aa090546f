/*
 * Copies chosen log entries to standard error, each distinct text once, and remembers why the
 * process ends. observe strips an entry to its bare text, keeps it as the last error and, until
 * the program serves or ends, passes it to writeOnce, which drops repeats and leaves the output to
 * writeLine. The ending functions go the same way, so a reason already shown as an error is not
 * shown twice. One lock guards the shared state, while the two switches are atomics that can be
 * read without it.
 */
#include "sys/trace/ConsoleEcho.h"

#include "platform/folders/Folders.h"
#include "platform/sync/Lockable.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "platform/text/ErrnoText.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

namespace wyv::consoleEcho {

namespace {

struct CEchoState {
    Mutex lock;
    std::string program WYV_GUARDED_BY(lock);
    // Bare texts already echoed, without the program's name.
    std::set<std::string> written WYV_GUARDED_BY(lock);
    std::string lastError WYV_GUARDED_BY(lock);
    bool pathWritten WYV_GUARDED_BY(lock) = false;
    // The log's path line said the log cannot be written: the log's own
    // first report of it is not said again.
    bool unwritableSaid WYV_GUARDED_BY(lock) = false;
    bool ended WYV_GUARDED_BY(lock) = false;
    std::string reason WYV_GUARDED_BY(lock);
};

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_serving{false};

CEchoState& state()
{
    // Never destroyed: threads log until the process ends.
    static CEchoState* s = new CEchoState;
    return *s;
}

// The entry's text: no level digit, thread id, level tag or line ends.
std::string entryText(std::string_view entry)
{
    // Traced: "8[12] ERROR: disk full\r\n" loses "8", then "[12] ", then "ERROR: ", then its line
    // end, leaving "disk full".
    if (!entry.empty() && entry[0] >= '0' && entry[0] <= '9')
        entry.remove_prefix(1);
    if (entry.size() > 1 && entry[0] == '[') {
        const size_t close = entry.find("] ");
        if (close != std::string_view::npos)
            entry.remove_prefix(close + 2);
    }
    for (std::string_view tag : {"ERROR: ", "WARN: ", "INFO: ", "DBG: "})
        if (entry.substr(0, tag.size()) == tag) {
            entry.remove_prefix(tag.size());
            // One tag at most is taken off; a second one belongs to the message.
            break;
        }
    std::string text;
    text.reserve(entry.size());
    for (char c : entry)
        if (c != '\r')
            text += c;
    // Line feeds go only from the end, so a text of several lines keeps its inner breaks.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string logPath()
{
    std::string path = CTraceLog::instance()->fileName();
    if (!path.empty() && path[0] != '/') {
        // A relative name is joined to the folder current at this call; if that cannot be had, the
        // name stays relative.
        const std::string here = platform::currentFolder();
        if (!here.empty())
            path = here + "/" + path;
    }
    return path;
}

void writeAll(const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return; // no standard error: nobody to tell
        // A write may take only part of the text, so the loop goes on from the first byte not yet
        // taken.
        done += size_t(n);
    }
}

// Why the log's folder takes no file ("" when it does): a log that cannot be
// written is not named as the place to look.
std::string unwritableFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "server.log" gives ".", "/a.log" gives "/", and "/var/log/a.log" gives "/var/log". Creating
    // a file needs both write and search permission on its folder, hence the two access flags.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return {};
    return errnoText(errno);
}

void writeLine(CEchoState& s, const std::string& text, bool withPath = true) WYV_REQUIRES(s.lock)
{
    std::string out = s.program + ": " + text + "\n";
    if (withPath && !s.pathWritten) {
        // Set whichever line follows, so the path is named once per process. Both lines are
        // gathered in one buffer and written together.
        s.pathWritten = true;
        const std::string path = logPath();
        if (const std::string why = unwritableFolder(path); !why.empty()) {
            s.unwritableSaid = true;
            out += s.program + ": the log " + path + " cannot be written (" + why + ")\n";
        } else {
            out += s.program + ": the log is " + path + "\n";
        }
    }
    writeAll(out);
}

void writeOnce(CEchoState& s, const std::string& text) WYV_REQUIRES(s.lock)
{
    // The insert is also the test: it fails for a text already in the set.
    if (text.empty() || !s.written.insert(text).second)
        return;
    writeLine(s, text);
}

} // namespace

void enable(std::string_view program)
{
    CEchoState& s = state();
    LockGuard guard(s.lock);
    s.program = program;
    g_enabled.store(true);
}

bool enabled() { return g_enabled.load(); }

void serving() { g_serving.store(true); }

namespace {

// Writes the ending line once, of all the endings: the text given, or
// without one the last error's.
void endOnce(const std::optional<std::string>& text)
{
    CEchoState& s = state();
    LockGuard guard(s.lock);
    if (s.ended)
        return;
    s.ended = true;
    // Kept even with the echo off, for endingReason. An empty reason still counts as the ending,
    // but writeOnce writes no line for it.
    s.reason = text ? *text : s.lastError;
    if (g_enabled.load())
        writeOnce(s, s.reason);
}

} // namespace

void ending(std::string_view reason) { endOnce(entryText(reason)); }

void endingOnLastError() { endOnce(std::nullopt); }

std::string endingReason()
{
    CEchoState& s = state();
    LockGuard guard(s.lock);
    return s.reason;
}

void say(std::string_view text)
{
    if (!g_enabled.load())
        return;
    CEchoState& s = state();
    LockGuard guard(s.lock);
    writeLine(s, std::string(text), false);
}

// Does not look at g_enabled itself; CTraceFile calls it only when enabled() holds.
void logUnwritable(std::string_view path, std::string_view reason)
{
    CEchoState& s = state();
    LockGuard guard(s.lock);
    // The exchange clears the flag, so one report is swallowed and a later run of failures is
    // written.
    if (std::exchange(s.unwritableSaid, false))
        return;
    s.pathWritten = true;
    writeLine(s,
              "Trace log " + std::string(path) + " cannot be written (" + std::string(reason) +
                  "): lines are lost until it can",
              false);
}

void observe(std::string_view entry)
{
    if (!g_enabled.load() || entry.empty() || entry[0] < '0' + LOG_ERROR || entry[0] > '0' + LOG_ERROR_ALERT)
        return;
    CEchoState& s = state();
    LockGuard guard(s.lock);
    // Recorded while serving too, so that endingOnLastError has the latest error to give.
    s.lastError = entryText(entry);
    if (!g_serving.load() && !s.ended)
        writeOnce(s, s.lastError);
}

} // namespace wyv::consoleEcho
