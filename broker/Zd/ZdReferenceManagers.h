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

#include "broker/Zd/ZdDataClasses.h"
#include "broker/Zd/ZdErrors.h"
#include "broker/Zd/ZdTypes.h"

namespace zd {

template <class TNode, int KeyCount>
class TKeyRefManager {
 public:
  explicit TKeyRefManager(std::int32_t recordsPerPage) : FStore(sizeof(TNode), recordsPerPage) {}

  // Keys of a record: its first KeyCount 32-bit fields.
  static void RecordKeys(const void* record, std::int32_t* keys) { std::memcpy(keys, record, 4 * KeyCount); }
  static void NodeKeys(const TNode* node, std::int32_t* keys) { std::memcpy(keys, node, 4 * KeyCount); }

  TNode* FindByRecord(TNode* head, const void* record, TNode** prev = nullptr) const {
    TNode* before = nullptr;
    for (TNode* n = head; n != nullptr; before = n, n = n->Next) {
      if (n->Record == record) {
        if (prev != nullptr) *prev = before;
        return n;
      }
    }
    return nullptr;
  }

  TNode* FindByKeys(TNode* head, const std::int32_t* keys, TNode** prev = nullptr) const {
    TNode* before = nullptr;
    for (TNode* n = head; n != nullptr; before = n, n = n->Next) {
      std::int32_t k[KeyCount];
      NodeKeys(n, k);
      if (std::memcmp(k, keys, sizeof k) == 0) {
        if (prev != nullptr) *prev = before;
        return n;
      }
    }
    return nullptr;
  }

  TNode* LastNode(TNode* head) const {
    while (head != nullptr && head->Next != nullptr) head = head->Next;
    return head;
  }

  std::int32_t ListCount(const TNode* head) const {
    std::int32_t n = 0;
    for (; head != nullptr; head = head->Next) ++n;
    return n;
  }

  TNode* NodeAt(TNode* head, std::int32_t position) const {
    for (; head != nullptr && position > 0; --position) head = head->Next;
    return position == 0 ? head : nullptr;
  }

  // Frees every node of the list. The caller empties its head.
  void ClearList(TNode* head) {
    while (head != nullptr) {
      TNode* next = head->Next;
      FStore.DeleteByAddress(head);
      --FCount;
      head = next;
    }
  }

  // Removes every page of the node store; the owners' heads must be emptied.
  void Clear() {
    FStore.Clear();
    FCount = 0;
  }

  std::int32_t Count() const { return FCount; }
  std::string DumpInfo(const char* className) const {
    return std::string(className) + " DumpInfo: \r\n" + FStore.DumpInfo();
  }

 protected:
  // Updates a node found first by record (recordFirst) or by keys, else appends.
  TNode* AddNode(TNode* head, void* record, bool recordFirst) {
    if (record == nullptr) return head;
    std::int32_t keys[KeyCount];
    RecordKeys(record, keys);
    TNode* found = recordFirst ? FindByRecord(head, record) : FindByKeys(head, keys);
    if (found == nullptr) found = recordFirst ? FindByKeys(head, keys) : FindByRecord(head, record);
    if (found != nullptr) {
      std::memcpy(static_cast<void*>(found), keys, sizeof keys);
      found->Record = record;
      return head;
    }
    TNode fresh{};
    std::memcpy(static_cast<void*>(&fresh), keys, sizeof keys);
    fresh.Record = record;
    fresh.Next = nullptr;
    auto* node = reinterpret_cast<TNode*>(FStore.AddNode(&fresh).Address);
    if (node == nullptr) AssertionFailure("Assertion failure", "ZdReferenceManagers");
    ++FCount;
    if (head == nullptr) return node;
    LastNode(head)->Next = node;
    return head;
  }

  // Unlinks and frees one node; answers the new head.
  TNode* Unlink(TNode* head, TNode* node, TNode* prev) {
    if (node == nullptr) return head;
    if (prev == nullptr) {
      head = node->Next;
    } else {
      prev->Next = node->Next;
    }
    FStore.DeleteByAddress(node);
    --FCount;
    return head;
  }

  TCustomPageManager FStore;
  std::int32_t FCount = 0;
};

// Nodes {Id, Record, Next}; Count is the number of nodes of all lists.
class TIntRM : public TKeyRefManager<TIntRMNode, 1> {
 public:
  using TKeyRefManager::TKeyRefManager;
  // Ignored for a null record. A node with this record, or else with its id,
  // is updated in place; otherwise a node is appended.
  TIntRMNode* Add(TIntRMNode* head, void* record) { return AddNode(head, record, true); }
  // Unlinks the first node with that id.
  TIntRMNode* Remove(TIntRMNode* head, std::int32_t id) {
    TIntRMNode* prev = nullptr;
    TIntRMNode* node = FindById(head, id, &prev);
    return Unlink(head, node, prev);
  }
  TIntRMNode* FindById(TIntRMNode* head, std::int32_t id, TIntRMNode** prev = nullptr) const {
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
  T3IntRMNode* Remove(T3IntRMNode* head, const void* record) {
    if (record == nullptr) return head;
    std::int32_t keys[3];
    RecordKeys(record, keys);
    T3IntRMNode* prev = nullptr;
    T3IntRMNode* node = FindByKeys(head, keys, &prev);
    if (node == nullptr) node = FindByRecord(head, record, &prev);
    return Unlink(head, node, prev);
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
// `exchange(i, j)` swaps two positions; `compare(i, j)` compares them.
void QuickSortPositions(std::int32_t count, const std::function<int(std::int32_t, std::int32_t)>& compare,
                        const std::function<void(std::int32_t, std::int32_t)>& exchange);

}  // namespace zd
