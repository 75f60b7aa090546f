#pragma once
// A dense table over the by-id maps of the message families, so that a lookup
// by id is one array read instead of a search per map. It keeps the maps'
// meaning: the first map in list order that holds an id gives its entry.
// Entries enter the maps only through the registries that own an index, so
// the table can follow every insertion; reads need no lock once the
// single-threaded start-up has filled the maps.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace wyv {

template <typename Def>
class LIdIndex {
public:
    using Map = std::map<uint16_t, Def*>;

    LIdIndex() : m_entries(new Entry[65536]()) {}

    const Def* find(uint16_t id) const noexcept { return m_entries[id].def; }

    // Puts the map at the end of the list; its entries rank behind every
    // earlier map's.
    void appendMap(Map& map)
    {
        const auto rank = static_cast<uint32_t>(m_maps.size());
        m_maps.push_back(&map);
        for (auto& [id, def] : map)
            offer(id, def, rank);
    }

    // Records an entry just inserted into map (ignored while the map is not
    // in the list: appendMap takes its entries then).
    void noteInserted(const Map& map, uint16_t id, Def* def)
    {
        for (uint32_t rank = 0; rank < m_maps.size(); ++rank) {
            if (m_maps[rank] == &map) {
                offer(id, def, rank);
                return;
            }
        }
    }

    const std::vector<Map*>& maps() const { return m_maps; }

private:
    struct Entry {
        const Def* def = nullptr;
        uint32_t rank = 0;
    };

    void offer(uint16_t id, const Def* def, uint32_t rank)
    {
        Entry& e = m_entries[id];
        if (!e.def || rank < e.rank)
            e = Entry{def, rank};
    }

    std::vector<Map*> m_maps;
    std::unique_ptr<Entry[]> m_entries;
};

} // namespace wyv
