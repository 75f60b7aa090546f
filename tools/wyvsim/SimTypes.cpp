#include "tools/wyvsim/SimTypes.h"

#include "sys/message/MessageTypeRegistry.h"

#include <map>
#include <mutex>

namespace wyv::sim {

int typeIdOf(const std::string& name)
{
    // The registry files names by id only; one walk over the id space builds
    // the reverse map, after the families have registered.
    static std::once_flag once;
    static std::map<std::string, uint16_t> byName;
    std::call_once(once, [] {
        const CMessageTypeRegistry* registry = CMessageTypeRegistry::instance();
        for (uint32_t id = 0; id <= 0xFFFF; ++id)
            if (const CMessageTypeDef* def = registry->findType(static_cast<uint16_t>(id)))
                byName.emplace(def->getName(), static_cast<uint16_t>(id));
    });
    const auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
}

std::string typeNameOf(uint16_t id)
{
    const CMessageTypeDef* def = CMessageTypeRegistry::instance()->findType(id);
    return def ? def->getName() : std::to_string(id);
}

bool isKindOf(uint16_t typeId, uint16_t baseId)
{
    const CMessageTypeDef* def = CMessageTypeRegistry::instance()->findType(typeId);
    return def && def->isKindOf(baseId);
}

} // namespace wyv::sim
