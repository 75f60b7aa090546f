#pragma once
// Message type names and kinds as the simulated service and the local client
// need them. Both message families must be registered first.

#include <cstdint>
#include <string>

namespace wyv {
class CWyvMessage;
}

namespace wyv::sim {

// The id of a registered type name, or -1.
int typeIdOf(const std::string& name);
// The registered name of a type id, or its number in decimal.
std::string typeNameOf(uint16_t id);
// The type id is the given base type or derives from it.
bool isKindOf(uint16_t typeId, uint16_t baseId);

// Base types of the bus the service tells requests apart by.
enum : uint16_t {
    TYPE_EVENT = 2,
    TYPE_RESPONSE = 4,
    TYPE_QUERY = 5,
    TYPE_ACTION = 6,
    TYPE_SUBSCRIPTION = 9,
    TYPE_UNSUBSCRIPTION = 10,
    TYPE_UNSUBSCRIPTION_ALL = 16,
};

} // namespace wyv::sim
