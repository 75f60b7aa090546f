#include "broker/Zd/containers/HashTables.h"

#include <algorithm>
#include <climits>

#include "broker/Zd/common/Errors.h"

namespace zd {

namespace {
// 0.6180339887 as a fraction over 10^10: exact where floating point would
// need 80-bit precision to land keys in the same buckets.
constexpr unsigned __int128 kHashNumerator = 6180339887u;
constexpr unsigned __int128 kHashDenominator = 10000000000u;
} // namespace

std::int32_t MultiplicativeIndex(std::uint64_t key, std::int32_t size)
{
    // The same arithmetic in 64 bits for the usual 32-bit keys and table
    // sizes, where no intermediate can overflow: the numerator taken as
    // 61803 * 10^5 + 39887 keeps each product under 2^48, and a fraction under
    // 10^10 times a size up to 2^29 stays under 2^63. The 128-bit division
    // costs a library call per lookup.
    if (key <= 0xFFFFFFFFu && size >= 0 && size <= (1 << 29)) {
        const std::uint64_t high = key * 61803u % 100000u;
        const std::uint64_t fraction = (high * 100000u + key * 39887u) % 10000000000u;
        return static_cast<std::int32_t>(fraction * static_cast<std::uint64_t>(size) / 10000000000u);
    }
    unsigned __int128 fraction = (static_cast<unsigned __int128>(key) * kHashNumerator) % kHashDenominator;
    return static_cast<std::int32_t>(fraction * static_cast<unsigned __int128>(size) / kHashDenominator);
}

std::int32_t THashTable::BucketCount(std::int32_t requested)
{
    std::int32_t hundreds = (requested - 1) / 100 + 1; // truncates toward zero: 0 gives 1
    return hundreds * 100;
}

THashTable::THashTable(std::int32_t requested, TDuplicates policy, std::uint8_t keySize)
    : FSize(BucketCount(requested)), FPolicy(policy), FKeySize(keySize)
{
    if (FSize < 100)
        FSize = 100;
}

std::string THashTable::DumpInfo() const
{
    std::int32_t objCount = 0;
    std::int64_t minPer = INT_MAX, maxPer = 0;
    for (std::int32_t i = 0; i <= FSize; ++i) {
        std::int64_t n = BucketEntries(i);
        if (n < 0)
            continue;
        ++objCount;
        minPer = std::min(minPer, n);
        maxPer = std::max(maxPer, n);
    }
    if (objCount == 0)
        minPer = 0;
    return Fmt(
        "    %s DumpInfo:\r\n       Size: %d\r\n       KeySize: %d\r\n       ObjCount: %d\r\n"
        "       MinPerObj: %d\r\n       MaxPerObj: %d",
        ClassName(), FSize, FKeySize, objCount, static_cast<int>(minPer), static_cast<int>(maxPer));
}

// ------------------------------------------------------------------ THash

THash::THash(std::int32_t size, TDuplicates policy) : THashTable(size, policy, 4), FBuckets(FSize + 1) {}

std::int32_t THash::HashIndex(std::uint32_t key) const
{
    std::int32_t index = MultiplicativeIndex(key, FSize);
    if (index > FSize)
        AssertionFailure("Assertion failure", "ZdHash");
    return index;
}

std::int32_t THash::BucketOf(std::uint32_t key) const
{
    return FLastValid && FLastKey == key ? FLastIndex : HashIndex(key);
}

void THash::Remember(std::uint32_t key, std::int32_t index, std::uintptr_t value) const
{
    FLastKey = key;
    FLastIndex = index;
    FLastValue = value;
    FLastValid = true;
}

std::int64_t THash::IndexOfKey(const TMap& map, std::uint32_t key)
{
    // Ids mostly arrive in ascending order: a key past the last is absent.
    if (map.empty() || map.back().Key < key)
        return -1;
    // The one entry of the last key, as the search would find it.
    const std::size_t last = map.size() - 1;
    if (map[last].Key == key && (last == 0 || map[last - 1].Key != key))
        return static_cast<std::int64_t>(last);
    std::int64_t low = 0, high = static_cast<std::int64_t>(map.size()) - 1;
    while (low <= high) {
        std::int64_t mid = (low + high) / 2;
        if (map[mid].Key < key) {
            low = mid + 1;
        } else if (map[mid].Key > key) {
            high = mid - 1;
        } else {
            return mid;
        }
    }
    return -1;
}

void THash::Insert(std::uint32_t key, std::uintptr_t value)
{
    const std::int32_t index = BucketOf(key);
    FLastValid = false;
    TBucket& bucket = FBuckets[index];
    if (!bucket.Allocated) {
        bucket.Allocated = true;
    } else if (FPolicy == TDuplicates::Reject && IndexOfKey(bucket.Items, key) >= 0) {
        Raise<EHashError>("Duplicate key ");
    }
    TMap& items = bucket.Items;
    // Before the first greater key, so equal keys keep their order; ids
    // that arrive in ascending order go to the end without a search.
    if (items.empty() || items.back().Key <= key) {
        // A key past the last is now the bucket's only entry of it: a lookup
        // that follows would find this value.
        const bool only = items.empty() || items.back().Key < key;
        items.push_back(TMapItem{key, value});
        // The buckets' ends are many and each moves on slowly, too many for
        // the hardware to follow: the line after this one's end is asked for
        // now, before the bucket's next items are written there. A prefetch
        // never faults, past the bucket's room neither.
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(items.data() + items.size()) + 64), 1);
        if (only)
            Remember(key, index, value);
        return;
    }
    auto at = std::upper_bound(items.begin(), items.end(), key,
                               [](std::uint32_t k, const TMapItem& item) { return k < item.Key; });
    items.insert(at, TMapItem{key, value});
}

std::uintptr_t THash::Search(std::uint32_t key) const
{
    const std::int32_t index = HashIndex(key);
    const TBucket& bucket = FBuckets[index];
    std::int64_t i = bucket.Allocated ? IndexOfKey(bucket.Items, key) : -1;
    Remember(key, index, i < 0 ? 0 : bucket.Items[i].Value);
    return FLastValue;
}

std::uintptr_t THash::Delete(std::uint32_t key)
{
    const std::int32_t index = BucketOf(key);
    FLastValid = false;
    TBucket& bucket = FBuckets[index];
    if (!bucket.Allocated)
        return 0;
    std::int64_t i = IndexOfKey(bucket.Items, key);
    if (i < 0)
        return 0;
    std::uintptr_t value = bucket.Items[i].Value;
    bucket.Items.erase(bucket.Items.begin() + i);
    return value;
}

void THash::Clear()
{
    FLastValid = false;
    for (TBucket& bucket : FBuckets)
        bucket.Items.clear();
}

std::int64_t THash::BucketEntries(std::int32_t i) const
{
    return FBuckets[i].Allocated ? static_cast<std::int64_t>(FBuckets[i].Items.size()) : -1;
}

// ------------------------------------------------------------- TBytesHash

TBytesHash::TBytesHash(std::int32_t size, TDuplicates policy, std::uint8_t keySize) : THashTable(size, policy, keySize)
{
    if (keySize < 1)
        Raise<EHashError>("TBytesHash.Create: Key length < 1");
    FBuckets.resize(FSize + 1);
}

std::int32_t TBytesHash::HashIndex(const void* key) const
{
    static constexpr std::uint64_t kWeights[4] = {1, 16777216, 65536, 256};
    static constexpr std::uint64_t kPadding[4] = {0, 0x202020, 0x2020, 0x20};
    const auto* bytes = static_cast<const std::uint8_t*>(key);
    std::uint64_t sum = 0; // the first byte does not enter the sum
    for (std::uint32_t i = 1; i < FKeySize; ++i)
        sum += bytes[i] * kWeights[i % 4];
    sum += kPadding[FKeySize % 4];
    std::int32_t index = MultiplicativeIndex(sum, FSize);
    if (index > FSize)
        AssertionFailure("Assertion failure", "ZdHash");
    return index;
}

std::string TBytesHash::KeyText(const void* key) const
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(key);
    std::string text(2 * static_cast<std::size_t>(FKeySize), '0');
    for (std::size_t i = 0; i < FKeySize; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    return text;
}

std::string TBytesHash::CheckedKeyText(const void* key, const char* operation) const
{
    if (key == nullptr)
        Raise<EHashError>(std::string("TBytesHash.") + operation + ": Key not assigned");
    std::string text = KeyText(key);
    if (text.empty())
        Raise<EHashError>(std::string("TBytesHash.") + operation + ": failed to transform Key to String");
    return text;
}

TBytesHash::TList::iterator TBytesHash::EntryOf(TList& bucket, const std::string& text)
{
    return std::lower_bound(bucket.begin(), bucket.end(), text,
                            [](const auto& entry, const std::string& t) { return entry.first < t; });
}

void TBytesHash::Insert(const void* key, std::uintptr_t value)
{
    std::string text = CheckedKeyText(key, "Insert");
    auto& bucket = FBuckets[HashIndex(key)];
    if (!bucket)
        bucket = std::make_unique<TList>();
    auto at = EntryOf(*bucket, text);
    if (at != bucket->end() && at->first == text) {
        if (FPolicy == TDuplicates::Reject)
            Raise<EHashError>("Duplicate key");
        return; // the first entry of a key stays
    }
    bucket->insert(at, {std::move(text), value});
}

std::uintptr_t TBytesHash::Find(const void* key) const
{
    if (key == nullptr)
        return 0;
    const auto& bucket = FBuckets[HashIndex(key)];
    if (!bucket)
        return 0;
    const std::string text = KeyText(key);
    auto at = EntryOf(*bucket, text);
    return at != bucket->end() && at->first == text ? at->second : 0;
}

std::uintptr_t TBytesHash::Delete(const void* key)
{
    const std::string text = CheckedKeyText(key, "Delete");
    auto& bucket = FBuckets[HashIndex(key)];
    if (!bucket)
        return 0;
    auto at = EntryOf(*bucket, text);
    if (at == bucket->end() || at->first != text)
        return 0;
    std::uintptr_t value = at->second;
    bucket->erase(at);
    return value;
}

void TBytesHash::Clear()
{
    for (auto& bucket : FBuckets) {
        if (bucket)
            bucket->clear();
    }
}

std::int64_t TBytesHash::BucketEntries(std::int32_t i) const
{
    return FBuckets[i] ? static_cast<std::int64_t>(FBuckets[i]->size()) : -1;
}

} // namespace zd
