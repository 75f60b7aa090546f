/*
 * Flattens a TRifLoginInfo4 into a packed record with its own allocated copy of the integer list,
 * so the list outlives the source object.
 */
#include "broker/Kolapi/flat/RifLoginInfo.h"

#include <cstring>

#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/rif/RifAccessors.h"

namespace kolapi {

void RifLoginInfo4ToRecord(const TRifLoginInfo4* info, TFlatLoginInfo4Record* dest)
{
    // Overwrites any Values pointer from an earlier fill, so that list must be freed beforehand. A
    // nil info leaves the record all zero.
    std::memset(static_cast<void*>(dest), 0, sizeof *dest);
    if (!info)
        return;
    char16_t text[256];
    dest->UserId = RifIntegerValue(info->Field(1));
    // The packed layout puts QuoteHost at the odd offset 541, so texts are assembled in an aligned
    // buffer and copied over as bytes.
    CopyWideStrToFixedBuffer(text, 255, RifStringValue(info->Field(2)));
    std::memcpy(dest->NotifyHost, text, sizeof text);
    dest->NotifyPort = RifIntegerValue(info->Field(3));
    dest->OnlineId = static_cast<std::int32_t>(static_cast<std::uint64_t>(RifLongValue(info->Field(4))));
    const auto* list = RifCast<TRifIntegerArray>(info->Field(5));
    const std::int32_t count = list ? list->GetCount() : 0;
    std::int32_t* values = nullptr;
    if (count > 0) {
        values = static_cast<std::int32_t*>(KolapiAlloc(static_cast<std::size_t>(count) * 4));
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t v = RifIntegerValue(list->GetItem(i));
            std::memcpy(values + i, &v, 4);
        }
    }
    dest->Values = values;
    dest->ValueCount = count;
    dest->Field6 = RifIntegerValue(info->Field(6));
    dest->Flag = RifBooleanValue(info->Field(7)) ? 1 : 0;
    CopyWideStrToFixedBuffer(text, 255, RifStringValue(info->Field(8)));
    std::memcpy(dest->QuoteHost, text, sizeof text);
    dest->QuotePort = RifIntegerValue(info->Field(9));
}

} // namespace kolapi
