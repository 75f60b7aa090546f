/*
 * Keeps 32-bit ids, and the highest version seen per key, as fixed-size records in the hash page
 * managers. Each record begins with its key bytes, and a version follows directly behind them.
 * Writes look the key up first and call Add only when it is absent, so a key has one record. A
 * newer version is written into the stored record in place, which leaves its slot and hash entry
 * as they were.
 */
#include "broker/Zd/containers/IdSetsAndVersionMaps.h"

#include <cstring>
#include <vector>

#include "broker/Zd/common/Errors.h"

namespace zd {

namespace {
std::int32_t CheckedPageSize(std::int32_t recordsPerPage)
{
    if (recordsPerPage < 1)
        Raise("TIntegerIdsStorage.Create: ARecordsPerPage < 1");
    return recordsPerPage;
}
} // namespace

// The size is checked while the argument is worked out, so this error comes before the page
// manager's own.
TIntegerIdsStorage::TIntegerIdsStorage(std::int32_t recordsPerPage) : FPages(4, CheckedPageSize(recordsPerPage)) {}

void TIntegerIdsStorage::AddId(std::int32_t id)
{
    if (!Contains(id))
        FPages.Add(&id);
}

// Negative ids keep their bits: -1 is looked up as 0xFFFFFFFF, the key Add reads from the same
// four bytes.
bool TIntegerIdsStorage::Contains(std::int32_t id) const { return FPages.Contains(static_cast<std::uint32_t>(id)); }

void TIntegerIdsStorage::Delete(std::int32_t id) { FPages.Delete(static_cast<std::uint32_t>(id)); }

void TIntegerIdsStorage::ForEachId(const std::function<void(std::int32_t)>& callback) const
{
    if (!callback)
        return;
    FPages.ForEach([&](std::int32_t, std::uint8_t* record) {
        std::int32_t id;
        std::memcpy(&id, record, 4);
        callback(id);
    });
}

void TIntegerIdsStorage::Reset() { FPages.Reset(); }

// ----------------------------------------------------------- version maps

#pragma pack(push, 1)
struct TIdVersion {
    // Must stay first: the page manager takes a record's first four bytes as its key.
    std::int32_t Id;
    std::int32_t Version;
};
#pragma pack(pop)

TIdToVersionMap::TIdToVersionMap(std::int32_t recordsPerPage)
    : FPages(sizeof(TIdVersion), recordsPerPage == 0 ? 1000 : recordsPerPage)
{
}

bool TIdToVersionMap::SetVersion(std::int32_t id, std::int32_t version)
{
    bool added;
    return SetVersion(id, version, added);
}

bool TIdToVersionMap::SetVersion(std::int32_t id, std::int32_t version, bool& added)
{
    auto* stored = reinterpret_cast<TIdVersion*>(FPages.FindRecord(static_cast<std::uint32_t>(id)));
    if (stored == nullptr) {
        TIdVersion fresh{id, version};
        FPages.Add(&fresh);
        added = true;
        return true;
    }
    added = false;
    // An equal version is refused too: with 7 stored, 7 and 6 give false and 8 is kept.
    if (version <= stored->Version)
        return false;
    stored->Version = version;
    return true;
}

void TIdToVersionMap::Clear() { FPages.Clear(); }

std::string TIdToVersionMap::DumpInfo() const { return "TIdToVersionMap Dump Info\r\n" + FPages.DumpInfo(); }

TBytesIdToVersionMap::TBytesIdToVersionMap(std::uint8_t keySize)
    : FPages(keySize + 8, keySize, 1000), FKeySize(keySize), FRecordSize(keySize + 8)
{
}

std::int64_t TBytesIdToVersionMap::VersionOf(const std::uint8_t* entry, std::uint8_t keySize)
{
    if (entry == nullptr)
        return -1;
    // With a 5-byte key the version starts at offset 5, hence a copy instead of an aligned read.
    std::int64_t version;
    std::memcpy(&version, entry + keySize, 8);
    return version;
}

bool TBytesIdToVersionMap::SetVersion(const void* key, std::int64_t version)
{
    if (key == nullptr)
        return false;
    std::uint8_t* stored = FPages.FindRecord(key);
    if (stored == nullptr) {
        // A new key takes any version, even a negative one.
        std::vector<std::uint8_t> fresh(static_cast<std::size_t>(FRecordSize), 0);
        std::memcpy(fresh.data(), key, FKeySize);
        std::memcpy(fresh.data() + FKeySize, &version, 8);
        FPages.Add(fresh.data());
        return true;
    }
    if (version <= VersionOf(stored, FKeySize))
        return false;
    std::memcpy(stored + FKeySize, &version, 8);
    return true;
}

void TBytesIdToVersionMap::Clear() { FPages.Clear(); }

std::string TBytesIdToVersionMap::DumpInfo() const { return "TBytesIdToVersionMap Dump Info\r\n" + FPages.DumpInfo(); }

} // namespace zd
