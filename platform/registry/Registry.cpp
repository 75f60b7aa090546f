#include "platform/registry/Registry.h"
#include "platform/sync/Lockable.h"

#include "platform/folders/Folders.h"
#include "platform/text/Hex.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wyv::platform {

namespace {

constexpr const char* kValuesFile = "/values";
constexpr const char* kLockFile = "/.lock";
constexpr const char* kHeader = "WYVREG 1";

wyv::Mutex g_machineLock;
std::string g_machineFolder WYV_GUARDED_BY(g_machineLock);

// A line that does not parse is kept as it was (raw) and written back
// unchanged; it has no name, so no read or write finds it.
struct Entry {
    std::string name;
    RegistryValue value;
    bool malformed = false;
    std::string raw;
};

// One line on standard error per file, however often the file is read.
void reportMalformed(const std::string& path, size_t lineNumber)
{
    static wyv::Mutex lock;
    static std::vector<std::string> reported WYV_GUARDED_BY(lock);
    wyv::LockGuard guard(lock);
    for (const std::string& p : reported)
        if (p == path)
            return;
    reported.push_back(path);
    std::fprintf(stderr, "registry: %s: line %zu is malformed; skipped, and kept as it is\n", path.c_str(), lineNumber);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Maps a key path to its folder below the hive, one lower-case folder per part.
RegistryStatus keyFolder(RegistryHive hive, std::string_view path, std::string& out)
{
    std::string folder = registryHiveFolder(hive);
    if (folder.empty())
        return RegistryStatus::StoreError;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return RegistryStatus::BadName;
        folder += '/';
        for (char c : part)
            folder += lower(c);
        start = end + 1;
    }
    out = std::move(folder);
    return RegistryStatus::Ok;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool plainByte(unsigned char c) { return c > 0x20 && c < 0x7f && c != '%'; }

std::string escape(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (plainByte(c) || c == ' ') {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

bool unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int hi = wyv::hexDigitValue(text[i + 1]);
        int lo = wyv::hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool parseLine(std::string_view line, Entry& e)
{
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || tab1 == 0)
        return false;
    uint32_t type = 0;
    for (char c : line.substr(0, tab1)) {
        if (c < '0' || c > '9' || type > 0x0FFFFFFF)
            return false;
        type = type * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!unescape(line.substr(tab1 + 1, tab2 - tab1 - 1), e.name) || !unescape(line.substr(tab2 + 1), e.value.data))
        return false;
    e.value.type = static_cast<RegistryType>(type);
    return true;
}

// A missing file is an empty key; an unreadable file or a wrong header is an
// error. Malformed lines (a last line without its newline among them) become
// malformed entries.
RegistryStatus loadEntries(const std::string& folder, std::vector<Entry>& out)
{
    out.clear();
    std::string path = folder + kValuesFile;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return errno == ENOENT ? RegistryStatus::Ok : RegistryStatus::StoreError;
    std::string content;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return RegistryStatus::StoreError;

    size_t pos = content.find('\n');
    if (pos == std::string::npos || std::string_view(content).substr(0, pos) != kHeader)
        return RegistryStatus::StoreError;
    ++pos;
    size_t lineNumber = 1;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        Entry e;
        if (!parseLine(line, e)) {
            reportMalformed(path, lineNumber);
            e = Entry{};
            e.malformed = true;
            e.raw = line;
        }
        out.push_back(std::move(e));
    }
    return RegistryStatus::Ok;
}

RegistryStatus storeEntries(const std::string& folder, const std::vector<Entry>& entries)
{
    std::string text = std::string(kHeader) + "\n";
    for (const Entry& e : entries) {
        if (e.malformed) {
            text += e.raw;
            text += '\n';
            continue;
        }
        text += std::to_string(static_cast<uint32_t>(e.value.type));
        text += '\t';
        text += escape(e.name);
        text += '\t';
        text += escape(e.value.data);
        text += '\n';
    }
    std::string tmpl = folder + "/.values.XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return RegistryStatus::StoreError;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmpl.c_str(), (folder + kValuesFile).c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return RegistryStatus::StoreError;
    }
    return RegistryStatus::Ok;
}

// Serialises read-modify-write cycles of one key across processes.
class CKeyLock {
public:
    explicit CKeyLock(const std::string& folder)
        : m_fd(::open((folder + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CKeyLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CKeyLock(const CKeyLock&) = delete;
    CKeyLock& operator=(const CKeyLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

template <typename Change>
RegistryStatus modify(const std::string& folder, Change change)
{
    if (!isFolder(folder))
        return RegistryStatus::MissingKey;
    CKeyLock lock(folder);
    if (!lock.held())
        return RegistryStatus::StoreError;
    std::vector<Entry> entries;
    RegistryStatus s = loadEntries(folder, entries);
    if (s != RegistryStatus::Ok)
        return s;
    s = change(entries);
    if (s != RegistryStatus::Ok)
        return s;
    return storeEntries(folder, entries);
}

bool validName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

// Removes a folder tree without following links; false on any failure.
bool removeFolderTree(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            ok = false;
        else if (S_ISDIR(st.st_mode))
            ok = removeFolderTree(path) && ok;
        else
            ok = ::unlink(path.c_str()) == 0 && ok;
    }
    ::closedir(dir);
    return ::rmdir(folder.c_str()) == 0 && ok;
}

// The entries of an open key's folder: MissingKey when the key has no folder
// (any more).
RegistryStatus keyEntries(const std::string& folder, std::vector<Entry>& out)
{
    if (folder.empty() || !isFolder(folder))
        return RegistryStatus::MissingKey;
    return loadEntries(folder, out);
}

} // namespace

const char* registryStatusText(RegistryStatus status)
{
    switch (status) {
        case RegistryStatus::Ok: return "ok";
        case RegistryStatus::MissingKey: return "missing key";
        case RegistryStatus::MissingValue: return "missing value";
        case RegistryStatus::BadName: return "bad name";
        case RegistryStatus::StoreError: return "store error";
    }
    return "unknown";
}

RegistryValue RegistryValue::text(std::string_view value, bool expandable)
{
    RegistryValue v;
    v.type = expandable ? RegistryType::ExpandString : RegistryType::String;
    v.data.assign(value);
    v.data += '\0';
    return v;
}

RegistryValue RegistryValue::dword(uint32_t value)
{
    RegistryValue v;
    v.type = RegistryType::Dword;
    for (int i = 0; i < 4; ++i)
        v.data += static_cast<char>((value >> (8 * i)) & 0xFF);
    return v;
}

bool RegistryValue::asText(std::string& out) const
{
    if ((type != RegistryType::String && type != RegistryType::ExpandString) || data.empty() || data.back() != '\0')
        return false;
    out.assign(data, 0, data.size() - 1);
    return true;
}

bool RegistryValue::asDword(uint32_t& out) const
{
    if (data.size() != 4)
        return false;
    out = 0;
    for (int i = 3; i >= 0; --i)
        out = (out << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    return true;
}

std::string registryHiveFolder(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser) {
        std::string config = xdgConfigHome();
        return config.empty() ? std::string() : config + "/wyv/registry";
    }
    {
        wyv::LockGuard g(g_machineLock);
        if (!g_machineFolder.empty())
            return g_machineFolder;
    }
    const char* env = std::getenv("WYV_MACHINE_REGISTRY");
    if (env && env[0] == '/')
        return env;
    return "/etc/wyv/registry";
}

void setMachineHiveFolder(std::string folder)
{
    wyv::LockGuard g(g_machineLock);
    g_machineFolder = std::move(folder);
}

RegistryStatus CRegistryKey::open(RegistryHive hive, std::string_view path, CRegistryKey& out)
{
    std::string folder;
    RegistryStatus s = keyFolder(hive, path, folder);
    if (s != RegistryStatus::Ok)
        return s;
    if (!isFolder(folder))
        return RegistryStatus::MissingKey;
    out.m_folder = std::move(folder);
    return RegistryStatus::Ok;
}

RegistryStatus CRegistryKey::create(RegistryHive hive, std::string_view path, CRegistryKey& out)
{
    std::string folder;
    RegistryStatus s = keyFolder(hive, path, folder);
    if (s != RegistryStatus::Ok)
        return s;
    if (!makeFolders(folder, 0700))
        return RegistryStatus::StoreError;
    out.m_folder = std::move(folder);
    return RegistryStatus::Ok;
}

RegistryStatus CRegistryKey::read(std::string_view name, RegistryValue& out) const
{
    if (!validName(name))
        return RegistryStatus::BadName;
    std::vector<Entry> entries;
    if (RegistryStatus s = keyEntries(m_folder, entries); s != RegistryStatus::Ok)
        return s;
    for (Entry& e : entries) {
        if (!e.malformed && sameName(e.name, name)) {
            out = std::move(e.value);
            return RegistryStatus::Ok;
        }
    }
    return RegistryStatus::MissingValue;
}

RegistryStatus CRegistryKey::write(std::string_view name, const RegistryValue& value) const
{
    if (!validName(name))
        return RegistryStatus::BadName;
    return modify(m_folder, [&](std::vector<Entry>& entries) {
        for (Entry& e : entries) {
            if (!e.malformed && sameName(e.name, name)) {
                e.value = value;
                return RegistryStatus::Ok;
            }
        }
        entries.push_back(Entry{std::string(name), value, false, {}});
        return RegistryStatus::Ok;
    });
}

RegistryStatus CRegistryKey::remove(std::string_view name) const
{
    if (!validName(name))
        return RegistryStatus::BadName;
    return modify(m_folder, [&](std::vector<Entry>& entries) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!it->malformed && sameName(it->name, name)) {
                entries.erase(it);
                return RegistryStatus::Ok;
            }
        }
        return RegistryStatus::MissingValue;
    });
}

RegistryStatus CRegistryKey::subkeys(std::vector<std::string>& out) const
{
    out.clear();
    if (m_folder.empty() || !isFolder(m_folder))
        return RegistryStatus::MissingKey;
    DIR* dir = ::opendir(m_folder.c_str());
    if (!dir)
        return RegistryStatus::StoreError;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !isFolder(m_folder + "/" + name))
            continue;
        out.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return RegistryStatus::Ok;
}

RegistryStatus CRegistryKey::valueNames(std::vector<std::string>& out) const
{
    out.clear();
    std::vector<Entry> entries;
    if (RegistryStatus s = keyEntries(m_folder, entries); s != RegistryStatus::Ok)
        return s;
    for (Entry& e : entries)
        if (!e.malformed)
            out.push_back(std::move(e.name));
    return RegistryStatus::Ok;
}

RegistryStatus CRegistryKey::removeTree(RegistryHive hive, std::string_view path)
{
    std::string folder;
    RegistryStatus s = keyFolder(hive, path, folder);
    if (s != RegistryStatus::Ok)
        return s;
    if (folder == registryHiveFolder(hive))
        return RegistryStatus::BadName;
    if (!isFolder(folder))
        return RegistryStatus::MissingKey;
    return removeFolderTree(folder) ? RegistryStatus::Ok : RegistryStatus::StoreError;
}

} // namespace wyv::platform
