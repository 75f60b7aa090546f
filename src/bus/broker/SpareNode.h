#pragma once
// A map entry inserted into the node a previous entry left (extract), so a
// map that gains and loses one entry at a time allocates none.

#include <utility>

namespace wyv {

// Inserts (key, value) into spare when it holds a node, else emplaces; a
// node the map refused (the key is there) goes back to spare, value in it.
template <typename Map, typename Value>
std::pair<typename Map::iterator, bool> emplaceIntoSpare(Map& map, typename Map::node_type& spare,
                                                         const typename Map::key_type& key, Value&& value)
{
    if (!spare)
        return map.emplace(key, std::forward<Value>(value));
    spare.key() = key;
    spare.mapped() = std::forward<Value>(value);
    auto result = map.insert(std::move(spare));
    if (!result.inserted)
        spare = std::move(result.node);
    return {result.position, result.inserted};
}

} // namespace wyv
