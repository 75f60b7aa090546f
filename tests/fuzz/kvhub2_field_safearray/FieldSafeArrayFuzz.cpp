// Any SAFEARRAY handed in as a field list: byte 0 picks the element type and
// the number of dimensions, bytes 1-4 the lower bound, the rest fills the
// elements. A one-dimensional array of 4-byte elements converts to exactly
// its elements; any other shape is refused with its text and leaves the list
// as it was; the array is unlocked afterwards on every path.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/TypesUnit.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace com;

namespace {

constexpr VARTYPE kTypes[] = {VT_I4, VT_UI1, VT_I1, VT_I2, VT_BSTR, VT_VARIANT};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    VARTYPE vt = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    UINT dims = 1 + (data[0] / 8) % 3;
    std::int32_t lower;
    std::memcpy(&lower, data + 1, 4);
    const uint8_t* body = data + 5;
    std::size_t bodySize = size - 5;
    SAFEARRAYBOUND bounds[3] = {};
    ULONG elements = static_cast<ULONG>(bodySize / 4 > 256 ? 256 : bodySize / 4);
    bounds[0] = {elements, lower};
    for (UINT d = 1; d < dims; ++d)
        bounds[d] = {2, 0};
    SAFEARRAY* array = SafeArrayCreate(vt, dims, bounds);
    if (!array)
        wyv::fuzz::fail("array not created");
    bool plain = dims == 1 && vt == VT_I4;
    if (plain && elements)
        std::memcpy(array->pvData, body, size_t{elements} * 4);

    kvcom::TFieldArray fields{-7};
    try {
        kvcom::SafeArrayToFieldArray(array, fields);
        if (!plain)
            wyv::fuzz::fail("another shape converted");
        if (fields.size() != elements)
            wyv::fuzz::fail("element count differs");
        if (elements && std::memcmp(fields.data(), body, size_t{elements} * 4) != 0)
            wyv::fuzz::fail("elements differ");
    } catch (const kvcom::KvException& e) {
        std::string expected = dims != 1 ? "Invalid Field SafeArray Dim: " + std::to_string(dims)
                                         : "Invalid Field SafeArray Element Size: " + std::to_string(array->cbElements);
        if (plain || e.what() != expected)
            wyv::fuzz::fail("wrong refusal");
        if (fields != kvcom::TFieldArray{-7})
            wyv::fuzz::fail("refusal changed the list");
    }
    if (SafeArrayDestroy(array) != S_OK)
        wyv::fuzz::fail("array left locked");
    return 0;
}
