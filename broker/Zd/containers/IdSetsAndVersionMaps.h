// Id sets and version maps on the hash page managers. The id set collects ids
// to walk once (users to recalculate); the version maps keep, per id or key,
// the highest version accepted, so that an update no newer than it is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "broker/Zd/containers/PagedStore.h"

namespace zd {

class TIntegerIdsStorage {
public:
    // recordsPerPage below 1 raises.
    explicit TIntegerIdsStorage(std::int32_t recordsPerPage);
    void AddId(std::int32_t id);
    bool Contains(std::int32_t id) const;
    void Delete(std::int32_t id);
    // In ascending slot order: insertion order while nothing was deleted.
    void ForEachId(const std::function<void(std::int32_t)>& callback) const;
    void Reset();
    std::int32_t Count() const { return FPages.Count(); }

private:
    THashPageManager FPages;
};

class TIdToVersionMap {
public:
    explicit TIdToVersionMap(std::int32_t recordsPerPage); // 0: 1000
    // True (and stored) for a new id or a version greater than the stored one.
    bool SetVersion(std::int32_t id, std::int32_t version);
    // The same; `added` tells whether the id was new to the map.
    bool SetVersion(std::int32_t id, std::int32_t version, bool& added);
    void Clear();
    std::string DumpInfo() const;

private:
    THashPageManager FPages;
};

class TBytesIdToVersionMap {
public:
    explicit TBytesIdToVersionMap(std::uint8_t keySize);
    bool SetVersion(const void* key, std::int64_t version);
    static std::int64_t VersionOf(const std::uint8_t* entry, std::uint8_t keySize);
    void Clear();
    std::string DumpInfo() const;

private:
    TBytesHashPageManager FPages;
    std::uint8_t FKeySize;
    std::int32_t FRecordSize;
};

} // namespace zd
