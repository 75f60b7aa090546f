/*
 * Sorts a linked list by swapping the Id and Record of its nodes; nodes and links stay put, so the
 * owner's head remains valid.
 */
#include "broker/Zd/containers/ReferenceLists.h"

#include <utility>

namespace zd {

std::int32_t TIntRM::SortList(TIntRMNode* head, const std::function<int(const void*, const void*)>& compare)
{
    std::vector<TIntRMNode*> nodes;
    for (TIntRMNode* n = head; n != nullptr; n = n->Next)
        nodes.push_back(n);
    auto count = static_cast<std::int32_t>(nodes.size());
    if (count < 2)
        return count;
    // The indexes read keys from the nodes themselves, so nodes must be unfiled while they still
    // hold the values they were filed under.
    ForgetList(head);
    try {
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
    } catch (...) {
        Reindex(head); // a throwing compare leaves the list findable
        throw;
    }
    Reindex(head);
    return count;
}

} // namespace zd
