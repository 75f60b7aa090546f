#pragma once
// Message type definitions: for each type id its name and up to five parents,
// which make the types a hierarchy for kind tests, and the relation tables
// (related type, response type, response factory).
//
// Filled once on the main thread at start-up, read without locks afterwards.
// Register types only through registerType / addType: the dense table of
// getType follows the maps through them.

#include "sys/message/IdIndex.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace wyv {

class WYV_Data_Block;

class CMessageTypeDef {
public:
    static constexpr uint32_t MAX_PARENTS = 5;

    CMessageTypeDef(uint16_t id, std::string name) : m_id(id), m_name(std::move(name)) {}

    // Stores up to five parents; further ones are dropped.
    void addParent(const CMessageTypeDef& parent);
    uint16_t getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    uint32_t parentCount() const { return m_parentCount; }
    const CMessageTypeDef* parent(uint32_t index) const { return index < m_parentCount ? m_parents[index] : nullptr; }

    // This type or one of its ancestors has the id: a scan of the ancestors'
    // ids, kept flat, where a walk up the parents took a call per level.
    bool isKindOf(uint16_t id) const
    {
        if (m_id == id)
            return true;
        for (uint16_t ancestor : m_ancestors)
            if (ancestor == id)
                return true;
        return false;
    }
    bool isA(const CMessageTypeDef& other) const { return isKindOf(other.getId()); }
    // Every ancestor's id once, parents first.
    const std::vector<uint16_t>& ancestorIds() const { return m_ancestors; }

private:
    // Adds the ids to this type's ancestors and to its descendants'; stops
    // where each is known already.
    void addAncestors(const std::vector<uint16_t>& ids);

    uint32_t m_parentCount = 0;
    uint16_t m_id;
    std::string m_name;
    std::array<const CMessageTypeDef*, MAX_PARENTS> m_parents{};
    // Every ancestor's id once, parents first.
    std::vector<uint16_t> m_ancestors;
    // The types with this one as a parent: a parent added later reaches them.
    mutable std::vector<CMessageTypeDef*> m_children;
};

using CTypeIdMap = std::map<uint16_t, CMessageTypeDef*>;

// Builds an empty response of a type: (transaction id, address, result code,
// sequence number) -> a new data block with a count of 0.
using ResponseFactory = WYV_Data_Block* (*)(uint32_t transactionId, const char* address, uint8_t resultCode,
                                            uint32_t sequenceNumber);

// One catalogue row: the type, its parents (0 = none), its related type and
// either its response type or its response factory.
struct CTypeCatalogueEntry {
    uint16_t id;
    const char* name;
    std::array<uint16_t, CMessageTypeDef::MAX_PARENTS> parents;
    uint16_t relatedId;
    uint16_t responseId;
    ResponseFactory responseFactory;
};

class CMessageTypeRegistry {
public:
    static CMessageTypeRegistry* instance();

    CMessageTypeRegistry(); // a private registry; the process uses instance()
    CMessageTypeRegistry(const CMessageTypeRegistry&) = delete;
    CMessageTypeRegistry& operator=(const CMessageTypeRegistry&) = delete;

    void appendIdMap(CTypeIdMap& map);

    // Creates a definition and files it; an id the map holds keeps its first
    // definition, which is returned.
    CMessageTypeDef& addType(CTypeIdMap& map, uint16_t id, const std::string& name);
    // Registers one catalogue row: parents resolved through getType (type 0
    // must come first), then the relations. Type 0 makes no relation calls.
    const CMessageTypeDef& registerType(CTypeIdMap& map, const CTypeCatalogueEntry& entry);

    // CWyvMessageError when no map holds the id.
    const CMessageTypeDef& getType(uint16_t id) const
    {
        if (const CMessageTypeDef* def = m_byId.find(id))
            return *def;
        throwNoType(id);
    }
    const CMessageTypeDef* findType(uint16_t id) const noexcept { return m_byId.find(id); }

    // CWyvMessageError when the id was never given a relation; a relation to
    // 0 gives the "NoMessage" definition.
    const CMessageTypeDef& getRelatedType(uint16_t id) const;
    const CMessageTypeDef& getResponseType(uint16_t id) const;
    ResponseFactory getResponseFactory(uint16_t id) const; // CWyvMessageError when none

    // The second id must already be registered; the first relation of an id stays.
    void addRelatedType(uint16_t id, uint16_t relatedId);
    void addResponseType(uint16_t id, uint16_t responseId);
    // The last factory of an id wins.
    void addResponseFactory(uint16_t responseId, ResponseFactory factory);

    [[noreturn]] static void throwNoType(uint16_t id);

private:
    LIdIndex<CMessageTypeDef> m_byId;
    std::map<uint16_t, const CMessageTypeDef*> m_related;
    std::map<uint16_t, const CMessageTypeDef*> m_responses;
    std::map<uint16_t, ResponseFactory> m_factories;
    std::deque<CMessageTypeDef> m_definitions;
};

} // namespace wyv
