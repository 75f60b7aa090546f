#include "sys/message/MessageTypeRegistry.h"

#include "sys/error/WyvException.h"
#include "sys/message/HexId.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

#include <algorithm>

namespace wyv {

void CMessageTypeDef::addParent(const CMessageTypeDef& parent)
{
    if (m_parentCount >= MAX_PARENTS)
        return;
    m_parents[m_parentCount++] = &parent;
    parent.m_children.push_back(this);
    std::vector<uint16_t> ids{parent.m_id};
    ids.insert(ids.end(), parent.m_ancestors.begin(), parent.m_ancestors.end());
    addAncestors(ids);
}

void CMessageTypeDef::addAncestors(const std::vector<uint16_t>& ids)
{
    std::vector<uint16_t> added;
    for (uint16_t id : ids)
        if (std::find(m_ancestors.begin(), m_ancestors.end(), id) == m_ancestors.end()) {
            m_ancestors.push_back(id);
            added.push_back(id);
        }
    if (added.empty())
        return;
    for (CMessageTypeDef* child : m_children)
        child->addAncestors(added);
}

CMessageTypeRegistry* CMessageTypeRegistry::instance()
{
    static CMessageTypeRegistry* registry = ACE_Singleton<CMessageTypeRegistry, ACE_Recursive_Thread_Mutex>::instance();
    return registry;
}

CMessageTypeRegistry::CMessageTypeRegistry() = default;

void CMessageTypeRegistry::appendIdMap(CTypeIdMap& map) { m_byId.appendMap(map); }

CMessageTypeDef& CMessageTypeRegistry::addType(CTypeIdMap& map, uint16_t id, const std::string& name)
{
    CMessageTypeDef& def = m_definitions.emplace_back(id, name);
    auto [it, inserted] = map.emplace(id, &def);
    if (inserted)
        m_byId.noteInserted(map, id, &def);
    return *it->second;
}

const CMessageTypeDef& CMessageTypeRegistry::registerType(CTypeIdMap& map, const CTypeCatalogueEntry& entry)
{
    CMessageTypeDef& def = m_definitions.emplace_back(entry.id, entry.name);
    if (entry.id != 0) {
        for (uint16_t parentId : entry.parents) {
            const CMessageTypeDef& parent = getType(parentId);
            if (parent.getId() != 0)
                def.addParent(parent);
        }
    }
    auto [it, inserted] = map.emplace(entry.id, &def);
    if (inserted)
        m_byId.noteInserted(map, entry.id, &def);
    if (entry.id != 0) {
        addRelatedType(entry.id, entry.relatedId);
        if (entry.responseFactory)
            addResponseFactory(entry.id, entry.responseFactory);
        else
            addResponseType(entry.id, entry.responseId);
    }
    return *it->second;
}

namespace {

// The entry of a relation table, or CWyvMessageError naming the lookup.
template <typename Table>
const typename Table::mapped_type& relation(const Table& table, uint16_t id, const char* lookup, const char* what)
{
    auto it = table.find(id);
    if (it == table.end())
        throw CWyvMessageError(std::string("CMessageTypeRegistry::") + lookup + "() - no " + what +
                               " for message ID: 0x" + hexId(id));
    return it->second;
}

} // namespace

const CMessageTypeDef& CMessageTypeRegistry::getRelatedType(uint16_t id) const
{
    return *relation(m_related, id, "getRelatedType", "related type");
}

const CMessageTypeDef& CMessageTypeRegistry::getResponseType(uint16_t id) const
{
    return *relation(m_responses, id, "getResponseType", "response type");
}

ResponseFactory CMessageTypeRegistry::getResponseFactory(uint16_t id) const
{
    return relation(m_factories, id, "getResponseFactory", "response factory");
}

void CMessageTypeRegistry::addRelatedType(uint16_t id, uint16_t relatedId)
{
    m_related.emplace(id, &getType(relatedId));
}

void CMessageTypeRegistry::addResponseType(uint16_t id, uint16_t responseId)
{
    m_responses.emplace(id, &getType(responseId));
}

void CMessageTypeRegistry::addResponseFactory(uint16_t responseId, ResponseFactory factory)
{
    m_factories[responseId] = factory;
}

void CMessageTypeRegistry::throwNoType(uint16_t id)
{
    throw CWyvMessageError("CMessageTypeRegistry::getType() - no type for message ID: 0x" + hexId(id));
}

} // namespace wyv
