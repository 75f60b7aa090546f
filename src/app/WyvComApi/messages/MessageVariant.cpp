/*
 * Allocates a byte array, fills it from the message's frame through the array's data pointer, and
 * hands it to the variant.
 */
#include "app/WyvComApi/messages/MessageVariant.h"

#include "platform/com/SafeArray.h"

#include <cstring>

namespace wyv::comapi {

bool messageVariant(const CWyvMessage& message, com::VARIANT& out)
{
    const uint16_t length = message.getLength();
    com::SAFEARRAYBOUND bound{length, 0};
    com::SAFEARRAY* bytes = com::SafeArrayCreate(com::VT_UI1, 1, &bound);
    if (!bytes)
        return false;
    void* data = nullptr;
    if (com::SUCCEEDED(com::SafeArrayAccessData(bytes, &data))) {
        std::memcpy(data, message.bytes(), length);
        com::SafeArrayUnaccessData(bytes);
    }
    // VariantInit frees nothing, so a variant that still owns a value must be cleared before the
    // call.
    com::VariantInit(&out);
    out.vt = com::VT_ARRAY | com::VT_UI1;
    out.parray = bytes;
    return true;
}

} // namespace wyv::comapi
