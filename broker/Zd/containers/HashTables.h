// Fixed-size hash tables that map a key to a pointer-sized value: THash for
// unsigned 32-bit keys, TBytesHash for keys of a fixed number of raw bytes.
// The bucket count never changes; each bucket is a sorted list that grows
// without limit. Absent keys are not errors: lookups and deletes answer 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zd {

enum class TDuplicates : std::uint8_t { Accept, Reject };

// The bucket of a multiplicative hash with the constant 0.6180339887, worked
// out exactly: floor(frac(key * 0.6180339887) * size).
std::int32_t MultiplicativeIndex(std::uint64_t key, std::int32_t size);

class THashTable {
public:
    virtual ~THashTable() = default;
    virtual void Clear() = 0;
    virtual const char* ClassName() const = 0;

    // Buckets: ((ASize - 1) div 100 + 1) * 100, so 0 and 1 to 100 give 100.
    static std::int32_t BucketCount(std::int32_t requested);
    std::int32_t Size() const { return FSize; }
    std::uint8_t KeySize() const { return FKeySize; }
    std::string DumpInfo() const;

protected:
    THashTable(std::int32_t requested, TDuplicates policy, std::uint8_t keySize);
    // Entries in bucket i, or -1 when it was never allocated.
    virtual std::int64_t BucketEntries(std::int32_t i) const = 0;

    std::int32_t FSize;
    TDuplicates FPolicy;
    std::uint8_t FKeySize;
};

class THash final : public THashTable {
public:
    THash(std::int32_t size, TDuplicates policy);
    void Insert(std::uint32_t key, std::uintptr_t value);
    // The last lookup's answer is given here, without a call.
    std::uintptr_t Find(std::uint32_t key) const { return FLastValid && FLastKey == key ? FLastValue : Search(key); }
    bool Exists(std::uint32_t key) const { return Find(key) != 0; }
    std::uintptr_t Delete(std::uint32_t key);
    void Clear() override;
    const char* ClassName() const override { return "THash"; }
    std::int32_t HashIndex(std::uint32_t key) const;

private:
    struct TMapItem {
        std::uint32_t Key;
        std::uintptr_t Value;
    };
    using TMap = std::vector<TMapItem>;
    // A bucket is allocated by its first insert and stays so (dumps count it).
    struct TBucket {
        TMap Items;
        bool Allocated = false;
    };
    static std::int64_t IndexOfKey(const TMap& map, std::uint32_t key);
    // Find, in the key's bucket.
    std::uintptr_t Search(std::uint32_t key) const;
    std::int64_t BucketEntries(std::int32_t i) const override;
    // The bucket of the key, without the arithmetic for the last key.
    std::int32_t BucketOf(std::uint32_t key) const;
    void Remember(std::uint32_t key, std::int32_t index, std::uintptr_t value) const;

    std::vector<TBucket> FBuckets;
    // The last key looked up, its bucket and its answer, until the table
    // next changes: callers often ask for one record several times in a
    // row, and add a key just after finding it absent.
    mutable std::uint32_t FLastKey = 0;
    mutable std::int32_t FLastIndex = 0;
    mutable std::uintptr_t FLastValue = 0;
    mutable bool FLastValid = false;
};

class TBytesHash final : public THashTable {
public:
    TBytesHash(std::int32_t size, TDuplicates policy, std::uint8_t keySize);
    void Insert(const void* key, std::uintptr_t value);
    std::uintptr_t Find(const void* key) const;
    std::uintptr_t Delete(const void* key);
    void Clear() override;
    const char* ClassName() const override { return "TBytesHash"; }
    std::int32_t HashIndex(const void* key) const;

private:
    // Entries are kept by the upper-case hexadecimal text of the key.
    using TList = std::vector<std::pair<std::string, std::uintptr_t>>;
    std::string KeyText(const void* key) const;
    // The key's text, raising EHashError "TBytesHash.<operation>: ..." for no
    // key or one without a text.
    std::string CheckedKeyText(const void* key, const char* operation) const;
    // Where the entry of `text` stands in the bucket, or would stand.
    static TList::iterator EntryOf(TList& bucket, const std::string& text);
    std::int64_t BucketEntries(std::int32_t i) const override;

    std::vector<std::unique_ptr<TList>> FBuckets;
};

} // namespace zd
