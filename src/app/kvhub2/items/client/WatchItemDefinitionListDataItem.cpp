/*
 * Holds a named watch list received from the server and keeps a copy on disk to fall back on. Open
 * schedules a timeout message to the item itself, and Start subscribes once the service is ready.
 * If the timeout finds the item still starting, or the server answers with an error, the cached
 * list is loaded and run through the same processing as a server list. A complete list from the
 * server is written back to the cache, one from the cache is not.
 */
#include "app/kvhub2/items/client/WatchItemDefinitionListDataItem.h"

#include "platform/text/ErrnoText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ulmar {

namespace {

constexpr const char* WatchItemDefinitionListDataItemUnit = "Tessaron.Ovu.WatchItemDefinitionListDataItem";
constexpr const char* FolderName = "SymbolAndSourceServerWatchItemDefinitionList";

// Call it straight after the failing call, as later library calls may overwrite errno.
std::string ErrnoText() { return wyv::errnoText(errno); }

// Temporary file, owner-only, then rename: a reader sees the old list or the new one.
void WriteFileAtomically(const std::string& path, const std::string& text)
{
    // mkostemp replaces the six X in place. The temporary file lies in the target's own folder
    // because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw EUlmarConnectionException("Error writing file: " + path + " - " + ErrnoText());
    // Sets the mode explicitly, whatever the process umask is.
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take only part of the data: if 4096 of 10000 bytes went out, the next round starts
    // at 4096. An interrupted call is repeated, and a result of 0 counts as a failure. An empty
    // text skips the loop and gives an empty file.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Saved now, since the close below may change errno.
    std::string error = ok ? "" : ErrnoText();
    // close stands first in the condition so that it also runs after a failure. Its own error is
    // reported only if nothing failed earlier.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = ErrnoText();
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = ErrnoText();
    }
    if (!ok) {
        ::unlink(temp.c_str());
        throw EUlmarConnectionException("Error writing file: " + path + " - " + error);
    }
}

} // namespace

// Tells whether a list name can serve as a file name within the cache folder. "Main" passes;
// "a/b", "..", "v1..2" and names with control characters do not.
bool IsCacheableListName(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    // Read as unsigned, so the bytes of UTF-8 letters lie above 0x7F and pass; as signed values
    // they would be below 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

TSymbolAndSourceServerWatchItemDefinitionListDataItem::TSymbolAndSourceServerWatchItemDefinitionListDataItem(
    TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TServerWatchItemDefinitionListDataItem(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(
        dynamic_cast<const TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList*>(&DataDefinition()) != nullptr,
        WatchItemDefinitionListDataItemUnit);
    SetServiceId(wsiVoskSess);
}

TSymbolAndSourceServerWatchItemDefinitionListDataItem::~TSymbolAndSourceServerWatchItemDefinitionListDataItem()
{
    // A destructor may not throw: an item still open is a fault of its owner, logged.
    if (Active())
        Services().Log(lmtError, std::string("Assertion failed (") + WatchItemDefinitionListDataItemUnit +
                                     "): an open list was freed");
}

const std::string& TSymbolAndSourceServerWatchItemDefinitionListDataItem::ListName() const
{
    // The static cast relies on the definition type asserted in the constructor.
    return static_cast<const TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList&>(DataDefinition()).ListName;
}

// An empty result means there is no cache for this list, and callers test for that. A list "Main"
// maps to Main.txt in the FolderName folder under the data folder.
std::string TSymbolAndSourceServerWatchItemDefinitionListDataItem::CachePath() const
{
    if (!IsCacheableListName(ListName()) || Services().DataFolder().empty())
        return "";
    return (std::filesystem::path(Services().DataFolder()) / FolderName / (ListName() + ".txt")).string();
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::Open()
{
    TServerWatchItemDefinitionListDataItem::Open();
    auto check = std::make_unique<TDataMessage_CheckStartTimeout>(NowDateTime());
    check->DataItemId = Id();
    check->DeliverRegardless = true;
    // Times count in days, so the seconds are divided by 86400: 864 seconds would be 0.01.
    ScheduleDataMessage(std::move(check), NowDateTime() + WatchListStartTimeoutSeconds / 86400.0);
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::Start()
{
    TServerWatchItemDefinitionListDataItem::Start();
    if (!Starting() || !IsServiceReady())
        return;
    TakeFeedSvc(wsiVoskSess);
    SubscribeFeed(wsiVoskSess, "", 0, false);
    StartDone();
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::Close()
{
    ULMAR_ASSERT(Active(), WatchItemDefinitionListDataItemUnit);
    ReleaseFeed();
    TServerWatchItemDefinitionListDataItem::Close();
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::AssignValues(const TDataItem& source)
{
    TServerWatchItemDefinitionListDataItem::AssignValues(source);
    CopyMembers(*this, source, &TSymbolAndSourceServerWatchItemDefinitionListDataItem::FRecords);
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::ProcessDataMessage(const TDataMessage& message, double time)
{
    // The item's own timer message is handled before the type check below, which it would fail. If
    // the start has finished in the meantime, it has no effect.
    if (message.DataMessageType == dmtCheckStartTimeout) {
        if (!Starting())
            return;
        StartDone();
        Services().Log(lmtWarning,
                       "SymbolAndSourceServerWatchItemDefinitionListDataItem Start Timeout - List: " + ListName());
        if (auto cached = LoadCache(time))
            ProcessList(*cached, time, true);
        return;
    }
    ULMAR_ASSERT(message.DataMessageType == dmtSymbolAndSourceWatchItemDefinitionList,
                 WatchItemDefinitionListDataItemUnit);
    ProcessList(message, time, false);
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::ProcessList(const TDataMessage& message, double time,
                                                                        bool fromCache)
{
    TChangeBracket bracket(*this);
    if (message.Error) {
        // The cache is tried before the error is shown. The cached message goes through this
        // method once more, as a normal list. Without a cache the error is set, unless an earlier
        // one still stands.
        if (auto cached = LoadCache(time)) {
            ProcessList(*cached, time, true);
        } else if (!HasError()) {
            SetError(message.ErrorCode, message.ErrorText);
            SetChangedTime(message.Time);
        }
    } else {
        const auto* m = dynamic_cast<const TDataMessage_SymbolAndSourceWatchItemDefinitionList*>(&message);
        ULMAR_ASSERT(m != nullptr, WatchItemDefinitionListDataItemUnit);
        // A snapshot replaces the list, other messages add to it. With 5 records held and 3
        // arriving, a snapshot reports an insert at 0, any other message one at 5.
        if (m->ReplacementSnapshot) {
            ClearData(time);
            ClearError();
        }
        if (!m->Records.empty()) {
            NotifyChange();
            // Must be read after the clear above, or a snapshot would report the old count as its
            // index.
            const int before = Count();
            const int n = static_cast<int>(m->Records.size());
            NotifyListChange(blctBeforeInsert, before, n);
            FRecords.insert(FRecords.end(), m->Records.begin(), m->Records.end());
            NotifyListChange(blctAfterInsert, before, n);
        }
        SetOnline(true);
        SetSynchronised(!m->Preliminary);
        SetChangedTime(m->Time);
        // A preliminary list is not saved, so it cannot replace a complete one on disk. What gets
        // written is all of FRecords, not just the records of this message.
        if (!fromCache && Synchronised())
            SaveCache();
    }
    TServerWatchItemDefinitionListDataItem::ProcessDataMessage(message, time);
}

std::unique_ptr<TDataMessage_SymbolAndSourceWatchItemDefinitionList>
TSymbolAndSourceServerWatchItemDefinitionListDataItem::LoadCache(double time)
{
    const std::string path = CachePath();
    std::error_code ec;
    // The error_code overload reports problems without throwing; they count as a missing file.
    if (path.empty() || !std::filesystem::exists(path, ec))
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A failed open sets the fail bit without end of file, so it is caught here as well.
    if (!in.good() && !in.eof()) {
        Services().Log(lmtError, "Error accessing file: " + path + " - " + ErrnoText());
        return nullptr;
    }
    auto m = std::make_unique<TDataMessage_SymbolAndSourceWatchItemDefinitionList>(time);
    if (!TextToSymbolAndSourceRecs(text.str(), m->Records)) {
        // A cut or foreign file: no cache, and the list starts empty.
        Services().Log(lmtWarning, "Watch list cache file ignored (not a complete symbol list): " + path);
        return nullptr;
    }
    // Makes ProcessList replace whatever the item holds instead of appending to it.
    m->ReplacementSnapshot = true;
    m->Time = NowDateTime();
    return m;
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::SaveCache()
{
    // Checked separately to get its own log entry. An empty path further down then means there is
    // no data folder, and that is passed over silently.
    if (!IsCacheableListName(ListName())) {
        Services().Log(lmtWarning, "Watch list not cached: its name cannot name a file - List: " + ListName());
        return;
    }
    const std::string path = CachePath();
    if (path.empty())
        return;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // True only if the folder was newly created, so the permissions of an existing one are left
    // alone. A failure is not reported here; it shows when the file cannot be created, which
    // throws.
    if (std::filesystem::create_directories(folder, ec))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    WriteFileAtomically(path, SymbolAndSourceRecsToText(FRecords));
}

void TSymbolAndSourceServerWatchItemDefinitionListDataItem::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (!FRecords.empty()) {
        NotifyChange();
        const int count = Count();
        // Sent while the records are still there, so a listener can look at them one last time.
        NotifyListChange(blctBeforeClear, 0, count);
        FRecords.clear();
        NotifyListChange(blctAfterClear, 0, 0);
    }
    TServerWatchItemDefinitionListDataItem::ClearData(time);
}

} // namespace ulmar
