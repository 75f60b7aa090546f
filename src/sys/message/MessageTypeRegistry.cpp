#include "sys/message/MessageTypeRegistry.h"

#include "sys/error/WyvException.h"
#include "sys/message/HexId.h"

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Singleton.h>

namespace wyv {

void CMessageTypeDef::addParent(const CMessageTypeDef& parent)
{
    if (m_parentCount < MAX_PARENTS)
        m_parents[m_parentCount++] = &parent;
}

bool CMessageTypeDef::isKindOf(uint16_t id) const
{
    if (m_id == id)
        return true;
    for (uint32_t i = 0; i < m_parentCount; ++i) {
        if (m_parents[i]->isKindOf(id))
            return true;
    }
    return false;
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
