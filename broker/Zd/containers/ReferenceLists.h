// Reference lists: singly linked lists of small nodes, kept in one node store
// per manager, through which a record (an account, an instrument, ...) refers
// to the records that belong to it. A list's head is a field of the owning
// record; operations take the head and answer the new head. A list never
// holds two nodes for one record or one key, and never owns the records.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "broker/Zd/containers/FlatIndex.h"
#include "broker/Zd/containers/PagedStore.h"
#include "broker/Zd/common/Errors.h"
#include "broker/Zd/common/Records.h"

namespace zd {

// Each node of the store carries, behind its public part, the node before it
// (the head's is the list's last node) and the list it belongs to; the manager
// indexes every list by key and by record, so that adding, finding and
// removing do not walk the list. Lists are read by walking Next from their head.
template <class TNode, int KeyCount>
class TKeyRefManager {
public:
    explicit TKeyRefManager(std::int32_t recordsPerPage) : FStore(sizeof(TSlot), recordsPerPage) {}

    // Keys of a record: its first KeyCount 32-bit fields.
    static void RecordKeys(const void* record, std::int32_t* keys)
    {
        std::memcpy(keys, record, sizeof(std::int32_t) * KeyCount);
    }
    static void NodeKeys(const TNode* node, std::int32_t* keys)
    {
        std::memcpy(keys, node, sizeof(std::int32_t) * KeyCount);
    }

    TNode* FindByRecord(TNode* head, const void* record, TNode** prev = nullptr) const
    {
        if (head == nullptr)
            return nullptr;
        Settle();
        return Found(FByRecord.Find(TRecordKey{ListOf(head), record}), prev);
    }

    TNode* FindByKeys(TNode* head, const std::int32_t* keys, TNode** prev = nullptr) const
    {
        if (head == nullptr)
            return nullptr;
        Settle();
        return Found(FByKeys.Find(MakeKey(ListOf(head), keys)), prev);
    }

    TNode* LastNode(TNode* head) const { return head == nullptr ? nullptr : &Slot(head)->PrevSlot->Node; }

    std::int32_t ListCount(const TNode* head) const
    {
        std::int32_t n = 0;
        for (; head != nullptr; head = head->Next)
            ++n;
        return n;
    }

    TNode* NodeAt(TNode* head, std::int32_t position) const
    {
        for (; head != nullptr && position > 0; --position)
            head = head->Next;
        return position == 0 ? head : nullptr;
    }

    // Frees every node of the list. The caller empties its head.
    void ClearList(TNode* head)
    {
        while (head != nullptr) {
            TNode* next = head->Next;
            Forget(Slot(head));
            FStore.DeleteByAddress(head);
            --FCount;
            head = next;
        }
    }

    // ClearList, answering the list's new (empty) head.
    TNode* Emptied(TNode* head)
    {
        ClearList(head);
        return nullptr;
    }

    // A fill of about `count` records: the indexes make room for them first
    // (an append-only fill, when it files its batch).
    // When the manager holds no node, the fill appends without looking for an
    // earlier node of the record or its keys, so until EndFill the caller adds
    // each record at most once, and no two with the same keys (records new
    // to the store, keyed by their unique id). Fills do not nest.
    void BeginFill(std::size_t count)
    {
        Settle();
        FAppendOnly = FCount == 0;
        if (FAppendOnly) {
            // The indexes make their room when the batch is filed, so that
            // the table is fresh in the cache as it is written.
            FPendingKeys.reserve(count);
            FPendingRecords.reserve(count);
        } else {
            FByKeys.Reserve(static_cast<std::size_t>(FCount) + count);
            FByRecord.Reserve(static_cast<std::size_t>(FCount) + count);
        }
    }
    void EndFill()
    {
        Settle();
        FAppendOnly = false;
    }

    // Removes every page of the node store; the owners' heads must be emptied.
    void Clear()
    {
        FStore.Clear();
        FPendingKeys.clear();
        FPendingRecords.clear();
        FByKeys.Clear();
        FByRecord.Clear();
        FCount = 0;
    }

    std::int32_t Count() const { return FCount; }
    std::string DumpInfo(const char* className) const
    {
        return std::string(className) + " DumpInfo: \r\n" + FStore.DumpInfo();
    }

protected:
#pragma pack(push, 1)
    struct TSlot {
        TNode Node; // what the owners' records and the host see
        // The node before, or for the head the last node (itself when alone).
        TSlot* PrevSlot;
        std::uint64_t List;
    };
#pragma pack(pop)
    struct TKeysKey {
        std::uint64_t List;
        std::int32_t Keys[KeyCount];
        bool operator==(const TKeysKey& o) const
        {
            return List == o.List && std::memcmp(Keys, o.Keys, sizeof Keys) == 0;
        }
    };
    struct TRecordKey {
        std::uint64_t List;
        const void* Record;
        bool operator==(const TRecordKey& o) const { return List == o.List && Record == o.Record; }
    };
    static std::size_t Mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return static_cast<std::size_t>(x ^ (x >> 31));
    }
    // The two indexes read a filed node's keys from the node itself.
    struct TByKeysTraits {
        static TKeysKey KeyOf(const TSlot* slot)
        {
            std::int32_t keys[KeyCount];
            NodeKeys(&slot->Node, keys);
            return MakeKey(slot->List, keys);
        }
        // The list is mixed before the keys join it: list ^ key alone would
        // give one value for (1, 2) and (2, 1), and lists of consecutive
        // numbers holding consecutive ids would crowd a few places.
        static std::size_t Hash(const TKeysKey& k)
        {
            std::uint64_t h = Mix(k.List);
            for (std::int32_t v : k.Keys)
                h = Mix(h ^ static_cast<std::uint32_t>(v));
            return static_cast<std::size_t>(h);
        }
    };
    struct TByRecordTraits {
        static TRecordKey KeyOf(const TSlot* slot) { return TRecordKey{slot->List, slot->Node.Record}; }
        static std::size_t Hash(const TRecordKey& k)
        {
            return Mix(k.List * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(k.Record));
        }
    };

    static TSlot* Slot(TNode* node) { return reinterpret_cast<TSlot*>(node); }
    // By value: a packed field is never bound by reference.
    static std::uint64_t ListOf(const TNode* node) { return reinterpret_cast<const TSlot*>(node)->List; }
    static const TSlot* Slot(const TNode* node) { return reinterpret_cast<const TSlot*>(node); }
    static TKeysKey MakeKey(std::uint64_t list, const std::int32_t* keys)
    {
        TKeysKey k{list, {}};
        std::memcpy(k.Keys, keys, sizeof k.Keys);
        return k;
    }
    // A head's PrevSlot is the last node, whose Next is null, never the head.
    static bool IsHead(const TSlot* slot) { return slot->PrevSlot->Node.Next != &slot->Node; }
    static TSlot* Before(TSlot* slot) { return IsHead(slot) ? nullptr : slot->PrevSlot; }
    static TNode* Found(TSlot* slot, TNode** prev)
    {
        if (slot == nullptr)
            return nullptr;
        if (prev != nullptr) {
            TSlot* before = Before(slot);
            *prev = before != nullptr ? &before->Node : nullptr;
        }
        return &slot->Node;
    }

    // Files the node under its keys and record (an earlier node of the list
    // with the same keys or record keeps its place).
    void Index(TSlot* slot)
    {
        Settle();
        FByKeys.Insert(slot);
        FByRecord.Insert(slot);
    }
    // Unfiles the node; before its keys or record change, or it is freed.
    void Forget(TSlot* slot)
    {
        Settle();
        FByKeys.Erase(slot);
        FByRecord.Erase(slot);
    }

    // Updates a node found first by record (recordFirst) or by keys, else appends.
    TNode* AddNode(TNode* head, void* record, bool recordFirst)
    {
        if (record == nullptr)
            return head;
        std::int32_t keys[KeyCount];
        RecordKeys(record, keys);
        TNode* found = nullptr;
        if (!FAppendOnly) {
            found = recordFirst ? FindByRecord(head, record) : FindByKeys(head, keys);
            if (found == nullptr)
                found = recordFirst ? FindByKeys(head, keys) : FindByRecord(head, record);
        }
        if (found != nullptr) {
            Forget(Slot(found));
            std::memcpy(static_cast<void*>(found), keys, sizeof keys);
            found->Record = record;
            Index(Slot(found));
            return head;
        }
        // The node is written in its slot: every field, padding included.
        auto* slot = reinterpret_cast<TSlot*>(FStore.TakeNode().Address);
        if (slot == nullptr)
            AssertionFailure("Assertion failure", "ZdReferenceManagers");
        const std::uint64_t list = head != nullptr ? ListOf(head) : ++FLastList;
        std::memset(static_cast<void*>(slot), 0, sizeof(TSlot));
        std::memcpy(static_cast<void*>(&slot->Node), keys, sizeof keys);
        slot->Node.Record = record;
        slot->Node.Next = nullptr;
        slot->List = list;
        ++FCount;
        if (head != nullptr) {
            TSlot* last = Slot(head)->PrevSlot;
            slot->PrevSlot = last;
            last->Node.Next = &slot->Node;
            Slot(head)->PrevSlot = slot;
        } else {
            slot->PrevSlot = slot;
        }
        // Neither the keys nor the record were found in the list just above
        // (or, in an append-only fill, can be there). A fill files its nodes
        // in one batch when it ends or the indexes are next read.
        if (FAppendOnly) {
            FPendingKeys.push_back(TByKeys::ItemOf(slot, MakeKey(list, keys)));
            FPendingRecords.push_back(TByRecord::ItemOf(slot, TRecordKey{list, record}));
        } else {
            FByKeys.InsertAbsent(slot);
            FByRecord.InsertAbsent(slot);
        }
        return head != nullptr ? head : &slot->Node;
    }

    // Unlinks and frees one node; answers the new head.
    TNode* Unlink(TNode* head, TNode* node)
    {
        if (node == nullptr)
            return head;
        TSlot* slot = Slot(node);
        TSlot* before = Before(slot);
        TNode* after = node->Next;
        if (before == nullptr) {
            // The new head takes over the last node (the old head had it).
            head = after;
            if (after != nullptr)
                Slot(after)->PrevSlot = slot->PrevSlot;
        } else {
            before->Node.Next = after;
            if (after != nullptr) {
                Slot(after)->PrevSlot = before;
            } else {
                Slot(head)->PrevSlot = before;
            }
        }
        Forget(slot);
        FStore.DeleteByAddress(node);
        --FCount;
        return head;
    }

    // Unfiles every node of the list before their keys and records move
    // between them; Reindex files them again after.
    void ForgetList(TNode* head)
    {
        for (TNode* n = head; n != nullptr; n = n->Next)
            Forget(Slot(n));
    }
    // A later node with the same keys or record takes the place of an earlier.
    void Reindex(TNode* head)
    {
        Settle();
        for (TNode* n = head; n != nullptr; n = n->Next) {
            FByKeys.Assign(Slot(n));
            FByRecord.Assign(Slot(n));
        }
    }

    // Files the nodes an append-only fill has added so far.
    void Settle() const
    {
        FByKeys.InsertAbsentAll(FPendingKeys);
        FByRecord.InsertAbsentAll(FPendingRecords);
        FPendingKeys.clear();
        FPendingRecords.clear();
    }

    using TByKeys = TFlatIndex<TSlot, TKeysKey, TByKeysTraits>;
    using TByRecord = TFlatIndex<TSlot, TRecordKey, TByRecordTraits>;
    TCustomPageManager FStore;
    std::int32_t FCount = 0;
    std::uint64_t FLastList = 0;
    bool FAppendOnly = false; // see BeginFill
    // Mutable: a find settles the nodes of a fill before it looks.
    mutable TByKeys FByKeys;
    mutable TByRecord FByRecord;
    mutable std::vector<typename TByKeys::TItem> FPendingKeys;
    mutable std::vector<typename TByRecord::TItem> FPendingRecords;
};

// Keeps a manager in a fill (BeginFill) for one scope.
template <class TManager>
class TFillScope {
public:
    TFillScope(TManager& manager, std::size_t count) : FManager(manager) { FManager.BeginFill(count); }
    ~TFillScope() { FManager.EndFill(); }
    TFillScope(const TFillScope&) = delete;
    TFillScope& operator=(const TFillScope&) = delete;

private:
    TManager& FManager;
};

// Nodes {Id, Record, Next}; Count is the number of nodes of all lists.
class TIntRM : public TKeyRefManager<TIntRMNode, 1> {
public:
    using TKeyRefManager::TKeyRefManager;
    // Ignored for a null record. A node with this record, or else with its id,
    // is updated in place; otherwise a node is appended.
    TIntRMNode* Add(TIntRMNode* head, void* record) { return AddNode(head, record, true); }
    // Unlinks the first node with that id.
    TIntRMNode* Remove(TIntRMNode* head, std::int32_t id) { return Unlink(head, FindById(head, id)); }
    TIntRMNode* FindById(TIntRMNode* head, std::int32_t id, TIntRMNode** prev = nullptr) const
    {
        return FindByKeys(head, &id, prev);
    }
    // Sorts the list's (Id, Record) pairs by their records; answers the count.
    std::int32_t SortList(TIntRMNode* head, const std::function<int(const void*, const void*)>& compare);
    std::string DumpInfo() const { return TKeyRefManager::DumpInfo("TIntRM"); }
};

// Nodes {Key1, Key2, Key3, Record, Next}: the first three fields of the record.
class T3IntRM : public TKeyRefManager<T3IntRMNode, 3> {
public:
    using TKeyRefManager::TKeyRefManager;
    T3IntRMNode* Add(T3IntRMNode* head, void* record) { return AddNode(head, record, false); }
    // Unlinks the node of the record, found by keys, else by address.
    T3IntRMNode* Remove(T3IntRMNode* head, const void* record)
    {
        if (record == nullptr)
            return head;
        std::int32_t keys[3];
        RecordKeys(record, keys);
        T3IntRMNode* node = FindByKeys(head, keys);
        if (node == nullptr)
            node = FindByRecord(head, record);
        return Unlink(head, node);
    }
    std::string DumpInfo() const { return TKeyRefManager::DumpInfo("T3IntRM"); }
};

// Nodes {Key1 .. Key4, Record, Next}.
class T4IntRM : public TKeyRefManager<T4IntRMNode, 4> {
public:
    using TKeyRefManager::TKeyRefManager;
    T4IntRMNode* Add(T4IntRMNode* head, void* record) { return AddNode(head, record, false); }
    std::string DumpInfo() const { return TKeyRefManager::DumpInfo("T4IntRM"); }
};

// The quicksort of the reference lists and views: the pivot is followed by
// position, so compare always sees the item that started in the middle.
// `exchange(i, j)` swaps two positions; `compare(i, j)` compares them. The
// scans stop at the ends of the range, so a comparator that is not a
// consistent order (a wrapping integer difference) misorders but never
// reads outside the range.
template <class FCompare, class FExchange>
void QuickSortPositions(std::int32_t left, std::int32_t right, FCompare& compare, FExchange& exchange)
{
    std::int32_t i, j;
    do {
        i = left;
        j = right;
        std::int32_t pivot = (left + right) / 2;
        do {
            while (i < right && compare(i, pivot) < 0)
                ++i;
            while (j > left && compare(j, pivot) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    exchange(i, j);
                if (pivot == i) {
                    pivot = j;
                } else if (pivot == j) {
                    pivot = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j)
            QuickSortPositions(left, j, compare, exchange);
        left = i;
    } while (i < right);
}

template <class FCompare, class FExchange>
void QuickSortPositions(std::int32_t count, FCompare compare, FExchange exchange)
{
    if (count > 1)
        QuickSortPositions(std::int32_t{0}, count - 1, compare, exchange);
}

} // namespace zd
