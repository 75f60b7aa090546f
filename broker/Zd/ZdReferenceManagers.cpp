#include "broker/Zd/ZdReferenceManagers.h"

#include <utility>

namespace zd {

namespace {

void SortRange(std::int32_t left, std::int32_t right, const std::function<int(std::int32_t, std::int32_t)>& compare,
               const std::function<void(std::int32_t, std::int32_t)>& exchange) {
  std::int32_t i, j;
  do {
    i = left;
    j = right;
    std::int32_t pivot = (left + right) / 2;
    do {
      while (compare(i, pivot) < 0) ++i;
      while (compare(j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) exchange(i, j);
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) SortRange(left, j, compare, exchange);
    left = i;
  } while (i < right);
}

}  // namespace

void QuickSortPositions(std::int32_t count, const std::function<int(std::int32_t, std::int32_t)>& compare,
                        const std::function<void(std::int32_t, std::int32_t)>& exchange) {
  if (count > 1) SortRange(0, count - 1, compare, exchange);
}

std::int32_t TIntRM::SortList(TIntRMNode* head, const std::function<int(const void*, const void*)>& compare) {
  std::vector<TIntRMNode*> nodes;
  for (TIntRMNode* n = head; n != nullptr; n = n->Next) nodes.push_back(n);
  auto count = static_cast<std::int32_t>(nodes.size());
  QuickSortPositions(
      count, [&](std::int32_t a, std::int32_t b) { return compare(nodes[a]->Record, nodes[b]->Record); },
      [&](std::int32_t a, std::int32_t b) {
        std::int32_t id = nodes[a]->Id;
        void* record = nodes[a]->Record;
        nodes[a]->Id = nodes[b]->Id;
        nodes[a]->Record = nodes[b]->Record;
        nodes[b]->Id = id;
        nodes[b]->Record = record;
      });
  Reindex(head);
  return count;
}

}  // namespace zd
