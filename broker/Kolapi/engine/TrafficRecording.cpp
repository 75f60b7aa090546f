#include "broker/Kolapi/engine/TrafficRecording.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "broker/Kolapi/engine/ConnectivityThread.h"
#include "platform/ini/IniFile.h"
#include "platform/text/ErrnoText.h"

namespace kolapi {

namespace {

constexpr const char* kIndexName = "/FileIndexMes.ind";
constexpr const char* kNotifyName = "/FileNotify.ntf";
constexpr const char* kMethodIndexName = "/FileMetodIndex.ind";

// A regular file owned by this user and not writable by others.
bool OwnFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void WriteAll(int fd, const void* data, std::size_t size)
{
    // One write per entry (O_APPEND): entries never interleave.
    const ssize_t n = ::write(fd, data, size);
    if (n != static_cast<ssize_t>(size))
        throw std::runtime_error(std::string("recording write failed: ") + wyv::errnoText(errno));
}

// A number key: missing or not a number raises (the reading stops there).
std::int32_t NumberKey(const wyv::platform::CIniFile& ini, const char* section, const char* key, bool* empty)
{
    const std::string v = ini.readString(section, key, key);
    *empty = v.empty();
    if (v.empty())
        return 0;
    std::size_t used = 0;
    const long n = std::stol(v, &used);
    if (used != v.size())
        throw std::invalid_argument(std::string(key) + " is not a number");
    return static_cast<std::int32_t>(n);
}

} // namespace

double KolapiNow()
{
    using namespace std::chrono;
    const double ms = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + ms / 86400000.0;
}

TKolapiRecorder::~TKolapiRecorder() { Close(); }

void TKolapiRecorder::Close()
{
    wyv::LockGuard l(FLock);
    if (FIndex >= 0)
        ::close(FIndex);
    if (FNotify >= 0)
        ::close(FNotify);
    FIndex = FNotify = -1;
}

void TKolapiRecorder::ReadSettings(const std::string& path)
{
    wyv::platform::CIniFile ini;
    if (wyv::platform::CIniFile::load(path, ini) != wyv::platform::IniStatus::Ok)
        return;
    TKolapiEmulationSettings& s = FSettings;
    bool empty = false;
    s.RecordFolder = ini.readString("DAMP_RR_N", "PATH_TO_DAMP", "PATH_TO_DAMP");
    const std::int32_t damp = NumberKey(ini, "DAMP_RR_N", "DAMP", &empty);
    s.RecordMode = damp == 1 ? 1 : 0;
    s.HasRecordFolder = !s.RecordFolder.empty();
    if (!s.HasRecordFolder)
        s.RecordMode = 0;
    s.ReplayRrAddress = ini.readString("EMULATION", "SERVER_RR_ADDRESS", "SERVER_RR_ADDRESS");
    std::int32_t v = NumberKey(ini, "EMULATION", "SERVER_RR_PORT", &empty);
    if (!empty)
        s.ReplayRrPort = v;
    v = NumberKey(ini, "EMULATION", "SERVER_N_PORT", &empty);
    if (!empty)
        s.ReplayNPort = v;
    s.ReplayNAddress = ini.readString("EMULATION", "SERVER_N_ADDRESS", "SERVER_N_ADDRESS");
    v = NumberKey(ini, "EMULATION", "EMUL", &empty);
    if (!empty)
        s.ReplayMode = v == 1 ? 1 : 0;
    v = NumberKey(ini, "EMULATION", "ACCOUNT_TIME_EXECUTION_METOD", &empty);
    if (!empty)
        s.AccountTimeExecutionMethod = v == 1 ? 1 : 0;
    s.PathToFileEmul = ini.readString("EMULATION", "PATH_TO_FILE_EMUL", "PATH_TO_FILE_EMUL");
    s.ReplayComplete = !s.ReplayRrAddress.empty() && !s.ReplayNAddress.empty() && s.ReplayRrPort != 0 &&
                       s.ReplayNPort != 0 && !s.PathToFileEmul.empty();
}

void TKolapiRecorder::Load(const std::string& settingsPath)
{
    Close();
    FSettings = TKolapiEmulationSettings();
    if (settingsPath.empty() || !OwnFile(settingsPath))
        return;
    try {
        ReadSettings(settingsPath);
        if (FSettings.RecordMode != 1)
            return;
        const std::string& dir = FSettings.RecordFolder;
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
        const int notify = ::open((dir + kNotifyName).c_str(), flags, 0600);
        const int index = ::open((dir + kIndexName).c_str(), flags, 0600);
        {
            wyv::LockGuard l(FLock);
            FNotify = notify;
            FIndex = index;
        }
        const int m = ::open((dir + kMethodIndexName).c_str(), flags, 0600);
        if (m >= 0)
            ::close(m);
        if (notify < 0 || index < 0 || m < 0)
            throw std::runtime_error("recording files not created");
    } catch (...) {
        Close();
        if (FSettings.RecordMode == 1)
            FSettings.RecordMode = 0;
    }
}

void TKolapiRecorder::WriteIndexEntry(double timeA, double timeB, std::int32_t number, std::uint8_t kind,
                                      std::uint16_t method)
{
    std::uint8_t e[31];
    const std::int64_t ms = std::llround(std::fabs(timeB - timeA) * 86400000.0);
    std::memcpy(e, &timeA, 8);
    std::memcpy(e + 8, &timeB, 8);
    std::memcpy(e + 16, &number, 4);
    e[20] = kind;
    std::memcpy(e + 21, &method, 2);
    std::memcpy(e + 23, &ms, 8);
    WriteAll(FIndex, e, sizeof e);
}

void TKolapiRecorder::RecordNotification(std::int32_t kind, const std::int32_t record[8])
{
    wyv::LockGuard l(FLock);
    if (FIndex < 0 || FNotify < 0)
        return;
    const double now = KolapiNow();
    WriteIndexEntry(now, now, 0, static_cast<std::uint8_t>(kind), 0);
    std::uint8_t e[40];
    std::memcpy(e, &now, 8);
    std::memcpy(e + 8, record, 32);
    WriteAll(FNotify, e, sizeof e);
}

std::int32_t TKolapiRecorder::NextResponseStreamNumber(std::int32_t methodId, int* fd)
{
    const std::string base = FSettings.RecordFolder + "/ResponseStream_" + std::to_string(methodId) + ".";
    for (std::int32_t n = 1;; ++n) {
        const int f = ::open((base + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f >= 0) {
            *fd = f;
            return n;
        }
        if (errno != EEXIST)
            throw std::runtime_error(std::string("response file not created: ") + wyv::errnoText(errno));
    }
}

void TKolapiRecorder::RecordResponse(std::int32_t methodId, const void* body, std::size_t size, double elapsedMs)
{
    if (!Recording())
        return;
    int fd = -1;
    const std::int32_t n = NextResponseStreamNumber(methodId, &fd);
    const double timeB = KolapiNow();
    const double timeA = timeB - elapsedMs / 86400000.0;
    {
        wyv::LockGuard l(FLock);
        if (FIndex >= 0)
            WriteIndexEntry(timeA, timeB, n, 4, static_cast<std::uint16_t>(methodId));
    }
    try {
        WriteAll(fd, body, size);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void ApplyReplaySettings(const TKolapiEmulationSettings& emulation, TConnectivitySettings& settings)
{
    if (emulation.ReplayMode != 1)
        return;
    settings.Transport.ReplayUrl = emulation.ReplayRrAddress;
    settings.Transport.ReplayPort = emulation.ReplayRrPort;
    settings.ReplayNotifyHost = emulation.ReplayNAddress;
    settings.ReplayNotifyPort = emulation.ReplayNPort;
}

TKolapiRecorder& KolapiRecorder()
{
    static TKolapiRecorder recorder;
    return recorder;
}

} // namespace kolapi
