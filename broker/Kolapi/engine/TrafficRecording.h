// Traffic recording and replay settings. The settings file is named by the
// KOLAPI_EMULATION_INI environment variable (unset: both off) and is read
// once, when the library loads, only when it is a regular file of the user.
//
// Recording files, in the recording folder (each created 0600):
//   "FileIndexMes.ind"   31-byte index entries (times, response number, kind,
//                        method id, duration in ms), little-endian, packed
//   "FileNotify.ntf"     40-byte entries: date-time, then the 32 record bytes
//   "FileMetodIndex.ind" created empty
//   "ResponseStream_<method id>.<n>"  one response body each; n the lowest
//                        free number, taken with O_EXCL so two writers never
//                        share one
// Every entry reaches its file whole.
//
// With replay on (EMUL=1) the transport posts to SERVER_RR_ADDRESS and
// SERVER_RR_PORT and the stream connects to SERVER_N_ADDRESS and
// SERVER_N_PORT instead of the dealer's (ApplyReplaySettings).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/Lockable.h"

namespace kolapi {

struct TKolapiEmulationSettings {
    std::string RecordFolder;
    std::int32_t RecordMode = 0; // 1: on
    bool HasRecordFolder = false;
    std::string ReplayRrAddress;
    std::int32_t ReplayRrPort = 0;
    std::string ReplayNAddress;
    std::int32_t ReplayNPort = 0;
    std::int32_t ReplayMode = 0; // 1: on
    std::string PathToFileEmul;
    bool ReplayComplete = false;
    std::int32_t AccountTimeExecutionMethod = 0;
};

// Date-time as days since 1899-12-30, fraction the time of day (UTC).
double KolapiNow();

class TKolapiRecorder {
public:
    TKolapiRecorder() = default;
    ~TKolapiRecorder();
    TKolapiRecorder(const TKolapiRecorder&) = delete;
    TKolapiRecorder& operator=(const TKolapiRecorder&) = delete;

    // Reads the settings file (a missing or foreign file: everything off)
    // and, with recording on, creates the recording files. Never raises.
    void Load(const std::string& settingsPath);
    const TKolapiEmulationSettings& Settings() const { return FSettings; }
    bool Recording() const WYV_EXCLUDES(FLock)
    {
        wyv::LockGuard l(FLock);
        return FIndex >= 0;
    }

    // A notification record (kind 1 quote, 2 extended, 3 other).
    void RecordNotification(std::int32_t kind, const std::int32_t record[8]) WYV_EXCLUDES(FLock);
    // A server response received now after `elapsedMs` of its POST.
    void RecordResponse(std::int32_t methodId, const void* body, std::size_t size, double elapsedMs)
        WYV_EXCLUDES(FLock);
    // The lowest free n of "ResponseStream_<method>.<n>", the file created.
    std::int32_t NextResponseStreamNumber(std::int32_t methodId, int* fd);
    // Closes the files.
    void Close() WYV_EXCLUDES(FLock);

private:
    void WriteIndexEntry(double timeA, double timeB, std::int32_t number, std::uint8_t kind, std::uint16_t method)
        WYV_REQUIRES(FLock);
    void ReadSettings(const std::string& path);

    TKolapiEmulationSettings FSettings;
    mutable wyv::Mutex FLock;
    int FIndex WYV_GUARDED_BY(FLock) = -1;
    int FNotify WYV_GUARDED_BY(FLock) = -1;
};

struct TConnectivitySettings;
// With replay on, points the transport and the stream at the replay servers.
void ApplyReplaySettings(const TKolapiEmulationSettings& emulation, TConnectivitySettings& settings);

// The process's recorder (loaded at library load).
TKolapiRecorder& KolapiRecorder();

} // namespace kolapi
